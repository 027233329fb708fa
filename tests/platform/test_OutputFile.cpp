// The opener of the files the program writes: only a regular file is
// written, what stands at the name and is none is refused at once and left
// as it is, and a file not written whole is removed, or leaves the one it
// was to replace as it was.

#include "platform/OutputFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/EndlessFiles.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using platform::OutputFile;
using platform::OutputFileStream;
using testsupport::namesIn;

TEST(OutputFile, WhatIsNoRegularFileIsRefusedAtOnceAndLeftAsItIs) {
  testsupport::TempDir dir;
  const std::vector<testsupport::EndlessFile> endless = testsupport::endlessFiles(dir.path().string(), "out");
  for (const OutputFile::Mode mode : {OutputFile::Mode::InPlace, OutputFile::Mode::Replacement}) {
    for (const testsupport::EndlessFile& f : endless) {
      SCOPED_TRACE(f.what + (mode == OutputFile::Mode::InPlace ? " (in place)" : " (replacement)"));
      const fs::file_type type = fs::symlink_status(f.path).type();
      bool opened = true;
      std::string error;
      std::string streamError;
      ASSERT_TRUE(testsupport::returnsInTime(
          [&] {
            OutputFile file;
            opened = file.open(f.path, mode);
            error = file.error();
            EXPECT_TRUE(file.refused());
            EXPECT_FALSE(file.write("x", 1));
            EXPECT_FALSE(file.close());
            OutputFileStream stream(f.path, mode);
            stream << "x";
            EXPECT_FALSE(stream.isOpen());
            EXPECT_TRUE(stream.fail());
            streamError = stream.error();
          },
          testsupport::fifosOf(endless)))
          << "the name was waited on";
      EXPECT_FALSE(opened);
      EXPECT_EQ(error.rfind("cannot write " + f.path + ": it is a", 0), 0u) << error;
      EXPECT_NE(error.find(f.kind), std::string::npos) << error;
      EXPECT_EQ(streamError, error);
      EXPECT_EQ(fs::symlink_status(f.path).type(), type);
    }
  }
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"out.folder", "out.pipe", "out.random"}));
}

// A file that cannot be written whole (the disk fills up): written in place
// it is removed; as a replacement, the file it was to replace stays as it was.
// Either way nothing of it is left, and the reason is given.
TEST(OutputFile, AFileNotWrittenWholeLeavesNothingOfItself) {
  testsupport::TempDir dir;
  const std::string big(100000, 'x');
  const std::string before = "what stood there";
  for (const OutputFile::Mode mode : {OutputFile::Mode::InPlace, OutputFile::Mode::Replacement}) {
    const bool inPlace = mode == OutputFile::Mode::InPlace;
    SCOPED_TRACE(inPlace ? "in place" : "replacement");
    const std::string name = dir.file("out.txt");
    testsupport::writeFile(name, before);
    bool closed = true;
    std::string error;
    bool streamClosed = true;
    {
      testsupport::FileSizeLimit full(4096);
      OutputFile file(name, mode);
      ASSERT_TRUE(file.isOpen()) << file.error();
      file.write(big);
      closed = file.close();
      error = file.error();
      OutputFileStream stream(dir.file("stream.txt"), mode);
      stream << big;
      streamClosed = stream.close();
    }
    EXPECT_FALSE(closed);
    EXPECT_FALSE(streamClosed);
    EXPECT_EQ(error, "cannot write " + name + ": " + std::strerror(EFBIG));
    if (inPlace) {
      EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
    } else {
      EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.txt"});
      EXPECT_EQ(testsupport::readFile(name), before);
    }
    fs::remove(name);
  }
}

// Written whole, the file holds what was written, also what went to an
// offset, and nothing of a longer file that stood there; a replacement takes
// the place and the permissions of the file it replaces; a link is followed
// to the file it names.
TEST(OutputFile, AFileWrittenWholeHoldsWhatWasWritten) {
  testsupport::TempDir dir;
  for (const OutputFile::Mode mode : {OutputFile::Mode::InPlace, OutputFile::Mode::Replacement}) {
    SCOPED_TRACE(mode == OutputFile::Mode::InPlace ? "in place" : "replacement");
    const std::string target = dir.file("target.txt");
    const std::string link = dir.file("link.txt");
    testsupport::writeFile(target, "a longer text that stood there before");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(target, link);
    OutputFile file(link, mode);
    ASSERT_TRUE(file.isOpen()) << file.error();
    const std::string big(200000, 'b');
    EXPECT_TRUE(file.write("head"));
    EXPECT_TRUE(file.write(big));
    EXPECT_TRUE(file.write("tail"));
    EXPECT_TRUE(file.writeAt(0, "HE", 2));
    EXPECT_TRUE(file.close()) << file.error();
    EXPECT_EQ(file.error(), "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testsupport::readFile(target), "HEad" + big + "tail");
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"link.txt", "target.txt"}));

    OutputFileStream stream(dir.file("new.txt"), mode);
    stream << "line " << 1.5 << '\n';
    EXPECT_TRUE(stream.close()) << stream.error();
    EXPECT_EQ(testsupport::readFile(dir.file("new.txt")), "line 1.5\n");
    // Shorter than what stood there, also where an offset was written past
    // the end of what was appended.
    OutputFile shorter(target, mode);
    EXPECT_TRUE(shorter.write("short"));
    EXPECT_TRUE(shorter.writeAt(7, "!", 1));
    EXPECT_TRUE(shorter.close()) << shorter.error();
    EXPECT_EQ(testsupport::readFile(target), std::string("short\0\0!", 8));
    OutputFileStream stream2(dir.file("new.txt"), mode);
    stream2 << "x";
    EXPECT_TRUE(stream2.close()) << stream2.error();
    EXPECT_EQ(testsupport::readFile(dir.file("new.txt")), "x");
    fs::remove(link);
    fs::remove(target);
    fs::remove(dir.file("new.txt"));
  }
}
