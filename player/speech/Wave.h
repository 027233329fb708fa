#pragma once
// A whole RIFF WAVE file held in memory: its header fields, the sample bytes and
// the duration computed from them.
//
// Reading finds the format chunk (16 bytes of format, an optional extension
// size and extension), the optional "fact" chunk and "data" in whatever order
// they come, stepping over chunks it does not know (such as "LIST" or
// "JUNK"); the walk of the chunks is bounded (kMaxChunks, and bytes that
// cannot be a chunk end it). A chunk of odd size is followed by a pad byte;
// where a writer left it out (no chunk id stands at the padded place, but
// one stands a byte earlier), the walk reads on from the byte before. A
// file without a "fmt " chunk is read by the classic layout, its first chunk
// taken as the format. (SDL's loader, which plays the waves, reads the
// chunks in any order too.) Every read is bounded
// by the file: a short or damaged file gives the fields that were there,
// zeros for the rest, and never more samples than the file holds.
// Only a regular file is read (platform/DataFile.h), whole only when it is at
// most kMaxFileBytes.
//
// The duration is that of the data at the sample format's rate: the format
// must be linear (PCM, float, A-law, mu-law, or
// their extensible form) and agree with itself, its block align being the
// channels times the bytes of a sample and its byte rate the sample rate
// times the block align. A header that does not is refused: no duration, and
// `error` says why.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/DataFile.h"

class CWave {
 public:
  using FourCC = std::array<char, 4>;

  // Empty: no samples, no extension, no fact chunk, duration 0.
  CWave();
  // The largest file read whole (to play or to join).
  static constexpr std::uint64_t kMaxFileBytes = 1ull << 30;
  // The most chunks a reader walks looking for the format and the data.
  static constexpr unsigned kMaxChunks = 4096;

  // Reads the file; one that does not open leaves the wave empty.
  explicit CWave(const std::string& fileName);
  // The headers of the file and the duration they give, without the samples:
  // the file's size does not matter, nothing of the data is read.
  static CWave readHeader(const std::string& fileName);

  const std::string& getFileName() const { return fileName; }
  void setFileName(const std::string& name) { fileName = name; }

  // Writes the wave to `fileName` with sizes that match what is written.
  // False when the file cannot be created or written whole, with the reason
  // in `why`: the file that stood at the name then stays as it was, and
  // nothing half-written is left. Only a regular file is replaced: a named
  // pipe, a device or a folder at the name is refused at once.
  bool save();
  bool save(std::string& why);

  // The samples of this wave followed by those of `other`. Throws
  // std::runtime_error for different format tags, different sample formats,
  // or a result too big for a RIFF file. Not saved.
  CWave concatenate(const CWave& other) const;

  // This wave with `ms` milliseconds of zero samples in front, saved over this
  // wave's file. Throws std::runtime_error when the result would be too big,
  // or when it cannot be saved (the file then stays as it was).
  CWave addLeadingSilence(std::uint32_t ms) const;

  // Path helpers; both "/" and "\" separate folders.
  // The path up to and including its last separator (empty when it has none).
  static std::string getDirectory(const std::string& path);
  // The file name without folders and without the text from its last "."
  // (the whole file name when it has no ".").
  static std::string getBaseName(const std::string& path);

  // The four bytes that follow the 16 format bytes in the file.
  FourCC afterFormat{};
  std::vector<std::uint8_t> samples;

  FourCC riffId{};
  std::uint32_t riffSize = 0;
  FourCC waveId{};
  FourCC fmtId{};
  std::uint32_t fmtSize = 0;
  std::uint16_t formatTag = 0;
  std::uint16_t channelCount = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t bytesPerSecond = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;

  static constexpr std::uint32_t kNoFact = 0xFFFFFFFFu;
  std::uint32_t factSize = kNoFact;  // kNoFact: no fact chunk
  std::uint32_t factSamples = 0;

  FourCC dataId{};
  std::uint32_t dataSize = 0;

  std::string fileName;

  // True when the file carried the 2-byte extension size after the format.
  bool hasExtensionSize = false;
  std::uint16_t extensionSize = 0;
  std::vector<std::uint8_t> extension;

  std::int32_t durationMs = 0;

  // Why the file gave no duration: it could not be read (but for a file
  // that is not there), or its header contradicts itself. Empty otherwise.
  std::string error;
  // Where the walk of the chunks ended before it had found both the format
  // and the data, in words (the byte offset and what stood there, or the
  // chunk that ran past the end of the file); empty when it found both.
  std::string walkEnd;

  // Milliseconds of `bytes` sample bytes at `bytesPerSecond` (0 when the rate
  // is 0), truncated and held to the range of the field.
  static std::int32_t durationOf(std::uint64_t bytes, std::uint32_t bytesPerSecond);

  // Why the format fields cannot give the length of the samples; empty when
  // they can.
  std::string formatProblem() const;

 private:
  void read(const std::string& name, bool withSamples);
};

// Reads the samples of a WAVE file as 16-bit mono, piece by piece, without
// holding the file in memory: PCM integers of 8 (unsigned), 16, 24 or 32
// bits, or 32-bit floats, of any number of channels (mixed into one). The
// chunks are walked as CWave walks them, by the same walk; the data ends
// where its size says or where the file ends, whichever comes first.
class PcmReader {
 public:
  PcmReader() = default;
  ~PcmReader() = default;
  PcmReader(const PcmReader&) = delete;
  PcmReader& operator=(const PcmReader&) = delete;

  // False, with the reason, for a file that cannot be opened or holds no
  // audio of those kinds.
  bool open(const std::string& fileName, std::string& reason);

  std::uint32_t sampleRate() const { return sampleRate_; }
  // The frames (one sample of every channel) the data holds.
  std::uint64_t frames() const { return frames_; }

  // Up to `count` frames as mono samples into `out`: the number read, 0 at
  // the end of the data or when the file cannot be read any further.
  std::size_t read(std::int16_t* out, std::size_t count);

 private:
  platform::DataFile file_;
  std::uint64_t position_ = 0;  // of the next frame
  std::uint16_t formatTag_ = 0;  // 1 integers, 3 floats
  std::uint16_t channels_ = 0;
  std::uint16_t bytesPerSample_ = 0;
  std::uint32_t sampleRate_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t framesLeft_ = 0;
  std::vector<std::uint8_t> buffer_;
};
