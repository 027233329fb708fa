#include "Drawing.h"

#include <algorithm>
#include <cmath>

namespace makeicon {
namespace {

struct Colour {
  double r, g, b;
};

Colour mix(const Colour& a, const Colour& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour rgb(unsigned v) { return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0}; }

// The calm blues of the clips that frame the conversation, the face's skin and
// hair, the bubble's white and the ink of the eyes, mouth and dots.
const Colour kTileTop = rgb(0x9ec5d6);
const Colour kTileBottom = rgb(0x4f7f9c);
const Colour kSkin = rgb(0xe2b593);
const Colour kSkinShade = rgb(0xc99372);
const Colour kHair = rgb(0x4a2f22);
const Colour kBubble = rgb(0xffffff);
const Colour kInk = rgb(0x2b2b33);
const Colour kDots = rgb(0x4f7f9c);

// Shapes in the unit square, y downwards.
bool inEllipse(double x, double y, double cx, double cy, double rx, double ry) {
  const double dx = (x - cx) / rx, dy = (y - cy) / ry;
  return dx * dx + dy * dy <= 1.0;
}

bool inRoundedSquare(double x, double y, double lo, double hi, double radius) {
  if (x < lo || x > hi || y < lo || y > hi) return false;
  const double cx = std::clamp(x, lo + radius, hi - radius);
  const double cy = std::clamp(y, lo + radius, hi - radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// Inside the triangle a, b, c (either winding).
bool inTriangle(double x, double y, double ax, double ay, double bx, double by, double cx, double cy) {
  const auto side = [&](double px, double py, double qx, double qy) { return (qx - px) * (y - py) - (qy - py) * (x - px); };
  const double d1 = side(ax, ay, bx, by), d2 = side(bx, by, cx, cy), d3 = side(cx, cy, ax, ay);
  return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

// The colour at one point of the icon, and whether the tile covers it.
bool sample(double x, double y, Colour& out) {
  if (!inRoundedSquare(x, y, 0.03, 0.97, 0.2)) return false;
  out = mix(kTileTop, kTileBottom, std::clamp((y - 0.03) / 0.94, 0.0, 1.0));

  // The head: hair behind, the face over it, shaded towards its edge.
  const double hx = 0.4, hy = 0.6;
  if (inEllipse(x, y, hx, hy - 0.05, 0.28, 0.3)) out = kHair;
  if (inEllipse(x, y, hx, hy + 0.04, 0.225, 0.26) && !(y < hy - 0.1 && inEllipse(x, y, hx + 0.05, hy - 0.21, 0.25, 0.13))) {
    const double dx = (x - hx) / 0.225, dy = (y - hy - 0.04) / 0.26;
    out = mix(kSkin, kSkinShade, std::clamp((dx * dx + dy * dy - 0.55) / 0.45, 0.0, 1.0));
    // Eyes and a smile.
    if (inEllipse(x, y, hx - 0.085, hy + 0.01, 0.03, 0.04) || inEllipse(x, y, hx + 0.085, hy + 0.01, 0.03, 0.04))
      out = kInk;
    const double r = std::hypot(x - hx, y - (hy + 0.02));
    if (y > hy + 0.1 && std::abs(r - 0.13) < 0.022 && std::abs(x - hx) < 0.1) out = kInk;
  }
  // The speech bubble, top right, over the hair, its tail towards the face.
  if (inEllipse(x, y, 0.735, 0.245, 0.2, 0.15) || inTriangle(x, y, 0.6, 0.3, 0.7, 0.34, 0.58, 0.44)) {
    out = kBubble;
    for (double dx : {0.655, 0.735, 0.815})
      if (inEllipse(x, y, dx, 0.245, 0.03, 0.03)) out = kDots;
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> drawIcon(int size) {
  // Each pixel is the mean of n x n samples, so the edges are smooth at every size.
  const int n = 8;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, covered = 0;
      for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
          Colour c{};
          if (!sample((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size, c)) continue;
          r += c.r, g += c.g, b += c.b, covered += 1;
        }
      }
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(py) * size + px) * 4];
      const auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
      if (covered > 0) {
        p[0] = byte(r / covered);
        p[1] = byte(g / covered);
        p[2] = byte(b / covered);
      }
      p[3] = byte(covered / (n * n));
    }
  }
  return rgba;
}

}  // namespace makeicon
