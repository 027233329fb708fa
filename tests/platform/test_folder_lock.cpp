#include "platform/FolderLock.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using platform::FolderLock;

TEST(FolderLock, OneHolderAtATimeWhoseIdTheFileHolds) {
  testsupport::TempDir dir;
  const std::string file = dir.file("parlex.lock");
  FolderLock first;
  ASSERT_EQ(first.take(file), FolderLock::Result::Taken);
  EXPECT_EQ(FolderLock::holderOf(file), static_cast<long>(getpid()));

  FolderLock second;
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
    ASSERT_EQ(lock.take("parlex.lock"), FolderLock::Result::Taken);
  }
  EXPECT_TRUE(std::filesystem::exists(dir.file("parlex.lock")));
  lock.release();  // elsewhere now
  EXPECT_FALSE(std::filesystem::exists(dir.file("parlex.lock")));
}

TEST(FolderLock, MissingFolderDecidesNothing) {
  FolderLock lock;
  EXPECT_EQ(lock.take("/nonexistent-folder/parlex.lock"), FolderLock::Result::Unavailable);
  EXPECT_EQ(FolderLock::holderOf("/nonexistent-folder/parlex.lock"), 0);
}
