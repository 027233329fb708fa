#include "engine/TextureFile.h"

#include "platform/BmpReader.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace Grael {

ITextureFile::~ITextureFile() { releaseData(); }

void ITextureFile::releaseData() {
  std::free(data_);
  data_ = nullptr;
}

bool BmpFile::load(const std::string& fileName) {
  // Only a test that the file is there and readable; the DIB reader reads it.
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);

  platform::DibImage image;
  if (!platform::loadDibImage(fileName, image)) return false;
  releaseData();
  width_ = image.width;
  height_ = image.height;
  data_ = image.pixels;
  bitsPerPixel_ = 24;
  return true;
}

namespace {

bool isAllowedSide(int n) {
  for (int side = 2; side <= 512; side *= 2)
    if (n == side) return true;
  return false;
}

class File {
 public:
  explicit File(const std::string& name) : f_(std::fopen(name.c_str(), "rb")) {}
  ~File() {
    if (f_) std::fclose(f_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  explicit operator bool() const { return f_ != nullptr; }
  std::FILE* get() const { return f_; }

 private:
  std::FILE* f_;
};

}  // namespace

bool TgaFile::load(const std::string& fileName) {
  File file(fileName);
  if (!file) return false;

  unsigned char head[3];
  unsigned char info[6];
  if (std::fread(head, 1, 3, file.get()) != 3) return false;
  if (std::fseek(file.get(), 12, SEEK_SET) != 0) return false;
  if (std::fread(info, 1, 6, file.get()) != 6) return false;

  const int idLength = head[0];
  const int colourMapType = head[1];
  const int imageType = head[2];
  if (colourMapType != 0 || (imageType != 2 && imageType != 3)) return false;

  width_ = info[0] | (info[1] << 8);
  height_ = info[2] | (info[3] << 8);
  bitsPerPixel_ = info[4];
  if (!isAllowedSide(width_) || !isAllowedSide(height_)) return false;

  std::size_t bytesPerPixel;
  switch (bitsPerPixel_) {
    case 8:
      bytesPerPixel = 1;
      break;
    case 24:
      bytesPerPixel = 3;
      break;
    case 32:
      bytesPerPixel = 4;
      break;
    default:
      return false;
  }
  if (std::fseek(file.get(), 18 + idLength, SEEK_SET) != 0) return false;

  releaseData();
  const std::size_t size = std::size_t(width_) * std::size_t(height_) * bytesPerPixel;
  unsigned char* pixels = static_cast<unsigned char*>(std::malloc(size));
  if (!pixels) return false;
  if (std::fread(pixels, 1, size, file.get()) != size) {
    std::free(pixels);
    return false;
  }
  if (bytesPerPixel >= 3)
    for (std::size_t i = 0; i < size; i += bytesPerPixel) std::swap(pixels[i], pixels[i + 2]);
  data_ = pixels;
  return true;
}

}  // namespace Grael
