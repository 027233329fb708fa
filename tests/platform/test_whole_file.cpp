// Files that appear under their names only when whole: written beside, synced,
// renamed, the folder synced; what a kill leaves beside goes with the next file.

#include "platform/WholeFile.h"

#include "support/KilledWrites.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::WholeFile;
using Step = WholeFile::Step;

namespace {

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

bool writeWhole(const std::string& name, const std::string& content, bool replace = true) {
  WholeFile file;
  std::error_code error;
  return file.begin(".", name, 0644, error) && file.write(content, error) && file.commit(name, replace, error);
}

std::vector<Step> stepsSeen;

}  // namespace

TEST(WholeFile, SyncsTheFileBeforeItIsNamedAndTheFolderAfter) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.path());
  stepsSeen.clear();
  WholeFile::setStepHook([](Step step) { stepsSeen.push_back(step); });
  const bool written = writeWhole("kept.txt", "all of it");
  WholeFile::setStepHook(nullptr);
  ASSERT_TRUE(written);
  EXPECT_EQ(stepsSeen, (std::vector<Step>{Step::Created, Step::Written, Step::Synced, Step::Named, Step::FolderSynced}));
  EXPECT_EQ(testsupport::readFile("kept.txt"), "all of it");
  EXPECT_EQ(namesIn("."), std::set<std::string>{"kept.txt"});
}

// Killed at each step, the name holds the old file up to the rename and the
// whole new one from there; a file left beside is hidden, ends in ".part"
// (no one takes it for the file), and goes with the next file written in the
// folder.
TEST(WholeFile, AKillAtAnyStepLeavesTheOldFileOrTheWholeNewOne) {
  testsupport::SharedCaseFolder folder("PARLEX_TEST_KILLED_WHOLE_FILE");
  const std::string before(5000, 'o');
  const std::string after(7000, 'n');
  if (folder.isTestProcess()) testsupport::writeFile("kept.txt", before);
  const struct {
    Step step;
    bool named;
  } cases[] = {{Step::Created, false},
               {Step::Written, false},
               {Step::Synced, false},
               {Step::Named, true},
               {Step::FolderSynced, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    if (folder.isTestProcess()) testsupport::writeFile("kept.txt", before);
    EXPECT_EXIT(testsupport::runKilledAtStep(c.step, [&] { writeWhole("kept.txt", after); }),
                testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(testsupport::readFile("kept.txt"), c.named ? after : before);
    for (const std::string& name : namesIn(".")) {
      if (name == "kept.txt") continue;
      EXPECT_FALSE(c.named) << name << " is left after the rename";
      EXPECT_EQ(name.rfind(".kept.txt.", 0), 0u) << name;
      EXPECT_EQ(fs::path(name).extension(), ".part") << name;
    }
  }
  // What a kill left goes with the next file of its kind (its name but for
  // the digits); that of a writer at work stays, and so does anything else.
  for (const Step step : {Step::Named, Step::Created})
    EXPECT_EXIT(testsupport::runKilledAtStep(step, [&] { writeWhole("other-1.txt", after); }),
                testing::KilledBySignal(SIGKILL), "");
  testsupport::writeFile(".notes.txt.abc123.part", "a file of someone else's");
  const std::set<std::string> left = namesIn(".");
  EXPECT_EQ(left.size(), 4u);
  ASSERT_TRUE(writeWhole("kept.txt", before));
  EXPECT_EQ(namesIn("."), left) << "another kind's";
  WholeFile atWork;
  std::error_code error;
  ASSERT_TRUE(atWork.begin(".", "other-2.txt", 0644, error));
  const std::string working = atWork.temporaryPath().filename();
  EXPECT_EQ(namesIn("."), (std::set<std::string>{"kept.txt", "other-1.txt", ".notes.txt.abc123.part", working}));
  ASSERT_TRUE(writeWhole("other-3.txt", before));
  EXPECT_TRUE(fs::exists(working)) << "another writer's file is not taken away";
  atWork.discard();
  EXPECT_EQ(namesIn("."),
            (std::set<std::string>{"kept.txt", "other-1.txt", "other-3.txt", ".notes.txt.abc123.part"}));
}

TEST(WholeFile, WithoutReplaceATakenNameStaysAndAnotherNameMayFollow) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.path());
  testsupport::writeFile("taken", "earlier");
  fs::create_symlink("nowhere", "dangling");
  WholeFile file;
  std::error_code error;
  ASSERT_TRUE(file.begin(".", "taken", 0644, error));
  ASSERT_TRUE(file.write("new", error));
  EXPECT_FALSE(file.commit("taken", false, error));
  EXPECT_EQ(error, std::errc::file_exists);
  EXPECT_FALSE(file.commit("dangling", false, error));
  EXPECT_EQ(error, std::errc::file_exists);
  EXPECT_TRUE(fs::is_symlink("dangling"));
  EXPECT_TRUE(file.commit("free", false, error)) << error.message();
  EXPECT_EQ(testsupport::readFile("taken"), "earlier");
  EXPECT_EQ(testsupport::readFile("free"), "new");
  EXPECT_EQ(namesIn("."), (std::set<std::string>{"taken", "dangling", "free"}));

  // Given up, it leaves nothing.
  {
    WholeFile dropped;
    ASSERT_TRUE(dropped.begin(".", "dropped", 0644, error));
    ASSERT_TRUE(dropped.write("half", error));
  }
  EXPECT_EQ(namesIn("."), (std::set<std::string>{"taken", "dangling", "free"}));
  // A folder that is not there, or not a folder, is said at once.
  EXPECT_FALSE(file.begin("no-such-folder", "x", 0644, error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(file.begin("taken", "x", 0644, error));
  EXPECT_EQ(error, std::errc::not_a_directory);
}

// A file replaced keeps what it is: a link stays a link and the file it
// names takes the content, with its permissions; what is no regular file, or
// may not be written, is left as it is.
TEST(ReplaceFile, FollowsLinksKeepsThePermissionsAndLeavesWhatItMayNotWrite) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.path());
  fs::create_directory("real");
  testsupport::writeFile("real/settings", "old");
  ASSERT_EQ(chmod("real/settings", 0640), 0);
  fs::create_symlink("real/settings", "relative");
  fs::create_symlink(dir.path() / "relative", "absolute");  // a link to a link
  std::error_code error;
  ASSERT_TRUE(platform::replaceFile("absolute", "new", error)) << error.message();
  EXPECT_TRUE(fs::is_symlink("absolute"));
  EXPECT_TRUE(fs::is_symlink("relative"));
  EXPECT_EQ(testsupport::readFile("real/settings"), "new");
  struct stat st {};
  ASSERT_EQ(stat("real/settings", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(namesIn("real"), std::set<std::string>{"settings"});

  // A missing file is made, as a new file is (here where a link points).
  const mode_t umaskWas = umask(022);
  fs::create_symlink("real/made", "to-be-made");
  ASSERT_TRUE(platform::replaceFile("to-be-made", "made", error)) << error.message();
  umask(umaskWas);
  EXPECT_EQ(testsupport::readFile("real/made"), "made");
  ASSERT_EQ(stat("real/made", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  fs::create_directory("a-folder");
  EXPECT_FALSE(platform::replaceFile("a-folder", "x", error));
  EXPECT_EQ(error.message(), "it is not a regular file");
  EXPECT_TRUE(fs::is_directory("a-folder"));
  fs::create_symlink("loop", "loop");
  EXPECT_FALSE(platform::replaceFile("loop", "x", error));
  EXPECT_EQ(error, std::errc::too_many_symbolic_link_levels);
  EXPECT_TRUE(fs::is_symlink("loop"));

  if (geteuid() == 0) return;  // permissions do not bind the superuser
  ASSERT_EQ(chmod("real/settings", 0440), 0);
  EXPECT_FALSE(platform::replaceFile("relative", "newer", error));
  EXPECT_EQ(error, std::errc::permission_denied);
  EXPECT_EQ(testsupport::readFile("real/settings"), "new");
}
