#pragma once
// The program's icon: drawn by parlex-makeicon (tools/makeicon) at build time
// and built into the program as PNG files of several sizes.

#include <cstddef>

class wxIcon;
class wxIconBundle;

struct IconImage {
  int size;  // width and height in pixels
  const unsigned char* png;
  std::size_t length;
};

// From smallest to largest (made by the build: IconData.cpp).
extern const IconImage kIconImages[];
extern const std::size_t kIconImageCount;

// Every size of the icon, for the window manager to choose from.
wxIconBundle programIcons();
// The icon of the smallest size that is at least `size` (the largest there is
// when none is).
wxIcon programIcon(int size);
