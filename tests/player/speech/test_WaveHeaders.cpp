// The length of a recorded speech: taken from the sample format (rate,
// channels, bits) and the data size of its WAVE header, read from the header
// alone; a header that contradicts itself is refused.

#include <gtest/gtest.h>

#include <string>

#include "engine/BinaryIO.h"
#include "platform/WaveFileWriter.h"
#include "player/script/SMILManager.h"
#include "player/speech/Wave.h"
#include "support/EndlessFiles.h"
#include "support/TestSupport.h"
#include "tests/player/script/SMILTestSupport.h"

namespace {

// Offsets of the fields of the 44-byte header WaveFileWriter writes.
constexpr std::size_t kTag = 20, kChannels = 22, kByteRate = 28, kAlign = 32, kDataSize = 40;

void set16(std::string& file, std::size_t at, std::uint16_t v) {
  std::string bytes;
  Grael::binio::appendU16(bytes, v);
  file.replace(at, bytes.size(), bytes);
}
void set32(std::string& file, std::size_t at, std::uint32_t v) {
  std::string bytes;
  Grael::binio::appendU32(bytes, v);
  file.replace(at, bytes.size(), bytes);
}

// A PCM file of `dataBytes` bytes of samples as the program writes one.
std::string waveFile(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, std::uint32_t dataBytes) {
  platform::WaveFileWriter writer;
  const std::string path = "written.wav";
  const std::string samples(dataBytes, '\x01');
  if (!writer.open(path, rate, channels, bits) || !writer.write(samples.data(), samples.size()) || !writer.close())
    ADD_FAILURE() << "cannot write " << path;
  return testsupport::readFile(path);
}

class WaveHeaderTest : public smiltest::InTempDir {};

}  // namespace

TEST_F(WaveHeaderTest, TheLengthComesFromTheSampleFormatAndAContradictionIsRefused) {
  const std::string second = waveFile(44100, 1, 16, 88200);  // one second of 44.1 kHz 16-bit mono
  std::string byteRate1 = second;
  set32(byteRate1, kByteRate, 1);  // read as 24.5 hours
  std::string wideAlign = second;
  set16(wideAlign, kAlign, 4);
  set32(wideAlign, kByteRate, 176400);  // agrees with the align, not with the format
  std::string float32 = waveFile(44100, 1, 32, 44100);  // a quarter of a second
  set16(float32, kTag, 3);
  std::string noChannels = second;
  set16(noChannels, kChannels, 0);
  std::string adpcm = second;
  set16(adpcm, kTag, 2);
  const struct {
    const char* what;
    std::string file;
    std::int32_t ms;
    const char* refusal;  // empty: read
  } cases[] = {
      {"one second of 16-bit mono", second, 1000, ""},
      {"half a second of 8-bit stereo", waveFile(22050, 2, 8, 22050), 500, ""},
      {"a quarter of a second of 32-bit float", float32, 250, ""},
      {"a byte rate of 1", byteRate1, 0, "byte rate 1"},
      {"a block align of 4 for 16-bit mono", wideAlign, 0, "block align 4"},
      {"no channels", noChannels, 0, "0 channels"},
      {"a compressed format", adpcm, 0, "format 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::writeFile("w.wav", c.file);
    const std::uint32_t dataSize = Grael::binio::decodeU32(reinterpret_cast<const unsigned char*>(&c.file[kDataSize]));
    const CWave whole("w.wav");
    const CWave head = CWave::readHeader("w.wav");
    EXPECT_EQ(whole.durationMs, c.ms);
    EXPECT_EQ(head.durationMs, c.ms);
    EXPECT_TRUE(head.samples.empty()) << "the header alone is read";
    EXPECT_EQ(head.dataSize, dataSize);
    if (*c.refusal) {
      EXPECT_NE(whole.error.find(c.refusal), std::string::npos) << whole.error;
      EXPECT_NE(head.error.find("w.wav"), std::string::npos) << head.error;
      EXPECT_NE(head.error.find(c.refusal), std::string::npos) << head.error;
    } else {
      EXPECT_EQ(whole.error, "");
      EXPECT_EQ(head.error, "");
      EXPECT_EQ(whole.samples.size(), dataSize);
    }
  }
}

// A recorded speech of 3 GiB (a sparse file) took 27 s and 6.3 GB of memory
// to measure: its header says how long it is, and that is past the longest
// a script may last, so the script is refused without a sample read.
TEST_F(WaveHeaderTest, ARecordedSpeechIsMeasuredByItsHeaderAlone) {
  constexpr std::uint32_t kBig = 3u * 1024u * 1024u * 1024u;  // 3 GiB: 36,522 s
  std::string header = waveFile(44100, 1, 16, 0);
  set32(header, 4, 36 + kBig);
  set32(header, kDataSize, kBig);
  testsupport::writeSparseFile("big.wav", header, 44ull + kBig);
  const unsigned long long before = testsupport::peakResidentBytes();

  const CWave head = CWave::readHeader("big.wav");
  EXPECT_EQ(head.durationMs, 36521830);
  EXPECT_TRUE(head.samples.empty());

  SMILManager manager({{"", smiltest::engine("test-plain")}});
  const smiltest::Parsed run = smiltest::parse(manager, smiltest::script("<speech file=\"big.wav\"/>"));
  const auto speeches = smiltest::all<SMILSpeech>(manager.getRoot());
  ASSERT_EQ(speeches.size(), 1u) << run.errors;
  EXPECT_NE(run.errors.find("big.wav lasts longer than"), std::string::npos) << run.errors;
  EXPECT_LT(testsupport::peakResidentBytes() - before, 256ull << 20) << "the samples are not read";
}

// A recorded speech whose header contradicts itself is refused with the
// file's name and the reason, and lasts nothing.
TEST_F(WaveHeaderTest, ARecordedSpeechWithAContradictoryHeaderIsReported) {
  std::string byteRate1 = waveFile(44100, 1, 16, 88200);
  set32(byteRate1, kByteRate, 1);
  testsupport::writeFile("odd.wav", byteRate1);
  SMILManager manager({{"", smiltest::engine("test-plain")}});
  const smiltest::Parsed run = smiltest::parse(manager, smiltest::script("<speech file=\"odd.wav\"/>"));
  const auto speeches = smiltest::all<SMILSpeech>(manager.getRoot());
  ASSERT_EQ(speeches.size(), 1u) << run.errors;
  EXPECT_EQ(speeches[0]->timing.endVal, 0.0f);
  EXPECT_NE(run.errors.find("odd.wav"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("byte rate 1"), std::string::npos) << run.errors;
  EXPECT_NE(manager.getErrors(false).find("byte rate 1"), std::string::npos) << manager.getErrors(false);
}

// A recorded speech whose chunks lead to no data refuses the script, and the
// reason says where the walk of its chunks lost its way.
TEST_F(WaveHeaderTest, ARecordedSpeechWithoutDataSaysWhereItsChunksEnd) {
  testsupport::writeFile("lost.wav", waveFile(8000, 1, 16, 0).substr(0, 36) + std::string(16, '\0'));
  SMILManager manager({{"", smiltest::engine("test-plain")}});
  const smiltest::Parsed run = smiltest::parse(manager, smiltest::script("<speech file=\"lost.wav\"/>"));
  EXPECT_NE(run.errors.find("lost.wav cannot be heard: it has no data chunk (the walk of its chunks lost its way "
                            "at byte 36, where no chunk starts (00 00 00 00 00 00 00 00) after the chunk \"fmt \" "
                            "at byte 12 of 16 bytes); the script is refused."),
            std::string::npos)
      << run.errors;
}
