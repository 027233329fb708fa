/*
 * Loads TGA and BMP files through TextureManager into GL textures in a live context, and checks
 * the results by reading texels back from GL and by the list of GL names the TextureLoaderGL
 * holds. The manager keeps textures by name: a held name is returned without reading the file, a
 * refused file leaves the manager and the loader's list as they were, and removal or release
 * deletes the GL texture. TGA refusals are written to standard error, once for each file and
 * reason, while BMP refusals go to a message box that the tests record. Each TEST_F starts from a
 * fresh manager, and the last tests use the loader and BmpFile on their own.
 */
#include "engine/Texture.h"
#include "engine/TextureFile.h"
#include "engine/TextureLoader.h"
#include "engine/TextureManager.h"

#include "platform/BmpReader.h"
#include "support/EndlessFiles.h"
#include "support/GLTestContext.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

using namespace Grael;
using testsupport::BmpImage;
using testsupport::bmpFile;
using testsupport::tgaFile;

// Textures are deleted through ITexture pointers; without a virtual destructor, a Texture2D
// deleted that way would not run its own destructor.
static_assert(std::has_virtual_destructor_v<ITexture>, "textures are deleted through ITexture");

namespace {

class TextureTest : public testsupport::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // Releasing first drops textures left by an earlier test, so every test starts with an empty
    // manager and no GL names in the loader.
    TextureManager::release();
    manager = TextureManager::getInstance();
  }
  void TearDown() override { TextureManager::release(); }

  const std::vector<unsigned int>& ids() const {
    // The GL names the loader holds, in load order; removing a texture takes its name out and
    // keeps the rest in order.
    return static_cast<TextureLoaderGL*>(manager->getLoader())->getTextureIds();
  }

  std::string write(const std::string& name, const std::string& content) {
    // Returns the full path in the temporary folder, which is the form load() takes.
    const std::string path = dir.file(name);
    testsupport::writeFile(path, content);
    return path;
  }

  // Level `level` of a texture as RGB rows, first row first.
  static std::string texels(const ITexture* texture, int level = 0) {
    const Texture2D* t = dynamic_cast<const Texture2D*>(texture);
    glBindTexture(GL_TEXTURE_2D, t->getId());
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    std::string out(std::size_t(w) * h * 3, '\0');
    // Rows come back unpadded: with the default alignment of 4, a 2-pixel RGB row of 6 bytes would
    // be laid out as 8 and no longer fit out.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL_RGB read-back drops any alpha and puts red first, whatever the file's byte order.
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    return out;
  }

  static GLint levelParameter(const ITexture* texture, GLenum name, int level = 0) {
    glBindTexture(GL_TEXTURE_2D, dynamic_cast<const Texture2D*>(texture)->getId());
    GLint value = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    return value;
  }

  testsupport::TempDir dir;
  TextureManager* manager = nullptr;
};

// width x height pixels of blue, green, red (+ alpha) bytes; pixel (x, y)
// of file row y gets the values (x, y, x + y) so every texel differs.
std::string bgrPixels(int width, int height, int bytesPerPixel) {
  std::string p;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      p += static_cast<char>(x);
      p += static_cast<char>(y);
      p += static_cast<char>(x + y + 7);
      if (bytesPerPixel == 4) p += static_cast<char>(200);
    }
  return p;
}

}  // namespace

TEST_F(TextureTest, TgaLoadsAsMipmappedRgbTexture) {
  std::string pixels = bgrPixels(256, 128, 3);
  pixels[0] = 10;  // texel (0, 0): blue 10, green 20, red 30 in the file
  pixels[1] = 20;
  pixels[2] = 30;
  const std::string path = write("face.tga", tgaFile(256, 128, 24, pixels));

  // Loaded from path and held under the name skin; getTexture finds it by that name only.
  ITexture* texture = manager->load(path, "skin");
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(manager->getTexture("skin"), texture);
  // Type 0 marks a 2D texture.
  EXPECT_EQ(texture->textureType(), 0);
  std::string name;
  ASSERT_TRUE(textureName(texture, name));
  EXPECT_EQ(name, "skin");

  const Texture2D* t = dynamic_cast<const Texture2D*>(texture);
  ASSERT_NE(t->getId(), 0u);
  EXPECT_EQ(ids(), std::vector<unsigned int>{t->getId()});
  EXPECT_TRUE(glIsTexture(t->getId()));

  EXPECT_EQ(levelParameter(texture, GL_TEXTURE_WIDTH), 256);
  EXPECT_EQ(levelParameter(texture, GL_TEXTURE_HEIGHT), 128);
  // The width of 256 halves to 1 at level 8, while the height of 128 reaches 1 at level 7 and
  // stays there, so level 8 exists only if every level was made.
  EXPECT_EQ(levelParameter(texture, GL_TEXTURE_WIDTH, 8), 1);  // full mipmap chain
  GLint minFilter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_NEAREST);

  const std::string level0 = texels(texture);
  // The file's blue, green, red bytes 10, 20, 30 come back as red 30, green 20, blue 10.
  EXPECT_EQ(level0.substr(0, 3), std::string("\x1E\x14\x0A", 3));
  // Texel (5, 3) is pixel 5 of the fourth row of the file: red x + y + 7.
  const std::size_t at = (3 * 256 + 5) * 3;
  EXPECT_EQ(static_cast<unsigned char>(level0[at]), 15);
  EXPECT_EQ(static_cast<unsigned char>(level0[at + 1]), 3);
  EXPECT_EQ(static_cast<unsigned char>(level0[at + 2]), 5);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureTest, HeldNameIsReturnedWithoutOpeningTheFile) {
  const std::string tga = write("a.tga", tgaFile(2, 2, 24, bgrPixels(2, 2, 3)));
  ITexture* first = manager->load(tga, "eye");
  ASSERT_NE(first, nullptr);
  // The bitmap does not even exist: the held texture is returned all the same.
  testsupport::MessageBoxRecorder boxes;
  // Only the name is looked up: the path is never opened, so the missing bitmap raises no box and
  // adds neither a texture nor a GL name.
  EXPECT_EQ(manager->load(dir.file("missing.bmp"), "eye"), first);
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_EQ(manager->getTextureCount(), 1u);
  EXPECT_EQ(ids().size(), 1u);
}

// Each refused file leaves the manager and the loader as they were, and the
// log (the error stream) names the file and the reason.
TEST_F(TextureTest, RefusedFilesLeaveManagerAndLoaderUnchangedAndSayWhy) {
  const std::string good = write("good.tga", tgaFile(4, 4, 24, bgrPixels(4, 4, 3)));
  ASSERT_NE(manager->load(good, "good"), nullptr);
  const std::vector<unsigned int> before = ids();

  std::string shortData = tgaFile(8, 8, 24, bgrPixels(8, 8, 3));
  // Dropping the last byte leaves the final pixel incomplete.
  shortData.pop_back();
  // A run-length TGA whose one packet claims 128 pixels of a 2 x 2 picture.
  const std::string overflowingRuns = tgaFile(2, 2, 24, std::string("\xFF\x01\x02\x03", 4), 10);
  // 24 is no power of two, 1024 is above 512 and 1 is below 2. The 65535 x 65535 file carries no
  // pixels at all, yet the reason given is its size, so the size is judged before the data length.
  const std::string size = "pixels is not a texture size (each side a power of two from 2 to 512)";
  // Both type 10 files are refused by their type, so the overflowing packet is never expanded.
  const std::string type = ") is not one this program reads (2 or 3, uncompressed)";
  const std::string ending = "its name ends neither in \".bmp\" nor in \".tga\"";
  struct Case {
    const char* name;
    std::string file;
    std::string content;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"24 x 24", "a.tga", tgaFile(24, 24, 24, bgrPixels(24, 24, 3)), "its size of 24 x 24 " + size},
      {"1024 x 4", "b.tga", tgaFile(1024, 4, 24, bgrPixels(1024, 4, 3)), "its size of 1024 x 4 " + size},
      {"1 x 2", "c.tga", tgaFile(1, 2, 24, bgrPixels(1, 2, 3)), "its size of 1 x 2 " + size},
      {"65535 x 65535", "n.tga", tgaFile(65535, 65535, 32, ""), "its size of 65535 x 65535 " + size},
      {"16 bits", "d.tga", tgaFile(4, 4, 16, std::string(32, '\0')),
       "16 bits per pixel is not a depth this program reads (8, 24 or 32)"},
      {"run-length type 10", "e.tga", tgaFile(4, 4, 24, bgrPixels(4, 4, 3), 10), "its image type (10" + type},
      {"run-length runs that overflow", "o.tga", overflowingRuns, "its image type (10" + type},
      {"colour-mapped type 1", "f.tga", tgaFile(4, 4, 8, std::string(16, '\0'), 1, 1),
       "it has a colour map (type 1), which this program does not read"},
      {"colour map present", "g.tga", tgaFile(4, 4, 24, bgrPixels(4, 4, 3), 2, 1),
       "it has a colour map (type 1), which this program does not read"},
      {"short pixel data", "h.tga", shortData, "the file is cut short (it ends before its pixels do)"},
      {"short header", "i.tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\4\0", 14),
       "the file is cut short (it ends inside its header)"},
      {".jpg ending", "j.jpg", tgaFile(4, 4, 24, bgrPixels(4, 4, 3)), ending},
      {"upper-case .BMP", "k.BMP", bmpFile(BmpImage{}), ending},
      {"upper-case .TGA", "l.TGA", tgaFile(4, 4, 24, bgrPixels(4, 4, 3)), ending},
      {"no ending", "m", tgaFile(4, 4, 24, bgrPixels(4, 4, 3)), ending},
  };
  // Each refusal must print exactly one line, find no texture under the case's name, and leave one
  // held texture and the same GL names.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.file, c.content);
    // Standard error is captured for each case, so each message is compared on its own.
    testing::internal::CaptureStderr();
    EXPECT_EQ(manager->load(path, c.name), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Texture: cannot read " + path + ": " + c.reason + "\n");
    EXPECT_EQ(manager->getTexture(c.name), nullptr);
    EXPECT_EQ(manager->getTextureCount(), 1u);
    EXPECT_EQ(ids(), before);
  }
  // A missing file is refused with the system's own error text, whatever its ending.
  for (const char* absent : {"absent.tga", "absent.bmp"}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(manager->load(dir.file(absent), absent), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Texture: cannot read " + dir.file(absent) + ": No such file or directory\n");
  }
  EXPECT_EQ(ids(), before);
  // A failure is not remembered: once the file is right, the name loads.
  write("a.tga", tgaFile(8, 8, 24, bgrPixels(8, 8, 3)));
  EXPECT_NE(manager->load(dir.file("a.tga"), "24 x 24"), nullptr);
}

// A face names one texture file in many of its parts: the same failure of
// the same file is told once, and again once the file has changed.
TEST_F(TextureTest, TheSameFailureOfTheSameTextureFileIsToldOnce) {
  const std::string path = write("eye.tga", tgaFile(3, 4, 24, bgrPixels(3, 4, 3)));
  testing::internal::CaptureStderr();
  // Three loads of the 3 x 4 file fail but print one line.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(manager->load(path, "eye"), nullptr);
  // Rewritten at 16 bits, the same path fails for a new reason, which is printed once: five failed
  // loads give two lines in all.
  write("eye.tga", tgaFile(4, 4, 16, std::string(32, '\0')));
  EXPECT_EQ(manager->load(path, "eye"), nullptr);
  EXPECT_EQ(manager->load(path, "eye"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Texture: cannot read " + path + ": its size of 3 x 4 pixels is not a texture size (each side a power "
            "of two from 2 to 512)\nTexture: cannot read " + path +
                ": 16 bits per pixel is not a depth this program reads (8, 24 or 32)\n");
}

TEST_F(TextureTest, TgaVariants) {
  // An image ID field of 5 bytes moves the pixels to offset 23.
  std::string pixels = bgrPixels(2, 2, 3);
  // The arguments after the pixels are image type 2, no colour map and an image ID 5 bytes long.
  ITexture* withId = manager->load(write("id.tga", tgaFile(2, 2, 24, pixels, 2, 0, 5)), "id");
  ASSERT_NE(withId, nullptr);
  // Texel (0, 0) is x = 0, y = 0: red 7, green 0, blue 0, so the ID bytes were skipped and not
  // read as pixels.
  EXPECT_EQ(texels(withId).substr(0, 3), std::string("\x07\x00\x00", 3));

  // 32 bits: uploaded as RGBA into a 3-component texture.
  ITexture* rgba = manager->load(write("rgba.tga", tgaFile(4, 2, 32, bgrPixels(4, 2, 4))), "rgba");
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(levelParameter(rgba, GL_TEXTURE_ALPHA_SIZE), 0);  // 3 components: no alpha kept
  // Texel (1, 0) is red 1 + 0 + 7 = 8, green 0, blue 1; it starts at byte 3 because no alpha is
  // kept.
  EXPECT_EQ(texels(rgba).substr(3, 3), std::string("\x08\x00\x01", 3));

  // 8 bits: uploaded as alpha; greyscale type 3 is taken as well.
  ITexture* alpha = manager->load(write("grey.tga", tgaFile(2, 2, 8, "abcd", 3)), "grey");
  ASSERT_NE(alpha, nullptr);
  // Even the 8-bit texture keeps no alpha bits.
  EXPECT_EQ(levelParameter(alpha, GL_TEXTURE_ALPHA_SIZE), 0);
  EXPECT_EQ(ids().size(), 3u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureTest, BmpVariantsLoadWithTheirPixels) {
  // 2 x 2 picture: top row red, green; bottom row blue, white. The texture's
  // first row is the bottom row of the picture.
  const std::string expected("\x00\x00\xFF\xFF\xFF\xFF\xFF\x00\x00\x00\xFF\x00", 12);
  const std::vector<std::uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  auto bitmap = [&](int bits, std::string pixelData) {
    BmpImage s;
    s.width = 2;
    s.height = 2;
    s.bitCount = bits;
    s.pixels = std::move(pixelData);
    // The comma operator sets both the palette and a count of 4 colours for indexed depths; 24 and
    // 32 bits get no palette.
    if (bits <= 8) s.palette = palette, s.colorsUsed = 4;
    return s;
  };
  auto raw = [](std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
  };
  struct Case {
    const char* name;
    BmpImage image;
  };
  std::vector<Case> cases;
  // Each 24-bit row is 6 bytes of pixels and 2 of padding, since bitmap rows are padded to a
  // multiple of 4 bytes.
  cases.push_back({"24-bit", bitmap(24, raw({0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0}))});
  BmpImage topDown = bitmap(24, raw({0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0}));
  // A negative height stores the top row first, so the data lists the rows in the opposite order
  // to the case before and must give the same texture.
  topDown.height = -2;
  cases.push_back({"24-bit top-down", topDown});
  BmpImage core = bitmap(8, raw({2, 3, 0, 0, 0, 1, 0, 0}));
  // A 12-byte header has no count of colours used, so the palette is padded to the 256 entries an
  // 8-bit picture may index.
  core.headerSize = 12;
  core.palette.resize(256, 0);
  cases.push_back({"8-bit core header", core});
  cases.push_back({"8-bit", bitmap(8, raw({2, 3, 0, 0, 0, 1, 0, 0}))});
  // Two 4-bit indices share a byte, high nibble first; each row is one byte padded to four.
  cases.push_back({"4-bit", bitmap(4, raw({0x23, 0, 0, 0, 0x01, 0, 0, 0}))});
  BmpImage rle8 = bitmap(8, raw({1, 2, 1, 3, 0, 0, 1, 0, 1, 1, 0, 1}));
  // Compression 1 is 8-bit run-length coding: pairs of a count and a palette index, where a zero
  // count opens an escape such as end of line or end of bitmap.
  rle8.compression = 1;
  cases.push_back({"RLE8", rle8});
  // 32-bit rows need no padding: two pixels are eight bytes.
  cases.push_back({"32-bit", bitmap(32, raw({0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0}))});
  BmpImage mono = bitmap(1, raw({0x40, 0, 0, 0, 0x80, 0, 0, 0}));
  mono.palette = {0x0000FF, 0xFFFFFF};  // bottom: blue, white; top: white, blue
  // A count of 0 stands for the full two entries of a 1-bit palette.
  mono.colorsUsed = 0;
  cases.push_back({"1-bit", mono});

  // Records message boxes instead of showing them, so the tests can count them and read their
  // text.
  testsupport::MessageBoxRecorder boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ITexture* texture = manager->load(write(std::string(c.name) + ".bmp", bmpFile(c.image)), c.name);
    ASSERT_NE(texture, nullptr);
    const std::string got = texels(texture);
    if (std::string(c.name) == "1-bit")
      EXPECT_EQ(got, std::string("\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00\x00\xFF", 12));
    else
      EXPECT_EQ(got, expected);
  }
  EXPECT_TRUE(boxes.boxes().empty());

  BmpImage v5 = bitmap(24, raw({0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0}));
  // A 124-byte header is refused with one box naming the file, and the texture count and GL names
  // stay as they were.
  v5.headerSize = 124;
  const std::size_t count = manager->getTextureCount();
  const std::vector<unsigned int> before = ids();
  EXPECT_EQ(manager->load(write("v5.bmp", bmpFile(v5)), "v5"), nullptr);
  EXPECT_EQ(manager->getTextureCount(), count);
  EXPECT_EQ(ids(), before);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_NE(boxes.boxes()[0].message.find("v5.bmp\" cannot be read: it is not a Windows bitmap"), std::string::npos)
      << boxes.boxes()[0].message;
}

TEST_F(TextureTest, RunLengthBitmapsAreBoundedByTheLargestTexture) {
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  ASSERT_GT(maxSide, 0);
  // One line of runs of 255 pixels, `width` pixels wide.
  auto line = [](int width) {
    BmpImage s;
    s.width = width;
    s.height = 1;
    s.bitCount = 8;
    s.compression = 1;
    s.colorsUsed = 1;
    s.palette = {0x336699};
    // Runs of at most 255 pixels cover the line: a width of 600 gives runs of 255, 255 and 90,
    // each repeating palette index 0.
    for (int left = width; left > 0; left -= 255) {
      s.pixels += static_cast<char>(left < 255 ? left : 255);
      s.pixels += '\0';
    }
    return s;
  };
  testsupport::MessageBoxRecorder boxes;
  // A line exactly as wide as the largest texture side loads with no box; one pixel more is
  // refused, with the size in the message.
  EXPECT_NE(manager->load(write("widest.bmp", bmpFile(line(maxSide))), "widest"), nullptr);
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_EQ(manager->load(write("wider.bmp", bmpFile(line(maxSide + 1))), "wider"), nullptr);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_NE(boxes.boxes()[0].message.find("wider.bmp\" cannot be read: its size of " + std::to_string(maxSide + 1) +
                                          " x 1 pixels is larger than a texture may be"),
            std::string::npos)
      << boxes.boxes()[0].message;
  // The reader itself, given a smaller side, refuses what exceeds it.
  BmpFile small(4);
  EXPECT_FALSE(small.load(write("five.bmp", bmpFile(line(5)))));
  EXPECT_TRUE(small.load(write("four.bmp", bmpFile(line(4)))));
  EXPECT_EQ(small.getWidth(), 4);
}

TEST_F(TextureTest, RemovingAndDestroyingReleaseTheGLTextures) {
  std::vector<unsigned int> made;
  for (const char* name : {"a", "b", "c"}) {
    ITexture* t = manager->load(write(std::string(name) + ".tga", tgaFile(2, 2, 24, bgrPixels(2, 2, 3))), name);
    ASSERT_NE(t, nullptr);
    made.push_back(dynamic_cast<Texture2D*>(t)->getId());
  }
  EXPECT_EQ(ids(), made);

  // An unknown name changes nothing.
  manager->unloadByName("nothing");
  EXPECT_EQ(manager->getTextureCount(), 3u);
  EXPECT_EQ(ids(), made);

  // Removing the middle texture deletes its GL name and leaves the other two in load order.
  manager->unloadByName("b");
  EXPECT_EQ(manager->getTexture("b"), nullptr);
  EXPECT_FALSE(glIsTexture(made[1]));
  EXPECT_EQ(ids(), (std::vector<unsigned int>{made[0], made[2]}));

  // remove() goes by name: an outside texture of a held name removes the held one.
  Texture2D stranger("a");
  // stranger is not held and only its name is used: the held a goes, with its GL texture, while
  // stranger stays the test's.
  manager->remove(&stranger);
  EXPECT_EQ(manager->getTexture("a"), nullptr);
  EXPECT_FALSE(glIsTexture(made[0]));

  // add() keeps a held name's texture.
  Texture2D* extra = new Texture2D("c");
  // add refuses a held name and returns false, so the caller still owns extra and deletes it.
  EXPECT_FALSE(manager->add(extra));
  delete extra;
  Texture2D* fresh = new Texture2D("d");
  // Accepted, so the test does not delete fresh.
  EXPECT_TRUE(manager->add(fresh));
  EXPECT_EQ(manager->getTexture("d"), fresh);

  // destroyAll empties the manager and deletes every GL texture the loader holds.
  manager->destroyAll();
  EXPECT_EQ(manager->getTextureCount(), 0u);
  EXPECT_EQ(manager->getTexture("c"), nullptr);
  EXPECT_FALSE(glIsTexture(made[2]));
  EXPECT_TRUE(ids().empty());
}

TEST_F(TextureTest, ReleaseMakesANewManager) {
  ASSERT_NE(manager->load(write("a.tga", tgaFile(2, 2, 24, bgrPixels(2, 2, 3))), "a"), nullptr);
  const unsigned int id = dynamic_cast<Texture2D*>(manager->getTexture("a"))->getId();
  // release destroys the manager and its GL textures; getInstance afterwards builds a new, empty
  // one.
  TextureManager::release();
  EXPECT_FALSE(glIsTexture(id));
  manager = TextureManager::getInstance();
  EXPECT_EQ(manager->getTexture("a"), nullptr);
}

TEST(TextureLoaderGL, NullTextureAndNoContext) {
  TextureLoaderGL loader;
  // A null texture fails at once, and unloading null is allowed.
  EXPECT_FALSE(loader.load("whatever.tga", nullptr));
  loader.unLoad(nullptr);

  // Without a current context no texture can be made: the load fails.
  testsupport::TempDir dir;
  const std::string path = dir.file("a.tga");
  testsupport::writeFile(path, tgaFile(2, 2, 24, bgrPixels(2, 2, 3)));
  testsupport::GLTestContext::releaseCurrent();
  Texture2D texture("a");
  EXPECT_FALSE(loader.load(path, &texture));
  EXPECT_TRUE(loader.getTextureIds().empty());
}

namespace {

// A bitmap texture that never ends (a FIFO without a writer, an endless
// device, a folder) or is larger than a bitmap may be is refused at once,
// with the reason in the box; one that is not there fails without a box.
TEST(BmpFileTest, FilesThatNeverEndOrAreTooLargeAreRefusedAtOnce) {
  testsupport::TempDir dir;
  // endlessFiles supplies the cases of files that never end, each with a description, a path and
  // the words its box must contain.
  std::vector<testsupport::EndlessFile> files = testsupport::endlessFiles(dir.path().string(), "skin");
  // The sparse file holds a valid header but is 2 << 30 = 2,147,483,648 bytes long, more than
  // kMaxBitmapBytes, without taking that much disk.
  testsupport::writeSparseFile(dir.file("big.bmp"), bmpFile(BmpImage{}), 2ull << 30);
  files.push_back({"a 2 GB file", dir.file("big.bmp"), "more than the " + std::to_string(platform::kMaxBitmapBytes)});
  testsupport::MessageBoxRecorder boxes;
  testsupport::expectEachRefusedAtOnce(files, "Error", [](const std::string& path) { return BmpFile().load(path); });
  // One box for each refused file.
  EXPECT_EQ(files.size(), boxes.boxes().size());
  // A missing file fails without a box, so the count of boxes stays the same.
  EXPECT_FALSE(BmpFile().load(dir.file("none.bmp")));
  EXPECT_EQ(files.size(), boxes.boxes().size());
}

}  // namespace
