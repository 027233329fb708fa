/*
 * Converts a stream of 16-bit samples to another rate by straight-line interpolation, as far as
 * the input received so far allows. push buffers input and calls produce, which makes outputs up
 * to map(received) and then drops input that no later output reads. flush runs produce again with
 * last set, so outputs still waiting for a next sample use the last sample alone. The position of
 * the next output carries over between calls, so input may come in chunks of any size.
 */
#include "platform/Resampler.h"

#include <algorithm>
#include <numeric>

namespace platform {

// A zero rate counts as 1. Example: 22,050 to 44,100 reduces to 1 and 2, so each output steps 0
// whole samples and 1/2 of a sample, and shift_ becomes 1.
Resampler::Resampler(std::uint32_t inRate, std::uint32_t outRate)
    : in_(inRate ? inRate : 1), out_(outRate ? outRate : 1) {
  const std::uint32_t common = std::gcd(in_, out_);
  reducedIn_ = in_ / common;
  reducedOut_ = out_ / common;
  stepWhole_ = reducedIn_ / reducedOut_;
  stepFraction_ = reducedIn_ % reducedOut_;
  for (int s = 0; s < 32; ++s)
    if (reducedOut_ == (std::uint64_t{1} << s)) shift_ = s;
}

std::uint64_t Resampler::map(std::uint64_t sample, std::uint32_t inRate, std::uint32_t outRate) {
  if (inRate == 0) return 0;
  // The 128-bit product cannot overflow for any 64-bit sample count, and the division rounds down.
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(sample) * outRate) / inRate);
}

void Resampler::push(const std::int16_t* samples, std::size_t count, std::vector<std::int16_t>& produced) {
  buffer_.insert(buffer_.end(), samples, samples + count);
  received_ += count;
  produce(false, produced);
}

void Resampler::flush(std::vector<std::int16_t>& produced) { produce(true, produced); }

void Resampler::produce(bool last, std::vector<std::int16_t>& out) {
  const std::uint64_t total = map(received_, in_, out_);
  if (total > made_) {
    const std::size_t base = out.size();
    out.resize(base + static_cast<std::size_t>(total - made_));
    std::int16_t* to = out.data() + base;
    // Input sample i is at[i - start].
    const std::int16_t* at = buffer_.data();
    const std::uint64_t start = start_;
    std::uint64_t index = index_, fraction = fraction_, made = made_;
    std::size_t n = 0;
    if (reducedIn_ == 1 && reducedOut_ == 2 && fraction == 0 && index + 1 < received_) {
      // Doubling (22,050 Hz to 44,100): each input sample, then the point
      // halfway to the next, for as many as have their next.
      const std::uint64_t pairs = std::min<std::uint64_t>((total - made) / 2, received_ - 1 - index);
      const std::int16_t* from = at + (index - start);
      for (std::uint64_t k = 0; k < pairs; ++k) {
        const std::int32_t a = from[k];
        to[2 * k] = static_cast<std::int16_t>(a);
        to[2 * k + 1] = static_cast<std::int16_t>(a + (from[k + 1] - a) / 2);
      }
      n = static_cast<std::size_t>(2 * pairs);
      made += 2 * pairs;
      index += pairs;
    }
    while (made < total) {
      // Between two input samples: wait for the second unless the input has ended.
      if (fraction != 0 && index + 1 >= received_ && !last) break;
      const std::int64_t a = at[index - start];
      std::int64_t value = a;
      if (fraction != 0) {
        // Once the input has ended, a missing next sample counts as equal to this one, so the
        // value just holds.
        const std::int64_t b = index + 1 < received_ ? at[index + 1 - start] : a;
        // (b - a) * fraction / out, truncated toward zero.
        const std::int64_t scaled = (b - a) * static_cast<std::int64_t>(fraction);
        // A plain right shift rounds negatives down: with scaled -3 and shift_ 1 it gives -2,
        // while the division gives -1. Shifting the magnitude and negating it matches the
        // division.
        value += shift_ >= 0 ? (scaled < 0 ? -((-scaled) >> shift_) : scaled >> shift_)
                             : scaled / static_cast<std::int64_t>(reducedOut_);
      }
      to[n++] = static_cast<std::int16_t>(value);
      ++made;
      index += stepWhole_;
      fraction += stepFraction_;
      if (fraction >= reducedOut_) {
        fraction -= reducedOut_;
        ++index;
      }
    }
    // Trims the slots that an early break left unfilled.
    out.resize(base + n);
    index_ = index;
    fraction_ = fraction;
    made_ = made;
  }
  // Keep only the input that later outputs still need.
  if (index_ > start_) {
    // index_ never decreases, so input before it is never read again.
    const std::uint64_t drop = std::min<std::uint64_t>(index_ - start_, buffer_.size());
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
    start_ += drop;
  }
}

}  // namespace platform
