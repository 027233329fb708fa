/*
 * Decodes BMP and TGA files into a pixel buffer owned by the ITextureFile base, with the size and
 * depth kept in its fields. Each load clears error_ first. A failure either fills error_, through
 * fail or the DataFile's own message, or leaves it empty when the DIB reader has reported the
 * refusal itself. A BMP load keeps the previous pixels until the new image has been decoded. A TGA
 * load frees them once its header checks pass, just before it reads the new pixels.
 */
#include "engine/TextureFile.h"

#include "engine/BinaryIO.h"
#include "platform/BmpReader.h"
#include "platform/DataFile.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace Grael {

// The pixel buffer lives exactly as long as the object.
ITextureFile::~ITextureFile() { releaseData(); }

void ITextureFile::releaseData() {
  // Nulling data_ after freeing lets the next load or the destructor call releaseData again
  // without freeing twice.
  std::free(data_);
  data_ = nullptr;
}

// Returns false so that callers can write `return fail(...)`.
bool ITextureFile::fail(const std::string& fileName, const std::string& reason) {
  error_ = "cannot read " + fileName + ": " + reason;
  return false;
}

bool BmpFile::load(const std::string& fileName) {
  error_.clear();
  // Opened once, so that the file found there is the file decoded. One that
  // is there but no bitmap to read (a pipe, a device, a folder, too large)
  // is told by the DIB reader, as a bitmap it cannot convert is.
  platform::DataFile file(fileName, platform::kMaxBitmapBytes);
  // A file the DataFile refused still goes on to the DIB reader, which reports that refusal
  // itself; only a plain open failure is put into error_.
  if (!file.isOpen() && !file.refused()) {
    error_ = file.error();
    return false;
  }

  platform::DibImage image;
  // On failure the previous image is kept and error_ stays empty.
  if (!platform::loadDibImage(file, image, maxRleSide_)) return false;
  releaseData();
  width_ = image.width;
  height_ = image.height;
  // The object now owns image.pixels, and releaseData will free it.
  data_ = image.pixels;
  bitsPerPixel_ = 24;
  return true;
}

namespace {

// The check below requires 18 + 255 + 512 * 512 * 4 = 1048849 bytes to fit within kMaxBitmapBytes,
// so the DataFile bound never refuses a well-formed TGA of the largest size.
constexpr std::size_t kTgaHeaderBytes = 18;
constexpr std::size_t kTgaMaxIdBytes = 255;
static_assert(kTgaHeaderBytes + kTgaMaxIdBytes + std::size_t(TgaFile::kMaxSide) * TgaFile::kMaxSide * 4 <=
                  platform::kMaxBitmapBytes,
              "a texture file of either kind costs at most the largest bitmap");

// Accepts 2, 4, 8 … 512; 0, 1, 3 and 1024 are rejected.
bool isAllowedSide(int n) {
  for (int side = 2; side <= TgaFile::kMaxSide; side *= 2)
    if (n == side) return true;
  return false;
}

}  // namespace

bool TgaFile::load(const std::string& fileName) {
  error_.clear();
  platform::DataFile file(fileName, platform::kMaxBitmapBytes);
  // Unlike the BMP path, any open failure, a refusal included, is reported through error_.
  if (!file.isOpen()) {
    error_ = file.error();
    return false;
  }
  unsigned char head[kTgaHeaderBytes];
  if (file.readAt(0, head, sizeof head) != sizeof head)
    return fail(fileName, "the file is cut short (it ends inside its header)");

  const int idLength = head[0];
  const int colourMapType = head[1];
  const int imageType = head[2];
  if (colourMapType != 0)
    return fail(fileName, "it has a colour map (type " + std::to_string(colourMapType) +
                              "), which this program does not read");
  if (imageType != 2 && imageType != 3)
    return fail(fileName, "its image type (" + std::to_string(imageType) +
                              ") is not one this program reads (2 or 3, uncompressed)");

  const int width = binio::decodeU16(head + 12);
  const int height = binio::decodeU16(head + 14);
  const int bitsPerPixel = head[16];
  width_ = width;
  height_ = height;
  bitsPerPixel_ = bitsPerPixel;
  if (!isAllowedSide(width) || !isAllowedSide(height))
    return fail(fileName, "its size of " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels is not a texture size (each side a power of two from 2 to " +
                              std::to_string(kMaxSide) + ")");

  std::size_t bytesPerPixel;
  switch (bitsPerPixel) {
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
      return fail(fileName, std::to_string(bitsPerPixel) + " bits per pixel is not a depth this program reads (8, 24 or 32)");
  }

  releaseData();
  // Cannot overflow: at most 512 * 512 * 4 = 1048576 bytes.
  const std::size_t size = std::size_t(width) * std::size_t(height) * bytesPerPixel;
  unsigned char* pixels = static_cast<unsigned char*>(std::malloc(size));
  if (!pixels) return fail(fileName, "there is not enough memory for it");
  // Pixels start after the 18-byte header and the image id; for example, an idLength of 10 puts
  // them at offset 28.
  if (file.readAt(kTgaHeaderBytes + std::size_t(idLength), pixels, size) != size) {
    std::free(pixels);
    return fail(fileName, "the file is cut short (it ends before its pixels do)");
  }
  // 8-bit pixels are left as they are; each 24- or 32-bit pixel swaps its bytes 0 and 2, turning
  // BGR(A) into RGB(A).
  if (bytesPerPixel >= 3)
    for (std::size_t i = 0; i < size; i += bytesPerPixel) std::swap(pixels[i], pixels[i + 2]);
  // data_ is set only after a full read, so after a failed read it stays null, since releaseData
  // has already run.
  data_ = pixels;
  return true;
}

}  // namespace Grael
