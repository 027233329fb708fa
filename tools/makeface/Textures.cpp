/*
 * Paints the face's textures procedurally and encodes images as BMP or uncompressed TGA bytes.
 * Most textures fill a fixed-size Image texel by texel from (u, v) through paintTexels. The skin
 * texture is built by rasterising each skin triangle in texture space. Each skin texel is shaded
 * from the interpolated position, normal and hollowness, which surfaceMeasures computes first,
 * plus the tags of the nearest vertex. Noise comes from an integer hash, so every run paints the
 * same pixels. Both encoders write the Image rows in stored order as blue, green, red bytes.
 */
#include "Textures.h"

#include <cmath>
#include <cstdint>

namespace makeface {

namespace {

unsigned char byte(double v) {
  // Clamps to [0, 1] before scaling: 0.5 gives lround(127.5) = 128, and 1.2 gives 255.
  const double c = std::min(1.0, std::max(0.0, v));
  return static_cast<unsigned char>(std::lround(c * 255.0));
}

// Writes little-endian, low byte first, so 0x1234 is written as 0x34 then 0x12.
void le16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
void le32(std::string& s, std::uint32_t v) {
  le16(s, v & 0xffff);
  le16(s, v >> 16);
}

// Blue, green, red per pixel; rows padded to `align` bytes.
std::string bgrRows(const Image& img, int align) {
  std::string s;
  const int row = img.width * 3;
  // The outer modulo avoids a full extra block when a row already fits. A width of 5 gives 15
  // bytes and 1 byte of pad; a width of 4 gives 12 bytes and 0 pad; an align of 1 always gives 0.
  const int pad = (align - row % align) % align;
  for (int j = 0; j < img.height; ++j) {
    for (int i = 0; i < img.width; ++i) {
      const Colour& c = img.at(i, j);
      s += static_cast<char>(byte(c.b));
      s += static_cast<char>(byte(c.g));
      s += static_cast<char>(byte(c.r));
    }
    s.append(pad, '\0');
  }
  return s;
}

std::uint32_t hash(int x, int y, unsigned seed) {
  // The arithmetic is unsigned, so the products wrap modulo 2^32, and negative cells cast to large
  // values still hash deterministically.
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                    seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

}  // namespace

std::string bmpFile(const Image& img) {
  const std::string pixels = bgrRows(img, 4);
  std::string s = "BM";
  // The file size is the 14-byte file header, plus the 40-byte info header, plus the padded pixel
  // bytes; the pixels therefore start at offset 54.
  le32(s, 14 + 40 + static_cast<std::uint32_t>(pixels.size()));
  le32(s, 0);
  le32(s, 14 + 40);
  le32(s, 40);
  le32(s, static_cast<std::uint32_t>(img.width));
  // A positive height marks the rows as stored bottom first.
  le32(s, static_cast<std::uint32_t>(img.height));
  le16(s, 1);
  le16(s, 24);
  // Compression 0 means plain rows. 2835 pixels per metre is written for both axes, and both
  // palette counts are zero.
  le32(s, 0);
  le32(s, static_cast<std::uint32_t>(pixels.size()));
  le32(s, 2835);
  le32(s, 2835);
  le32(s, 0);
  le32(s, 0);
  return s + pixels;
}

std::string tgaFile(const Image& img) {
  std::string s;
  s += '\0';  // no image ID
  s += '\0';  // no colour map
  s += '\2';  // uncompressed true colour
  // The five colour-map bytes and the x and y origins are all zero. Width and height are 16-bit
  // fields.
  s.append(5, '\0');
  le16(s, 0);
  le16(s, 0);
  le16(s, static_cast<std::uint32_t>(img.width));
  le16(s, static_cast<std::uint32_t>(img.height));
  s += static_cast<char>(24);
  s += '\0';  // bottom row first
  return s + bgrRows(img, 1);
}

namespace {

// Value noise in [0, 1), the same for the same arguments on every run.
double noise(double x, double y, unsigned seed) {
  // floor, not truncation, so negative coordinates fall into the cell below and fx and fy stay in
  // [0, 1).
  const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  const double fx = x - xi, fy = y - yi;
  // The low 24 bits divided by 2^24 give a corner value in [0, 1).
  auto corner = [&](int dx, int dy) { return (hash(xi + dx, yi + dy, seed) & 0xffffff) / 16777216.0; };
  // The weight 3t² − 2t³ has zero slope at the cell edges, so the noise has no creases; t = 0.5
  // still gives 0.5.
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  return lerp(lerp(corner(0, 0), corner(1, 0), sx), lerp(corner(0, 1), corner(1, 1), sx), sy);
}

// Sum of three octaves of noise, in [0, 1).
double fractal(double x, double y, unsigned seed) {
  // Weights 4, 2 and 1 sum to 7, so dividing by 7 keeps the sum in [0, 1).
  return (noise(x, y, seed) * 4 + noise(2 * x, 2 * y, seed + 1) * 2 + noise(4 * x, 4 * y, seed + 2)) / 7.0;
}

// An image of the given size whose every texel is paint(u, v) at its centre.
template <typename Paint>
Image paintTexels(int width, int height, Paint paint) {
  Image img(width, height);
  for (int j = 0; j < img.height; ++j)
    for (int i = 0; i < img.width; ++i) img.at(i, j) = paint((i + 0.5) / img.width, (j + 0.5) / img.height);
  return img;
}

// Calls paint(texel centre, barycentric weights, corner indices) for every
// texel whose centre lies in a triangle of the mesh in texture space, then
// spreads the painted texels into their unpainted neighbours.
template <typename Paint>
void rasterise(Image& img, const Mesh& m, Paint paint) {
  std::vector<char> done(img.px.size(), 0);
  for (const std::vector<int>& f : m.faces) {
    // Fans each polygon from its first corner, so a quad {a, b, c, d} becomes the triangles (a, b,
    // c) and (a, c, d).
    for (std::size_t k = 1; k + 1 < f.size(); ++k) {
      const int ids[3] = {f[0], f[k], f[k + 1]};
      double u[3], v[3];
      for (int q = 0; q < 3; ++q) {
        // Shifting by half a texel puts texel (i, j) at integer coordinates, matching the centre
        // convention of paintTexels.
        u[q] = m.uv[ids[q]].u * img.width - 0.5;
        v[q] = m.uv[ids[q]].v * img.height - 0.5;
      }
      // This is twice the signed area. Near-zero triangles are skipped, because the weights divide
      // by it.
      const double area = (u[1] - u[0]) * (v[2] - v[0]) - (u[2] - u[0]) * (v[1] - v[0]);
      if (std::fabs(area) < 1e-12) continue;
      const int i0 = std::max(0, static_cast<int>(std::floor(std::min({u[0], u[1], u[2]}))));
      const int i1 = std::min(img.width - 1, static_cast<int>(std::ceil(std::max({u[0], u[1], u[2]}))));
      const int j0 = std::max(0, static_cast<int>(std::floor(std::min({v[0], v[1], v[2]}))));
      const int j1 = std::min(img.height - 1, static_cast<int>(std::ceil(std::max({v[0], v[1], v[2]}))));
      for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
          // Dividing the edge functions by the signed area makes the weights independent of
          // winding. The small negative tolerance lets texels exactly on a shared edge be painted.
          const double w1 = ((i - u[0]) * (v[2] - v[0]) - (u[2] - u[0]) * (j - v[0])) / area;
          const double w2 = ((u[1] - u[0]) * (j - v[0]) - (i - u[0]) * (v[1] - v[0])) / area;
          const double w0 = 1.0 - w1 - w2;
          if (w0 < -1e-9 || w1 < -1e-9 || w2 < -1e-9) continue;
          const double w[3] = {w0, w1, w2};
          img.at(i, j) = paint(w, ids);
          // Texels covered by more than one triangle keep the colour of the last one painted.
          done[static_cast<std::size_t>(j) * img.width + i] = 1;
        }
    }
  }
  // Unpainted texels stay the default black. Each of the four passes gives every unpainted texel
  // with a painted 8-neighbour the average of those neighbours, growing each painted island by one
  // ring.
  for (int pass = 0; pass < 4; ++pass) {
    // Reading done and writing next keeps texels filled in this pass from feeding others in the
    // same pass.
    std::vector<char> next = done;
    for (int j = 0; j < img.height; ++j)
      for (int i = 0; i < img.width; ++i) {
        if (done[static_cast<std::size_t>(j) * img.width + i]) continue;
        Colour sum;
        int n = 0;
        for (int dj = -1; dj <= 1; ++dj)
          for (int di = -1; di <= 1; ++di) {
            const int a = i + di, b = j + dj;
            if (a < 0 || b < 0 || a >= img.width || b >= img.height) continue;
            if (!done[static_cast<std::size_t>(b) * img.width + a]) continue;
            sum = sum + img.at(a, b);
            ++n;
          }
        if (n) {
          img.at(i, j) = sum * (1.0 / n);
          next[static_cast<std::size_t>(j) * img.width + i] = 1;
        }
      }
    done = next;
  }
}

// Vertex normals (area weighted) and how hollow each vertex lies: positive
// where the surface around it bulges above it (sockets, folds, under the nose).
void surfaceMeasures(const Mesh& m, std::vector<V3>& normals, std::vector<double>& hollow) {
  const std::size_t n = m.v.size();
  normals.assign(n, V3());
  std::vector<std::vector<int>> near(n);
  for (const std::vector<int>& f : m.faces) {
    V3 nf;
    // The sum of cross products of consecutive corners is twice the polygon's vector area, so face
    // normals are summed weighted by area.
    for (std::size_t i = 0; i < f.size(); ++i) nf += m.v[f[i]].cross(m.v[f[(i + 1) % f.size()]]);
    for (std::size_t i = 0; i < f.size(); ++i) {
      normals[f[i]] += nf;
      // Both edge neighbours are listed per face, so an edge shared by two faces lists its
      // neighbour twice and weights it more in the average.
      near[f[i]].push_back(f[(i + 1) % f.size()]);
      near[f[i]].push_back(f[(i + f.size() - 1) % f.size()]);
    }
  }
  for (V3& v : normals) v = v.normalized();
  std::vector<V3> smooth = m.v;
  // Ten rounds of averaging over edge neighbours flatten small bumps. The smoothed point minus the
  // vertex, taken along the normal, is positive where the vertex sits in a dip.
  for (int it = 0; it < 10; ++it) {
    std::vector<V3> next = smooth;
    for (std::size_t i = 0; i < n; ++i) {
      // A vertex used by no face keeps its own position, so its hollowness is 0.
      if (near[i].empty()) continue;
      V3 s;
      for (int k : near[i]) s += smooth[k];
      next[i] = s * (1.0 / near[i].size());
    }
    smooth = next;
  }
  hollow.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) hollow[i] = (smooth[i] - m.v[i]).dot(normals[i]);
}

}  // namespace

Image paintSkin(const Head& head) {
  const Mesh& skin = head.rest()[kSkin];
  const std::vector<SkinVertex>& info = head.skinVertices();
  std::vector<V3> normals;
  std::vector<double> hollow;
  surfaceMeasures(skin, normals, hollow);
  double noseTip = -1e9;
  // The nose tip depth is the largest z among skin vertices within 3 of the midline and with y
  // between -40 and -20. It stays -1e9 when none match.
  for (const V3& p : skin.v)
    if (std::fabs(p.x) < 3 && p.y > -40 && p.y < -20) noseTip = std::max(noseTip, p.z);

  const Colour skinTone(0.92, 0.74, 0.62), blush(0.89, 0.58, 0.52), lipTone(0.76, 0.40, 0.40);
  const Colour browTone(0.23, 0.15, 0.10), lash(0.07, 0.05, 0.05), scalp(0.24, 0.16, 0.11);
  const Colour mouthEdge(0.58, 0.24, 0.24), mouthDeep(0.10, 0.03, 0.03);

  Image img(512, 512);
  rasterise(img, skin, [&](const double* w, const int* ids) {
    V3 p, n;
    double h = 0;
    for (int q = 0; q < 3; ++q) {
      p += skin.v[ids[q]] * w[q];
      n += normals[ids[q]] * w[q];
      h += hollow[ids[q]] * w[q];
    }
    n = n.normalized();
    // The corner with the largest weight decides the tags for the whole texel, with ties going to
    // the earlier corner.
    const int dominant = ids[w[0] >= w[1] && w[0] >= w[2] ? 0 : (w[1] >= w[2] ? 1 : 2)];
    const SkinVertex& tag = info[dominant];
    // The mouth interior is coloured by the absolute loop level: the edge colour up to level 3,
    // blending into the deep colour by level 5.
    if (tag.kind == kMouthLoop && !tag.lipInside) {
      const int depth = std::abs(tag.level);
      return mix(mouthEdge, mouthDeep, smoothstep(3.0, 5.0, depth));
    }
    if (tag.kind == kLidStrip) return tag.lidSide > 0 ? lash : Colour(0.62, 0.40, 0.37);

    const double ax = std::fabs(p.x);
    // Blush is faded in as z rises from 20 to 60, so it lies only on the front of the face.
    const double front = smoothstep(20.0, 60.0, p.z);
    Colour c = skinTone * (0.97 + 0.06 * fractal(p.x * 0.35, p.y * 0.35, 11));
    // Two Gaussian patches: the cheeks, centred at |x| = 37 and y = -38, and a smaller one at x =
    // 0 and y = -28.
    c = mix(c, blush, 0.4 * front * std::exp(-std::pow((ax - 37) / 14.0, 2) - std::pow((p.y + 38) / 12.0, 2)));
    c = mix(c, blush, 0.25 * front * std::exp(-std::pow(p.x / 8.0, 2) - std::pow((p.y + 28) / 8.0, 2)));

    // Lips.
    const double yl = head.mouthLine(p.x);
    const double half = head.mouthHalfWidth();
    if (p.z > 40 && ax < half + 3) {
      const double tu = head.upperLipHeight(p.x), tl = head.lowerLipHeight(p.x);
      double lip = 0;
      // Lip coverage is the distance from the mouth line as a fraction of the lip height at that
      // x. Upper lips use texels above the line and lower lips texels below it; heights of 0.05 or
      // less give no lip.
      if (p.y >= yl && tu > 0.05) lip = smoothstep(1.12, 0.9, (p.y - yl) / tu);
      if (p.y < yl && tl > 0.05) lip = smoothstep(1.1, 0.85, (yl - p.y) / tl);
      lip *= smoothstep(half + 2.5, half - 1.0, ax);
      Colour lc = lipTone;
      if (p.y < yl) lc = mix(lc, Colour(0.86, 0.52, 0.50), 0.35 * std::exp(-std::pow(p.x / 9, 2)) *
                                                                 std::exp(-std::pow((p.y - yl + tl * 0.45) / 3, 2)));
      // A dark line is drawn within 1.2 of the mouth line, but only inside the mouth's half width.
      lc = mix(lc, Colour(0.42, 0.17, 0.17), smoothstep(1.2, 0.0, std::fabs(p.y - yl)) * (ax < half ? 1.0 : 0.0));
      c = mix(c, lc, lip);
    }

    // Brows: hair strokes along an arch over each eye.
    if (p.z > 40 && p.y > 6 && p.y < 34) {
      // s runs from 0 at |x| = 12 to 1 at |x| = 52. At s = 0 the brow centre is y = 19 with
      // half-height 3.2; at s = 1 it is about 19.5 with half-height 1.3.
      const double s = (ax - 12.0) / 40.0;
      if (s > -0.1 && s < 1.1) {
        const double yb = 19.0 + 4.5 * std::sin(kPi * clamp01(s) * 0.85) - 1.5 * clamp01(s);
        const double hb = lerp(3.2, 1.3, clamp01(s));
        const double d = std::fabs(p.y - yb) / hb;
        double brow = smoothstep(1.25, 0.6, d) * smoothstep(-0.08, 0.06, s) * smoothstep(1.05, 0.9, s);
        // Noise stretched along x varies the strength between 0.55 and 1.0, giving the look of
        // strokes.
        brow *= 0.55 + 0.45 * noise(ax * 1.6 + p.y * 0.9, p.y * 0.35, 23);
        c = mix(c, browTone, std::min(1.0, brow * 1.25));
      }
    }

    // Lids: a dark lash line on each upper lid, a lighter one below, a crease shadow.
    for (int e = 0; e < 2; ++e) {
      const V3 ec = head.eyeCentre(e);
      const double shape = head.eyeShape(e, p.x);
      // Skips an eye where its shape is zero at this x, where the texel is more than 16 off the
      // eye centre's height, or where it lies behind the eye centre.
      if (shape <= 0.0 || std::fabs(p.y - ec.y) > 16 || p.z < ec.z) continue;
      if (tag.lidSide > 0) {
        const double dy = p.y - (ec.y + head.upperLidAt(e, p.x));
        const double width = 0.5 + 1.1 * shape;
        c = mix(c, lash, 0.95 * smoothstep(width, width * 0.35, dy) * smoothstep(-0.5, 0.0, dy));
        // The crease lies 3 + 2.5·shape above the lid edge and darkens by up to 18% times the
        // shape.
        const double crease = ec.y + head.upperLidAt(e, p.x) + 3.0 + 2.5 * shape;
        c = c * (1.0 - 0.18 * shape * std::exp(-std::pow((p.y - crease) / 1.4, 2)));
      } else if (tag.lidSide < 0) {
        const double dy = (ec.y + head.lowerLidAt(e, p.x)) - p.y;
        c = mix(c, Colour(0.45, 0.30, 0.27), 0.6 * smoothstep(0.9, 0.2, dy) * smoothstep(-0.3, 0.0, dy));
      }
    }

    // Nostrils on the underside of the nose.
    if (n.y < -0.2 && p.y > -42 && p.y < -32) {
      for (double sx : {-1.0, 1.0}) {
        const double dx = (p.x - sx * 5.6) / 3.0, dz = (p.z - (noseTip - 7.5)) / 4.2;
        c = mix(c, Colour(0.20, 0.08, 0.07), smoothstep(1.1, 0.6, std::sqrt(dx * dx + dz * dz)));
      }
    }

    // Shade: hollows darker, bulges a little lighter, the underside of the jaw in shadow.
    c = c * (1.0 - 0.32 * clamp01(h / 4.0) + 0.04 * clamp01(-h / 4.0));
    if (p.y < -85) c = c * (1.0 - 0.25 * clamp01(-n.y));
    c = c * (1.0 - 0.12 * smoothstep(-118, -150, p.y));

    // Under the hair.
    const double theta = std::atan2(p.x, p.z) * 180.0 / kPi;
    c = mix(c, scalp, smoothstep(-3.0, 2.0, p.y - Head::hairline(theta)));
    return c;
  });
  return img;
}

Image paintHair() {
  const Colour dark(0.13, 0.085, 0.06), light(0.36, 0.24, 0.16);
  return paintTexels(256, 256, [&](double u, double v) {
    // The noise varies fast across u and slowly along v, so the strands run along v.
    const double strands = 0.6 * noise(u * 260, v * 5, 5) + 0.4 * noise(u * 700, v * 11, 6);
    const double sheen = std::exp(-std::pow((v - 0.62) / 0.12, 2));
    Colour c = mix(dark, light, 0.25 + 0.6 * strands * strands + 0.25 * sheen);
    // The lowest 7% of v blends toward a lighter tone.
    return mix(c, Colour(0.55, 0.42, 0.34), 0.55 * smoothstep(0.07, 0.0, v));
  });
}

Image paintEars() {
  const Colour tone(0.90, 0.70, 0.59), pink(0.88, 0.60, 0.54);
  return paintTexels(128, 64, [&](double u, double v) {
    const bool rear = u >= 0.5;
    // The front half is centred at u = 0.25 and the rear at 0.75. Doubling du makes each 64-by-64
    // half a disc of radius 0.46, so rho reaches 1 at the disc's rim.
    const double du = (u - (rear ? 0.75 : 0.25)) * 2.0 / 0.46, dv = (v - 0.5) / 0.46;
    const double rho = std::sqrt(du * du + dv * dv);
    Colour c = mix(tone, pink, 0.4 * smoothstep(0.5, 1.0, rho));
    if (!rear) {
      // Front only: a darker bowl in the middle, a dark ring at rho 0.8 and a light ring at rho
      // 0.93.
      c = c * (1.0 - 0.35 * smoothstep(0.5, 0.2, rho) - 0.15 * std::exp(-std::pow((rho - 0.8) / 0.06, 2)));
      c = c * (1.0 + 0.06 * std::exp(-std::pow((rho - 0.93) / 0.05, 2)));
    } else {
      c = c * 0.92;
    }
    return c;
  });
}

Image paintTeeth() {
  // Tooth widths from the middle outward, scaled onto the arch.
  const double widths[] = {8.5, 6.5, 7.5, 7.0, 7.0, 10.0, 10.0};
  double total = 0;
  for (double w : widths) total += w;
  std::vector<double> edges = {0.0};
  // The widths split the half range 0 to 0.5 in proportion to their values, so the first tooth
  // spans 8.5 / 56.5 · 0.5 ≈ 0.075. Using |u − 0.5| mirrors the arch about the centre.
  for (double w : widths) edges.push_back(edges.back() + w / total * 0.5);
  const Colour enamel(0.95, 0.92, 0.84), gum(0.80, 0.44, 0.45);
  return paintTexels(256, 64, [&](double u, double v) {
    const double a = std::fabs(u - 0.5);
    double gap = 1.0, within = 0.0;
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
      // within is the position across the current tooth, from 0 to 1, and gap is the distance to
      // the nearest tooth edge.
      if (a >= edges[k] && a < edges[k + 1]) within = (a - edges[k]) / (edges[k + 1] - edges[k]);
      gap = std::min(gap, std::fabs(a - edges[k]));
    }
    // The gum line scallops: 0.165 at each tooth edge and 0.095 at the tooth's middle.
    const double gumLine = 0.13 + 0.035 * std::cos(2 * kPi * within);
    // Distance to the nearer of the top and bottom edges, so the two rows mirror each other, with
    // gums at both ends of v.
    const double fromGum = std::min(v, 1.0 - v);
    Colour c = mix(enamel, Colour(0.84, 0.86, 0.86), smoothstep(0.40, 0.5, fromGum));
    c = c * (1.0 - 0.45 * smoothstep(0.006, 0.0, gap) * smoothstep(0.05, 0.2, fromGum));
    c = c * (1.0 - 0.15 * smoothstep(0.3, gumLine, fromGum));
    return mix(c, gum, smoothstep(gumLine + 0.01, gumLine - 0.01, fromGum));
  });
}

Image paintEyeWhite() {
  return paintTexels(64, 64, [](double u, double v) {
    Colour c = mix(Colour(0.95, 0.93, 0.90), Colour(0.78, 0.70, 0.68), smoothstep(0.05, 0.6, v));
    // Veins appear only where the noise is within 0.03 of 0.5, which gives thin lines.
    const double vein = std::fabs(noise(u * 40, v * 6, 31) - 0.5);
    return mix(c, Colour(0.85, 0.55, 0.52), 0.35 * smoothstep(0.03, 0.0, vein) * smoothstep(0.1, 0.4, v));
  });
}

Image paintIris() {
  return paintTexels(128, 32, [](double u, double v) {
    Colour c = mix(Colour(0.50, 0.38, 0.20), Colour(0.22, 0.40, 0.50), smoothstep(0.12, 0.45, v));
    c = c * (0.7 + 0.55 * noise(u * 96, v * 3, 41));
    c = c * (1.0 - 0.6 * smoothstep(0.7, 1.0, v));
    return c * (1.0 - 0.4 * smoothstep(0.15, 0.0, v));
  });
}

Image paintPupil() {
  Image img(16, 16);
  // A single uniform near-black colour; nothing depends on texel position.
  for (Colour& c : img.px) c = Colour(0.03, 0.02, 0.02);
  return img;
}

}  // namespace makeface
