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
  dataBytes_ = 0;
  maxDataBytes_ = maxDataBytes < kMaxDataBytes ? maxDataBytes : kMaxDataBytes;
  const std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * ((bitsPerSample + 7) / 8));
  if (channels == 0 || bitsPerSample == 0 || sampleRate == 0) {
    failed_ = true;
    return false;
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    failed_ = true;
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
  putU32(h + 28, sampleRate * blockAlign);
  putU16(h + 32, blockAlign);
  putU16(h + 34, bitsPerSample);
  std::memcpy(h + 36, "data", 4);
  putU32(h + 40, 0);  // filled in on close
  if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) failed_ = true;
  return !failed_;
}

bool WaveFileWriter::write(const void* data, std::size_t bytes) {
  if (!file_ || failed_) return false;
  if (bytes > maxDataBytes_ - dataBytes_) {
    failed_ = true;
    return false;
  }
  if (bytes > 0 && std::fwrite(data, 1, bytes, file_) != bytes) {
    failed_ = true;
    return false;
  }
  dataBytes_ += bytes;
  return true;
}

bool WaveFileWriter::close() {
  if (!file_) return !failed_;
  bool ok = !failed_;
  // An odd number of sample bytes is followed by RIFF's pad byte.
  const bool pad = dataBytes_ % 2 != 0;
  if (ok && pad) ok = std::fputc(0, file_) != EOF;
  if (ok) {
    unsigned char size[4];
    putU32(size, static_cast<std::uint32_t>(36 + dataBytes_ + (pad ? 1 : 0)));
    ok = std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
    putU32(size, static_cast<std::uint32_t>(dataBytes_));
    ok = ok && std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
  }
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  failed_ = !ok;
  return ok;
}

}  // namespace platform
