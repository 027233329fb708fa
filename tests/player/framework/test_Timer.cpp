#include "player/framework/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void waitFor(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

// Whole milliseconds from `from` to now, rounded up: no reading of a timer
// started or reset after `from` shows more, however loaded the machine.
std::uint32_t msSince(Clock::time_point from) {
  return static_cast<std::uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(Clock::now() - from).count());
}

// How much longer than asked a sleep may take: thirty times the 25 ms sleep
// below, for a loaded machine.
constexpr std::uint32_t kLateMs = 30 * 25;

}  // namespace

TEST(TimerTest, StartBeginsAtZero) {
  Timer timer;
  waitFor(std::chrono::milliseconds(20));
  const Clock::time_point started = Clock::now();
  EXPECT_EQ(timer.start(), 0u);
  // Without the restart both would count the 20 ms before it too.
  EXPECT_LE(timer.getTotalElapsedTime(false), msSince(started));
  EXPECT_LE(timer.getElapsedTime(false), msSince(started));
}

TEST(TimerTest, ResetMovesTheLastMarkButNotTheStart) {
  Timer timer;
  timer.start();
  waitFor(std::chrono::milliseconds(30));
  const Clock::time_point marked = Clock::now();
  const std::uint32_t total = timer.getTotalElapsedTime(true);
  EXPECT_GE(total, 30u);
  EXPECT_LE(timer.getElapsedTime(false), msSince(marked));
  waitFor(std::chrono::milliseconds(10));
  EXPECT_GE(timer.getTotalElapsedTime(false), total + 10);
  EXPECT_GE(timer.getElapsedTime(false), 10u);

  // Two resets in a row: the second measures only the time between them.
  waitFor(std::chrono::milliseconds(10));
  const Clock::time_point first = Clock::now();
  EXPECT_GE(timer.getElapsedTime(true), 10u);
  EXPECT_LE(timer.getElapsedTime(true), msSince(first));
  // Reading without a reset leaves the mark where it was.
  waitFor(std::chrono::milliseconds(10));
  const std::uint32_t reading = timer.getElapsedTime(false);
  EXPECT_GE(timer.getElapsedTime(false), reading);
  EXPECT_GE(reading, 10u);
}

TEST(TimerTest, SleepBlocksForItsTimeAndZeroReturnsAtOnce) {
  Timer timer;
  const Clock::time_point begin = Clock::now();
  timer.sleep(0);
  EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(kLateMs));
  timer.getElapsedTime(true);
  timer.sleep(25);
  const std::uint32_t slept = timer.getElapsedTime(false);
  EXPECT_GE(slept, 25u);
  EXPECT_LE(slept, 25u + kLateMs);
}

TEST(TimerTest, AllTimersReadOneProcessWideClock) {
  Timer first;
  waitFor(std::chrono::milliseconds(30));
  EXPECT_GE(first.getTotalElapsedTime(false), 30u);
  const Clock::time_point restarted = Clock::now();
  Timer second;  // restarts the clock that both read
  EXPECT_LE(first.getTotalElapsedTime(false), msSince(restarted));
  EXPECT_LE(Timer::readStopWatch(), msSince(restarted));
  waitFor(std::chrono::milliseconds(10));
  EXPECT_GE(second.getTotalElapsedTime(false), 10u);
}
