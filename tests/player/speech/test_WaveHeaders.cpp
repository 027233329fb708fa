// The length of a recorded speech: taken from the sample format (rate,
// channels, bits) and the data size of its WAVE header, read from the header
// alone; a header that contradicts itself is refused.

#include <gtest/gtest.h>

#include <string>

#include "engine/BinaryIO.h"
#include "player/script/SMILManager.h"
#include "player/speech/Wave.h"
#include "support/EndlessFiles.h"
#include "support/TestSupport.h"
#include "tests/player/script/SMILTestSupport.h"

using Grael::binio::appendU16;
using Grael::binio::appendU32;

namespace {

struct Header {
  std::uint16_t tag = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 44100;
  std::uint16_t bits = 16;
  std::uint32_t byteRate = 88200;
  std::uint16_t align = 2;
  std::uint32_t dataSize = 88200;
};

// The 44-byte header of a file with a 16-byte format and then the data.
std::string header(const Header& h) {
  std::string out = "RIFF";
  appendU32(out, 36 + h.dataSize);
  out += "WAVEfmt ";
  appendU32(out, 16);
  appendU16(out, h.tag);
  appendU16(out, h.channels);
  appendU32(out, h.rate);
  appendU32(out, h.byteRate);
  appendU16(out, h.align);
  appendU16(out, h.bits);
  out += "data";
  appendU32(out, h.dataSize);
  return out;
}

std::string withSamples(const Header& h) { return header(h) + std::string(h.dataSize, '\x01'); }

class WaveHeaderTest : public smiltest::InTempDir {};

}  // namespace

TEST_F(WaveHeaderTest, TheLengthComesFromTheSampleFormatAndAContradictionIsRefused) {
  Header second;  // one second of 44.1 kHz 16-bit mono
  Header byteRate1 = second;
  byteRate1.byteRate = 1;  // read as 24.5 hours
  Header wideAlign = second;
  wideAlign.align = 4;
  wideAlign.byteRate = 176400;  // agrees with the align, not with the format
  Header stereo8 = second;
  stereo8.channels = 2;
  stereo8.bits = 8;
  stereo8.rate = 22050;
  stereo8.byteRate = 44100;
  stereo8.align = 2;
  stereo8.dataSize = 22050;  // half a second
  Header float32 = second;
  float32.tag = 3;
  float32.bits = 32;
  float32.align = 4;
  float32.byteRate = 176400;
  float32.dataSize = 44100;  // a quarter of a second
  Header noChannels = second;
  noChannels.channels = 0;
  Header adpcm = second;
  adpcm.tag = 2;
  const struct {
    const char* what;
    Header h;
    std::int32_t ms;
    const char* refusal;  // empty: read
  } cases[] = {
      {"one second of 16-bit mono", second, 1000, ""},
      {"half a second of 8-bit stereo", stereo8, 500, ""},
      {"a quarter of a second of 32-bit float", float32, 250, ""},
      {"a byte rate of 1", byteRate1, 0, "byte rate 1"},
      {"a block align of 4 for 16-bit mono", wideAlign, 0, "block align 4"},
      {"no channels", noChannels, 0, "0 channels"},
      {"a compressed format", adpcm, 0, "format 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::writeFile("w.wav", withSamples(c.h));
    const CWave whole("w.wav");
    const CWave head = CWave::readHeader("w.wav");
    EXPECT_EQ(whole.durationMs, c.ms);
    EXPECT_EQ(head.durationMs, c.ms);
    EXPECT_TRUE(head.samples.empty()) << "the header alone is read";
    EXPECT_EQ(head.dataSize, c.h.dataSize);
    if (*c.refusal) {
      EXPECT_NE(whole.error.find(c.refusal), std::string::npos) << whole.error;
      EXPECT_NE(head.error.find("w.wav"), std::string::npos) << head.error;
      EXPECT_NE(head.error.find(c.refusal), std::string::npos) << head.error;
    } else {
      EXPECT_EQ(whole.error, "");
      EXPECT_EQ(head.error, "");
      EXPECT_EQ(whole.samples.size(), c.h.dataSize);
    }
  }
}

// A recorded speech of 3 GiB (a sparse file) took 27 s and 6.3 GB of memory
// to measure: its header says how long it is.
TEST_F(WaveHeaderTest, ARecordedSpeechIsMeasuredByItsHeaderAlone) {
  Header big;
  big.dataSize = 3u * 1024u * 1024u * 1024u;  // 3 GiB: 36,522 s
  testsupport::writeSparseFile("big.wav", header(big), 44ull + big.dataSize);
  const unsigned long long before = testsupport::peakResidentBytes();

  const CWave head = CWave::readHeader("big.wav");
  EXPECT_EQ(head.durationMs, 36521830);
  EXPECT_TRUE(head.samples.empty());

  SMILManager manager({{"", smiltest::engine("test-plain")}});
  const smiltest::Parsed run = smiltest::parse(manager, smiltest::script("<speech file=\"big.wav\"/>"));
  const auto speeches = smiltest::all<SMILSpeech>(manager.getRoot());
  ASSERT_EQ(speeches.size(), 1u) << run.errors;
  EXPECT_FLOAT_EQ(speeches[0]->timing.endVal - speeches[0]->timing.beginVal, static_cast<float>(36521830));
  EXPECT_LT(testsupport::peakResidentBytes() - before, 256ull << 20) << "the samples are not read";
}

// A recorded speech whose header contradicts itself is refused with the
// file's name and the reason, and lasts nothing.
TEST_F(WaveHeaderTest, ARecordedSpeechWithAContradictoryHeaderIsReported) {
  Header byteRate1;
  byteRate1.byteRate = 1;
  testsupport::writeFile("odd.wav", withSamples(byteRate1));
  SMILManager manager({{"", smiltest::engine("test-plain")}});
  const smiltest::Parsed run = smiltest::parse(manager, smiltest::script("<speech file=\"odd.wav\"/>"));
  const auto speeches = smiltest::all<SMILSpeech>(manager.getRoot());
  ASSERT_EQ(speeches.size(), 1u) << run.errors;
  EXPECT_EQ(speeches[0]->timing.endVal, 0.0f);
  EXPECT_NE(run.errors.find("odd.wav"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("byte rate 1"), std::string::npos) << run.errors;
  EXPECT_NE(manager.getErrors(false).find("byte rate 1"), std::string::npos) << manager.getErrors(false);
}
