#include "platform/BmpReader.h"

#include "platform/DataFile.h"
#include "platform/MessageBox.h"

#include <wx/defs.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;

// The bytes of a picture's decoded pixels: 3 a pixel.
constexpr std::uint64_t kDecodedBytesPerPixel = 3;

// The most of a file the header can need: the file header and an info header.
constexpr std::size_t kMaxHeaderBytes = kFileHeaderSize + kInfoHeaderSize;

struct Rgb {
  unsigned char r = 0, g = 0, b = 0;
};

class Bytes {
 public:
  explicit Bytes(const std::vector<unsigned char>& data) : data_(data) {}
  std::size_t size() const { return data_.size(); }
  bool has(std::size_t offset, std::size_t count) const {
    return offset <= data_.size() && count <= data_.size() - offset;
  }
  std::uint8_t u8(std::size_t at) const { return data_[at]; }
  std::uint16_t u16(std::size_t at) const {
    return std::uint16_t(data_[at] | (data_[at + 1] << 8));
  }
  std::uint32_t u32(std::size_t at) const {
    return std::uint32_t(data_[at]) | (std::uint32_t(data_[at + 1]) << 8) |
           (std::uint32_t(data_[at + 2]) << 16) | (std::uint32_t(data_[at + 3]) << 24);
  }
  const unsigned char* at(std::size_t offset) const { return data_.data() + offset; }

 private:
  const std::vector<unsigned char>& data_;
};

// One colour channel described by a bit mask of a 16- or 32-bit pixel.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  explicit Channel(std::uint32_t m) : mask(m) {
    if (mask == 0) return;
    while (!((mask >> shift) & 1u)) ++shift;
    std::uint32_t v = mask >> shift;
    while (v) {
      ++bits;
      v >>= 1;
    }
  }
  unsigned char extract(std::uint32_t pixel) const {
    if (bits == 0) return 0;
    std::uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<unsigned char>(v >> (bits - 8));
    std::uint32_t maxValue = (1u << bits) - 1;
    return static_cast<unsigned char>((v * 255 + maxValue / 2) / maxValue);
  }
};

struct Header {
  std::uint32_t size = 0;
  int width = 0;
  int height = 0;
  bool topDown = false;
  int bitCount = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t imageSize = 0;
  std::uint32_t colorsUsed = 0;
};

// Why a file is no picture, in words for its box; empty while it is one.
using Failure = std::string;

const char* const kNotABitmap = "it is not a Windows bitmap of a kind this program reads";
const char* const kOutOfMemory = "there is not enough memory for it";

// The file ends before the part of it that is named.
Failure cutShort(const char* part) { return std::string("the file is cut short (it ends ") + part + ")"; }

Failure sizeReason(long long width, long long height, const std::string& what) {
  return "its size of " + std::to_string(width) + " x " + std::to_string(height) + " pixels " + what;
}

class Decoder {
 public:
  Decoder(const std::vector<unsigned char>& file, int maxRleSide)
      : in_(file), maxRleSide_(maxRleSide > 0 ? maxRleSide : kDefaultMaxRleSide) {}

  // Reads and checks the header, which lies in the first kMaxHeaderBytes of
  // the file: enough to refuse a picture before the rest is read.
  Failure header() {
    base_ = 0;
    pixelOffset_ = 0;
    haveFileHeader_ = false;
    if (in_.has(0, 2) && in_.u8(0) == 'B' && in_.u8(1) == 'M') {
      if (!in_.has(0, kFileHeaderSize)) return cutShort("inside its header");
      pixelOffset_ = in_.u32(10);
      haveFileHeader_ = true;
      base_ = kFileHeaderSize;
    }
    if (in_.size() == 0) return "the file is empty";
    if (!in_.has(base_, 4)) return kNotABitmap;
    Header& h = h_;
    h.size = in_.u32(base_);
    if (h.size != kCoreHeaderSize && h.size != kInfoHeaderSize) return kNotABitmap;
    if (!in_.has(base_, h.size)) return cutShort("inside its header");

    paletteEntrySize_ = 4;
    if (h.size == kCoreHeaderSize) {
      h.width = in_.u16(base_ + 4);
      h.height = in_.u16(base_ + 6);
      if (in_.u16(base_ + 8) != 1) return "its header is damaged";
      h.bitCount = in_.u16(base_ + 10);
      paletteEntrySize_ = 3;
    } else {
      h.width = static_cast<std::int32_t>(in_.u32(base_ + 4));
      std::int32_t height = static_cast<std::int32_t>(in_.u32(base_ + 8));
      if (height == INT32_MIN) return "its header is damaged";
      h.topDown = height < 0;
      h.height = height < 0 ? -height : height;
      if (in_.u16(base_ + 12) != 1) return "its header is damaged";
      h.bitCount = in_.u16(base_ + 14);
      h.compression = in_.u32(base_ + 16);
      h.imageSize = in_.u32(base_ + 20);
      h.colorsUsed = in_.u32(base_ + 32);
    }
    if (h.width <= 0 || h.height <= 0) return sizeReason(h.width, h.height, "is no picture size");
    // What the decoded pixels take is bounded as the file is: whatever the
    // depth or the compression, a picture never costs more than the largest
    // file of its kind.
    const std::uint64_t decoded = std::uint64_t(h.width) * std::uint64_t(h.height) * kDecodedBytesPerPixel;
    if (decoded > kMaxBitmapBytes)
      return sizeReason(h.width, h.height,
                        "is too large for a picture: its pixels would take " + std::to_string(decoded) +
                            " bytes, more than the " + std::to_string(kMaxBitmapBytes) + " a bitmap may take");

    switch (h.compression) {
      case kRgb:
        if (h.bitCount != 1 && h.bitCount != 4 && h.bitCount != 8 && h.bitCount != 16 &&
            h.bitCount != 24 && h.bitCount != 32)
          return std::to_string(h.bitCount) + " bits per pixel is not a bitmap depth";
        break;
      case kRle8:
      case kRle4:
        if (h.topDown) return "a picture stored top-down cannot be run-length compressed";
        if (h.bitCount != (h.compression == kRle8 ? 8 : 4)) return mismatch(h);
        if (h.width > maxRleSide_ || h.height > maxRleSide_)
          return sizeReason(h.width, h.height, "is larger than a texture may be");
        break;
      case kBitFields:
        if (h.bitCount != 16 && h.bitCount != 32) return mismatch(h);
        break;
      default:
        return "its compression (" + std::to_string(h.compression) + ") is not one this program reads";
    }
    return Failure();
  }

  Failure decode(DibImage& image) {
    Failure failure = header();
    if (!failure.empty()) return failure;
    const Header& h = h_;
    const std::size_t base = base_;
    const std::size_t paletteEntrySize = paletteEntrySize_;
    const bool haveFileHeader = haveFileHeader_;
    std::size_t pixelOffset = pixelOffset_;

    std::size_t cursor = base + h.size;

    // Channel masks: given after the info header for bit-field files,
    // otherwise the defaults of 16-bit (5-5-5) and 32-bit (8-8-8) pixels.
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (h.bitCount == 32) {
      masks[0] = 0x00FF0000;
      masks[1] = 0x0000FF00;
      masks[2] = 0x000000FF;
    }
    if (h.compression == kBitFields) {
      if (!in_.has(cursor, 12)) return cutShort("inside its colour masks");
      for (int c = 0; c < 3; ++c) masks[c] = in_.u32(cursor + 4 * c);
      cursor += 12;
    }

    // Colour table: 2^bits entries for palette images unless the header says
    // fewer (or more); images of 16 bits and up may carry an optional table.
    std::size_t tableEntries = h.colorsUsed;
    if (h.bitCount <= 8 && tableEntries == 0) tableEntries = std::size_t(1) << h.bitCount;
    if (h.size == kCoreHeaderSize) tableEntries = h.bitCount <= 8 ? std::size_t(1) << h.bitCount : 0;
    if (tableEntries > (in_.size() / paletteEntrySize) + 1 || !in_.has(cursor, tableEntries * paletteEntrySize))
      return cutShort("inside its colour table");
    if (h.bitCount <= 8) {
      std::size_t used = tableEntries < 256 ? tableEntries : 256;
      palette_.resize(used);
      for (std::size_t i = 0; i < used; ++i) {
        const std::size_t e = cursor + i * paletteEntrySize;
        palette_[i].b = in_.u8(e);
        palette_[i].g = in_.u8(e + 1);
        palette_[i].r = in_.u8(e + 2);
      }
    }
    cursor += tableEntries * paletteEntrySize;

    if (!haveFileHeader || pixelOffset == 0) pixelOffset = cursor;
    if (pixelOffset > in_.size()) return cutShort("before its pixels begin");

    width_ = h.width;
    height_ = h.height;
    const std::size_t outSize = std::size_t(width_) * std::size_t(height_) * kDecodedBytesPerPixel;

    if (h.compression == kRle8 || h.compression == kRle4) {
      std::size_t end = in_.size();
      if (h.imageSize != 0 && in_.has(pixelOffset, h.imageSize)) end = pixelOffset + h.imageSize;
      if (!rleFits(h, end - pixelOffset))
        return "its run-length data cannot paint a picture of " + std::to_string(h.width) + " x " +
               std::to_string(h.height) + " pixels";
      if (!allocate(outSize)) return kOutOfMemory;
      decodeRle(pixelOffset, end, h.compression == kRle4);
    } else {
      const std::size_t stride = ((std::size_t(width_) * h.bitCount + 31) / 32) * 4;
      const std::size_t lastRow = (std::size_t(width_) * h.bitCount + 7) / 8;
      // The final row may come without its padding.
      if (!in_.has(pixelOffset, stride * (height_ - 1) + lastRow)) return cutShort("before its pixels do");
      if (!allocate(outSize)) return kOutOfMemory;
      const Channel channels[3] = {Channel(masks[0]), Channel(masks[1]), Channel(masks[2])};
      for (int row = 0; row < height_; ++row) {
        const unsigned char* src = in_.at(pixelOffset + stride * row);
        const int outRow = h.topDown ? height_ - 1 - row : row;
        decodeRow(src, h.bitCount, channels, out_ + std::size_t(outRow) * width_ * 3);
      }
    }
    image.width = width_;
    image.height = height_;
    image.pixels = out_;
    out_ = nullptr;
    return Failure();
  }

  ~Decoder() { std::free(out_); }

 private:
  // Whether a run-length picture can be what its header says (each side
  // fitting a texture is checked before): no code of the data paints more
  // than 255 pixels for its two bytes (an encoded run; an absolute run carries a byte or half a byte
  // per pixel), while what end-of-line, delta and end-of-bitmap codes skip is
  // left undescribed. A picture larger than its data can paint is taken for a
  // damaged header, rather than filling hundreds of megabytes with colour 0
  // from a few bytes. Files whose codes describe every pixel always pass.
  static bool rleFits(const Header& h, std::size_t dataBytes) {
    const std::uint64_t paintable = std::uint64_t(255) * (dataBytes / 2);
    return std::uint64_t(h.width) * std::uint64_t(h.height) <= paintable;
  }

  static Failure mismatch(const Header& h) {
    return "its depth of " + std::to_string(h.bitCount) + " bits per pixel does not go with its compression (" +
           std::to_string(h.compression) + ")";
  }

  bool allocate(std::size_t size) {
    out_ = static_cast<unsigned char*>(std::malloc(size));
    if (!out_) return false;
    // Pixels that an RLE file skips show colour 0 of the palette.
    const Rgb fill = paletteColour(0);
    for (std::size_t i = 0; i + 2 < size; i += 3) {
      out_[i] = fill.r;
      out_[i + 1] = fill.g;
      out_[i + 2] = fill.b;
    }
    return true;
  }

  Rgb paletteColour(std::size_t index) const {
    return index < palette_.size() ? palette_[index] : Rgb{};
  }

  void put(int x, int y, const Rgb& c) {
    unsigned char* p = out_ + (std::size_t(y) * width_ + x) * 3;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }

  void decodeRow(const unsigned char* src, int bitCount, const Channel* channels, unsigned char* dst) {
    for (int x = 0; x < width_; ++x, dst += 3) {
      Rgb c;
      switch (bitCount) {
        case 1:
          c = paletteColour((src[x >> 3] >> (7 - (x & 7))) & 1);
          break;
        case 4:
          c = paletteColour((x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4));
          break;
        case 8:
          c = paletteColour(src[x]);
          break;
        case 16: {
          const std::uint32_t v = std::uint32_t(src[2 * x]) | (std::uint32_t(src[2 * x + 1]) << 8);
          c = {channels[0].extract(v), channels[1].extract(v), channels[2].extract(v)};
          break;
        }
        case 24:
          c = {src[3 * x + 2], src[3 * x + 1], src[3 * x]};
          break;
        case 32: {
          const unsigned char* p = src + 4 * x;
          const std::uint32_t v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                                  (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
          c = {channels[0].extract(v), channels[1].extract(v), channels[2].extract(v)};
          break;
        }
      }
      dst[0] = c.r;
      dst[1] = c.g;
      dst[2] = c.b;
    }
  }

  // Colour index of pixel i of a run whose data byte is `b`: the byte itself,
  // or for four bits per pixel its high and low halves in turn.
  static unsigned runIndex(unsigned b, unsigned i, bool four) {
    return four ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b;
  }

  // Run-length decoding; the first decoded row is the bottom one. Runs stop at
  // the end of their line and deltas at the edges of the picture; data that
  // ends early leaves the rest of the picture in colour 0.
  void decodeRle(std::size_t pos, std::size_t end, bool four) {
    int x = 0;
    int y = 0;
    // Pixels of the current run that still fit on the line.
    auto room = [&](unsigned count) { return std::min<unsigned>(count, unsigned(width_ - x)); };
    while (pos + 1 < end && y < height_) {
      const unsigned count = in_.u8(pos);
      const unsigned value = in_.u8(pos + 1);
      pos += 2;
      if (count > 0) {
        const unsigned n = room(count);
        for (unsigned i = 0; i < n; ++i, ++x)
          put(x, y, paletteColour(runIndex(value, i, four)));
        continue;
      }
      if (value == 0) {  // end of line
        x = 0;
        ++y;
      } else if (value == 1) {  // end of bitmap
        break;
      } else if (value == 2) {  // delta
        if (pos + 1 >= end) break;
        x += room(in_.u8(pos));
        y += std::min<int>(in_.u8(pos + 1), height_ - y);
        pos += 2;
      } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
        const std::size_t bytes = four ? (value + 1) / 2 : value;
        if (pos + bytes > end) break;
        const unsigned n = room(value);
        for (unsigned i = 0; i < n; ++i, ++x) {
          const unsigned b = in_.u8(pos + (four ? i / 2 : i));
          put(x, y, paletteColour(runIndex(b, i, four)));
        }
        pos += bytes + (bytes & 1);
      }
    }
  }

  Bytes in_;
  int maxRleSide_;
  Header h_;
  std::size_t base_ = 0;
  std::size_t pixelOffset_ = 0;
  std::size_t paletteEntrySize_ = 4;
  bool haveFileHeader_ = false;
  std::vector<Rgb> palette_;
  int width_ = 0;
  int height_ = 0;
  unsigned char* out_ = nullptr;
};

// The file, or its first `most` bytes; false with why not, in words for its
// box, when it was refused or cannot all be read.
bool readWholeFile(DataFile& file, std::vector<unsigned char>& data, Failure& why,
                   std::uint64_t most = kMaxBitmapBytes) {
  if (file.isOpen() && file.size() <= kMaxBitmapBytes) {
    data.resize(static_cast<std::size_t>(std::min(file.size(), most)));
    if (file.readAt(0, data.data(), data.size()) == data.size()) return true;
    why = "it cannot be read to its end";
    return false;
  }
  // The opener's reason follows "cannot read <name>: ".
  const std::string prefix = "cannot read " + file.name() + ": ";
  std::string reason = file.error();
  if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
  if (file.refused()) {
    why = reason;  // what the file is: a pipe, a device, a folder, too large
  } else if (!file.isOpen()) {
    why = "it cannot be opened (" + reason + ")";
  } else {
    why = "it holds " + std::to_string(file.size()) + " bytes, more than the " + std::to_string(kMaxBitmapBytes) +
          " a file of its kind may hold";
  }
  return false;
}

// Tells that the file is no picture: once for the same failure of the same
// file (its size and time of change unchanged), however many parts of a face
// ask for it.
void tellFailure(const std::string& fileName, const Failure& reason) {
  if (!firstTelling(fileName, reason)) return;
  messageBox("The picture \"" + fileName + "\" cannot be read: " + reason + ".", "Error", wxOK | wxICON_ERROR);
}

}  // namespace

bool loadDibImage(const std::string& fileName, DibImage& image, int maxRleSide) {
  DataFile file(fileName, kMaxBitmapBytes);
  return loadDibImage(file, image, maxRleSide);
}

bool loadDibImage(DataFile& file, DibImage& image, int maxRleSide) {
  image = DibImage{};
  const std::string fileName = file.name();
  std::vector<unsigned char> data;
  Failure failure;
  try {
    // A picture that cannot be read for its header is refused before the
    // rest of its file is read, let alone decoded.
    if (readWholeFile(file, data, failure, kMaxHeaderBytes)) failure = Decoder(data, maxRleSide).header();
    if (!failure.empty() || !readWholeFile(file, data, failure)) {
      tellFailure(fileName, failure);
      return false;
    }
    file.close();
    Decoder decoder(data, maxRleSide);
    failure = decoder.decode(image);
    if (failure.empty()) return true;
  } catch (const std::bad_alloc&) {
    failure = kOutOfMemory;
  }
  // The decoder hands over its pixels only when it succeeds: nothing to free.
  image = DibImage{};
  tellFailure(fileName, failure);
  return false;
}

}  // namespace platform
