#pragma once
// Little-endian reading and writing of the engine's binary records with C
// stdio streams, independent of the host's byte order. Every read reports
// whether it got all of its bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace Grael {
namespace binio {

// A C stdio stream closed when it goes out of scope.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for binary reading: null when it cannot be opened or
// is no regular file. A folder (whose end a seek may put at 2^63-1), a pipe or
// a device is refused, and a pipe without a writer is not waited for.
File openForReading(const std::string& name);

// The whole of a regular file: false, with `out` empty, when openForReading
// refuses it or it cannot all be read. Never holds more than the file's size
// when it was opened (a file that grows meanwhile is cut there).
bool readWholeFile(const std::string& name, std::vector<std::uint8_t>& out);

bool readU16(std::FILE* f, std::uint16_t& out);
bool readU32(std::FILE* f, std::uint32_t& out);
bool readF32(std::FILE* f, float& out);

bool writeU16(std::FILE* f, std::uint16_t v);
bool writeU32(std::FILE* f, std::uint32_t v);
bool writeF32(std::FILE* f, float v);

// Encoders into a byte buffer (for writing a whole section with one call).
void appendU16(std::string& buf, std::uint16_t v);
void appendU32(std::string& buf, std::uint32_t v);
void appendF32(std::string& buf, float v);

// Decoders from at least 2 or 4 bytes.
std::uint16_t decodeU16(const unsigned char* p);
std::uint32_t decodeU32(const unsigned char* p);
float decodeF32(const unsigned char* p);

// Bytes between the current position and the end of the stream, or -1 when
// the stream cannot tell (a pipe). The position is left where it was.
long long bytesLeft(std::FILE* f);

// True when `count` elements of `elementSize` bytes may still be in the
// stream: false when the stream is known to hold fewer bytes.
bool mayHold(std::FILE* f, std::uint64_t count, std::size_t elementSize);

}  // namespace binio
}  // namespace Grael
