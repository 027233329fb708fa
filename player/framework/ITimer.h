#pragma once
// The millisecond clock that playback measures and paces frames with.

#include <cstdint>

namespace Grael {

class ITimer {
 public:
  ITimer() = default;
  ITimer(const ITimer&) = default;
  ITimer& operator=(const ITimer&) = default;

  // Restarts the clock; returns the new start mark.
  virtual std::uint32_t start() = 0;
  // Blocks the calling thread for `ms` milliseconds.
  virtual void sleep(std::uint32_t ms) = 0;
  // Milliseconds since the last reset; `reset` makes now the last reset.
  virtual std::uint32_t getElapsedTime(bool reset) = 0;
  // Milliseconds since the start; `reset` makes now the last reset.
  virtual std::uint32_t getTotalElapsedTime(bool reset) = 0;
  virtual ~ITimer() = default;
};

}  // namespace Grael
