/*
 * Writes PCM WAVE files through OutputFile. open writes a 44-byte header whose two size fields are
 * still zero. write and writeSamples append sample bytes and count them in dataBytes_ against
 * maxDataBytes_. close adds the pad byte, fills in the sizes at offsets 4 and 40, and closes the
 * file, or discards it after any failure. failed_ stays set, and write refuses, until the next
 * open.
 */
#include "platform/WaveFileWriter.h"

#include <cstring>

namespace platform {
namespace {

void putU16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void putU32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::vector<unsigned char> pcm16Bytes(const std::int16_t* samples, std::size_t count) {
  std::vector<unsigned char> bytes(count * 2);
  for (std::size_t i = 0; i < count; ++i) putU16(&bytes[2 * i], static_cast<std::uint16_t>(samples[i]));
  return bytes;
}

WaveFileWriter::~WaveFileWriter() { close(); }

bool WaveFileWriter::open(const std::string& path, std::uint32_t sampleRate, std::uint16_t channels,
                          std::uint16_t bitsPerSample, std::uint64_t maxDataBytes) {
  close();
  failed_ = false;
  error_.clear();
  dataBytes_ = 0;
  maxDataBytes_ = maxDataBytes < kMaxDataBytes ? maxDataBytes : kMaxDataBytes;
  // Bits are rounded up to whole bytes: 2 channels of 24 bits give a block of 6 bytes.
  const std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * ((bitsPerSample + 7) / 8));
  if (channels == 0 || bitsPerSample == 0 || sampleRate == 0) {
    failed_ = true;
    error_ = "cannot write " + path + ": no sample format";
    return false;
  }
  if (!file_.open(path)) {
    failed_ = true;
    error_ = file_.error();
    return false;
  }
  unsigned char h[44];
  std::memcpy(h, "RIFF", 4);
  putU32(h + 4, 36);  // filled in on close
  std::memcpy(h + 8, "WAVEfmt ", 8);
  putU32(h + 16, 16);
  putU16(h + 20, 1);  // PCM
  putU16(h + 22, channels);
  putU32(h + 24, sampleRate);
  // The byte rate, for example 44100 × 4 = 176400 for 16-bit stereo.
  putU32(h + 28, sampleRate * blockAlign);
  putU16(h + 32, blockAlign);
  putU16(h + 34, bitsPerSample);
  std::memcpy(h + 36, "data", 4);
  putU32(h + 40, 0);  // filled in on close
  if (!file_.write(h, sizeof h)) failed_ = true;
  return !failed_;
}

bool WaveFileWriter::write(const void* data, std::size_t bytes) {
  if (!file_.isOpen() || failed_) return false;
  // Compared by subtraction so that dataBytes_ + bytes cannot overflow. dataBytes_ never exceeds
  // maxDataBytes_, so the difference cannot wrap.
  if (bytes > maxDataBytes_ - dataBytes_) {
    failed_ = true;
    error_ = "cannot write " + file_.name() + ": the samples pass the 4 GiB a RIFF file can hold";
    return false;
  }
  // A zero-byte write succeeds without touching the file.
  if (bytes > 0 && !file_.write(data, bytes)) {
    failed_ = true;
    return false;
  }
  dataBytes_ += bytes;
  return true;
}

bool WaveFileWriter::writeSamples(const std::int16_t* samples, std::size_t count) {
  return putPcm16(samples, count, [this](const void* bytes, std::size_t size) { return write(bytes, size); });
}

bool WaveFileWriter::close() {
  // The result of the last close, which left failed_ set or cleared.
  if (!file_.isOpen()) return !failed_;
  bool ok = !failed_;
  // An odd number of sample bytes is followed by RIFF's pad byte.
  const bool pad = dataBytes_ % 2 != 0;
  // The literal's terminating zero is the one pad byte written.
  if (ok && pad) ok = file_.write("", 1);
  if (ok) {
    unsigned char size[4];
    // The RIFF size counts everything after its own first 8 bytes: for 3 data bytes, 36 + 3 + 1 =
    // 40.
    putU32(size, static_cast<std::uint32_t>(36 + dataBytes_ + (pad ? 1 : 0)));
    ok = file_.writeAt(4, size, 4);
    putU32(size, static_cast<std::uint32_t>(dataBytes_));
    ok = ok && file_.writeAt(40, size, 4);
  }
  if (ok) {
    ok = file_.close();
  } else {
    file_.discard();
  }
  // A reason already set, such as the size limit, is kept over the file's own.
  if (error_.empty()) error_ = file_.error();
  failed_ = !ok;
  return ok;
}

}  // namespace platform
