#include "player/framework/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Allowed scheduling slack on a loaded machine.
constexpr std::uint32_t kSlackMs = 40;

void waitFor(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

}  // namespace

TEST(TimerTest, StartBeginsAtZero) {
  Timer timer;
  waitFor(std::chrono::milliseconds(20));
  EXPECT_EQ(timer.start(), 0u);
  EXPECT_LE(timer.getTotalElapsedTime(false), kSlackMs);
  EXPECT_LE(timer.getElapsedTime(false), kSlackMs);
}

TEST(TimerTest, ResetMovesTheLastMarkButNotTheStart) {
  Timer timer;
  timer.start();
  waitFor(std::chrono::milliseconds(30));
  const std::uint32_t total = timer.getTotalElapsedTime(true);
  EXPECT_GE(total, 30u);
  EXPECT_LE(timer.getElapsedTime(false), kSlackMs);
  waitFor(std::chrono::milliseconds(10));
  EXPECT_GE(timer.getTotalElapsedTime(false), total + 10);
  EXPECT_GE(timer.getElapsedTime(false), 10u);

  // Two resets in a row: the second measures next to nothing.
  waitFor(std::chrono::milliseconds(10));
  EXPECT_GE(timer.getElapsedTime(true), 10u);
  EXPECT_LE(timer.getElapsedTime(true), kSlackMs);
  // Reading without a reset leaves the mark where it was.
  waitFor(std::chrono::milliseconds(10));
  const std::uint32_t first = timer.getElapsedTime(false);
  EXPECT_GE(timer.getElapsedTime(false), first);
  EXPECT_GE(first, 10u);
}

TEST(TimerTest, SleepBlocksForItsTimeAndZeroReturnsAtOnce) {
  Timer timer;
  const auto begin = std::chrono::steady_clock::now();
  timer.sleep(0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(kSlackMs));
  timer.getElapsedTime(true);
  timer.sleep(25);
  const std::uint32_t slept = timer.getElapsedTime(false);
  EXPECT_GE(slept, 25u);
  EXPECT_LE(slept, 25u + kSlackMs);
}

TEST(TimerTest, AllTimersReadOneProcessWideClock) {
  Timer first;
  waitFor(std::chrono::milliseconds(30));
  EXPECT_GE(first.getTotalElapsedTime(false), 30u);
  Timer second;  // restarts the clock that both read
  EXPECT_LE(first.getTotalElapsedTime(false), kSlackMs);
  EXPECT_LE(Timer::readStopWatch(), kSlackMs);
  waitFor(std::chrono::milliseconds(10));
  EXPECT_GE(second.getTotalElapsedTime(false), 10u);
}
