/*
 * Milliseconds from one process-wide steady clock origin, held atomically; each Timer keeps only
 * its own last mark against that origin.
 */
#include "player/framework/Timer.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// When the stop-watch was last restarted, in ticks of the steady clock.
std::atomic<Clock::rep> g_stopWatchOrigin{Clock::now().time_since_epoch().count()};

}  // namespace

std::uint32_t Timer::readStopWatch() {
  // The origin is stored as a raw tick count, so it is rebuilt as a duration before the
  // subtraction.
  const Clock::duration elapsed = Clock::now().time_since_epoch() - Clock::duration(g_stopWatchOrigin.load());
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void Timer::restartStopWatch() { g_stopWatchOrigin.store(Clock::now().time_since_epoch().count()); }

Timer::Timer() { restartStopWatch(); }

std::uint32_t Timer::start() {
  lastMark = 0;
  restartStopWatch();
  return 0;
}

void Timer::sleep(std::uint32_t ms) {
  if (ms != 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint32_t Timer::getElapsedTime(bool reset) {
  const std::uint32_t now = readStopWatch();
  // Unsigned subtraction survives a wrap: now 5 and lastMark 4294967290 give 11.
  const std::uint32_t elapsed = now - lastMark;
  if (reset) lastMark = now;
  return elapsed;
}

std::uint32_t Timer::getTotalElapsedTime(bool reset) {
  const std::uint32_t now = readStopWatch();
  // Returns the whole reading since the last restart, not the time since lastMark.
  if (reset) lastMark = now;
  return now;
}
