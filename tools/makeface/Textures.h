#pragma once
// The textures of the sample face, painted from the face's own geometry, and
// the two image files they are stored in (BMP and uncompressed TGA).

#include <string>
#include <vector>

#include "Head.h"

namespace makeface {

struct Colour {
  double r = 0, g = 0, b = 0;
  Colour() = default;
  Colour(double r_, double g_, double b_) : r(r_), g(g_), b(b_) {}
  Colour operator*(double s) const { return {r * s, g * s, b * s}; }
  Colour operator+(const Colour& o) const { return {r + o.r, g + o.g, b + o.b}; }
};
inline Colour mix(const Colour& a, const Colour& b, double t) { return a * (1.0 - t) + b * t; }

// Rows from the bottom (v near 0) up, as both file formats store them.
struct Image {
  int width = 0, height = 0;
  std::vector<Colour> px;
  Image(int w, int h) : width(w), height(h), px(static_cast<std::size_t>(w) * h) {}
  Colour& at(int i, int j) { return px[static_cast<std::size_t>(j) * width + i]; }
  const Colour& at(int i, int j) const { return px[static_cast<std::size_t>(j) * width + i]; }
};

// A 24-bit bitmap with a 40-byte info header, bottom row first.
std::string bmpFile(const Image& image);
// An uncompressed 24-bit true-colour TGA, bottom row first.
std::string tgaFile(const Image& image);

Image paintSkin(const Head& head);
Image paintHair();
Image paintEars();
Image paintTeeth();
Image paintEyeWhite();
Image paintIris();
Image paintPupil();

}  // namespace makeface
