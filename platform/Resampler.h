#pragma once
// Linear-interpolation resampling of a stream of 16-bit samples. n input
// samples give exactly floor(n * out / in) output samples, and input sample s
// lands on output sample floor(s * out / in) (`map`), so positions and lengths
// of the input carry over to the output exactly.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class Resampler {
 public:
  Resampler(std::uint32_t inRate, std::uint32_t outRate);

  // The output sample that input sample `sample` lands on.
  static std::uint64_t map(std::uint64_t sample, std::uint32_t inRate, std::uint32_t outRate);

  // Appends to `produced` what the input so far allows.
  void push(const std::int16_t* samples, std::size_t count, std::vector<std::int16_t>& produced);
  // Appends the last outputs, once the input has ended.
  void flush(std::vector<std::int16_t>& produced);

 private:
  void produce(bool last, std::vector<std::int16_t>& out);

  std::uint32_t in_, out_;
  // The rates over their greatest common divisor: output sample k lies
  // between input samples floor(k * in / out) and the next, at the fraction
  // ((k * in) mod out) / out, which is the same in these. Kept for k = made_
  // and stepped from one output to the next, by in / out whole samples and
  // in mod out of the fraction.
  std::uint64_t reducedIn_, reducedOut_;
  std::uint64_t stepWhole_, stepFraction_;
  std::uint64_t index_ = 0;
  std::uint64_t fraction_ = 0;  // of reducedOut_
  // reducedOut_ is 2 to the power shift_ (-1: it is not a power of two).
  int shift_ = -1;
  std::vector<std::int16_t> buffer_;  // input samples from index start_ on
  std::uint64_t start_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t made_ = 0;
};

}  // namespace platform
