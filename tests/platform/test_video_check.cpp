// Telling why GStreamer cannot play a video file, while the main loop runs.

#include "platform/VideoCheck.h"
#include "support/TestSupport.h"
#include "support/WxTestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

// 4 KB of bytes that are no file of any kind.
std::string noise() {
  std::string bytes(4096, '\0');
  unsigned state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return bytes;
}

// The intro clip that the program ships, made in `dir`.
std::string makeClip(const testsupport::TempDir& dir) {
  const std::string command =
      "'" + (testsupport::sourceDir() / "scripts" / "make-videos").string() + "' '" + dir.path().string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return (dir.path() / "Ivola Intro.avi").string();
}

TEST(VideoCheck, SaysWhyAFileThatIsNoVideoCannotBePlayed) {
  testsupport::TempDir dir;
  const struct {
    const char* name;
    std::string content;
  } files[] = {{"noise.avi", noise()}, {"text.avi", "RIFF but no video at all"}, {"empty.avi", ""}};
  for (const auto& file : files) {
    testsupport::writeFile(dir.file(file.name), file.content);
    std::optional<std::string> said;
    int reports = 0;
    platform::VideoCheck check(dir.file(file.name), [&](const std::string& reason) {
      said = reason;
      ++reports;
    });
    EXPECT_TRUE(testsupport::pumpEvents(10000, [&] { return said.has_value(); })) << file.name;
    testsupport::pumpEvents(100);
    EXPECT_EQ(reports, 1) << file.name;
    EXPECT_FALSE(said.value_or("").empty()) << file.name;
  }
}

TEST(VideoCheck, APlayableClipSaysNothing) {
  testsupport::TempDir dir;
  bool said = false;
  platform::VideoCheck check(makeClip(dir), [&](const std::string&) { said = true; });
  testsupport::pumpEvents(2000);
  EXPECT_FALSE(said);
}

// A sequence cut short gives up its check at any moment of the reading: that
// neither blocks nor reports afterwards.
TEST(VideoCheck, GivenUpWhileItReadsItNeitherWaitsNorReports) {
  testsupport::TempDir dir;
  const std::string clip = makeClip(dir);
  const std::string broken = dir.file("noise.avi");
  testsupport::writeFile(broken, noise());
  bool late = false;
  for (int ms = 0; ms <= 120; ms += 8) {
    for (const std::string& file : {clip, broken}) {
      auto gone = std::make_shared<bool>(false);
      auto check = std::make_unique<platform::VideoCheck>(file, [&late, gone](const std::string&) {
        if (*gone) late = true;
      });
      testsupport::pumpEvents(ms);
      check.reset();
      *gone = true;
    }
  }
  testsupport::pumpEvents(500);
  EXPECT_FALSE(late);
}

}  // namespace
