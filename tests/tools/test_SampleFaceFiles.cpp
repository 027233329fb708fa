// parlex-makeface and what it writes besides the meshes: a tree made the same
// way every time, the FAP animations, the script-processor list; and the
// prepare step that puts the content into a working directory.

#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "SampleFace.h"
#include "face/FAPFile.h"
#include "face/FDPLoader.h"
#include "platform/Xerces.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

std::map<std::string, std::string> filesUnder(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().filename() != ".made")
      files[fs::relative(e.path(), root).string()] = testsupport::readFile(e.path().string());
  return files;
}

// Runs the generator with --renditions into an empty folder and compares the result with the built
// sample tree, both read through filesUnder, which maps each regular file's path relative to its
// root to its bytes and skips any file named ".made".
TEST(MakeFace, WritesTheSameTreeEveryTime) {
  TempDir dir;
  const std::string out = dir.file("content");
  ASSERT_EQ(testsupport::runProgram({PARLEX_MAKEFACE, out, "--renditions"}, dir.file("make.out")), 0)
      << testsupport::readFile(dir.file("make.out"));
  const auto made = filesUnder(out);
  const auto built = filesUnder(sampleface::tree());
  // Equal counts together with every built name being found in the new tree mean both trees hold
  // exactly the same names.
  ASSERT_EQ(made.size(), built.size());
  for (const auto& [name, content] : built) {
    ASSERT_TRUE(made.count(name)) << name;
    // Comparing with == instead of EXPECT_EQ keeps a mismatch from printing both files' whole
    // contents.
    EXPECT_TRUE(made.at(name) == content) << name;
  }
  for (const char* f : {"Faces/ivola/ivola.fdp", "Faces/ivola/rest.wrl", "Faces/ivola/skin.bmp",
                        "Faces/ivola/hair.tga", "Faps/joy.fap", "Faps/records.fap", "Faps/sweep.fap",
                        "scriptProcs.xml", "Faces/ivola-obj/Skin.obj", "Faces/ivola-vrml1/rest.wrl",
                        "Faces/ivola/ivola.dat", "Faces/ivola-vrml97/ivola.fdp"})
    EXPECT_TRUE(made.count(f)) << f;
  // --list names the files of a call without --renditions: all but the renditions.
  ASSERT_EQ(testsupport::runProgram({PARLEX_MAKEFACE, "--list"}, dir.file("list.out")), 0);
  std::istringstream list(testsupport::readFile(dir.file("list.out")));
  std::set<std::string> listed;
  for (std::string line; std::getline(list, line);) listed.insert(line);
  std::set<std::string> plain;
  for (const auto& [name, content] : made)
    if (name.rfind("Faces/ivola/", 0) == 0 || name.rfind("Faces/", 0) != 0) plain.insert(name);
  EXPECT_EQ(listed, plain);
  // Called with no output folder, the generator must exit with a failure.
  EXPECT_NE(testsupport::runProgram({PARLEX_MAKEFACE}, dir.file("make.out")), 0);
}

// The sample face definition's units, which the FAP files are opened with; a failed load is only
// recorded, and the units are still returned.
Mirel::FAPU faceUnits() {
  auto fdp = std::make_shared<Mirel::FDP>();
  FDPLoader loader;
  EXPECT_TRUE(loader.loadFromFile(sampleface::faceFolder() + "ivola.fdp", fdp));
  return fdp->fapu;
}

TEST(SampleFaps, JoyIsAFewSecondsOfSmileAndNod) {
  Mirel::FAPFile joy;
  ASSERT_TRUE(sampleface::openFap(joy, "joy.fap", faceUnits()));
  // The length in seconds is the frame count over the frame rate; for example 75 frames at 25 fps
  // is 3 s, which falls inside the 2 to 5 s allowed.
  const double seconds = static_cast<double>(joy.getFrameCount()) / joy.fps;
  EXPECT_GE(seconds, 2.0);
  EXPECT_LE(seconds, 5.0);
  std::set<int> used;
  float cornerUp = 0, nod = 0;
  for (joy.rewind(); !joy.current.empty(); joy.next()) {
    // Indexes 0 and 1 are FAPs 1 and 2, the viseme and expression records, so joy must move only
    // low-level FAPs.
    EXPECT_EQ(joy.current[0], 0.0f);
    EXPECT_EQ(joy.current[1], 0.0f);
    for (int k = 0; k < 68; ++k)
      if (joy.current[k] != 0) used.insert(k + 1);
    // Index 11 is FAP 12 and index 47 is FAP 48. The nod keeps its absolute value, so a turn
    // either way counts.
    cornerUp = std::max(cornerUp, joy.current[11]);
    nod = std::max(nod, std::fabs(joy.current[47]));
  }
  // Lip corners, cheeks and brows, a nod; the outer lip corners follow the inner ones.
  for (int fap : {6, 7, 12, 13, 41, 42, 31, 32, 48, 53, 54, 59, 60}) EXPECT_TRUE(used.count(fap)) << fap;
  EXPECT_GT(cornerUp, 0.0f);
  EXPECT_GT(nod, 0.0f);
  EXPECT_LT(nod * 100.001f, 10.0f);  // degrees
}

TEST(SampleFaps, RecordsHoldEveryVisemeAndExpression) {
  Mirel::FAPFile records;
  ASSERT_TRUE(sampleface::openFap(records, "records.fap", faceUnits()));
  std::vector<int> visemes, expressions;
  for (records.rewind(); !records.current.empty(); records.next()) {
    // Each viseme record must show one viseme at full blend (63). Both lists keep file order, so
    // the equality checks below require each number exactly once, in ascending order.
    if (records.current[0] != 0) {
      EXPECT_EQ(records.viseme.select1, records.viseme.select2);
      EXPECT_EQ(records.viseme.blend, 63);
      visemes.push_back(records.viseme.select1);
    }
    if (records.current[1] != 0) {
      EXPECT_EQ(records.expression.intensity1, 63);
      expressions.push_back(records.expression.select1);
    }
  }
  EXPECT_EQ(visemes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(expressions, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(SampleFaps, SweepMovesEveryInfluencedFapAndTheTurns) {
  Mirel::FAPFile sweep;
  ASSERT_TRUE(sampleface::openFap(sweep, "sweep.fap", faceUnits()));
  std::set<int> used;
  // Starting at index 2 skips FAPs 1 and 2. The expected set leaves out FAPs 27 to 30 and 43 to
  // 47, so any of those moving makes the sets differ.
  for (sweep.rewind(); !sweep.current.empty(); sweep.next())
    for (int k = 2; k < 68; ++k)
      if (sweep.current[k] != 0) used.insert(k + 1);
  std::set<int> expected;
  for (int f = 3; f <= 26; ++f) expected.insert(f);
  for (int f = 31; f <= 42; ++f) expected.insert(f);
  for (int f = 48; f <= 68; ++f) expected.insert(f);
  EXPECT_EQ(used, expected);
}

// Attribute of an element, as text.
std::string attribute(xercesc::DOMElement* e, const char* name) {
  // The name goes to the parser's character type and the value comes back as UTF-8; under the DOM,
  // an attribute that is absent reads as an empty string.
  return platform::toUtf8(e->getAttribute(platform::fromUtf8(name).c_str()));
}

TEST(SampleScriptProcessors, OneSmilAgentProcessorWithBothEngines) {
  // Declared before the parser, so it outlives the parser and the document built from it.
  platform::XercesUse xerces;
  xercesc::XercesDOMParser parser;
  parser.parse((sampleface::tree() + "/scriptProcs.xml").c_str());
  ASSERT_EQ(parser.getErrorCount(), 0u);
  xercesc::DOMDocument* doc = parser.getDocument();
  auto all = [&](const char* tag) { return doc->getElementsByTagName(platform::fromUtf8(tag).c_str()); };
  ASSERT_EQ(all("scripter")->getLength(), 1u);
  auto* scripter = static_cast<xercesc::DOMElement*>(all("scripter")->item(0));
  EXPECT_EQ(attribute(scripter, "name"), "SMIL-Agent");
  EXPECT_EQ(attribute(scripter, "type"), "SMIL");
  ASSERT_EQ(all("output")->getLength(), 1u);
  const std::string output = attribute(static_cast<xercesc::DOMElement*>(all("output")->item(0)), "filename");
  // Takes the last five characters; a filename shorter than five throws out_of_range from substr.
  EXPECT_EQ(output.substr(output.size() - 5), ".anim");
  std::map<std::string, std::map<std::string, std::string>> engines;
  // Engines are keyed by language, so a repeated lang overwrites the earlier entry and a size of 2
  // also means two distinct languages.
  for (XMLSize_t i = 0; i < all("TTSEngine")->getLength(); ++i) {
    auto* e = static_cast<xercesc::DOMElement*>(all("TTSEngine")->item(i));
    engines[attribute(e, "lang")] = {{"engine", attribute(e, "engine")}, {"path", attribute(e, "path")},
                                     {"ini", attribute(e, "ini")}};
  }
  ASSERT_EQ(engines.size(), 2u);
  EXPECT_EQ(engines["en"]["engine"], "SAPI51");
  EXPECT_FALSE(engines["en"]["ini"].empty());  // a voice file in lang/
  EXPECT_EQ(engines["it"]["engine"], "it_flite");
  EXPECT_EQ(engines["it"]["path"], "./bin/");
}

// The home already holds its own face definition and joy animation; both must survive preparation,
// while the missing sample files arrive byte for byte as built and the VRML97 rendition stays out.
TEST(PrepareHome, InstallsTheSampleFaceAndKeepsWhatIsThere) {
  TempDir dir;
  const std::string home = dir.file("home");
  fs::create_directories(home + "/Faces/ivola");
  fs::create_directories(home + "/Faps");
  testsupport::writeFile(home + "/Faces/ivola/ivola.fdp", "my own face");
  testsupport::writeFile(home + "/Faps/joy.fap", "my own animation");
  const std::vector<std::string> command = {"bash", (testsupport::sourceDir() / "scripts/prepare-home").string(),
                                            home, PARLEX_BINARY_DIR};
  ASSERT_EQ(testsupport::runProgram(command, dir.file("prepare.out")), 0)
      << testsupport::readFile(dir.file("prepare.out"));
  EXPECT_EQ(testsupport::readFile(home + "/Faces/ivola/ivola.fdp"), "my own face");
  EXPECT_EQ(testsupport::readFile(home + "/Faps/joy.fap"), "my own animation");
  const auto made = filesUnder(sampleface::tree());
  for (const char* f : {"Faces/ivola/rest.wrl", "Faces/ivola/skin.bmp", "Faps/records.fap", "scriptProcs.xml"}) {
    ASSERT_TRUE(fs::exists(home + "/" + f)) << f;
    EXPECT_TRUE(testsupport::readFile(home + "/" + f) == made.at(f)) << f;
  }
  EXPECT_TRUE(testsupport::readFile(home + "/Faces/ivola/ivola.dat") == made.at("Faces/ivola/ivola.dat"));
  EXPECT_FALSE(fs::exists(home + "/Faces/ivola-vrml97"));
}

// A copy into the home that stops partway (a full disk, here a disk that
// takes only the first 4 KiB of every file the copy writes): no part of a file
// stands under its name, where the next preparation would keep it as the
// home's own, and that preparation makes every file whole.
TEST(PrepareHome, ACopyCutShortLeavesNoPartOfAFileUnderItsName) {
  TempDir dir;
  const std::string home = dir.file("home");
  const std::string bin = dir.file("bin");
  fs::create_directories(bin);
  // A cp that shadows the real one through PATH: ulimit -f caps the size of any file it writes,
  // and ignoring SIGXFSZ makes the oversized write fail with an error instead of killing the
  // process, so the copy stops partway.
  testsupport::writeFile(bin + "/cp",
                         "#!/bin/bash\n"
                         "trap '' XFSZ\n"
                         "ulimit -f 8\n"
                         "exec /bin/cp \"$@\"\n");
  // Without the execute bit the PATH lookup would pass over this script and reach the real cp.
  fs::permissions(bin + "/cp", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::vector<std::string> prepare = {"bash", (testsupport::sourceDir() / "scripts/prepare-home").string(), home,
                                            PARLEX_BINARY_DIR};
  // When PATH is unset, /usr/bin:/bin stands in behind the shadowing folder so bash and the other
  // tools are still found.
  std::vector<std::string> onAFullDisk = {"env", "PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin")};
  onAFullDisk.insert(onAFullDisk.end(), prepare.begin(), prepare.end());
  EXPECT_NE(testsupport::runProgram(onAFullDisk, dir.file("prepare.out")), 0)
      << testsupport::readFile(dir.file("prepare.out"));

  // What the preparation puts into a home: the sample face's files and the static content.
  const std::map<std::string, std::string> made = filesUnder(sampleface::tree());
  ASSERT_EQ(testsupport::runProgram({PARLEX_MAKEFACE, "--list"}, dir.file("list.out")), 0);
  std::map<std::string, std::string> content;
  std::istringstream list(testsupport::readFile(dir.file("list.out")));
  // Every listed name must exist in the built tree; at() throws otherwise.
  for (std::string name; std::getline(list, name);) content[name] = made.at(name);
  // The static content under data/home overlays the list, and a file with the same name replaces
  // the listed one.
  for (const auto& [name, bytes] : filesUnder(testsupport::sourceDir() / "data/home")) content[name] = bytes;
  for (const auto& [name, bytes] : content) {
    // A file the failed run never reached may be missing; any file that does stand under its name
    // must be complete.
    if (fs::exists(home + "/" + name)) {
      EXPECT_TRUE(testsupport::readFile(home + "/" + name) == bytes) << name << " stands cut short";
    }
  }
  // No file whose name starts with '.' may remain, such as a half-written temporary copy.
  // filesUnder already skips ".made", so it does not trip this check.
  for (const auto& [name, bytes] : filesUnder(home))
    EXPECT_NE(fs::path(name).filename().string()[0], '.') << name << " is left behind";

  // Run again with the real cp, the preparation must succeed and make every file whole.
  ASSERT_EQ(testsupport::runProgram(prepare, dir.file("prepare.out")), 0)
      << testsupport::readFile(dir.file("prepare.out"));
  for (const auto& [name, bytes] : content) {
    ASSERT_TRUE(fs::exists(home + "/" + name)) << name;
    EXPECT_TRUE(testsupport::readFile(home + "/" + name) == bytes) << name;
  }
}

// A home prepared before the face had its batch holds the face definition and
// the meshes: the batch is added and nothing the home has is touched. A home
// whose meshes are its own gets no batch, which would show the sample's
// meshes in their place.
TEST(PrepareHome, AddsTheBatchOnlyBesideTheMeshesItHolds) {
  TempDir dir;
  const std::string home = dir.file("home");
  const std::string face = home + "/Faces/ivola/";
  const std::vector<std::string> command = {"bash", (testsupport::sourceDir() / "scripts/prepare-home").string(),
                                            home, PARLEX_BINARY_DIR};
  // A fatal assertion inside this lambda returns only from the lambda, so the test carries on
  // after a failed run.
  auto prepare = [&] {
    ASSERT_EQ(testsupport::runProgram(command, dir.file("prepare.out")), 0)
        << testsupport::readFile(dir.file("prepare.out"));
  };
  prepare();
  const std::string batch = testsupport::readFile(sampleface::faceFolder() + "ivola.dat");
  ASSERT_TRUE(fs::exists(face + "ivola.dat"));

  // With the batch removed and only the definition and the texture edited, the meshes still match
  // the sample's, so the batch comes back and both edits are kept.
  fs::remove(face + "ivola.dat");
  const std::string fdp = testsupport::readFile(face + "ivola.fdp") + "<!-- my notes -->\n";
  testsupport::writeFile(face + "ivola.fdp", fdp);
  testsupport::writeFile(face + "skin.bmp", "my own skin");
  prepare();
  ASSERT_TRUE(fs::exists(face + "ivola.dat"));
  EXPECT_TRUE(testsupport::readFile(face + "ivola.dat") == batch);
  EXPECT_EQ(testsupport::readFile(face + "ivola.fdp"), fdp);
  EXPECT_EQ(testsupport::readFile(face + "skin.bmp"), "my own skin");

  // A rest mesh of the home's own makes its meshes differ from the sample's, so no batch may be
  // added.
  fs::remove(face + "ivola.dat");
  const std::string rest = testsupport::readFile(face + "rest.wrl") + "# my own rest pose\n";
  testsupport::writeFile(face + "rest.wrl", rest);
  prepare();
  EXPECT_FALSE(fs::exists(face + "ivola.dat"));
  EXPECT_TRUE(testsupport::readFile(face + "rest.wrl") == rest);

  // Nor when the face definition names a mesh file the batch does not hold.
  testsupport::writeFile(face + "rest.wrl", testsupport::readFile(sampleface::faceFolder() + "rest.wrl"));
  std::string other = fdp;
  const std::string named = "file=\"viseme_b.wrl\"";
  ASSERT_NE(other.find(named), std::string::npos);
  // Points the first viseme_b reference at a mesh file the batch does not contain.
  other.replace(other.find(named), named.size(), "file=\"my_b.wrl\"");
  testsupport::writeFile(face + "ivola.fdp", other);
  prepare();
  EXPECT_FALSE(fs::exists(face + "ivola.dat"));
  EXPECT_EQ(testsupport::readFile(face + "ivola.fdp"), other);
}

}  // namespace

namespace {

// The frame count and the frame length (microseconds) of an AVI's main header.
std::pair<std::uint32_t, std::uint32_t> aviFrames(const std::string& file) {
  // Reads the first "avih" chunk as little-endian 32-bit words: after the 4-byte id and 4-byte
  // size, i+8 holds the microseconds per frame and i+24 the total frames. When that chunk is
  // missing or too short, it returns {0, 0}.
  const std::string d = testsupport::readFile(file);
  const std::size_t i = d.find("avih");
  // i + 28 bounds the last byte read, which is i + 27.
  if (i == std::string::npos || i + 28 > d.size()) return {0, 0};
  auto u32 = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[k])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[k + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[k + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[k + 3])) << 24;
  };
  // The pair holds the frame count first, then the frame length.
  return {u32(i + 24), u32(i + 8)};
}

TEST(SampleClips, FourSecondsOfACalmBackgroundWithTheCaption) {
  TempDir dir;
  const std::string script = (testsupport::sourceDir() / "scripts/make-videos").string();
  ASSERT_EQ(testsupport::runProgram({"bash", script, dir.path().string()}, dir.file("make.out")), 0)
      << testsupport::readFile(dir.file("make.out"));
  for (const char* clip : {"Ivola Intro.avi", "Ivola End.avi"}) {
    SCOPED_TRACE(clip);
    const auto [frames, micros] = aviFrames(dir.file(clip));
    // 100 frames of 40000 µs each is 4 s at 25 fps.
    EXPECT_EQ(frames, 100u);
    EXPECT_EQ(micros, 40000u);
    // The first frame, decoded: 320 x 240 RGB.
    const std::string raw = dir.file("frames.rgb");
    // The decoded frames are written back to back into one file, so its first 320 × 240 × 3 bytes
    // are the first frame.
    ASSERT_EQ(testsupport::runProgram({"gst-launch-1.0", "-q", "filesrc", "location=" + dir.file(clip), "!",
                                       "avidemux", "!", "jpegdec", "!", "videoconvert", "!",
                                       "video/x-raw,format=RGB", "!", "filesink", "location=" + raw},
                                      dir.file("decode.out")),
              0)
        << testsupport::readFile(dir.file("decode.out"));
    const std::string px = testsupport::readFile(raw);
    ASSERT_GE(px.size(), 320u * 240u * 3u);
    // Byte offset of channel c at pixel (x, y); for example (1, 0, 2) is byte 5.
    auto at = [&](int x, int y, int c) { return static_cast<int>(static_cast<unsigned char>(px[(y * 320 + x) * 3 + c])); };
    // Calm: along every row outside the caption the colour hardly changes, and
    // no channel is a saturated test-card colour.
    for (int y : {5, 60, 180, 235}) {
      for (int x = 1; x < 320; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_LE(std::abs(at(x, y, c) - at(x - 1, y, c)), 6) << x << "," << y;
      for (int c = 0; c < 3; ++c) {
        EXPECT_GT(at(160, y, c), 40);
        EXPECT_LT(at(160, y, c), 235);
      }
    }
    // The caption: light letters across the middle.
    int light = 0;
    for (int y = 105; y < 135; ++y)
      for (int x = 60; x < 260; ++x) light += at(x, y, 0) > 200 && at(x, y, 1) > 200 && at(x, y, 2) > 200;
    EXPECT_GT(light, 60);
  }
}

}  // namespace
