#pragma once
// An RGB picture read back from the current OpenGL colour buffer, for tests
// that look at what was drawn; it can be kept as a PNG file to be looked at.

#include <array>
#include <string>
#include <vector>

namespace testsupport {

struct Picture {
  using Colour = std::array<unsigned char, 3>;

  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;  // rows from the bottom, as OpenGL reads them

  // The width x height pixels at the origin of the given buffer (GL_BACK,
  // GL_FRONT...) of the current context.
  static Picture read(unsigned int buffer, int width, int height);

  // The pixel at (x, y), origin bottom left.
  Colour at(int x, int y) const;
  // How many pixels are not of this colour.
  int countOther(const Colour& colour) const;

  // The smallest box holding every pixel not of `colour`; empty (width 0)
  // when there is none.
  struct Box {
    int left = 0;
    int bottom = 0;
    int width = 0;
    int height = 0;
  };
  Box boxOfOther(const Colour& colour) const;

  // Kept as NAME.png in the folder named by PARLEX_SHOTS, when set.
  void keep(const std::string& name) const;
};

}  // namespace testsupport
