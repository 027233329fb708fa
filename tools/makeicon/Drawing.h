#pragma once
// The program's icon: a face with a speech bubble on a rounded blue tile, drawn
// from shapes at any size.

#include <cstdint>
#include <vector>

namespace makeicon {

// The icon at `size` x `size` pixels: RGBA, top row first, straight alpha;
// outside the tile everything is transparent.
std::vector<std::uint8_t> drawIcon(int size);

}  // namespace makeicon
