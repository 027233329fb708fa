#pragma once
// Writes a PCM WAVE file as its samples arrive: the file is created anew, the
// header goes first and its sizes are filled in on close. Only a regular file
// is written (platform/OutputFile.h): a named pipe or a device at the name is
// refused at once, without waiting on it. A write that fails, or that would
// take the file past the 4 GiB that RIFF's 32-bit sizes can describe, fails
// the file: nothing more is written, close reports it, and what was written
// is removed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/OutputFile.h"

namespace platform {

// The bytes of 16-bit samples as a PCM WAVE file holds them (little-endian).
std::vector<unsigned char> pcm16Bytes(const std::int16_t* samples, std::size_t count);

// Hands `put` (a callable taking a pointer and a byte count, returning
// false to stop) the bytes of 16-bit samples as a PCM WAVE file holds them,
// in pieces of at most kPcm16PieceBytes: on a little-endian machine the
// samples' own bytes, uncopied. False as soon as `put` is.
constexpr std::size_t kPcm16PieceBytes = std::size_t{1} << 16;
template <typename Put>
bool putPcm16(const std::int16_t* samples, std::size_t count, Put&& put) {
  constexpr std::size_t piece = kPcm16PieceBytes / 2;
  for (std::size_t at = 0; at < count; at += piece) {
    const std::size_t n = count - at < piece ? count - at : piece;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (!put(static_cast<const void*>(samples + at), n * 2)) return false;
#else
    const std::vector<unsigned char> bytes = pcm16Bytes(samples + at, n);
    if (!put(static_cast<const void*>(bytes.data()), bytes.size())) return false;
#endif
  }
  return true;
}

class WaveFileWriter {
 public:
  // The most sample bytes a file with the 44-byte header (and a pad byte) can hold.
  static constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFEull - 36u;

  WaveFileWriter() = default;
  ~WaveFileWriter();
  WaveFileWriter(const WaveFileWriter&) = delete;
  WaveFileWriter& operator=(const WaveFileWriter&) = delete;

  // Creates (or truncates) the file and writes a header for PCM samples.
  // `maxDataBytes` lowers the size limit (for tests).
  bool open(const std::string& path, std::uint32_t sampleRate, std::uint16_t channels,
            std::uint16_t bitsPerSample, std::uint64_t maxDataBytes = kMaxDataBytes);
  // Appends sample bytes; false (and the file failed) on a write error or
  // when the bytes would not fit.
  bool write(const void* data, std::size_t bytes);
  // Appends 16-bit samples (of a file opened for them) as write does.
  bool writeSamples(const std::int16_t* samples, std::size_t count);
  // Fills in the sizes and closes the file; true only when the whole file was
  // written (otherwise it is removed). Closing a file that is not open gives
  // the result of the last close.
  bool close();

  bool isOpen() const { return file_.isOpen(); }
  bool failed() const { return failed_; }
  // Why the file was refused or failed ("cannot write <name>: <reason>");
  // empty otherwise.
  const std::string& error() const { return error_; }
  std::uint64_t dataBytes() const { return dataBytes_; }

 private:
  OutputFile file_;
  std::string error_;
  bool failed_ = false;
  std::uint64_t dataBytes_ = 0;
  std::uint64_t maxDataBytes_ = kMaxDataBytes;
};

}  // namespace platform
