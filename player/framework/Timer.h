#pragma once
// The playback clock over one process-wide steady stop-watch: starting any
// Timer restarts the clock that every Timer reads.

#include "player/framework/ITimer.h"

#include <cstdint>

class Timer : public Grael::ITimer {
 public:
  // Restarts the stop-watch.
  Timer();

  std::uint32_t start() override;
  void sleep(std::uint32_t ms) override;
  std::uint32_t getElapsedTime(bool reset) override;
  std::uint32_t getTotalElapsedTime(bool reset) override;

  // Milliseconds of the process-wide stop-watch since it was last restarted,
  // modulo 2^32.
  static std::uint32_t readStopWatch();
  static void restartStopWatch();

 private:
  // Stop-watch reading at the last reset. The start is always reading 0:
  // starting restarts the stop-watch.
  std::uint32_t lastMark = 0;
};
