// The samples of WAVE files as 16-bit mono: every sample format a recorded
// speech may come in, the chunk layouts, and the files that hold no such
// audio (refused with the reason) or end before their data does.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player/speech/Wave.h"
#include "support/TestSupport.h"
#include "support/WaveFiles.h"

namespace {

using Layout = testsupport::WaveLayout;
using testsupport::waveFile;

// Gives a WaveLayout with the given sample bits, channel count and format tag, all else left at
// its defaults; tag 1 is PCM integers, 3 is IEEE floats and 2 is ADPCM.
Layout layout(std::uint16_t bits, std::uint16_t channels = 1, std::uint16_t tag = 1) {
  Layout l;
  l.bits = bits;
  l.channels = channels;
  l.tag = tag;
  return l;
}

// Each value goes in as one raw byte, so 0x80 to 0xFF can be written as they are; samples are
// spelled out little-endian.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

class PcmReaderTest : public ::testing::Test {
 protected:
  std::string write(const std::string& content) {
    // The counter gives each call a new name (w1.wav, w2.wav, ...), so the cases within a test
    // never share a file.
    const std::string path = dir.file("w" + std::to_string(++files_) + ".wav");
    testsupport::writeFile(path, content);
    return path;
  }
  // All samples, read a few frames at a time.
  std::vector<std::int16_t> readAll(PcmReader& reader) {
    std::vector<std::int16_t> all;
    std::int16_t piece[3];
    // Reading 3 frames at a time makes reads end partway through the data; the loop stops at the
    // first read that returns 0.
    for (std::size_t n; (n = reader.read(piece, 3)) > 0;) all.insert(all.end(), piece, piece + n);
    return all;
  }
  testsupport::TempDir dir;
  int files_ = 0;
};

}  // namespace

TEST_F(PcmReaderTest, EverySampleFormatBecomesSixteenBitMono) {
  Layout extensible = layout(24);
  extensible.extensible = true;
  Layout sized;
  sized.sizeAfterFormat = true;
  Layout listed;
  listed.list = "INFOx";
  listed.rate = 22050;
  const struct {
    const char* what;
    Layout layout;
    std::string samples;
    std::vector<std::int16_t> mono;
  } cases[] = {
      {"16-bit mono", Layout(), bytes({0x00, 0x10, 0xFF, 0xFF, 0x00, 0x80}), {4096, -1, -32768}},
      {"16-bit stereo, mixed", layout(16, 2), bytes({0x00, 0x10, 0x00, 0x30, 0x00, 0x80, 0xFF, 0x7F}), {8192, 0}},
      {"8-bit unsigned", layout(8), bytes({0x80, 0xFF, 0x00}), {0, 32512, -32768}},
      {"24-bit", layout(24), bytes({0x55, 0x00, 0x10, 0xFF, 0xFF, 0xFF}), {4096, -1}},
      {"32-bit", layout(32), bytes({0x55, 0x55, 0x00, 0x10, 0, 0, 0, 0x80}), {4096, -32768}},
      {"32-bit floats, clamped", layout(32, 1, 3),
       bytes({0, 0, 0, 0x3F, 0, 0, 0x80, 0xBF, 0, 0, 0x20, 0x41, 0, 0, 0xC0, 0x7F}), {16384, -32767, 32767, 0}},
      {"WAVE_FORMAT_EXTENSIBLE", extensible, bytes({0x55, 0x00, 0x10}), {4096}},
      {"a 16-byte format with its extension size", sized, bytes({0x01, 0x00}), {1}},
      {"a LIST chunk before the data", listed, bytes({0x02, 0x00}), {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PcmReader reader;
    std::string reason;
    ASSERT_TRUE(reader.open(write(waveFile(c.layout, c.samples)), reason)) << reason;
    EXPECT_EQ(reader.sampleRate(), c.layout.rate);
    EXPECT_EQ(reader.frames(), c.mono.size());
    EXPECT_EQ(readAll(reader), c.mono);
    std::int16_t more;
    // Once every frame has been read, a further read gives nothing.
    EXPECT_EQ(reader.read(&more, 1), 0u);
  }
}

// The data ends where the file ends, and a size short of a frame's is no frame.
TEST_F(PcmReaderTest, DataEndsWhereTheFileEnds) {
  Layout claims;
  // The header claims a million bytes, but only 5 follow: that is 2 whole frames, and the odd last
  // byte is dropped.
  claims.dataSize = 1000000;
  PcmReader reader;
  std::string reason;
  ASSERT_TRUE(reader.open(write(waveFile(claims, bytes({1, 0, 2, 0, 3}))), reason)) << reason;
  EXPECT_EQ(reader.frames(), 2u);
  EXPECT_EQ(readAll(reader), (std::vector<std::int16_t>{1, 2}));
}

TEST_F(PcmReaderTest, FilesWithoutSuchAudioAreRefusedWithTheReason) {
  Layout misaligned;
  // A 16-bit mono frame is 2 bytes, so a block alignment of 3 does not match the format.
  misaligned.align = 3;
  Layout noChannels = layout(16, 0);
  noChannels.align = 2;
  // In this plain file the RIFF header takes 12 bytes and the format chunk ends at byte 36, so the
  // cuts below drop the data chunk, drop the format chunk, or end partway through the format
  // chunk.
  const std::string good = waveFile(Layout(), bytes({1, 0}));
  const struct {
    const char* what;
    std::string content;
    std::string reason;
  } cases[] = {
      {"ADPCM", waveFile(layout(16, 1, 2), bytes({1, 0})),
       "its samples are not PCM integers of 8 to 32 bits or 32-bit floats"},
      {"12-bit samples", waveFile(layout(12), bytes({1, 0})), "its samples are not PCM"},
      {"a block that is no frame", waveFile(misaligned, bytes({1, 0, 0})), "its samples are not PCM"},
      {"no channels", waveFile(noChannels, bytes({1, 0})), "its samples are not PCM"},
      {"no RIFF file", "RIFX" + good.substr(4), "it is no RIFF WAVE file"},
      {"an empty file", "", "it is no RIFF WAVE file"},
      {"no data chunk", good.substr(0, 36), "it has no data chunk"},
      {"no format chunk", good.substr(0, 12) + good.substr(36), "it has no format chunk"},
      {"a format chunk cut short", good.substr(0, 30), "its format chunk is cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PcmReader reader;
    std::string reason;
    EXPECT_FALSE(reader.open(write(c.content), reason));
    // rfind(..., 0) == 0 tests that the reason begins with the expected text; more detail may
    // follow.
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    std::int16_t sample;
    EXPECT_EQ(reader.read(&sample, 1), 0u);
  }
  PcmReader reader;
  std::string reason;
  // A directory opens as no regular file; a missing file is checked only for being refused.
  EXPECT_FALSE(reader.open(dir.path().string(), reason));
  EXPECT_EQ(reason, "it cannot be opened as a regular file");
  EXPECT_FALSE(reader.open(dir.file("missing.wav"), reason));
}
