#include "platform/BmpReader.h"

#include "support/EndlessFiles.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using testsupport::BmpImage;
using testsupport::bmpFile;
using testsupport::le16;
using testsupport::le32;

namespace {

// The test picture, 3 x 2 pixels:   top row     red   green  blue
//                                   bottom row  white black  yellow
// The reader gives it bottom row first.
const std::string kExpected = std::string("\xFF\xFF\xFF\x00\x00\x00\xFF\xFF\x00", 9) +
                              std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 9);

const std::vector<std::uint32_t> kPalette = {0x000000, 0xFF0000, 0x00FF00,
                                             0x0000FF, 0xFFFFFF, 0xFFFF00};

// What the box of a picture that cannot be read says.
std::string refusal(const std::string& path, const std::string& reason) {
  return "The picture \"" + path + "\" cannot be read: " + reason + ".";
}

// Why a picture whose decoded pixels would take more than a bitmap file may
// hold is refused.
std::string tooLarge(long long width, long long height) {
  return "its size of " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels is too large for a picture: its pixels would take " + std::to_string(width * height * 3) +
         " bytes, more than the " + std::to_string(platform::kMaxBitmapBytes) + " a bitmap may take";
}

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

BmpImage picture(int bitCount, std::string pixels) {
  BmpImage s;
  s.width = 3;
  s.height = 2;
  s.bitCount = bitCount;
  s.pixels = std::move(pixels);
  if (bitCount <= 8) s.palette = kPalette;
  if (bitCount == 8 || bitCount == 4) s.colorsUsed = static_cast<std::uint32_t>(kPalette.size());
  return s;
}

BmpImage rgb24(int height) {
  const std::string bottom = bytes({0xFF, 0xFF, 0xFF, 0, 0, 0, 0x00, 0xFF, 0xFF, 0, 0, 0});
  const std::string top = bytes({0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0});
  BmpImage s = picture(24, height > 0 ? bottom + top : top + bottom);
  s.height = height;
  return s;
}

struct Variant {
  const char* name;
  BmpImage image;
};

std::vector<Variant> variants() {
  std::vector<Variant> v;
  v.push_back({"24-bit", rgb24(2)});
  v.push_back({"24-bit top-down", rgb24(-2)});
  BmpImage bare = rgb24(2);
  bare.fileHeader = false;
  v.push_back({"24-bit without file header", bare});

  v.push_back({"8-bit palette", picture(8, bytes({4, 0, 5, 0, 1, 2, 3, 0}))});
  BmpImage full8 = picture(8, bytes({4, 0, 5, 0, 1, 2, 3, 0}));
  full8.colorsUsed = 0;  // a table of all 256 entries
  full8.palette.resize(256, 0x123456);
  v.push_back({"8-bit full table", full8});
  v.push_back({"4-bit palette", picture(4, bytes({0x40, 0x50, 0, 0, 0x12, 0x30, 0, 0}))});

  BmpImage core = picture(8, bytes({4, 0, 5, 0, 1, 2, 3, 0}));
  core.headerSize = 12;
  core.palette.resize(256, 0);
  v.push_back({"8-bit core header", core});
  core.fileHeader = false;
  v.push_back({"8-bit core header without file header", core});
  BmpImage core24 = rgb24(2);
  core24.headerSize = 12;
  v.push_back({"24-bit core header", core24});

  v.push_back({"16-bit 5-5-5",
               picture(16, le16(0x7FFF) + le16(0) + le16(0x7FE0) + le16(0) + le16(0x7C00) +
                               le16(0x03E0) + le16(0x001F) + le16(0))});
  BmpImage f565 = picture(16, le16(0xFFFF) + le16(0) + le16(0xFFE0) + le16(0) + le16(0xF800) +
                                 le16(0x07E0) + le16(0x001F) + le16(0));
  f565.compression = 3;
  f565.masks = {0xF800, 0x07E0, 0x001F};
  v.push_back({"16-bit bit fields 5-6-5", f565});

  v.push_back({"32-bit", picture(32, le32(0xFFFFFF) + le32(0) + le32(0xFFFF00) + le32(0xFF0000) +
                                         le32(0x00FF00) + le32(0x0000FF))});
  BmpImage f32 = picture(32, le32(0xFFFFFF) + le32(0) + le32(0x00FFFF) + le32(0x0000FF) +
                                le32(0x00FF00) + le32(0xFF0000));
  f32.compression = 3;
  f32.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
  v.push_back({"32-bit bit fields", f32});

  // Bottom row as three runs, top row as one absolute run (padded to 16 bits).
  BmpImage rle8 = picture(8, bytes({1, 4, 1, 0, 1, 5, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1}));
  rle8.compression = 1;
  v.push_back({"RLE8", rle8});
  BmpImage rle4 = picture(4, bytes({2, 0x40, 1, 0x55, 0, 0, 0, 3, 0x12, 0x30, 0, 1}));
  rle4.compression = 2;
  v.push_back({"RLE4", rle4});
  return v;
}

}  // namespace

TEST(BmpReader, DecodesEveryVariantToBottomUpRgb) {
  testsupport::TempDir dir;
  for (const Variant& variant : variants()) {
    SCOPED_TRACE(variant.name);
    const std::string path = dir.file("image.bmp");
    testsupport::writeFile(path, bmpFile(variant.image));
    testsupport::MessageBoxRecorder boxes;
    platform::DibImage image;
    ASSERT_TRUE(platform::loadDibImage(path, image));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image.pixels), 18), kExpected);
    std::free(image.pixels);
    EXPECT_TRUE(boxes.boxes().empty());
  }
}

TEST(BmpReader, OneBitPaletteAndRowPadding) {
  testsupport::TempDir dir;
  BmpImage s;
  s.width = 9;  // two bytes of bits, padded to four
  s.height = 1;
  s.bitCount = 1;
  s.palette = {0x000000, 0x3366CC};
  s.pixels = bytes({0xA5, 0x80, 0, 0});  // 1010 0101 1
  const std::string path = dir.file("mono.bmp");
  testsupport::writeFile(path, bmpFile(s));
  platform::DibImage image;
  ASSERT_TRUE(platform::loadDibImage(path, image));
  const int bits[9] = {1, 0, 1, 0, 0, 1, 0, 1, 1};
  for (int x = 0; x < 9; ++x) {
    const unsigned char* p = image.pixels + 3 * x;
    EXPECT_EQ(p[0], bits[x] ? 0x33 : 0) << x;
    EXPECT_EQ(p[1], bits[x] ? 0x66 : 0) << x;
    EXPECT_EQ(p[2], bits[x] ? 0xCC : 0) << x;
  }
  std::free(image.pixels);
}

TEST(BmpReader, RunLengthDeltaAndClipping) {
  testsupport::TempDir dir;
  BmpImage s = picture(8, {});
  s.compression = 1;
  // A run longer than the row, end of line, a delta of one pixel right, one
  // pixel, then the data stops without an end-of-bitmap mark.
  s.pixels = bytes({5, 1, 0, 0, 0, 2, 1, 0, 1, 3});
  const std::string path = dir.file("rle.bmp");
  testsupport::writeFile(path, bmpFile(s));
  platform::DibImage image;
  ASSERT_TRUE(platform::loadDibImage(path, image));
  const std::string red("\xFF\x00\x00", 3), blue("\x00\x00\xFF", 3), black(3, '\0');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image.pixels), 18),
            red + red + red + black + blue + black);
  std::free(image.pixels);
}

TEST(BmpReader, RunsPastTheEndOfTheLineStopThere) {
  // A 1 x 1 RLE8 picture: one white pixel, then runs of 255 red pixels on the
  // same line until the column would pass the largest int, then a delta right.
  // Nothing past the line is written.
  testsupport::TempDir dir;
  BmpImage s = picture(8, {});
  s.width = 1;
  s.height = 1;
  s.compression = 1;
  const std::size_t runs = (std::size_t(1) << 31) / 255 + 8;
  s.pixels.assign(2 + 2 * runs, '\x01');  // colour 1: red
  s.pixels[1] = 4;                         // the first run: one white pixel
  for (std::size_t i = 2; i < s.pixels.size(); i += 2) s.pixels[i] = '\xFF';
  s.pixels += bytes({0, 2, 255, 0, 1, 3, 0, 1});
  const std::string path = dir.file("long.bmp");
  testsupport::writeFile(path, bmpFile(s));
  platform::DibImage image;
  ASSERT_TRUE(platform::loadDibImage(path, image));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image.pixels), 3), std::string("\xFF\xFF\xFF", 3));
  std::free(image.pixels);
}

TEST(BmpReader, RunLengthPicturesAreBoundedByTextureSideAndData) {
  testsupport::TempDir dir;
  const std::string path = dir.file("rle.bmp");
  struct Case {
    const char* name;
    int width, height, maxSide;
    std::string data;
    bool loads;
    const char* reason = "";
  };
  // Runs of 255 pixels on one line, as many as a line of `width` needs.
  auto runs = [](int width) {
    std::string d;
    for (int left = width; left > 0; left -= 255) d += bytes({left < 255 ? left : 255, 1});
    return d + bytes({0, 1});
  };
  const std::vector<Case> cases = {
      // A 60-byte file claiming 8192 x 8192 (a 16384 x 16384 one is too large
      // for its pixels alone): two bytes of data cannot paint more than 255
      // pixels.
      {"huge header over an end mark", 8192, 8192, 16384, bytes({0, 1}), false,
       "its run-length data cannot paint a picture of 8192 x 8192 pixels"},
      {"end mark alone, small picture", 15, 17, 16384, bytes({0, 1}), true},
      {"more pixels than the data can paint", 256, 1, 16384, bytes({0, 1}), false,
       "its run-length data cannot paint a picture of 256 x 1 pixels"},
      {"one line of the largest side", 16384, 1, 16384, runs(16384), true},
      {"wider than the largest side", 16385, 1, 16384, runs(16385), false,
       "its size of 16385 x 1 pixels is larger than a texture may be"},
      {"side given by the caller", 5, 1, 4, runs(5), false, "its size of 5 x 1 pixels is larger than a texture may be"},
      {"within the caller's side", 4, 1, 4, runs(4), true},
      {"no data at all", 1, 1, 16384, "", false, "its run-length data cannot paint a picture of 1 x 1 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpImage s;
    s.width = c.width;
    s.height = c.height;
    s.bitCount = 8;
    s.compression = 1;
    s.colorsUsed = 1;
    s.palette = {0x102030};
    s.pixels = c.data;
    const std::string file = bmpFile(s);
    if (std::string(c.name) == "huge header over an end mark") {
      EXPECT_EQ(file.size(), 60u);
    }
    testsupport::writeFile(path, file);
    testsupport::MessageBoxRecorder boxes;
    platform::DibImage image;
    EXPECT_EQ(platform::loadDibImage(path, image, c.maxSide), c.loads);
    if (c.loads) {
      ASSERT_NE(image.pixels, nullptr);
      EXPECT_EQ(image.width, c.width);
      EXPECT_EQ(image.height, c.height);
      std::free(image.pixels);
      EXPECT_TRUE(boxes.boxes().empty());
    } else {
      EXPECT_EQ(image.pixels, nullptr);
      std::free(image.pixels);
      ASSERT_EQ(boxes.boxes().size(), 1u);
      EXPECT_EQ(boxes.boxes()[0].message, refusal(path, c.reason));
    }
  }
}

// The decoded pixels are bounded as the file is: a picture whose 3 bytes a
// pixel would take more than the largest bitmap file is refused from its
// header, whatever its depth and compression, with the reason in the box.
TEST(BmpReader, PicturesWhosePixelsWouldTakeMoreThanABitmapFileAreRefused) {
  testsupport::TempDir dir;
  // Rows of runs of 255 pixels, each row ended: data that paints every pixel.
  auto rleRows = [](int width, int height) {
    std::string row;
    for (int left = width; left > 0; left -= 255) row += bytes({left < 255 ? left : 255, 1});
    row += bytes({0, 0});
    std::string data;
    data.reserve(row.size() * std::size_t(height) + 2);
    for (int y = 0; y < height; ++y) data += row;
    return data + bytes({0, 1});
  };
  struct Case {
    const char* name;
    int width, height, bitCount;
    std::uint32_t compression;
  };
  // 9461 x 9461 is the smallest square past the bound (9460 x 9460 takes
  // 268,474,800 bytes); 16384 x 16384 takes 805 MB from a 2.1 MB file.
  const std::vector<Case> cases = {
      {"run-length, 8 bits, 16384 x 16384", 16384, 16384, 8, 1},
      {"run-length, 8 bits, 9461 x 9461", 9461, 9461, 8, 1},
      {"uncompressed, 1 bit, 9461 x 9461", 9461, 9461, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpImage s;
    s.width = c.width;
    s.height = c.height;
    s.bitCount = c.bitCount;
    s.compression = c.compression;
    s.colorsUsed = 2;
    s.palette = {0x102030, 0x405060};
    if (c.compression == 1) {
      s.pixels = rleRows(c.width, c.height);
    } else {
      const std::size_t stride = ((std::size_t(c.width) * c.bitCount + 31) / 32) * 4;
      s.pixels.assign(stride * std::size_t(c.height), '\x01');
    }
    const std::string file = bmpFile(s);
    ASSERT_LE(file.size(), platform::kMaxBitmapBytes);
    const std::string path = dir.file("large.bmp");
    testsupport::writeFile(path, file);
    testsupport::MessageBoxRecorder boxes;
    platform::DibImage image;
    EXPECT_FALSE(platform::loadDibImage(path, image));
    EXPECT_EQ(image.pixels, nullptr);
    std::free(image.pixels);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].message, refusal(path, tooLarge(c.width, c.height)));
  }
}

TEST(BmpReader, RefusedFilesShowTheirMessage) {
  testsupport::TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    std::string message;
  };
  BmpImage v5 = rgb24(2);
  v5.headerSize = 124;
  BmpImage shortPixels = rgb24(2);
  shortPixels.pixels.resize(shortPixels.pixels.size() - 4);
  BmpImage wide = rgb24(2);
  wide.width = 0x7FFFFFFF;
  BmpImage huge = rgb24(2);
  huge.width = 40000;
  huge.height = 40000;
  BmpImage depth = rgb24(2);
  depth.bitCount = 7;
  BmpImage rleTopDown = picture(8, bytes({0, 1}));
  rleTopDown.compression = 1;
  rleTopDown.height = -2;
  BmpImage jpeg = rgb24(2);
  jpeg.compression = 4;
  BmpImage palette = picture(8, bytes({0, 0, 0, 0}));
  palette.colorsUsed = 0x40000000;
  BmpImage zero = rgb24(2);
  zero.width = 0;
  std::string truncatedHeader = bmpFile(rgb24(2)).substr(0, 30);

  const std::string format = "it is not a Windows bitmap of a kind this program reads";
  const std::vector<Case> cases = {
      {"V5 header", bmpFile(v5), format},
      {"empty file", "", "the file is empty"},
      {"text", "hello, world", format},
      {"short pixel data", bmpFile(shortPixels), "the file is cut short (it ends before its pixels do)"},
      {"width beyond the file", bmpFile(wide), tooLarge(2147483647, 2)},
      {"size beyond any file", bmpFile(huge), tooLarge(40000, 40000)},
      {"depth 7", bmpFile(depth), "7 bits per pixel is not a bitmap depth"},
      {"top-down RLE", bmpFile(rleTopDown), "a picture stored top-down cannot be run-length compressed"},
      {"JPEG compression", bmpFile(jpeg), "its compression (4) is not one this program reads"},
      {"colour table beyond the file", bmpFile(palette), "the file is cut short (it ends inside its colour table)"},
      {"zero width", bmpFile(zero), "its size of 0 x 2 pixels is no picture size"},
      {"truncated header", truncatedHeader, "the file is cut short (it ends inside its header)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("bad.bmp");
    testsupport::writeFile(path, c.content);
    testsupport::MessageBoxRecorder boxes;
    platform::DibImage image;
    EXPECT_FALSE(platform::loadDibImage(path, image));
    EXPECT_EQ(image.pixels, nullptr);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].message, refusal(path, c.message));
    EXPECT_EQ(boxes.boxes()[0].caption, "Error");
  }
}

TEST(BmpReader, MissingFileNamesTheFile) {
  testsupport::TempDir dir;
  const std::string path = dir.file("none.bmp");
  testsupport::MessageBoxRecorder boxes;
  platform::DibImage image;
  EXPECT_FALSE(platform::loadDibImage(path, image));
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].message, refusal(path, "it cannot be opened (No such file or directory)"));
}

// A face loads one texture file for each of its parts: the same failure of
// the same file is told once. The file changed, a failure is told again.
TEST(BmpReader, TheSameFailureOfTheSameFileIsToldOnce) {
  testsupport::TempDir dir;
  const std::string path = dir.file("skin.bmp");
  std::string file = bmpFile(rgb24(2));
  testsupport::writeFile(path, file.substr(0, file.size() - 5));
  testsupport::MessageBoxRecorder boxes;
  platform::DibImage image;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(platform::loadDibImage(path, image));
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].message, refusal(path, "the file is cut short (it ends before its pixels do)"));

  testsupport::writeFile(path, file.substr(0, file.size() - 6));
  EXPECT_FALSE(platform::loadDibImage(path, image));
  EXPECT_EQ(boxes.boxes().size(), 2u);
  testsupport::writeFile(path, file);
  EXPECT_TRUE(platform::loadDibImage(path, image));
  std::free(image.pixels);
  EXPECT_EQ(boxes.boxes().size(), 2u);
}

// Bitmaps that never end (a FIFO without a writer, an endless device, a
// folder), a loop of links and a file larger than a bitmap may be are refused
// at once, without being read, with the file and the reason in the box.
TEST(BmpReader, FilesThatNeverEndOrAreTooLargeAreRefusedAtOnce) {
  testsupport::TempDir dir;
  std::vector<testsupport::EndlessFile> files = testsupport::endlessFiles(dir.path().string(), "picture");
  std::filesystem::create_symlink("loop.bmp", dir.file("loop.bmp"));
  files.push_back({"a loop of links", dir.file("loop.bmp"), "cannot be opened (Too many levels of symbolic links)"});
  testsupport::writeSparseFile(dir.file("big.bmp"), bmpFile(rgb24(2)), platform::kMaxBitmapBytes + 1);
  files.push_back({"a file larger than a bitmap may be", dir.file("big.bmp"),
                   "it holds " + std::to_string(platform::kMaxBitmapBytes + 1) + " bytes, more than the " +
                       std::to_string(platform::kMaxBitmapBytes)});
  testsupport::MessageBoxRecorder boxes;
  testsupport::expectEachRefusedAtOnce(files, "Error", [](const std::string& path) {
    platform::DibImage image;
    const bool read = platform::loadDibImage(path, image);
    std::free(image.pixels);
    return read;
  });
  EXPECT_EQ(files.size(), boxes.boxes().size());
}
