#include "engine/TextureFile.h"

#include "engine/BinaryIO.h"
#include "platform/BmpReader.h"
#include "platform/DataFile.h"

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
  // Opened once, so that the file found there is the file decoded. One that
  // cannot be opened fails without a word; one that is there but no bitmap
  // to read (a pipe, a device, a folder, too large) is told by the DIB
  // reader, as a bitmap it cannot convert is.
  platform::DataFile file(fileName, platform::kMaxBitmapBytes);
  if (!file.isOpen() && !file.refused()) return false;

  platform::DibImage image;
  if (!platform::loadDibImage(file, image, maxRleSide_)) return false;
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

}  // namespace

bool TgaFile::load(const std::string& fileName) {
  binio::File file = binio::openForReading(fileName);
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

  width_ = binio::decodeU16(info);
  height_ = binio::decodeU16(info + 2);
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
