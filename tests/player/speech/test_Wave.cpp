#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <sys/stat.h>

#include "engine/BinaryIO.h"
#include "player/speech/Wave.h"
#include "support/EndlessFiles.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"
#include "support/WaveFiles.h"

using Grael::binio::appendU16;

namespace {

// A hand-built WAVE file of `sampleBytes` counting bytes, at 44.1 kHz 16-bit
// mono unless set otherwise.
struct WaveSpec : testsupport::WaveLayout {
  WaveSpec() { rate = 44100; }
  std::uint32_t sampleBytes = 0;
};

// The LIST chunk the files carry before their data.
const std::string kList("INFOISFT\x05\0\0\0x", 13);

std::string build(const WaveSpec& s) {
  std::string samples;
  for (std::uint32_t i = 0; i < s.sampleBytes; ++i) samples.push_back(static_cast<char>(i * 7 + 1));
  return testsupport::waveFile(s, samples);
}

class WaveTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir.file(name);
    testsupport::writeFile(path, bytes);
    return path;
  }
  testsupport::TempDir dir;
};

}  // namespace

TEST_F(WaveTest, ReadsTheLayoutsOfFormatFactAndListChunks) {
  struct Case {
    const char* what;
    WaveSpec spec;
    bool extension;
    std::uint16_t extensionSize;
  };
  WaveSpec five;
  five.sampleBytes = 441000;  // five seconds of 44.1 kHz 16-bit mono
  WaveSpec ext0 = five;
  ext0.extension = 0;
  WaveSpec fact = five;
  fact.fact = true;
  WaveSpec list = five;
  list.list = kList;
  WaveSpec extensible = five;
  extensible.extension = 22;
  extensible.fact = true;
  extensible.list = kList;
  const Case cases[] = {
      {"16-byte format", five, false, 0},
      {"18-byte format, extension size 0", ext0, true, 0},
      {"fact chunk", fact, false, 0},
      {"LIST chunk before the data", list, false, 0},
      {"40-byte format, fact and LIST", extensible, true, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CWave w(write("w.wav", build(c.spec)));
    EXPECT_EQ(w.durationMs, 5000);
    EXPECT_EQ(w.dataSize, 441000u);
    ASSERT_EQ(w.samples.size(), 441000u);
    EXPECT_EQ(w.samples[3], 22);
    EXPECT_EQ(w.sampleRate, 44100u);
    EXPECT_EQ(w.channelCount, 1);
    EXPECT_EQ(w.bitsPerSample, 16);
    EXPECT_EQ(w.bytesPerSecond, 88200u);
    EXPECT_EQ(w.hasExtensionSize, c.extension);
    EXPECT_EQ(w.extensionSize, c.extensionSize);
    EXPECT_EQ(w.extension.size(), c.extensionSize);
    EXPECT_EQ(w.factSize, c.spec.fact ? 4u : CWave::kNoFact);
    EXPECT_EQ(w.factSamples, c.spec.fact ? 220500u : 0u);
    EXPECT_EQ(std::string(w.dataId.data(), 4), "data");
  }
}

TEST_F(WaveTest, DamagedFilesAreReadWithinTheirBytes) {
  WaveSpec s;
  s.sampleBytes = 100;
  s.fact = true;
  const std::string full = build(s);
  // Every cut of the file, the empty file included.
  for (std::size_t len = 0; len <= full.size(); ++len) {
    SCOPED_TRACE(len);
    const CWave w(write("cut.wav", full.substr(0, len)));
    EXPECT_LE(w.samples.size(), len > 56 ? len - 56 : 0u);
    EXPECT_EQ(w.samples.size(), w.dataSize);
    EXPECT_EQ(w.durationMs, CWave::durationOf(w.dataSize, w.bytesPerSecond));
  }

  // A data size beyond the file is held to what is there.
  WaveSpec over;
  over.sampleBytes = 882;
  over.dataSize = 0xFFFFFFF0u;
  const CWave big(write("over.wav", build(over)));
  EXPECT_EQ(big.dataSize, 882u);
  EXPECT_EQ(big.samples.size(), 882u);
  EXPECT_EQ(big.durationMs, 10);

  // An extension that runs past the end of the file.
  WaveSpec ext;
  ext.extension = 0;
  std::string bytes = build(ext).substr(0, 38);
  appendU16(bytes, 60000);
  bytes.append("abc");
  const CWave e(write("ext.wav", bytes));
  EXPECT_LE(e.extension.size(), 3u);
  EXPECT_TRUE(e.samples.empty());
  EXPECT_EQ(e.durationMs, 0);

  // A chunk whose size runs past the end: no data, nothing read.
  WaveSpec junk;
  junk.sampleBytes = 4;
  std::string j = build(junk);
  std::memcpy(&j[36], "junk\xFF\xFF\xFF\x7F", 8);
  const CWave jw(write("junk.wav", j));
  EXPECT_TRUE(jw.samples.empty());
  EXPECT_EQ(jw.dataSize, 0u);

  // Found by fuzzing: a fact chunk of size 2^32 - 1, which is the mark of "no
  // fact chunk", is stepped over; its sample count was kept and then lost
  // when the wave was saved and read back.
  const unsigned char fact[] = {'k', 'I', 'F', 'F', 0xc2, 1, 0, 0, 'W', '?', 'V', 'E', 'f', 'm', 't', ' ', 0x12,
                                0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xac, 0, 'I', 'F', 'F', 0xc2, 1,
                                0, 0, 'f', 'a', 'c', 't', 0xff, 0xff, 0xff, 0xff, 4, 0, 0, 0, 0, 0, 0x3c, 0x61,
                                0, 0, 0x86, 0xab};
  CWave fw(write("fact.wav", std::string(reinterpret_cast<const char*>(fact), sizeof fact)));
  EXPECT_EQ(fw.factSize, CWave::kNoFact);
  EXPECT_EQ(fw.factSamples, 0u);
  EXPECT_TRUE(fw.samples.empty());
  fw.setFileName(dir.file("fact-saved.wav"));
  ASSERT_TRUE(fw.save());
  const CWave back(dir.file("fact-saved.wav"));
  EXPECT_EQ(back.factSize, CWave::kNoFact);
  EXPECT_EQ(back.factSamples, 0u);
  EXPECT_EQ(back.extension, fw.extension);
}

TEST_F(WaveTest, NoRateOrNoFileMeansNoDuration) {
  WaveSpec zero;
  zero.sampleBytes = 1000;
  zero.byteRate = 0;
  const CWave w(write("zero.wav", build(zero)));
  EXPECT_EQ(w.samples.size(), 1000u);
  EXPECT_EQ(w.durationMs, 0);

  const CWave missing(dir.file("nothing.wav"));
  EXPECT_EQ(missing.durationMs, 0);
  EXPECT_TRUE(missing.samples.empty());
  EXPECT_EQ(missing.factSize, CWave::kNoFact);
  EXPECT_EQ(missing.getFileName(), dir.file("nothing.wav"));

  // A long file at a tiny byte rate: the duration is held to its range.
  EXPECT_EQ(CWave::durationOf(0xFFFFFFFFull, 1), INT32_MAX);
  EXPECT_EQ(CWave::durationOf(88200, 88200), 1000);
}

// Only a regular file is read: a folder (whose end a seek puts at 2^63-1 on
// ext4) or a pipe reads as a missing file, without allocating or waiting.
TEST_F(WaveTest, OnlyRegularFilesAreRead) {
  std::filesystem::create_directory(dir.file("lang"));
  ASSERT_EQ(mkfifo(dir.file("pipe.wav").c_str(), 0600), 0);
  testsupport::ScopedCwd cwd(dir.path());
  for (const std::string& name : std::vector<std::string>{".", "lang", "lang/", "./lang/.", dir.path().string(), "pipe.wav"}) {
    const CWave w(name);
    EXPECT_EQ(w.durationMs, 0) << name;
    EXPECT_TRUE(w.samples.empty()) << name;
    EXPECT_EQ(w.getFileName(), name);
  }
}

TEST_F(WaveTest, SaveWritesWhatWasReadWithMatchingSizes) {
  WaveSpec s;
  s.extension = 0;
  s.fact = true;
  s.list = kList;
  s.sampleBytes = 8820;
  CWave w(write("in.wav", build(s)));
  w.setFileName(dir.file("out.wav"));
  ASSERT_TRUE(w.save());
  const std::string out = testsupport::readFile(dir.file("out.wav"));
  ASSERT_EQ(out.size(), 12u + 26u + 12u + 8u + 8820u);  // the LIST chunk is not kept
  EXPECT_EQ(Grael::binio::decodeU32(reinterpret_cast<const unsigned char*>(&out[4])), out.size() - 8);
  EXPECT_EQ(Grael::binio::decodeU32(reinterpret_cast<const unsigned char*>(&out[16])), 18u);
  const CWave back(dir.file("out.wav"));
  EXPECT_EQ(back.samples, w.samples);
  EXPECT_TRUE(back.hasExtensionSize);
  EXPECT_EQ(back.factSamples, 4410u);
  EXPECT_EQ(back.durationMs, 100);

  CWave nowhere(w);
  nowhere.setFileName(dir.file("no/such/folder/x.wav"));
  EXPECT_FALSE(nowhere.save());
}

TEST_F(WaveTest, AFormatChunkOfOddSizeIsSavedWithItsPadByte) {
  // Found by fuzzing: a 19-byte format chunk (one extension byte) and its pad.
  // Saved without the pad, the file read back lost the samples' first byte.
  const unsigned char file[] = {
      'R', 'I', 'F', 'F', 0x68, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0x13, 0, 0, 0, 2, 0, 1, 0,
      0x40, 0x1f, 0, 0, 0, 0x10, 0, 0, 0, 1, 4, 0, 1, 0, 7, 0, 'd', 'a', 't', 'a', 0x40, 0, 0, 0};
  std::string bytes(reinterpret_cast<const char*>(file), sizeof file);
  for (int i = 0; i < 0x40; ++i) bytes.push_back(static_cast<char>(i));
  CWave w(write("odd.wav", bytes));
  ASSERT_EQ(w.extension, std::vector<std::uint8_t>{7});
  ASSERT_EQ(w.samples.size(), 0x40u);
  w.setFileName(dir.file("out.wav"));
  ASSERT_TRUE(w.save());
  EXPECT_EQ(testsupport::readFile(dir.file("out.wav")), bytes);
  const CWave back(dir.file("out.wav"));
  EXPECT_EQ(back.fmtSize, 19u);
  EXPECT_EQ(back.extension, w.extension);
  EXPECT_EQ(back.samples, w.samples);
  EXPECT_EQ(back.durationMs, w.durationMs);
}

TEST_F(WaveTest, LeadingSilenceAndConcatenation) {
  WaveSpec s;
  s.fact = true;
  s.sampleBytes = 441000;
  const CWave w(write("hello.wav", build(s)));

  const CWave quiet = w.addLeadingSilence(100);
  EXPECT_EQ(quiet.samples.size(), 441000u + 8800u);
  EXPECT_EQ(quiet.durationMs, 5100);
  EXPECT_EQ(quiet.samples[8799], 0);
  EXPECT_EQ(quiet.samples[8800], w.samples[0]);
  const CWave reread(dir.file("hello.wav"));  // saved over the wave's own file
  EXPECT_EQ(reread.samples, quiet.samples);
  // 88 bytes per millisecond of 88.2: the file itself holds 5099.77 ms.
  EXPECT_EQ(reread.durationMs, 5099);
  // 88 bytes per millisecond: fifty million of them pass a RIFF file's limit.
  EXPECT_THROW(w.addLeadingSilence(50000000), std::runtime_error);

  CWave a = w;
  a.setFileName("C:\\speech\\hello.wav");
  CWave b = w;
  b.setFileName("out/world.wav");
  const CWave ab = a.concatenate(b);
  EXPECT_EQ(ab.getFileName(), "C:\\speech\\helloworld.wav");
  EXPECT_EQ(ab.dataSize, 882000u);
  EXPECT_EQ(ab.samples.size(), 882000u);
  EXPECT_EQ(ab.durationMs, 10000);
  EXPECT_EQ(std::vector<std::uint8_t>(ab.samples.begin() + 441000, ab.samples.end()), b.samples);

  CWave other = w;
  other.formatTag = 3;
  try {
    a.concatenate(other);
    FAIL() << "different tags joined";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Can't concatenate waves with different format tags");
  }
  other = w;
  other.bytesPerSecond = 44100;
  EXPECT_THROW(a.concatenate(other), std::runtime_error);
}

// A wave that cannot be written whole (here the disk fills up) is reported,
// by save and by addLeadingSilence, and leaves no half-written file: the file
// that stood at the name stays as it was. What stands at the name and is no
// regular file is not written to, and not waited on.
TEST_F(WaveTest, ASaveThatFailsSaysSoAndLeavesTheFileAsItWas) {
  WaveSpec s;
  s.sampleBytes = 441000;
  const std::string original = build(s);
  const CWave w(write("hello.wav", original));
  CWave fresh(w);
  fresh.setFileName(dir.file("fresh.wav"));
  {
    testsupport::FileSizeLimit full(4096);
    try {
      w.addLeadingSilence(100);
      ADD_FAILURE() << "a wave that could not be saved was given back";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Can't save the wave with its leading silence: cannot write " +
                                           dir.file("hello.wav") + ": " + std::strerror(EFBIG));
    }
    std::string why;
    EXPECT_FALSE(fresh.save(why));
    EXPECT_EQ(why, "cannot write " + dir.file("fresh.wav") + ": " + std::strerror(EFBIG));
  }
  EXPECT_TRUE(testsupport::readFile(dir.file("hello.wav")) == original) << "the file was changed";
  EXPECT_FALSE(std::filesystem::exists(dir.file("fresh.wav")));
  // Nothing else is left in the folder either.
  EXPECT_EQ(testsupport::namesIn(dir.path()), std::vector<std::string>{"hello.wav"});

  const std::vector<testsupport::EndlessFile> endless = testsupport::endlessFiles(dir.path().string(), "w");
  for (const testsupport::EndlessFile& f : endless) {
    SCOPED_TRACE(f.what);
    CWave there(w);
    there.setFileName(f.path);
    const std::filesystem::file_type type = std::filesystem::symlink_status(f.path).type();
    bool saved = true;
    ASSERT_TRUE(testsupport::returnsInTime([&] { saved = there.save(); }, testsupport::fifosOf(endless)));
    EXPECT_FALSE(saved);
    EXPECT_EQ(std::filesystem::symlink_status(f.path).type(), type);
  }
}

TEST(WavePaths, DirectoryAndBaseName) {
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
  };
  const Case cases[] = {
      {"C:\\speech\\hello.wav", "C:\\speech\\", "hello"},
      {"out/speech/hello.wav", "out/speech/", "hello"},
      {"mixed\\a/b.c.wav", "mixed\\a/", "b.c"},
      {"hello.wav", "", "hello"},
      {"dir.d/noext", "dir.d/", "noext"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CWave::getDirectory(c.path), c.dir) << c.path;
    EXPECT_EQ(CWave::getBaseName(c.path), c.base) << c.path;
  }
}

// Every reader of a WAVE file (the whole wave, its header alone, its samples)
// finds the format and the data wherever the chunks put them, and walks the
// chunks within a bound: bytes that cannot be a chunk end the walk, and so
// does a file of more chunks than a wave has.
TEST_F(WaveTest, EveryReaderFindsTheChunksInAnyOrderWithinABound) {
  using testsupport::chunk;
  const std::string list = chunk("LIST", "INFOISFT\x05\0\0\0x");
  const std::string junk = chunk("JUNK", std::string(28, '\0'));
  WaveSpec second;
  second.sampleBytes = 88200;  // one second
  WaveSpec listFirst = second;
  listFirst.beforeFormat = list;
  WaveSpec junkFirst = second;
  junkFirst.beforeFormat = junk + list;
  junkFirst.list = kList;
  // The data before the format: the format chunk moved after it.
  std::string dataFirst = build(second);
  dataFirst = dataFirst.substr(0, 12) + dataFirst.substr(36) + dataFirst.substr(12, 24);

  // Past the chunks: a valid format, then zeros (no chunk), then a data chunk.
  const std::string head = build(WaveSpec()).substr(0, 36);
  const std::string zeros = head + std::string(1u << 20, '\0') + chunk("data", std::string(8820, '\x01'));
  std::string manyChunks = head;
  for (unsigned i = 0; i <= CWave::kMaxChunks; ++i) manyChunks += chunk("JUNK", "");
  manyChunks += chunk("data", std::string(8820, '\x01'));

  const struct {
    const char* what;
    std::string file;
    bool read;
  } cases[] = {
      {"a LIST chunk before the format", build(listFirst), true},
      {"JUNK and LIST before the format, LIST before the data", build(junkFirst), true},
      {"the data before the format", dataFirst, true},
      {"zeros after the format", zeros, false},
      {"more chunks than a wave has", manyChunks, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("w.wav", c.file);
    const CWave whole(path);
    const CWave header = CWave::readHeader(path);
    PcmReader samples;
    std::string reason;
    const bool opened = samples.open(path, reason);
    if (c.read) {
      EXPECT_EQ(whole.error, "");
      EXPECT_EQ(header.error, "");
      EXPECT_EQ(whole.durationMs, 1000);
      EXPECT_EQ(header.durationMs, 1000);
      ASSERT_EQ(whole.samples.size(), 88200u);
      EXPECT_EQ(whole.samples[3], 22);
      EXPECT_EQ(whole.sampleRate, 44100u);
      EXPECT_TRUE(opened) << reason;
      EXPECT_EQ(samples.frames(), 44100u);
    } else {
      EXPECT_EQ(whole.dataSize, 0u);
      EXPECT_TRUE(whole.samples.empty());
      EXPECT_EQ(header.durationMs, 0);
      EXPECT_EQ(header.dataSize, 0u);
      EXPECT_FALSE(opened);
      EXPECT_EQ(reason.rfind("it has no data chunk (", 0), 0u) << reason;
    }
  }
}

// Some writers leave out the pad byte after a chunk of odd size: the chunk
// after it then starts a byte before the padded place, and every reader reads
// on from there, whatever the first byte of that chunk's size. A pad byte
// that is there stays a pad byte, whatever it holds.
TEST_F(WaveTest, AnOddChunkWithoutItsPadByteIsReadOnFromTheByteBefore) {
  using testsupport::chunk;
  WaveSpec second;  // one second of 44.1 kHz 16-bit mono: the data size 0x00015888
  second.sampleBytes = 88200;
  second.list = kList;  // 13 bytes
  second.listUnpadded = true;
  // One second of 8 kHz 8-bit mono: the data size 0x00001F40, so that the
  // bytes at the padded place ("ata@") read as a chunk id too.
  WaveSpec printable = second;
  printable.rate = 8000;
  printable.bits = 8;
  printable.sampleBytes = 8000;
  WaveSpec beforeFormat = second;
  beforeFormat.list.clear();
  beforeFormat.beforeFormat = chunk("LIST", "INFOx").substr(0, 13);
  // A 19-byte format (one extension byte), as the builder writes it: no pad.
  WaveSpec oddFormat = second;
  oddFormat.list.clear();
  oddFormat.extension = 1;
  WaveSpec padded = second;
  padded.listUnpadded = false;
  std::string oddPad = build(padded);
  oddPad[oddPad.find("data") - 1] = 'x';
  const struct {
    const char* what;
    std::string file;
    std::uint32_t frames;
  } cases[] = {
      {"a LIST chunk of 13 bytes without its pad before the data", build(second), 44100},
      {"the same before data whose size starts with a printable byte", build(printable), 8000},
      {"a LIST chunk without its pad before the format", build(beforeFormat), 44100},
      {"a format chunk of 19 bytes without its pad", build(oddFormat), 44100},
      {"a LIST chunk with its pad", build(padded), 44100},
      {"a LIST chunk with a pad byte that is no zero", oddPad, 44100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("w.wav", c.file);
    const CWave whole(path);
    const CWave header = CWave::readHeader(path);
    EXPECT_EQ(whole.durationMs, 1000);
    EXPECT_EQ(header.durationMs, 1000);
    EXPECT_EQ(whole.walkEnd, "");
    ASSERT_EQ(whole.samples.size(), c.file.size() - c.file.find("data") - 8);
    EXPECT_EQ(whole.samples[3], 22);
    PcmReader samples;
    std::string reason;
    EXPECT_TRUE(samples.open(path, reason)) << reason;
    EXPECT_EQ(samples.frames(), c.frames);
  }
}

// A file whose walk of its chunks finds no data says where the walk ended,
// by every reader: the byte and what stood there.
TEST_F(WaveTest, AFileWithoutDataSaysWhereTheWalkOfItsChunksEnded) {
  const std::string head = build(WaveSpec()).substr(0, 36);
  std::string manyChunks = head;
  for (unsigned i = 0; i <= CWave::kMaxChunks; ++i) manyChunks += testsupport::chunk("JUNK", "");
  const struct {
    const char* what;
    std::string file;
    std::string walkEnd;
  } cases[] = {
      {"the file ends after the format", head, "its chunks end at byte 36, the end of the file"},
      {"zeros after the format", head + std::string(64, '\0'),
       "the walk of its chunks lost its way at byte 36, where no chunk starts (00 00 00 00 00 00 00 00) after "
       "the chunk \"fmt \" at byte 12 of 16 bytes"},
      {"a chunk that runs past the end", head + "LIST" + testsupport::le32(1000) + "INFO",
       "the chunk \"LIST\" at byte 36 says it holds 1000 bytes, which run past the end of the file at byte 48"},
      {"a chunk header cut short", head + "LIS", "the file ends at byte 39, within the chunk header at byte 36"},
      {"more chunks than a wave has", manyChunks,
       "the walk of its chunks stopped after " + std::to_string(CWave::kMaxChunks) + " chunks, at byte " +
           std::to_string(36 + 8 * (CWave::kMaxChunks - 1))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("w.wav", c.file);
    EXPECT_EQ(CWave(path).walkEnd, c.walkEnd);
    EXPECT_EQ(CWave::readHeader(path).walkEnd, c.walkEnd);
    PcmReader samples;
    std::string reason;
    EXPECT_FALSE(samples.open(path, reason));
    EXPECT_EQ(reason, "it has no data chunk (" + c.walkEnd + ")");
  }
}
