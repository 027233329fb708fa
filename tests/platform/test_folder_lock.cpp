/*
 * Tests FolderLock, which takes a lock by creating a file that holds the holder's process id. take
 * reports Taken, HeldElsewhere or Unavailable, holderOf reads the id back (0 when there is none),
 * and release removes the file.
 */
#include "platform/FolderLock.h"

#include "support/EndlessFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

using platform::FolderLock;

TEST(FolderLock, OneHolderAtATimeWhoseIdTheFileHolds) {
  testsupport::TempDir dir;
  const std::string file = dir.file("parlex.lock");
  FolderLock first;
  ASSERT_EQ(first.take(file), FolderLock::Result::Taken);
  EXPECT_EQ(FolderLock::holderOf(file), static_cast<long>(getpid()));

  FolderLock second;
  // Even a second lock in the same process is refused while the first holds the file, and the
  // refusal leaves the file as it is.
  EXPECT_EQ(second.take(file), FolderLock::Result::HeldElsewhere);
  EXPECT_EQ(FolderLock::holderOf(file), static_cast<long>(getpid())) << "the holder's file stays as it is";

  // Given up, the file goes, and the next one takes it.
  first.release();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(FolderLock::holderOf(file), 0);
  EXPECT_EQ(second.take(file), FolderLock::Result::Taken);
}

TEST(FolderLock, FileOfAnEndedHolderIsTakenOver) {
  testsupport::TempDir dir;
  const std::string file = dir.file("parlex.lock");
  // Only the leading number is read. take treats the id as an ended holder's, and it takes over by
  // rewriting the file with its own id and a newline.
  testsupport::writeFile(file, "999999999 and more\n");
  EXPECT_EQ(FolderLock::holderOf(file), 999999999L);
  FolderLock lock;
  EXPECT_EQ(lock.take(file), FolderLock::Result::Taken);
  EXPECT_EQ(testsupport::readFile(file), std::to_string(getpid()) + "\n");
}

TEST(FolderLock, RelativeNameIsTheWorkingDirectorysFile) {
  testsupport::TempDir dir;
  FolderLock lock;
  {
    testsupport::ScopedCwd cwd(dir.path());
    // The relative name is resolved when the lock is taken: release, after the working directory
    // is restored, still removes the file in the temporary folder.
    ASSERT_EQ(lock.take("parlex.lock"), FolderLock::Result::Taken);
  }
  EXPECT_TRUE(std::filesystem::exists(dir.file("parlex.lock")));
  lock.release();  // elsewhere now
  EXPECT_FALSE(std::filesystem::exists(dir.file("parlex.lock")));
}

TEST(FolderLock, MissingFolderDecidesNothing) {
  FolderLock lock;
  // A folder that does not exist decides nothing, so take reports Unavailable rather than Taken or
  // HeldElsewhere.
  EXPECT_EQ(lock.take("/nonexistent-folder/parlex.lock"), FolderLock::Result::Unavailable);
  EXPECT_EQ(FolderLock::holderOf("/nonexistent-folder/parlex.lock"), 0);
}

// What a person may leave in place of the lock file that is no file (a named
// pipe, a folder, a link) decides nothing and stays as it is; nothing waits
// on the pipe.
TEST(FolderLock, ALockFileThatIsNoFileDecidesNothingAndStays) {
  testsupport::TempDir dir;
  const std::string file = dir.file("parlex.lock");
  // A named pipe, a folder, a link to a device, and a link that points to itself.
  const std::function<void()> kinds[] = {
      [&] { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); },
      [&] { std::filesystem::create_directory(file); },
      [&] { std::filesystem::create_symlink("/dev/zero", file); },
      [&] { std::filesystem::create_symlink(file, file); },
  };
  for (const auto& make : kinds) {
    make();
    struct stat before {};
    ASSERT_EQ(lstat(file.c_str(), &before), 0);
    SCOPED_TRACE(before.st_mode);
    // A take that blocked opening the pipe would not return in time, and the test would fail
    // rather than hang.
    ASSERT_TRUE(testsupport::returnsInTime(
        [&] {
          FolderLock lock;
          EXPECT_EQ(lock.take(file), FolderLock::Result::Unavailable);
          lock.release();
          EXPECT_EQ(FolderLock::holderOf(file), 0);
        },
        {file}));
    struct stat after {};
    EXPECT_EQ(lstat(file.c_str(), &after), 0) << "it stays";
    // The same inode afterwards shows that the object was neither replaced nor recreated.
    EXPECT_EQ(after.st_ino, before.st_ino);
    std::filesystem::remove(file);
  }
}
