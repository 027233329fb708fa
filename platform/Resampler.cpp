#include "platform/Resampler.h"

#include <algorithm>

namespace platform {

Resampler::Resampler(std::uint32_t inRate, std::uint32_t outRate)
    : in_(inRate ? inRate : 1), out_(outRate ? outRate : 1) {}

std::uint64_t Resampler::map(std::uint64_t sample, std::uint32_t inRate, std::uint32_t outRate) {
  if (inRate == 0) return 0;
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
  while (made_ < total) {
    const unsigned __int128 x = static_cast<unsigned __int128>(made_) * in_;
    const std::uint64_t idx = static_cast<std::uint64_t>(x / out_);
    const std::uint64_t frac = static_cast<std::uint64_t>(x % out_);
    // Between two input samples: wait for the second unless the input has ended.
    if (frac != 0 && idx + 1 >= received_ && !last) break;
    const std::int64_t a = buffer_[static_cast<std::size_t>(idx - start_)];
    const std::int64_t b = idx + 1 < received_ ? buffer_[static_cast<std::size_t>(idx + 1 - start_)] : a;
    out.push_back(static_cast<std::int16_t>(a + (b - a) * static_cast<std::int64_t>(frac) /
                                                    static_cast<std::int64_t>(out_)));
    ++made_;
  }
  // Keep only the input that later outputs still need.
  const std::uint64_t keepFrom =
      static_cast<std::uint64_t>((static_cast<unsigned __int128>(made_) * in_) / out_);
  if (keepFrom > start_) {
    const std::uint64_t drop = std::min<std::uint64_t>(keepFrom - start_, buffer_.size());
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
    start_ += drop;
  }
}

}  // namespace platform
