#pragma once
// Decoded image files that become textures.

#include <string>

namespace Grael {

// One decoded image: size, depth and the pixel rows in file order with no
// padding between rows. The pixel buffer belongs to the object (it comes from
// std::malloc and is released with std::free).
class ITextureFile {
 public:
  ITextureFile() = default;
  ITextureFile(const ITextureFile&) = delete;
  ITextureFile& operator=(const ITextureFile&) = delete;

  // Reads the image; true when the four fields are set.
  virtual bool load(const std::string& fileName) = 0;
  virtual ~ITextureFile();

  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  int getBitsPerPixel() const { return bitsPerPixel_; }
  const unsigned char* getData() const { return data_; }
  // Why the last load failed, as "cannot read <file>: <reason>", when the
  // reader left the telling to its caller; empty after a load that worked
  // and after a failure that the reader told itself.
  const std::string& error() const { return error_; }

 protected:
  void releaseData();
  // Fails the load with that reason for the file.
  bool fail(const std::string& fileName, const std::string& reason);

  int width_ = 0;
  int height_ = 0;
  int bitsPerPixel_ = 0;
  unsigned char* data_ = nullptr;
  std::string error_;
};

// A Windows bitmap, read by the platform's DIB reader: always 24 bits, red,
// green, blue, bottom row first. Run-length encoded bitmaps wider or higher
// than `maxRleSide` (the largest texture side; 0 for the reader's default)
// are refused. The DIB reader tells its own refusals (in a box and the log);
// only a file that cannot be opened is left to error().
class BmpFile : public ITextureFile {
 public:
  explicit BmpFile(int maxRleSide = 0) : maxRleSide_(maxRleSide) {}
  bool load(const std::string& fileName) override;

 private:
  int maxRleSide_;
};

// An uncompressed Truevision TGA file (image type 2 or 3, no colour map) of
// 8, 24 or 32 bits whose sides are powers of two from 2 to 512. True-colour
// pixels are turned from blue-green-red into red-green-blue. The file is
// opened as a bitmap is (platform/DataFile.h, at most kMaxBitmapBytes), and
// its pixels (1 MiB at most) are bounded well within the bitmap's.
class TgaFile : public ITextureFile {
 public:
  static constexpr int kMaxSide = 512;

  bool load(const std::string& fileName) override;
};

}  // namespace Grael
