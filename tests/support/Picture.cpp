/*
 * Reads the colour buffer into a tightly packed RGB array, rows from the bottom, and answers
 * questions about it by index arithmetic. keep flips the rows into a top-first wxImage and writes
 * it as a PNG.
 */
#include "support/Picture.h"

#include <wx/image.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>

namespace testsupport {

Picture Picture::read(unsigned int buffer, int width, int height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
  glReadBuffer(buffer);
  // With alignment 1, rows are not padded to 4 bytes: a width of 5 gives 15 bytes per row,
  // matching the vector's size.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, picture.rgb.data());
  return picture;
}

Picture::Colour Picture::at(int x, int y) const {
  // For (2, 1) in a picture 4 wide: (1*4+2)*3 = 18.
  const std::size_t k = (static_cast<std::size_t>(y) * width + x) * 3;
  return {rgb[k], rgb[k + 1], rgb[k + 2]};
}

int Picture::countOther(const Colour& colour) const {
  int n = 0;
  for (std::size_t k = 0; k + 2 < rgb.size(); k += 3)
    if (rgb[k] != colour[0] || rgb[k + 1] != colour[1] || rgb[k + 2] != colour[2]) ++n;
  return n;
}

Picture::Box Picture::boxOfOther(const Colour& colour) const {
  // The bounds start inverted so the first pixel found sets them; right stays -1 when none is
  // found.
  int left = width, right = -1, bottom = height, top = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (at(x, y) != colour) {
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
      }
  if (right < 0) return {};
  // Pixels found at x from 3 to 5 give a width of 3.
  return {left, bottom, right - left + 1, top - bottom + 1};
}

void Picture::keep(const std::string& name) const {
  const char* folder = std::getenv("PARLEX_SHOTS");
  if (!folder || rgb.empty()) return;
  wxImage image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // y is flipped because wxImage rows run from the top.
      const Colour c = at(x, height - 1 - y);
      image.SetRGB(x, y, c[0], c[1], c[2]);
    }
  // The PNG handler is added once for the process.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  image.SaveFile(wxString::FromUTF8(std::string(folder) + "/" + name + ".png"), wxBITMAP_TYPE_PNG);
}

}  // namespace testsupport
