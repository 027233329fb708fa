#pragma once
// Builders of small image files for tests of the texture readers.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// An uncompressed TGA file: 18-byte header, `idLength` bytes of image ID, then
// `pixels` as they stand (blue, green, red[, alpha] for true-colour images).
std::string tgaFile(int width, int height, int bitsPerPixel, const std::string& pixels,
                    int imageType = 2, int colourMapType = 0, int idLength = 0);

// A bitmap file. `headerSize` is 12 (core), 40 (info) or any other value,
// which is written as that size with a zeroed body; `fileHeader` puts the
// 14-byte "BM" header in front. The colour table is written as given (3 bytes
// per entry for a core header, 4 for the others), then the masks (bit-field
// files), then `pixels`, the pixel data exactly as it goes into the file.
struct BmpImage {
  std::uint32_t headerSize = 40;
  bool fileHeader = true;
  int width = 1;
  int height = 1;  // negative: top-down
  int bitCount = 24;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB
  std::vector<std::uint32_t> masks;    // red, green, blue
  std::string pixels;
};
std::string bmpFile(const BmpImage& image);

// Little-endian helpers for hand-made pixel rows.
std::string le16(std::uint32_t v);
std::string le32(std::uint32_t v);

}  // namespace testsupport
