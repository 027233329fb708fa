#include "player/speech/Wave.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/BinaryIO.h"
#include "platform/CNumbers.h"
#include "platform/DataFile.h"

namespace {

using Grael::binio::decodeU16;
using Grael::binio::decodeU32;

// The largest data size whose file still fits the 32-bit RIFF size.
constexpr std::uint64_t kRiffLimit = 0xFFFFFFFFull;

bool same(const CWave::FourCC& id, const char* text) { return std::memcmp(id.data(), text, 4) == 0; }

// Reads from a file, never past its end: a short read fills what is there
// and leaves the rest of the target as it was.
class Cursor {
 public:
  explicit Cursor(const platform::DataFile& file) : file_(file) {}

  std::uint64_t pos() const { return pos_; }
  std::uint64_t left() const { return file_.size() - pos_; }
  void seek(std::uint64_t p) { pos_ = p > file_.size() ? file_.size() : p; }

  bool u16(std::uint16_t& out) {
    unsigned char b[2];
    if (!bytes(b, sizeof b)) return false;
    out = decodeU16(b);
    return true;
  }
  bool u32(std::uint32_t& out) {
    unsigned char b[4];
    if (!bytes(b, sizeof b)) return false;
    out = decodeU32(b);
    return true;
  }
  bool id(CWave::FourCC& out) { return bytes(out.data(), out.size()); }
  // Up to `n` bytes, as many as the file still holds.
  std::vector<std::uint8_t> take(std::uint64_t n) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n > left() ? left() : n));
    out.resize(file_.readAt(pos_, out.data(), out.size()));
    pos_ += out.size();
    return out;
  }

 private:
  bool bytes(void* to, std::size_t n) {
    if (left() < n || file_.readAt(pos_, to, n) != n) {
      pos_ = file_.size();
      return false;
    }
    pos_ += n;
    return true;
  }
  const platform::DataFile& file_;
  std::uint64_t pos_ = 0;
};

// The format tags whose samples are frames of a fixed size: PCM, IEEE float,
// A-law, mu-law and the extensible form.
bool isLinear(std::uint16_t tag) { return tag == 1 || tag == 3 || tag == 6 || tag == 7 || tag == 0xFFFE; }

std::size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

void appendId(std::string& buf, const CWave::FourCC& id) { buf.append(id.data(), 4); }

// Everything but the samples of the file `save` writes, and the data size that
// goes with them.
std::string headerBytes(const CWave& w) {
  std::string h;
  appendId(h, w.riffId);
  Grael::binio::appendU32(h, w.riffSize);
  appendId(h, w.waveId);
  appendId(h, w.fmtId);
  Grael::binio::appendU32(h, w.fmtSize);
  Grael::binio::appendU16(h, w.formatTag);
  Grael::binio::appendU16(h, w.channelCount);
  Grael::binio::appendU32(h, w.sampleRate);
  Grael::binio::appendU32(h, w.bytesPerSecond);
  Grael::binio::appendU16(h, w.blockAlign);
  Grael::binio::appendU16(h, w.bitsPerSample);
  if (w.hasExtensionSize) {
    Grael::binio::appendU16(h, w.extensionSize);
    h.append(reinterpret_cast<const char*>(w.extension.data()), w.extension.size());
    // A chunk of odd size is followed by a pad byte, which its size does not count.
    if (w.extension.size() % 2) h.push_back('\0');
  }
  if (w.factSize != CWave::kNoFact) {
    h.append("fact", 4);
    Grael::binio::appendU32(h, w.factSize);
    Grael::binio::appendU32(h, w.factSamples);
  }
  appendId(h, w.dataId);
  Grael::binio::appendU32(h, w.dataSize);
  return h;
}

// The size of the file `save` would write, less the 8 bytes of the RIFF header.
std::uint64_t riffBodySize(const CWave& w) {
  const std::uint64_t header = headerBytes(w).size();
  return header - 8 + w.samples.size() + (w.samples.size() % 2);
}

void checkFits(const CWave& w) {
  if (riffBodySize(w) > kRiffLimit)
    throw std::runtime_error("Can't build a wave beyond the 4 GiB limit of a RIFF file");
}

}  // namespace

CWave::CWave() = default;

CWave::CWave(const std::string& name) : fileName(name) { read(name, true); }

CWave CWave::readHeader(const std::string& name) {
  CWave wave;
  wave.fileName = name;
  wave.read(name, false);
  return wave;
}

std::string CWave::formatProblem() const {
  const std::string frame = std::to_string(sampleRate) + " Hz, " + std::to_string(channelCount) +
                            " channel(s) of " + std::to_string(bitsPerSample) + " bits";
  if (!isLinear(formatTag)) return "its format " + std::to_string(formatTag) + " is not linear PCM";
  if (channelCount == 0) return "it has 0 channels";
  if (sampleRate == 0) return "its sample rate is 0";
  if (bitsPerSample == 0) return "its samples have 0 bits";
  const std::uint64_t align = static_cast<std::uint64_t>(channelCount) * ((bitsPerSample + 7u) / 8u);
  if (blockAlign != align)
    return "its block align " + std::to_string(blockAlign) + " contradicts " + std::to_string(channelCount) +
           " channel(s) of " + std::to_string(bitsPerSample) + " bits";
  if (bytesPerSecond != static_cast<std::uint64_t>(sampleRate) * align)
    return "its byte rate " + std::to_string(bytesPerSecond) + " contradicts " + frame;
  return std::string();
}

std::int32_t CWave::durationOf(std::uint64_t bytes, std::uint32_t rate) {
  if (rate == 0) return 0;
  return static_cast<std::int32_t>(platform::truncateClamped(
      static_cast<double>(bytes) / (rate / 1000.0), 0, std::numeric_limits<std::int32_t>::max()));
}

void CWave::read(const std::string& name, const bool withSamples) {
  const platform::DataFile file(name, withSamples ? kMaxFileBytes : platform::kAnySize);
  if (!file.isOpen()) {
    // A file that is not there is an empty wave without a word.
    if (!file.missing()) error = file.error();
    return;
  }
  Cursor in(file);
  // RIFF header and the 16 format bytes.
  in.id(riffId);
  in.u32(riffSize);
  in.id(waveId);
  in.id(fmtId);
  in.u32(fmtSize);
  in.u16(formatTag);
  in.u16(channelCount);
  in.u32(sampleRate);
  in.u32(bytesPerSecond);
  in.u16(blockAlign);
  in.u16(bitsPerSample);
  const std::uint64_t formatEnd = in.pos();

  // The extension size is there when the format chunk says it is 18 bytes or
  // more, or when the chunk after a 2-byte field starts two bytes further on
  // ("fa"ct or "da"ta).
  in.id(afterFormat);
  in.seek(formatEnd);
  const bool sizedFormat = fmtSize >= 18 && fmtSize - 16 <= in.left();
  hasExtensionSize = sizedFormat || (afterFormat[2] == 'f' && afterFormat[3] == 'a') ||
                     (afterFormat[2] == 'd' && afterFormat[3] == 'a');
  std::uint64_t chunksStart = formatEnd;
  if (hasExtensionSize && in.u16(extensionSize)) {
    std::uint64_t room = extensionSize;
    if (sizedFormat && room > fmtSize - 18u) room = fmtSize - 18u;
    extension = in.take(room);
    chunksStart = sizedFormat ? formatEnd + (fmtSize - 16u) + (fmtSize % 2u) : in.pos();
  } else if (hasExtensionSize) {
    hasExtensionSize = false;  // the file ended inside the extension size
  }
  in.seek(chunksStart);

  // The chunks up to "data": "fact" is kept, every other chunk is stepped over.
  while (in.id(dataId)) {
    if (same(dataId, "data")) {
      std::uint32_t size = 0;
      in.u32(size);
      dataSize = size > in.left() ? static_cast<std::uint32_t>(in.left()) : size;
      if (withSamples) samples = in.take(dataSize);
      break;
    }
    std::uint32_t size = 0;
    if (!in.u32(size)) break;
    const std::uint64_t body = in.pos();
    // A fact chunk claiming 4 GiB, whose size reads as "no fact chunk", is
    // stepped over like any damaged chunk.
    if (same(dataId, "fact") && size != kNoFact) {
      factSize = size;
      in.u32(factSamples);
    }
    in.seek(static_cast<std::uint64_t>(body) + size + (size % 2u));
  }
  if (!same(dataId, "data")) {
    dataId = FourCC{};
    dataSize = 0;
  }
  const std::string problem = formatProblem();
  if (!problem.empty()) {
    error = "cannot take the length of " + name + ": " + problem;
    return;
  }
  // The byte rate now agrees with the rate, the channels and the bits.
  durationMs = durationOf(dataSize, bytesPerSecond);
}

bool CWave::save() {
  // The sizes written are those of what follows them.
  fmtSize = 16u + (hasExtensionSize ? 2u + static_cast<std::uint32_t>(extension.size()) : 0u);
  if (hasExtensionSize) extensionSize = static_cast<std::uint16_t>(extension.size());
  if (factSize != kNoFact) factSize = 4;
  dataSize = static_cast<std::uint32_t>(samples.size());
  const std::uint64_t body = riffBodySize(*this);
  if (body > kRiffLimit) return false;
  riffSize = static_cast<std::uint32_t>(body);

  std::FILE* raw = std::fopen(fileName.c_str(), "wb");
  if (!raw) return false;
  Grael::binio::File f(raw);
  const std::string header = headerBytes(*this);
  bool ok = std::fwrite(header.data(), 1, header.size(), raw) == header.size();
  // No data: nothing to write (and no buffer to hand over).
  ok = ok && (samples.empty() || std::fwrite(samples.data(), 1, samples.size(), raw) == samples.size());
  if (ok && samples.size() % 2) ok = std::fputc(0, raw) != EOF;
  ok = (std::fflush(raw) == 0) && ok;
  return ok;
}

CWave CWave::concatenate(const CWave& other) const {
  if (formatTag != other.formatTag)
    throw std::runtime_error("Can't concatenate waves with different format tags");
  if (channelCount != other.channelCount || sampleRate != other.sampleRate ||
      bytesPerSecond != other.bytesPerSecond || blockAlign != other.blockAlign ||
      bitsPerSample != other.bitsPerSample)
    throw std::runtime_error("Can't concatenate waves with different sample formats");
  const std::uint64_t total = static_cast<std::uint64_t>(samples.size()) + other.samples.size();
  if (total > kRiffLimit) throw std::runtime_error("Can't build a wave beyond the 4 GiB limit of a RIFF file");

  CWave result(other);
  result.samples.clear();
  result.samples.reserve(static_cast<std::size_t>(total));
  result.samples.insert(result.samples.end(), samples.begin(), samples.end());
  result.samples.insert(result.samples.end(), other.samples.begin(), other.samples.end());
  result.factSize = kNoFact;
  result.factSamples = 0;
  result.dataSize = static_cast<std::uint32_t>(total);
  result.durationMs = durationOf(total, bytesPerSecond);
  result.fileName = getDirectory(fileName) + getBaseName(fileName) + getBaseName(other.fileName) + ".wav";
  checkFits(result);
  return result;
}

CWave CWave::addLeadingSilence(std::uint32_t ms) const {
  const std::uint64_t perMs = bytesPerSecond / 1000u;  // bytes per millisecond, truncated
  std::uint64_t silence = ms * perMs;
  if (blockAlign > 1) silence -= silence % blockAlign;  // whole sample frames only
  const std::uint64_t total = silence + samples.size();
  if (total > kRiffLimit) throw std::runtime_error("Can't build a wave beyond the 4 GiB limit of a RIFF file");

  CWave result(*this);
  result.samples.assign(static_cast<std::size_t>(silence), 0);
  result.samples.insert(result.samples.end(), samples.begin(), samples.end());
  result.factSize = kNoFact;  // a sample count of the old length would be wrong
  result.factSamples = 0;
  result.dataSize = static_cast<std::uint32_t>(total);
  result.durationMs = static_cast<std::int32_t>(platform::truncateClamped(
      static_cast<double>(ms) + durationMs, 0, std::numeric_limits<std::int32_t>::max()));
  checkFits(result);
  result.save();
  return result;
}

std::string CWave::getDirectory(const std::string& path) {
  const std::size_t sep = lastSeparator(path);
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

std::string CWave::getBaseName(const std::string& path) {
  const std::size_t sep = lastSeparator(path);
  const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}
