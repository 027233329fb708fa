// The one way data files are opened: a regular file (through links), up to
// the bound of its kind; anything else refused at once with its name and the
// reason, without waiting on a pipe or reading a device.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/DataFile.h"
#include "support/EndlessFiles.h"
#include "support/TestSupport.h"

using platform::DataFile;
using platform::DataFileStream;

TEST(DataFile, RegularFilesAndLinksToThemAreRead) {
  testsupport::TempDir dir;
  std::string bytes(100000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + 7);
  testsupport::writeFile(dir.file("data.bin"), bytes);
  std::filesystem::create_symlink(dir.file("data.bin"), dir.file("link.bin"));
  for (const std::string name : {"data.bin", "link.bin"}) {
    SCOPED_TRACE(name);
    DataFile file(dir.file(name), bytes.size());
    ASSERT_TRUE(file.isOpen()) << file.error();
    EXPECT_EQ(file.error(), "");
    EXPECT_EQ(file.size(), bytes.size());
    std::string all;
    ASSERT_TRUE(file.readAll(all));
    EXPECT_EQ(all, bytes);
    char tail[8];
    EXPECT_EQ(file.readAt(bytes.size() - 3, tail, sizeof tail), 3u);
    EXPECT_EQ(file.readAt(bytes.size() + 10, tail, sizeof tail), 0u);
  }
  // The stream reads all of it, through a buffer smaller than the file.
  DataFileStream in(dir.file("data.bin"), bytes.size());
  ASSERT_TRUE(in.isOpen());
  std::ostringstream out;
  out << in.rdbuf();
  EXPECT_EQ(out.str(), bytes);
  // And as a C stream.
  DataFile file(dir.file("data.bin"), bytes.size());
  std::FILE* f = file.releaseStream();
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(file.isOpen());
  char first[3];
  EXPECT_EQ(std::fread(first, 1, 3, f), 3u);
  EXPECT_EQ(std::string(first, 3), bytes.substr(0, 3));
  std::fclose(f);
}

TEST(DataFile, AFileThatGrowsIsReadAsLongAsItWasWhenOpened) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("log.txt"), "first\n");
  DataFileStream in(dir.file("log.txt"), 1000);
  {
    std::FILE* more = std::fopen(dir.file("log.txt").c_str(), "ab");
    ASSERT_NE(more, nullptr);
    std::fputs("second\n", more);
    std::fclose(more);
  }
  std::ostringstream out;
  out << in.rdbuf();
  EXPECT_EQ(out.str(), "first\n");
}

// A file cut short after it was opened cannot be read whole: the reading
// says so with the file's name. One that was not opened keeps why.
TEST(DataFile, AFileThatShrinksIsNotReadWhole) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("cut.txt"), "first\nsecond\n");
  DataFile file(dir.file("cut.txt"), 1000);
  ASSERT_TRUE(file.isOpen()) << file.error();
  std::filesystem::resize_file(dir.file("cut.txt"), 6);
  std::string all;
  EXPECT_FALSE(file.readAll(all));
  EXPECT_EQ(all, "first\n");
  EXPECT_EQ(file.error(), "cannot read " + dir.file("cut.txt"));

  DataFile none(dir.file("none.txt"), 1000);
  EXPECT_FALSE(none.readAll(all));
  EXPECT_EQ(all, "");
  EXPECT_EQ(none.error(), "cannot read " + dir.file("none.txt") + ": No such file or directory");
}

TEST(DataFile, EverythingElseIsRefusedAtOnceWithItsNameAndTheReason) {
  testsupport::TempDir dir;
  std::vector<testsupport::EndlessFile> files = testsupport::endlessFiles(dir.path().string(), "data");
  testsupport::writeSparseFile(dir.file("big.bin"), "head", 4096);
  files.push_back({"a file larger than its bound", dir.file("big.bin"), "holds 4096 bytes, more than the 4095"});
  std::filesystem::create_symlink("loop", dir.file("loop"));
  files.push_back({"a loop of links", dir.file("loop"), "Too many levels of symbolic links"});
  for (const testsupport::EndlessFile& f : files) {
    SCOPED_TRACE(f.what);
    DataFile file;
    bool opened = true;
    ASSERT_TRUE(testsupport::returnsInTime([&] { opened = file.open(f.path, 4095); }, testsupport::fifosOf(files)));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(file.missing());
    EXPECT_EQ(file.error().rfind("cannot read " + f.path + ": ", 0), 0u) << file.error();
    EXPECT_NE(file.error().find(f.kind), std::string::npos) << file.error();
    EXPECT_EQ(DataFile::refusal(f.path, 4095), file.error());
    DataFileStream in(f.path, 4095);
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    EXPECT_EQ(in.error(), file.error());
  }
  // Nothing of that name: missing, and no refusal to tell before opening.
  DataFile none(dir.file("none.bin"), 10);
  EXPECT_FALSE(none.isOpen());
  EXPECT_TRUE(none.missing());
  EXPECT_EQ(none.error(), "cannot read " + dir.file("none.bin") + ": No such file or directory");
  EXPECT_EQ(DataFile::refusal(dir.file("none.bin"), 10), "");
  DataFile through(dir.file("big.bin/inside"), 10);
  EXPECT_TRUE(through.missing());
  // A file within its bound has nothing to refuse.
  EXPECT_EQ(DataFile::refusal(dir.file("big.bin"), 4096), "");
  EXPECT_TRUE(DataFile(dir.file("big.bin"), 4096).isOpen());
}

TEST(DataFile, WordsAreReadAsTheStreamReadsThemUpToTheirBound) {
  const auto words = [](const std::string& text, std::size_t bound) {
    std::istringstream in(text);
    std::vector<std::string> out;
    std::string w;
    while (platform::readWord(in, w, bound)) out.push_back(w);
    return out;
  };
  using Words = std::vector<std::string>;
  EXPECT_EQ(words("  one\ttwo\r\nthree ", 5), (Words{"one", "two", "three"}));
  EXPECT_EQ(words("abcde", 5), (Words{"abcde"}));
  EXPECT_EQ(words("ab abcdef gh", 5), (Words{"ab"})) << "a longer word ends the reading";
  EXPECT_EQ(words("", 5), Words{});
  EXPECT_EQ(words(std::string(1 << 20, 'z'), 4096), Words{});
  std::istringstream in("word");
  std::string w;
  EXPECT_TRUE(platform::readWord(in, w, 10));
  EXPECT_TRUE(in.eof());
  EXPECT_FALSE(platform::readWord(in, w, 10));
  EXPECT_TRUE(in.fail());
}

TEST(DataFile, StreamsAreReadToTheirEndUpToOneBytePastTheBound) {
  const auto read = [](const std::string& text, std::size_t bound) {
    std::istringstream in(text);
    return platform::readBounded(in, bound);
  };
  EXPECT_EQ(read("", 4), "");
  EXPECT_EQ(read("abc", 4), "abc");
  EXPECT_EQ(read("abcd", 4), "abcd");
  EXPECT_EQ(read("abcdefgh", 4), "abcde") << "one byte past the bound";
  EXPECT_EQ(read(std::string(200000, 'x'), 150000).size(), 150001u);
}

// A file stream's buffer throws on a failed read instead of setting a state:
// the status file of a process that has ended after the file was opened
// cannot be read. The reading ends there and the stream is bad, as a read
// error leaves any stream read through its own operations.
TEST(DataFile, AReadErrorEndsTheStreamInsteadOfThrowing) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  std::ifstream in("/proc/" + std::to_string(child) + "/stat");
  ASSERT_TRUE(in.is_open());
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  std::string text = "not read";
  EXPECT_NO_THROW(text = platform::readBounded(in, 4096));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(in.bad());
}
