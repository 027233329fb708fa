// The engine's readers of outside files open regular files only, and the
// whole-file reader holds no more than the file's own size.
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include "engine/BinaryIO.h"
#include "support/TestSupport.h"

namespace binio = Grael::binio;

TEST(BinaryIO, OnlyRegularFilesAreOpened) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir.file("lang"));
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  std::string bytes(70000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + 7);
  testsupport::writeFile(dir.file("data.bin"), bytes);
  testsupport::writeFile(dir.file("empty.bin"), "");

  std::vector<std::uint8_t> read{1, 2, 3};
  ASSERT_TRUE(binio::readWholeFile(dir.file("data.bin"), read));
  EXPECT_EQ(std::string(read.begin(), read.end()), bytes);
  EXPECT_TRUE(binio::openForReading(dir.file("data.bin")));
  ASSERT_TRUE(binio::readWholeFile(dir.file("empty.bin"), read));
  EXPECT_TRUE(read.empty());

  // A folder (however it is spelt), a pipe nobody writes to, a device and a
  // missing file: nothing opened, nothing read, nothing waited for.
  for (const std::string& name : {dir.path().string(), dir.file("lang"), dir.file("lang/"), dir.file("lang/."),
                                  dir.file("pipe"), std::string("/dev/zero"), dir.file("none.bin")}) {
    EXPECT_FALSE(binio::openForReading(name)) << name;
    std::vector<std::uint8_t> none{1, 2, 3};
    EXPECT_FALSE(binio::readWholeFile(name, none)) << name;
    EXPECT_TRUE(none.empty()) << name;
    EXPECT_EQ(none.capacity(), 3u) << name << ": nothing allocated";
  }
}
