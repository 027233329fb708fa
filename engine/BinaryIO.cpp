/*
 * Converts unsigned 16- and 32-bit integers and floats to and from little-endian bytes by shifts,
 * so the host's byte order never matters. The stream functions build or fill a small buffer and
 * make one fread or fwrite of it. Opening and whole-file reading go through platform::DataFile
 * with no size limit. bytesLeft and mayHold let a reader weigh a count against the bytes the
 * stream still holds before allocating for it.
 */
#include "engine/BinaryIO.h"

#include "platform/DataFile.h"

#include <cstring>

#include <sys/types.h>

namespace Grael {
namespace binio {

std::uint16_t decodeU16(const unsigned char* p) {
  // For example, the bytes 0x34 0x12 give 0x1234.
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t decodeU32(const unsigned char* p) {
  // Each byte is widened before it is shifted, so that a p[3] of 0x80 or more is never shifted
  // into the sign bit of an int.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

float decodeF32(const unsigned char* p) {
  const std::uint32_t bits = decodeU32(p);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void appendU16(std::string& buf, std::uint16_t v) {
  buf.push_back(static_cast<char>(v & 0xFF));
  buf.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void appendU32(std::string& buf, std::uint32_t v) {
  // Lowest byte first: 0x12345678 is written as 78 56 34 12.
  for (int shift = 0; shift < 32; shift += 8) buf.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void appendF32(std::string& buf, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  appendU32(buf, bits);
}

bool readU16(std::FILE* f, std::uint16_t& out) {
  unsigned char b[2];
  // On a short read, out is left unchanged.
  if (std::fread(b, 1, sizeof b, f) != sizeof b) return false;
  out = decodeU16(b);
  return true;
}

bool readU32(std::FILE* f, std::uint32_t& out) {
  unsigned char b[4];
  if (std::fread(b, 1, sizeof b, f) != sizeof b) return false;
  out = decodeU32(b);
  return true;
}

bool readF32(std::FILE* f, float& out) {
  unsigned char b[4];
  if (std::fread(b, 1, sizeof b, f) != sizeof b) return false;
  out = decodeF32(b);
  return true;
}

namespace {

bool writeAll(std::FILE* f, const std::string& buf) {
  return std::fwrite(buf.data(), 1, buf.size(), f) == buf.size();
}

}  // namespace

bool writeU16(std::FILE* f, std::uint16_t v) {
  std::string b;
  appendU16(b, v);
  return writeAll(f, b);
}

bool writeU32(std::FILE* f, std::uint32_t v) {
  std::string b;
  appendU32(b, v);
  return writeAll(f, b);
}

bool writeF32(std::FILE* f, float v) {
  std::string b;
  appendF32(b, v);
  return writeAll(f, b);
}

File openForReading(const std::string& name) {
  // The stream passes from the DataFile to the File, so it is closed by FileCloser.
  platform::DataFile file(name, platform::kAnySize);
  return File(file.releaseStream());
}

bool readWholeFile(const std::string& name, std::vector<std::uint8_t>& out) {
  // Cleared first, so that every failure leaves out empty.
  out.clear();
  platform::DataFile file(name, platform::kAnySize);
  std::string bytes;
  if (!file.readAll(bytes)) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

long long bytesLeft(std::FILE* f) {
  // Measured by seeking to the end and back. For example, at position 100 of a 1000-byte file, the
  // result is 900.
  const off_t here = ftello(f);
  if (here < 0) return -1;
  if (fseeko(f, 0, SEEK_END) != 0) return -1;
  const off_t end = ftello(f);
  if (fseeko(f, here, SEEK_SET) != 0 || end < 0) return -1;
  return end >= here ? static_cast<long long>(end - here) : 0;
}

bool mayHold(std::FILE* f, std::uint64_t count, std::size_t elementSize) {
  const long long left = bytesLeft(f);
  if (left < 0) return true;
  // The count is compared with left divided by the element size, rather than being multiplied, so
  // the product cannot overflow. For example, 900 bytes left admit at most 225 four-byte elements.
  return count <= static_cast<std::uint64_t>(left) / elementSize;
}

}  // namespace binio
}  // namespace Grael
