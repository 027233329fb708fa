#pragma once
// A builder of hand-made RIFF WAVE files for tests of the readers of sound
// and speech files: "RIFF", "WAVE", optionally chunks given whole, a format
// chunk, then optionally a "fact" and a "LIST" chunk, then "data" and its
// bytes as given.

#include <cstdint>
#include <string>

namespace testsupport {

struct WaveLayout {
  // A size or rate field that holds what the file really has.
  static constexpr std::uint32_t kReal = 0xFFFFFFFFu;

  std::uint16_t tag = 1;  // PCM
  std::uint16_t channels = 1;
  std::uint32_t rate = 8000;
  std::uint16_t bits = 16;
  std::uint16_t align = 0;          // 0: channels * bits / 8
  std::uint32_t byteRate = kReal;   // kReal: rate * align
  // n >= 0: the format carries its 2-byte extension size n and n extension
  // bytes 0x40, 0x41, ... (18 + n bytes); -1: a 16-byte format.
  int extension = -1;
  // A 40-byte WAVE_FORMAT_EXTENSIBLE format whose sub-format is `tag`.
  bool extensible = false;
  // A 16-byte format chunk followed by a 2-byte extension size of 0.
  bool sizeAfterFormat = false;
  bool fact = false;      // a fact chunk of the frames of the data
  std::string list;       // the body of a LIST chunk (padded to an even size); none when empty
  bool listUnpadded = false;  // a LIST chunk of odd size without its pad byte, as some writers leave it
  std::uint32_t dataSize = kReal;  // the size of the data written
  std::string beforeFormat;  // whole chunks (ids, sizes, bodies) between "WAVE" and the format
};

// A whole chunk: its id, its size and its body, padded to an even size.
std::string chunk(const std::string& id, const std::string& body);

// The whole file of that layout with `samples` as its data.
std::string waveFile(const WaveLayout& layout, const std::string& samples);

}  // namespace testsupport
