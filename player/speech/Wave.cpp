#include "player/speech/Wave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/BinaryIO.h"
#include "platform/CNumbers.h"
#include "platform/DataFile.h"
#include "platform/OutputFile.h"

namespace {

using Grael::binio::decodeU16;
using Grael::binio::decodeU32;

// The largest data size whose file still fits the 32-bit RIFF size.
constexpr std::uint64_t kRiffLimit = 0xFFFFFFFFull;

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

// Whether four bytes can be the id of a chunk: printable ASCII (as every id
// of RIFF is, "fmt ", "data", "LIST", "JUNK", "id3 "...). Zeros, the filler
// of a damaged or padded file, are not.
bool isChunkId(const unsigned char* id) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  return true;
}

// Where the chunks that the readers take stand in a file: the first of each
// kind, found by one walk of the chunks.
struct WaveChunks {
  unsigned chunks = 0;  // the chunks walked
  bool format = false;
  bool formatNamed = false;  // found by its id "fmt " (not by the classic layout)
  std::uint64_t formatAt = 0;  // the offset of its body
  std::uint32_t formatSize = 0;  // as its header says
  bool extensionSize = false;  // the format carries the 2-byte extension size
  std::uint64_t extensionAt = 0;  // the offset of that size
  std::uint64_t extensionRoom = 0;  // the most extension bytes there are
  bool fact = false;
  std::uint64_t factAt = 0;
  std::uint32_t factSize = 0;
  bool data = false;
  std::uint64_t dataAt = 0;
  std::uint32_t dataSize = 0;  // as its header says
  // Where the walk ended before it had found both the format and the data,
  // in words; empty when it found both. For the walk that looked for "fmt "
  // by its id (the first), and for the walk whose chunks are taken.
  std::string namedWalkEnd;
  std::string walkEnd;
};

// The ids of the chunks a WAVE file is known to carry. Where the place a
// chunk's pad byte puts the next one and the byte before it both read as
// ids, the one that is known is taken.
bool isKnownChunkId(const unsigned char* id) {
  static const char* const known[] = {"fmt ", "data", "fact", "LIST", "JUNK", "PAD ", "cue ", "smpl", "inst",
                                      "bext", "id3 ", "ID3 ", "iXML", "acid", "plst", "wavl", "slnt"};
  for (const char* k : known)
    if (std::memcmp(id, k, 4) == 0) return true;
  return false;
}

// Up to eight bytes from `at` in hexadecimal, for a message.
std::string bytesAt(const platform::DataFile& file, std::uint64_t at) {
  unsigned char bytes[8];
  const std::size_t n = file.readAt(at, bytes, sizeof bytes);
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) text += ' ';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// A chunk id in a message: its characters, quoted.
std::string idText(const unsigned char* id) { return "\"" + std::string(reinterpret_cast<const char*>(id), 4) + "\""; }

// Where the chunk after one of odd size starts. RIFF puts a pad byte after
// it, which its size does not count, but some writers leave it out: where no
// chunk id stands at the padded place `padded` and one stands a byte
// earlier, the next chunk starts there. (A pad byte is a zero, so the byte
// before a chunk that follows its pad is no id.)
std::uint64_t afterOddChunk(const platform::DataFile& file, std::uint64_t padded) {
  unsigned char here[4];
  unsigned char before[5];
  if (padded < 1 || file.readAt(padded - 1, before, 5) != 5) return padded;
  std::memcpy(here, before + 1, 4);
  if (!isChunkId(before)) return padded;
  if (!isChunkId(here)) return padded - 1;
  // Both read as ids (the size of the chunk that follows without a pad may
  // start with a printable byte, as "ata@"): the known one.
  return isKnownChunkId(before) && !isKnownChunkId(here) ? padded - 1 : padded;
}

// Takes the format chunk whose body starts at `body`; where the chunk after
// it starts.
std::uint64_t takeFormat(const platform::DataFile& file, WaveChunks& found, std::uint64_t body,
                         std::uint32_t chunkSize) {
  const std::uint64_t room = body <= file.size() ? file.size() - body : 0;
  found.format = true;
  found.formatAt = body;
  found.formatSize = chunkSize;
  // A format chunk of 18 bytes or more holds the extension size after its
  // 16 bytes of format. A smaller one, or one whose size runs past the file,
  // is taken as 16 bytes of format; when the chunk after a 2-byte field
  // starts two bytes further on ("fa"ct or "da"ta), that field is the
  // extension size, and its extension bytes follow it.
  if (chunkSize >= 18 && chunkSize - 16u <= (room < 16 ? 0 : room - 16)) {
    found.extensionSize = true;
    found.extensionAt = body + 16;
    found.extensionRoom = chunkSize - 18u;
    return body + chunkSize + (chunkSize % 2u);
  }
  std::uint64_t next = body + 16;
  unsigned char after[4];
  if (file.readAt(next, after, 4) == 4 &&
      ((after[2] == 'f' && after[3] == 'a') || (after[2] == 'd' && after[3] == 'a'))) {
    found.extensionSize = true;
    found.extensionAt = next;
    const std::uint64_t extension = decodeU16(after);
    found.extensionRoom = room - 18 < extension ? room - 18 : extension;  // the file holds 20 bytes or more
    next += 2 + found.extensionRoom;
  }
  return next;
}

// Walks the chunks from `at` in the order they come, stepping over those that
// no reader takes, until both the format and the data are found. The walk
// ends where the file ends, at bytes that cannot be a chunk's header, or
// after CWave::kMaxChunks chunks: a damaged file is answered at once, however
// large. Where it ends without both, found.walkEnd says where and why.
void walkChunks(const platform::DataFile& file, WaveChunks& found, std::uint64_t at) {
  const std::uint64_t size = file.size();
  unsigned char head[8];
  // The chunk before `at`, for a message: its id, where it starts and its size.
  unsigned char lastId[4] = {};
  std::uint64_t lastAt = 0;
  std::uint32_t lastSize = 0;
  bool walkedOne = false;
  found.walkEnd.clear();
  for (unsigned walked = 0; !(found.format && found.data); ++walked) {
    const std::string where = "byte " + std::to_string(at);
    if (walked == CWave::kMaxChunks) {
      found.walkEnd = "the walk of its chunks stopped after " + std::to_string(walked) + " chunks, at " + where;
      return;
    }
    if (at >= size) {
      if (walkedOne && at > size)
        found.walkEnd = "the chunk " + idText(lastId) + " at byte " + std::to_string(lastAt) + " says it holds " +
                        std::to_string(lastSize) + " bytes, which run past the end of the file at byte " +
                        std::to_string(size);
      else
        found.walkEnd = "its chunks end at " + where + ", the end of the file";
      return;
    }
    if (size - at < 8) {
      found.walkEnd = "the file ends at byte " + std::to_string(size) + ", within the chunk header at " + where;
      return;
    }
    if (file.readAt(at, head, 8) != 8) {
      found.walkEnd = "the file cannot be read at " + where;
      return;
    }
    if (!isChunkId(head)) {
      found.walkEnd = "the walk of its chunks lost its way at " + where + ", where no chunk starts (" +
                      bytesAt(file, at) + ")" +
                      (walkedOne ? " after the chunk " + idText(lastId) + " at byte " + std::to_string(lastAt) +
                                       " of " + std::to_string(lastSize) + " bytes"
                                 : std::string());
      return;
    }
    ++found.chunks;
    const std::uint32_t chunkSize = decodeU32(head + 4);
    const std::uint64_t body = at + 8;
    const std::uint64_t padded = body + chunkSize + (chunkSize % 2u);
    std::uint64_t next = padded;
    if (std::memcmp(head, "fmt ", 4) == 0 && !found.format) {
      found.formatNamed = true;
      next = takeFormat(file, found, body, chunkSize);
    } else if (std::memcmp(head, "data", 4) == 0 && !found.data) {
      found.data = true;
      found.dataAt = body;
      found.dataSize = chunkSize;
    } else if (std::memcmp(head, "fact", 4) == 0 && !found.fact && chunkSize != CWave::kNoFact) {
      // A fact chunk claiming 4 GiB, whose size reads as "no fact chunk", is
      // stepped over like any damaged chunk.
      found.fact = true;
      found.factSize = chunkSize;
      found.factAt = body;
    }
    if (chunkSize % 2u && next == padded) next = afterOddChunk(file, padded);
    std::memcpy(lastId, head, 4);
    lastAt = at;
    lastSize = chunkSize;
    walkedOne = true;
    at = next;
  }
}

// The chunks of the RIFF WAVE file, from the end of its 12-byte header. A file
// without a "fmt " chunk is read by the classic layout: its first chunk is
// taken as the format, whatever its id, and the chunks after it are walked
// for the rest.
WaveChunks findWaveChunks(const platform::DataFile& file) {
  WaveChunks found;
  walkChunks(file, found, 12);
  found.namedWalkEnd = found.walkEnd;
  if (!found.format) {
    const std::string named = found.walkEnd;
    found = WaveChunks();
    found.namedWalkEnd = named;
    unsigned char size[4] = {};
    file.readAt(16, size, 4);
    walkChunks(file, found, takeFormat(file, found, 20, decodeU32(size)));
  }
  return found;
}

// A reason and where the walk of the chunks ended, for a message.
std::string withWalk(const std::string& reason, const std::string& walkEnd) {
  return walkEnd.empty() ? reason : reason + " (" + walkEnd + ")";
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
  // The RIFF header.
  in.id(riffId);
  in.u32(riffSize);
  in.id(waveId);
  const WaveChunks chunks = findWaveChunks(file);
  // The format chunk's header and its 16 bytes of format.
  in.seek(chunks.formatAt - 8);
  in.id(fmtId);
  in.u32(fmtSize);
  in.u16(formatTag);
  in.u16(channelCount);
  in.u32(sampleRate);
  in.u32(bytesPerSecond);
  in.u16(blockAlign);
  in.u16(bitsPerSample);
  in.id(afterFormat);
  hasExtensionSize = chunks.extensionSize;
  if (hasExtensionSize) {
    in.seek(chunks.extensionAt);
    in.u16(extensionSize);
    extension = in.take(chunks.extensionRoom < extensionSize ? chunks.extensionRoom : extensionSize);
  }
  if (chunks.fact) {
    factSize = chunks.factSize;
    in.seek(chunks.factAt);
    in.u32(factSamples);
  }
  walkEnd = chunks.walkEnd;
  if (chunks.data) {
    std::memcpy(dataId.data(), "data", 4);
    in.seek(chunks.dataAt);
    dataSize = chunks.dataSize > in.left() ? static_cast<std::uint32_t>(in.left()) : chunks.dataSize;
    if (withSamples) samples = in.take(dataSize);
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
  std::string ignored;
  return save(ignored);
}

bool CWave::save(std::string& why) {
  why.clear();
  // The sizes written are those of what follows them.
  fmtSize = 16u + (hasExtensionSize ? 2u + static_cast<std::uint32_t>(extension.size()) : 0u);
  if (hasExtensionSize) extensionSize = static_cast<std::uint16_t>(extension.size());
  if (factSize != kNoFact) factSize = 4;
  dataSize = static_cast<std::uint32_t>(samples.size());
  const std::uint64_t body = riffBodySize(*this);
  if (body > kRiffLimit) {
    why = "cannot write " + fileName + ": the wave passes the 4 GiB limit of a RIFF file";
    return false;
  }
  riffSize = static_cast<std::uint32_t>(body);

  // Written beside the file it replaces, which stays as it was when the
  // writing fails; only a regular file is replaced, and nothing at the name
  // is waited on.
  platform::OutputFile f(fileName, platform::OutputFile::Mode::Replacement);
  f.write(headerBytes(*this));
  f.write(samples.data(), samples.size());
  if (samples.size() % 2) f.write("", 1);  // the pad byte
  if (f.close()) return true;
  why = f.error();
  return false;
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
  std::string why;
  if (!result.save(why)) throw std::runtime_error("Can't save the wave with its leading silence: " + why);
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

// PcmReader.

namespace {

// A sample of `bytes` little-endian bytes, scaled to 16 bits.
std::int32_t sample16(const std::uint8_t* p, std::uint16_t tag, std::uint16_t bytes) {
  switch (tag == 3 ? 0 : bytes) {
    case 0: {  // 32-bit float
      const float f = Grael::binio::decodeF32(p);
      if (std::isnan(f)) return 0;
      return static_cast<std::int32_t>(std::lround(std::clamp(f, -1.0f, 1.0f) * 32767.0f));
    }
    case 1:
      return (static_cast<std::int32_t>(p[0]) - 128) * 256;
    case 2:
      return static_cast<std::int16_t>(decodeU16(p));
    case 3:
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[1] | (p[2] << 8)));
    default:
      return static_cast<std::int16_t>(decodeU16(p + 2));
  }
}

}  // namespace

bool PcmReader::open(const std::string& name, std::string& reason) {
  frames_ = framesLeft_ = 0;
  if (!file_.open(name, platform::kAnySize)) {
    reason = "it cannot be opened as a regular file";
    return false;
  }
  const auto refuse = [&](const std::string& why) {
    file_.close();
    reason = why;
    return false;
  };
  std::uint8_t riff[12];
  if (file_.readAt(0, riff, 12) != 12 || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    return refuse("it is no RIFF WAVE file");
  const WaveChunks chunks = findWaveChunks(file_);
  if (!chunks.formatNamed) return refuse(withWalk("it has no format chunk", chunks.namedWalkEnd));
  std::uint8_t format[40] = {};
  const std::size_t n = chunks.formatSize < sizeof format ? chunks.formatSize : sizeof format;
  if (chunks.formatSize < 16 || file_.readAt(chunks.formatAt, format, n) != n)
    return refuse("its format chunk is cut short");
  if (!chunks.data) return refuse(withWalk("it has no data chunk", chunks.walkEnd));
  formatTag_ = decodeU16(format);
  channels_ = decodeU16(format + 2);
  sampleRate_ = decodeU32(format + 4);
  const std::uint16_t blockAlign = decodeU16(format + 12);
  const std::uint16_t bits = decodeU16(format + 14);
  // WAVE_FORMAT_EXTENSIBLE: the format is the first word of its sub-format.
  if (formatTag_ == 0xFFFE && n >= 26) formatTag_ = decodeU16(format + 24);
  bytesPerSample_ = static_cast<std::uint16_t>(bits / 8);
  const bool known =
      (formatTag_ == 1 && bits % 8 == 0 && bits >= 8 && bits <= 32) || (formatTag_ == 3 && bits == 32);
  if (!known || channels_ == 0 || sampleRate_ == 0 || blockAlign != channels_ * bytesPerSample_)
    return refuse("its samples are not PCM integers of 8 to 32 bits or 32-bit floats (format " +
                  std::to_string(formatTag_) + ", " + std::to_string(bits) + " bits, " + std::to_string(channels_) +
                  " channels)");
  // The data ends where its size says or where the file ends.
  const std::uint64_t bytes = std::min<std::uint64_t>(chunks.dataSize, file_.size() - chunks.dataAt);
  position_ = chunks.dataAt;
  frames_ = framesLeft_ = bytes / blockAlign;
  return true;
}

std::size_t PcmReader::read(std::int16_t* out, std::size_t count) {
  if (!file_.isOpen() || framesLeft_ == 0 || count == 0) return 0;
  if (count > framesLeft_) count = static_cast<std::size_t>(framesLeft_);
  const std::size_t frameBytes = static_cast<std::size_t>(channels_) * bytesPerSample_;
  // At most a megabyte at a time, whatever the caller asks for.
  count = std::min(count, std::max<std::size_t>(1, (std::size_t{1} << 20) / frameBytes));
  if (formatTag_ == 1 && channels_ == 1 && bytesPerSample_ == 2) {
    // 16-bit mono, what our engines write: the bytes go straight into `out`.
    auto* bytes = reinterpret_cast<std::uint8_t*>(out);
    const std::size_t got = file_.readAt(position_, bytes, count * 2) / 2;
    position_ += got * 2;
    framesLeft_ = got < count ? 0 : framesLeft_ - got;
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    for (std::size_t i = 0; i < got; ++i)
      out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
#endif
    return got;
  }
  buffer_.resize(count * frameBytes);
  const std::size_t got = file_.readAt(position_, buffer_.data(), buffer_.size()) / frameBytes;
  position_ += got * frameBytes;
  framesLeft_ = got < count ? 0 : framesLeft_ - got;
  for (std::size_t i = 0; i < got; ++i) {
    const std::uint8_t* frame = &buffer_[i * frameBytes];
    std::int64_t sum = 0;
    for (std::uint16_t c = 0; c < channels_; ++c) sum += sample16(frame + c * bytesPerSample_, formatTag_, bytesPerSample_);
    out[i] = static_cast<std::int16_t>(sum / channels_);
  }
  return got;
}
