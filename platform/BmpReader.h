#pragma once
// Reader for Windows device-independent bitmap files (".bmp").
//
// Accepts a 12-byte core header or a 40-byte info header, with or without the
// 14-byte "BM" file header in front; 1-, 4- and 8-bit palettes, 16, 24 and
// 32 bits per pixel, RLE8 and RLE4 compression and bit-field masks; top-down
// files are turned the right way up. Every size in the file is checked against
// the file's length before a byte is read, and the decoded pixels against
// kMaxBitmapBytes.
//
// Only a regular file of at most kMaxBitmapBytes is read, through the one
// opener of data files (platform/DataFile.h): a pipe, a device, a folder, a
// loop of links or a larger file is refused at once, with the reason in the
// box, without being waited on or read.
//
// The pixels come back as 3 bytes per pixel (red, green, blue), rows packed
// with no padding, the bottom row first, in a buffer from std::malloc that the
// caller releases with std::free.
//
// On failure a message box titled "Error" (through platform::messageBox, which
// also logs it) names the file and says what is wrong with it, and the result
// is false. The same failure of the same unchanged file is told only once.

#include <cstdint>
#include <string>

namespace platform {

class DataFile;

struct DibImage {
  int width = 0;
  int height = 0;
  unsigned char* pixels = nullptr;  // width * height * 3 bytes, owned by the caller
};

// The largest bitmap file read: an uncompressed 8192 x 8192 picture of 32
// bits per pixel (256 MiB, the largest texture that common OpenGL drivers
// take at that depth; 192 MiB of pixels once decoded), with room for its
// headers and a colour table. The pixels a picture decodes to are bounded
// the same: a picture whose 3 bytes a pixel would take more (such as a small
// run-length or 1-bit file that claims 16384 x 16384) is refused from its
// header, before the rest of its file is read.
constexpr std::uint64_t kMaxBitmapBytes = (256ull << 20) + (64u << 10);

// Largest side of a run-length encoded picture when the caller names none:
// the largest texture side that current OpenGL implementations accept.
constexpr int kDefaultMaxRleSide = 16384;

// `maxRleSide` bounds the width and height of run-length encoded pictures
// (a texture loader passes the largest texture its OpenGL takes; 0 or less
// means kDefaultMaxRleSide). A run-length picture must also be no larger than
// its data can paint: 255 pixels for every two bytes.
bool loadDibImage(const std::string& fileName, DibImage& image, int maxRleSide = kDefaultMaxRleSide);
// The same for a file the caller opened with a bound of at most
// kMaxBitmapBytes (or tried to: a refused file is told as above), so that
// what was opened is what is read.
bool loadDibImage(DataFile& file, DibImage& image, int maxRleSide = kDefaultMaxRleSide);

}  // namespace platform
