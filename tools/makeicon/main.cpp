// parlex-makeicon OUT
//
// Draws the program's icon and writes it under OUT (made when missing):
// "parlex-N.png" for each size N of kSizes, and "IconData.cpp", which holds the
// same PNG files for the program (app/Icon.h declares them). Two runs write the
// same bytes.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Drawing.h"
#include "Png.h"

namespace {

const int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

bool writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out.flush());
}

// The bytes as the elements of a C array, 16 a line.
std::string arrayText(const std::string& bytes) {
  std::string text;
  char number[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(number, sizeof number, "%u,", static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
    text += (i % 16 == 0 ? "\n    " : " ") + std::string(number);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: parlex-makeicon OUT\n");
    return 2;
  }
  const std::string out = std::string(argv[1]) + "/";
  std::error_code error;
  std::filesystem::create_directories(out, error);
  bool ok = !error;
  std::string source =
      "// The program's icon as PNG files, made by parlex-makeicon (tools/makeicon).\n"
      "#include \"app/Icon.h\"\n\nnamespace {\n";
  std::string table;
  for (int size : kSizes) {
    const std::string png = makeicon::pngFile(size, size, makeicon::drawIcon(size));
    ok = !png.empty() && writeFile(out + "parlex-" + std::to_string(size) + ".png", png) && ok;
    const std::string name = "kPng" + std::to_string(size);
    source += "const unsigned char " + name + "[] = {" + arrayText(png) + "\n};\n";
    table += "    {" + std::to_string(size) + ", " + name + ", sizeof " + name + "},\n";
  }
  source += "}  // namespace\n\nconst IconImage kIconImages[] = {\n" + table + "};\n" +
            "const std::size_t kIconImageCount = sizeof kIconImages / sizeof kIconImages[0];\n";
  ok = writeFile(out + "IconData.cpp", source) && ok;
  if (!ok) {
    std::fprintf(stderr, "parlex-makeicon: could not write everything under %s\n", out.c_str());
    return 1;
  }
  return 0;
}
