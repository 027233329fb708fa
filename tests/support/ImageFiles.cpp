/*
 * Writes image files byte by byte in little-endian order. le16 and le32 split numbers into bytes.
 * tgaFile lays out the fixed TGA header, then the ID and the pixels. bmpFile builds the info
 * header, masks and colour table; when asked, it puts the file header in front, with sizes counted
 * from what it built.
 */
#include "support/ImageFiles.h"

namespace testsupport {

// Only the low 16 bits are kept: 0x12345 gives the bytes 0x45, 0x23.
std::string le16(std::uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// 0x01020304 gives the bytes 04 03 02 01.
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

std::string tgaFile(int width, int height, int bitsPerPixel, const std::string& pixels,
                    int imageType, int colourMapType, int idLength) {
  std::string out;
  out += static_cast<char>(idLength);
  out += static_cast<char>(colourMapType);
  out += static_cast<char>(imageType);
  out += std::string(9, '\0');  // colour map fields, x and y origin
  out += le16(static_cast<std::uint32_t>(width));
  out += le16(static_cast<std::uint32_t>(height));
  out += static_cast<char>(bitsPerPixel);
  out += static_cast<char>(0x20);  // descriptor: top-left origin (ignored by the reader)
  out += std::string(static_cast<std::size_t>(idLength), 'I');
  out += pixels;
  return out;
}

std::string bmpFile(const BmpImage& s) {
  std::string header;
  header += le32(s.headerSize);
  // Core header: a 4-byte size and four 2-byte fields, 12 bytes in all.
  if (s.headerSize == 12) {
    header += le16(static_cast<std::uint32_t>(s.width));
    header += le16(static_cast<std::uint32_t>(s.height));
    header += le16(1);
    header += le16(static_cast<std::uint32_t>(s.bitCount));
  } else {
    // Info header fields, 40 bytes through the last zero. The image size field is the length of
    // the given pixels, whatever they hold.
    header += le32(static_cast<std::uint32_t>(s.width));
    header += le32(static_cast<std::uint32_t>(s.height));
    header += le16(1);
    header += le16(static_cast<std::uint32_t>(s.bitCount));
    header += le32(s.compression);
    header += le32(static_cast<std::uint32_t>(s.pixels.size()));
    header += le32(2835);
    header += le32(2835);
    header += le32(s.colorsUsed);
    header += le32(0);
    // Larger declared sizes are padded with zeros: for 108, another 68 bytes.
    if (s.headerSize > header.size()) header += std::string(s.headerSize - header.size(), '\0');
  }
  std::string table;
  // Entries go out blue, green, red, with a fourth zero byte unless the header is a core one.
  for (std::uint32_t c : s.palette) {
    table += static_cast<char>(c & 0xFF);
    table += static_cast<char>((c >> 8) & 0xFF);
    table += static_cast<char>((c >> 16) & 0xFF);
    if (s.headerSize != 12) table += '\0';
  }
  std::string masks;
  for (std::uint32_t m : s.masks) masks += le32(m);
  std::string body = header + masks + table;
  if (!s.fileHeader) return body + s.pixels;
  // The pixel offset counts the 14-byte file header: a 40-byte header with no masks and no table
  // gives 54, and the file size is 54 plus the pixels.
  const std::uint32_t offset = static_cast<std::uint32_t>(14 + body.size());
  std::string file = "BM";
  file += le32(static_cast<std::uint32_t>(offset + s.pixels.size()));
  file += le32(0);
  file += le32(offset);
  return file + body + s.pixels;
}

}  // namespace testsupport
