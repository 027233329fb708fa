// parlex-makeicon: the program's icon, drawn at every size it is written in.

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;

TEST(MakeIcon, DrawsTheSameTileAtEverySizeEveryTime) {
  TempDir dir;
  // Two separate runs into folders a and b, so their files can be compared byte for byte.
  for (const char* run : {"a", "b"})
    ASSERT_EQ(testsupport::runProgram({PARLEX_MAKEICON, dir.file(run)}, dir.file("out.txt")), 0)
        << testsupport::readFile(dir.file("out.txt"));
  // PNG decoding needs the handler registered, and FindHandler keeps it from being added twice.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const std::string name = "/parlex-" + std::to_string(size) + ".png";
    const std::string png = testsupport::readFile(dir.file("a") + name);
    EXPECT_EQ(png, testsupport::readFile(dir.file("b") + name)) << "two runs differ";
    wxMemoryInputStream in(png.data(), png.size());
    wxImage image(in, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(image.IsOk());
    ASSERT_TRUE(image.HasAlpha());
    EXPECT_EQ(image.GetWidth(), size);
    EXPECT_EQ(image.GetHeight(), size);
    // A rounded tile: the corners are clear, the middle of each edge and the
    // centre are covered.
    const int last = size - 1, mid = size / 2, inset = size / 10;
    for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}}) EXPECT_EQ(image.GetAlpha(x, y), 0);
    for (auto [x, y] : {std::pair{mid, inset}, {inset, mid}, {last - inset, mid}, {mid, last - inset}, {mid, mid}})
      EXPECT_EQ(image.GetAlpha(x, y), 255) << x << "," << y;
  }
  const std::string source = testsupport::readFile(dir.file("a") + "/IconData.cpp");
  // The generated source lists each size with its array and byte length, and it is identical
  // across the two runs.
  EXPECT_NE(source.find("{16, kPng16, sizeof kPng16}"), std::string::npos);
  EXPECT_EQ(source, testsupport::readFile(dir.file("b") + "/IconData.cpp"));
}

}  // namespace
