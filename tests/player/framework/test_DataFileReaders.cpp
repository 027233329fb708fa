// The data files the player's tasks read: a file that never ends (a FIFO
// without a writer, an endless device, a folder), or a loop of links, fails
// its task at once, with the file's name and the reason on the error stream.

#include "AppFakes.h"

#include "face/AnimProcessor.h"
#include "face/FAPFile.h"
#include "face/PhoFileReader.h"
#include "player/framework/SDLSound.h"
#include "support/EndlessFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using apptest::AppTest;
using apptest::Statuses;

namespace {

TEST_F(AppTest, FilesThatNeverEndFailTheirTasksAtOnce) {
  loadFace();
  std::vector<testsupport::EndlessFile> files = testsupport::endlessFiles(folder, "endless");
  // A name that cannot be looked up fails the same way, with its reason.
  std::filesystem::create_symlink("loop", folder + "loop");
  files.push_back({"a loop of links", folder + "loop", "Too many levels of symbolic links"});
  const std::vector<std::string> fifos = testsupport::fifosOf(files);
  for (const char* task : {"LOAD_FAP", "LOAD_PHO", "LOAD_ANIM", "LOAD_WAV", "LOAD_FDP"}) {
    for (const testsupport::EndlessFile& file : files) {
      SCOPED_TRACE(std::string(task) + " of " + file.what);
      const std::filesystem::path path(file.path);
      std::vector<std::string> parameters = {file.path};
      if (std::string(task) == "LOAD_PHO") parameters.push_back("test");
      if (std::string(task) == "LOAD_FDP")
        parameters = {path.filename().string(), path.parent_path().string() + "/"};
      Outcome o;
      ASSERT_TRUE(testsupport::returnsInTime([&] { o = run(task, parameters); }, fifos));
      EXPECT_EQ((Statuses{std::string(task) + ":2", std::string(task) + ":7"}), o.statuses);
      EXPECT_NE(std::string::npos, o.err.find(file.path)) << o.err;
      EXPECT_NE(std::string::npos, o.err.find(file.kind)) << o.err;
      const std::vector<std::string>& calls = app->speaker->calls;
      EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "load:" + file.path)) << "the sound loads nothing";
    }
  }
  // The face stays as it was.
  EXPECT_EQ(3u, app->getFace()->face.getDrawables().size());
}

// A file past the bound of its kind fails its task without being read, with
// its name and the bound on the error stream.
TEST_F(AppTest, FilesPastTheirBoundFailTheirTasks) {
  loadFace();
  struct Case {
    const char* task;
    std::uint64_t bound;
    std::string head;
  };
  const Case cases[] = {{"LOAD_FAP", Mirel::kMaxFapFileBytes, "2.1 a 25 1\n"},
                        {"LOAD_PHO", PhoFileReader::kMaxFileBytes, "a 0.5\n"},
                        {"LOAD_ANIM", Mirel::AnimProcessor::kMaxFileBytes, "Expression SmileClosed 0 100 1\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task);
    const std::string file = folder + "big." + c.task;
    testsupport::writeSparseFile(file, c.head, c.bound + 1);
    std::vector<std::string> parameters = {file};
    if (std::string(c.task) == "LOAD_PHO") parameters.push_back("test");
    const Outcome o = run(c.task, parameters);
    EXPECT_EQ((Statuses{std::string(c.task) + ":2", std::string(c.task) + ":7"}), o.statuses);
    EXPECT_NE(std::string::npos, o.err.find(file)) << o.err;
    EXPECT_NE(std::string::npos, o.err.find("more than the " + std::to_string(c.bound))) << o.err;
  }
}

class SoundFilesTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
};

TEST_F(SoundFilesTest, FilesThatNeverEndAreNotLoaded) {
  const std::vector<testsupport::EndlessFile> files = testsupport::endlessFiles(dir.path().string(), "endless");
  for (const testsupport::EndlessFile& file : files) {
    SCOPED_TRACE(file.what);
    MirelApp::SDLSound sound;
    bool loaded = true;
    ASSERT_TRUE(testsupport::returnsInTime([&] { loaded = sound.loadWave(file.path); }, testsupport::fifosOf(files)));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(0u, sound.getLength());
  }
}

}  // namespace

namespace {

// A face definition the reader refuses: the face's log, which goes to the
// error stream, says why, with the line and the column.
TEST_F(AppTest, ARefusedFaceDefinitionSaysWhyInTheLog) {
  testsupport::writeFile(folder + "broken.fdp", "<face>\n<head></face>");
  const Outcome o = run("LOAD_FDP", {"broken.fdp", folder});
  EXPECT_EQ((Statuses{"LOAD_FDP:2", "LOAD_FDP:3"}), o.statuses);
  EXPECT_NE(std::string::npos, o.err.find("Unable to load FDP file: broken.fdp at " + folder + " (" + folder +
                                          "broken.fdp: expected end of tag 'head' (line 2, column 9))\n"))
      << o.err;
}

}  // namespace
