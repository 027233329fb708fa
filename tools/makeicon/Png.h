#pragma once
// A PNG file of an 8-bit RGBA image.

#include <cstdint>
#include <string>
#include <vector>

namespace makeicon {

// `rgba` holds width x height pixels, top row first, four bytes each (straight,
// not premultiplied, alpha). The same pixels always give the same bytes; empty
// when the pixels cannot be compressed.
std::string pngFile(int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace makeicon
