#include "Head.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace makeface {

const V3 Head::kJawHinge{0.0, -6.0, 2.0};

namespace {

// --------------------------------------------------------------- profiles
//
// The head is swept from three profile curves through the same landmarks: the
// front midline (depth in +z), the side (half width in x) and the back (depth
// in -z). Each landmark gives (height, distance from the vertical axis) for the
// three curves and the number of grid rows to the next landmark.
struct Landmark {
  double yf, f;  // front
  double ys, w;  // side
  double yb, b;  // back
  double e;      // how pointed the front of the cross-section is (1: an ellipse)
  int rows;
};

const Landmark kLandmarks[] = {
    {113, 0.8, 113, 0.8, 113, 0.8, 1.0, 4},   // 0 crown
    {108, 36, 108, 40, 108, 42, 1.0, 3},      // 1
    {94, 62, 94, 62, 94, 70, 1.0, 3},         // 2
    {72, 79, 72, 73, 72, 89, 1.0, 4},         // 3
    {44, 86, 44, 76, 44, 97, 1.0, 5},         // 4 forehead
    {19, 88, 19, 76, 19, 98, 0.95, 8},        // 5 brow
    {0, 86, 0, 75, 0, 95, 0.95, 8},           // 6 eye line
    {-18, 86, -18, 73, -18, 89, 1.0, 9},      // 7 cheekbone
    {-40, 86, -40, 69, -40, 80, 1.15, 6},     // 8 nose base
    {-55, 85, -55, 65, -55, 74, 1.3, 5},      // 9 upper lip
    {-64, 84, -64, 62, -64, 71, 1.4, 6},      // 10 mouth line
    {-77, 83, -77, 58, -74, 68, 1.6, 6},      // 11 lower lip
    {-95, 80, -90, 54, -86, 66, 1.8, 4},      // 12 chin front
    {-109, 64, -103, 52, -98, 64, 1.6, 3},    // 13 chin bottom
    {-115, 45, -112, 51, -108, 63, 1.2, 2},   // 14 under the chin
    {-121, 40, -121, 50, -118, 62, 1.0, 5},   // 15 neck
    {-142, 42, -142, 53, -142, 64, 1.0, 2},   // 16
    {-150, 47, -150, 58, -150, 69, 1.0, 0},   // 17 neck bottom
};
constexpr int kLandmarkCount = sizeof(kLandmarks) / sizeof(kLandmarks[0]);
constexpr int kEyeLandmark = 6;
constexpr int kMouthLandmark = 10;

constexpr int kColumns = 80;           // grid columns around the head (plus the seam copy)
constexpr double kFrontDensity = 0.38;  // column spacing at the front relative to the mean

double catmullRom(double p0, double p1, double p2, double p3, double t) {
  return 0.5 * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
}

// Landmark value at profile parameter t (landmark index plus fraction).
template <typename Field>
double profile(double t, Field field) {
  int k = static_cast<int>(std::floor(t));
  if (k >= kLandmarkCount - 1) k = kLandmarkCount - 2;
  if (k < 0) k = 0;
  const double tau = t - k;
  auto at = [&](int i) { return field(kLandmarks[std::min(std::max(i, 0), kLandmarkCount - 1)]); };
  return catmullRom(at(k - 1), at(k), at(k + 1), at(k + 2), tau);
}

// A tabulated curve, smoothly interpolated.
double table(const std::vector<std::pair<double, double>>& pts, double x) {
  if (x <= pts.front().first) return pts.front().second;
  if (x >= pts.back().first) return pts.back().second;
  std::size_t i = 0;
  while (pts[i + 1].first < x) ++i;
  const double t = (x - pts[i].first) / (pts[i + 1].first - pts[i].first);
  const double p0 = pts[i == 0 ? 0 : i - 1].second;
  const double p3 = pts[std::min(i + 2, pts.size() - 1)].second;
  return catmullRom(p0, pts[i].second, pts[i + 1].second, p3, t);
}

double gauss(double dx, double dy, double sx, double sy) {
  return std::exp(-(dx * dx) / (sx * sx) - (dy * dy) / (sy * sy));
}

// ------------------------------------------------------------------ sizes

constexpr double kEyeX = 32.0;         // wanted centre of each eye opening
constexpr double kEyeHalfWidth = 14.0;  // largest half width of the opening: within the eyeball
constexpr double kMouthHalfWidth = 26.0;
constexpr double kMouthY = -64.0;
constexpr double kLidUp = 5.8;     // neutral upper lid above the eye line (iris radius)
constexpr double kLidDown = 5.8;   // neutral lower lid below it
constexpr double kLidReachUp = 16.0;
constexpr double kLidReachDown = 14.0;
constexpr double kLipGap = 0.5;     // the parting line at rest
constexpr double kLidCover = 1.0;   // lids lie this far outside the eyeball
constexpr double kLidTuck = 1.0;    // the lid edge turns in to this far inside the eyeball
constexpr double kIrisAngle = 24.5 * kPi / 180.0;
constexpr double kPupilAngle = 9.5 * kPi / 180.0;

// Inside of the lips and mouth: offsets (up, back) from the rim, upper chain
// first; the last upper entry is the back wall, shared by both chains.
const double kUpperLoop[][2] = {{0.9, -2.2}, {2.6, -3.8}, {4.6, -5.0}, {10.5, -9.0},
                                {13.0, -19.0}, {9.0, -31.0}, {-3.0, -37.0}};
const double kLowerLoop[][2] = {{-0.9, -2.2}, {-2.6, -3.8}, {-4.6, -5.0}, {-14.0, -10.0},
                                {-18.5, -19.0}, {-15.0, -30.0}};
constexpr int kUpperLoopCount = sizeof(kUpperLoop) / sizeof(kUpperLoop[0]);
constexpr int kLowerLoopCount = sizeof(kLowerLoop) / sizeof(kLowerLoop[0]);
constexpr int kLipInside = 3;  // loop levels that are the inside of a lip

// Texture atlas of the skin: the head grid above this v, the mouth inside below.
constexpr double kAtlasSplit = 0.06;

// A pose that moves a vertex by less than this leaves it exactly at its rest
// position (the files keep two decimals).
constexpr double kUnmoved = 1e-4;

// Polygons wound so that their normal points the way `outward` says for the
// polygon's centre; `outward(centre, normal)` returns true when the normal
// already points the right way.
template <typename Outward>
void orientFaces(const std::vector<V3>& v, std::vector<std::vector<int>>& faces, Outward outward) {
  for (std::vector<int>& f : faces) {
    V3 centre, normal;
    for (std::size_t i = 0; i < f.size(); ++i) {
      const V3& a = v[f[i]];
      const V3& b = v[f[(i + 1) % f.size()]];
      centre += a * (1.0 / f.size());
      normal += a.cross(b);
    }
    if (normal.length() < 1e-12) continue;
    if (!outward(centre, normal)) std::reverse(f.begin(), f.end());
  }
}

// Reverses every polygon when the reference polygon's normal points away from `want`
// (for meshes whose polygons are all wound alike).
void orientLike(const std::vector<V3>& v, std::vector<std::vector<int>>& faces, std::size_t reference,
                const V3& want) {
  if (reference >= faces.size()) return;
  const std::vector<int>& f = faces[reference];
  V3 normal;
  for (std::size_t i = 0; i < f.size(); ++i) normal += v[f[i]].cross(v[f[(i + 1) % f.size()]]);
  if (normal.dot(want) >= 0) return;
  for (std::vector<int>& g : faces) std::reverse(g.begin(), g.end());
}

}  // namespace

// ============================================================== topology

Head::Head() {
  buildSkinTopology();
  EarInfo ears;
  rest_ = makeParts(ears, lowerTeethHinge_);
  earRange_ = ears.range;
  earTop_ = ears.top;
  earBack_ = ears.back;
}

V3 Head::base(double theta, double t) const {
  const double c = std::cos(theta), s = std::sin(theta);
  const double wf = c > 0 ? c * c : 0.0, wb = c < 0 ? c * c : 0.0, ws = s * s;
  const double yf = profile(t, [](const Landmark& l) { return l.yf; });
  const double ys = profile(t, [](const Landmark& l) { return l.ys; });
  const double yb = profile(t, [](const Landmark& l) { return l.yb; });
  const double f = profile(t, [](const Landmark& l) { return l.f; });
  const double w = profile(t, [](const Landmark& l) { return l.w; });
  const double b = profile(t, [](const Landmark& l) { return l.b; });
  const double e = profile(t, [](const Landmark& l) { return l.e; });
  const double y = wf * yf + ws * ys + wb * yb;
  const double x = w * s;
  const double z = c > 0 ? f * std::pow(c, e) : b * c;
  return {x, y, z};
}

void Head::buildSkinTopology() {
  columns_ = kColumns;
  theta_.resize(columns_ + 1);
  for (int c = 0; c <= columns_; ++c) {
    const double s = 2.0 * c / columns_ - 1.0;
    theta_[c] = kPi * s * (kFrontDensity + (1.0 - kFrontDensity) * s * s);
  }
  // Rows, with the eye line and the mouth line doubled.
  for (int k = 0; k < kLandmarkCount; ++k) {
    const int n = k + 1 < kLandmarkCount ? kLandmarks[k].rows : 1;
    for (int i = 0; i < n; ++i) {
      const double t = k + static_cast<double>(i) / kLandmarks[k].rows;
      if (i == 0 && (k == kEyeLandmark || k == kMouthLandmark)) {
        (k == kEyeLandmark ? eyeRow_ : mouthRow_) = static_cast<int>(rows_.size());
        rows_.push_back({t, +1});
        rows_.push_back({t, -1});
      } else {
        rows_.push_back({k + 1 < kLandmarkCount ? t : static_cast<double>(k), 0});
      }
    }
  }

  // Eye and mouth corners on the grid columns.
  auto columnX = [&](int c, double t) { return base(theta_[c], t).x; };
  const double tEye = kEyeLandmark, tMouth = kMouthLandmark;
  const int front = columns_ / 2;
  // The front column (facing forward, on the face's left) whose x is nearest.
  auto nearest = [&](double x, double t) {
    int best = front;
    for (int c = front; c <= columns_ && std::cos(theta_[c]) > 0; ++c)
      if (std::fabs(columnX(c, t) - x) < std::fabs(columnX(best, t) - x)) best = c;
    return best;
  };
  // The corners on the columns nearest the wanted width that stay within it,
  // so the opening never reaches past the eyeball.
  int innerCol = nearest(kEyeX - kEyeHalfWidth, tEye);
  if (columnX(innerCol, tEye) < kEyeX - kEyeHalfWidth) ++innerCol;
  int outerCol = nearest(kEyeX + kEyeHalfWidth, tEye);
  if (columnX(outerCol, tEye) > kEyeX + kEyeHalfWidth) --outerCol;
  if ((outerCol - innerCol) % 2) --outerCol;
  const int mid = (innerCol + outerCol) / 2;
  eyeCols_[0] = {innerCol, mid, outerCol};
  eyeCols_[1] = {columns_ - innerCol, columns_ - mid, columns_ - outerCol};
  eyeX_[0] = columnX(mid, tEye);
  eyeX_[1] = -eyeX_[0];
  eyeHalf_[0] = {eyeX_[0] - columnX(innerCol, tEye), columnX(outerCol, tEye) - eyeX_[0]};
  eyeHalf_[1] = eyeHalf_[0];
  const int corner = nearest(kMouthHalfWidth, tMouth);
  mouthCols_ = {columns_ - corner, front, corner};
  mouthHalf_ = columnX(corner, tMouth);

  // Eyeball centres: behind the unrecessed face at the centre of each opening.
  for (int e = 0; e < 2; ++e) {
    const V3 p = base(theta_[eyeCols_[e][1]], tEye);
    eyeCentre_[e] = V3(p.x, 0.0, p.z - 3.5 - kEyeRadius);
  }

  // Grid vertices; the lower copy of a doubled row shares the upper copy's
  // vertices outside the eye and mouth openings.
  auto inOpening = [&](int r, int c) {
    if (r == eyeRow_ + 1) {
      for (int e = 0; e < 2; ++e) {
        const int a = std::min(eyeCols_[e][0], eyeCols_[e][2]), b = std::max(eyeCols_[e][0], eyeCols_[e][2]);
        if (c > a && c < b) return true;
      }
      return false;
    }
    if (r == mouthRow_ + 1) return c > mouthCols_[0] && c < mouthCols_[2];
    return false;
  };
  const int nRows = static_cast<int>(rows_.size());
  grid_.assign(nRows, std::vector<int>(columns_ + 1, -1));
  for (int r = 0; r < nRows; ++r) {
    for (int c = 0; c <= columns_; ++c) {
      if (rows_[r].copy == -1 && !inOpening(r, c)) {
        grid_[r][c] = grid_[r - 1][c];
        skinInfo_[grid_[r][c]].lidSide = r == eyeRow_ + 1 ? 0 : skinInfo_[grid_[r][c]].lidSide;
        if (r == mouthRow_ + 1) skinInfo_[grid_[r][c]].mouthSide = 0;
        continue;
      }
      SkinVertex info;
      info.kind = kGrid;
      info.row = r;
      info.col = c;
      info.lidSide = r <= eyeRow_ ? 1 : -1;
      info.mouthSide = r <= mouthRow_ ? 1 : -1;
      const double x = columnX(c, eyeRow_ == r || eyeRow_ + 1 == r ? tEye : rows_[r].t);
      for (int e = 0; e < 2; ++e) {
        const double d = (x - eyeX_[e]) * (e == 0 ? 1.0 : -1.0);
        const double half = d < 0 ? eyeHalf_[e][0] : eyeHalf_[e][1];
        if (std::fabs(d) < half * 1.25) info.eye = e;
      }
      grid_[r][c] = static_cast<int>(skinInfo_.size());
      skinInfo_.push_back(info);
      const double u = static_cast<double>(c) / columns_;
      const double v = kAtlasSplit + (1.0 - kAtlasSplit) * (1.0 - static_cast<double>(r) / (nRows - 1));
      skinUV_.push_back({u, v});
    }
  }
  // Grid quads (counter-clockwise seen from outside: down the column, then across).
  for (int r = 0; r + 1 < nRows; ++r) {
    if (r == eyeRow_ || r == mouthRow_) continue;
    for (int c = 0; c < columns_; ++c)
      skinFaces_.push_back({grid_[r][c], grid_[r + 1][c], grid_[r + 1][c + 1], grid_[r][c + 1]});
  }

  // Lid edges: one strip per lid from the rim toward the eyeball; the two
  // strips of an eye meet in one turned-in vertex at each corner.
  for (int e = 0; e < 2; ++e) {
    const int a = std::min(eyeCols_[e][0], eyeCols_[e][2]), b = std::max(eyeCols_[e][0], eyeCols_[e][2]);
    auto stripVertex = [&](int rim, int lidSide) {
      SkinVertex info;
      info.kind = kLidStrip;
      info.rim = rim;
      info.eye = e;
      info.lidSide = lidSide;
      info.mouthSide = 1;
      skinInfo_.push_back(info);
      skinUV_.push_back(skinUV_[rim]);
      return static_cast<int>(skinInfo_.size()) - 1;
    };
    const int cornerA = stripVertex(grid_[eyeRow_][a], 0), cornerB = stripVertex(grid_[eyeRow_][b], 0);
    for (int side = 0; side < 2; ++side) {
      const int r = side == 0 ? eyeRow_ : eyeRow_ + 1;
      std::vector<int> strip(columns_ + 1, -1);
      strip[a] = cornerA;
      strip[b] = cornerB;
      for (int c = a + 1; c < b; ++c) strip[c] = stripVertex(grid_[r][c], side == 0 ? 1 : -1);
      for (int c = a; c < b; ++c) skinFaces_.push_back({grid_[r][c], grid_[r][c + 1], strip[c + 1], strip[c]});
    }
  }

  // The inside of the lips and the mouth: from the upper rim over the palate
  // to the back wall and from there over the floor to the lower rim, one loop
  // per column of the opening, pinched to the corners. The inside of each lip
  // takes its colour from the lip's own edge; the mouth beyond it has a place
  // of its own in the texture, so the last vertex of each lip's inside is
  // there twice, once for each.
  {
    const int a = mouthCols_[0], b = mouthCols_[2];
    std::vector<std::vector<int>> loop(columns_ + 1);
    std::vector<int> levels;  // loop level of each interior point of a column
    for (int k = 1; k <= kLipInside; ++k) levels.push_back(k);
    for (int k = kLipInside; k <= kUpperLoopCount; ++k) levels.push_back(k);
    for (int k = kLowerLoopCount; k >= kLipInside; --k) levels.push_back(-k);
    for (int k = kLipInside; k >= 1; --k) levels.push_back(-k);
    for (int c = a; c <= b; ++c) {
      std::vector<int>& l = loop[c];
      l.push_back(grid_[mouthRow_][c]);
      for (std::size_t k = 0; k < levels.size(); ++k) {
        const int level = levels[k];
        // The first copy of a lip's last inside vertex (from its rim) keeps the rim's texture place.
        const bool lip = k < static_cast<std::size_t>(kLipInside) || k >= levels.size() - kLipInside;
        SkinVertex info;
        info.kind = kMouthLoop;
        info.rim = level > 0 ? grid_[mouthRow_][c] : grid_[mouthRow_ + 1][c];
        info.level = level;
        info.mouthSide = level > 0 && level < kUpperLoopCount ? 1 : -1;
        info.lidSide = -1;
        info.lipInside = lip;
        l.push_back(static_cast<int>(skinInfo_.size()));
        skinInfo_.push_back(info);
        if (lip) {
          skinUV_.push_back(skinUV_[info.rim]);
        } else {
          const double depth = (k - kLipInside + 0.5) / (levels.size() - 2 * kLipInside);
          skinUV_.push_back({static_cast<double>(c) / columns_, kAtlasSplit * (0.1 + 0.8 * depth)});
        }
      }
      l.push_back(grid_[mouthRow_ + 1][c]);
    }
    for (int c = a; c < b; ++c)
      for (std::size_t k = 0; k + 1 < loop[c].size(); ++k) {
        // No polygon between the two copies of a seam vertex.
        if (k + 1 == static_cast<std::size_t>(kLipInside) + 1 || k + 1 == loop[c].size() - 1 - kLipInside) continue;
        skinFaces_.push_back({loop[c][k], loop[c][k + 1], loop[c + 1][k + 1], loop[c + 1][k]});
      }
  }

  skinRest_ = skinPositions(Pose());

  // Wind the lid edges and the mouth inside so that they face the opening.
  std::vector<std::vector<int>> inner;
  std::vector<std::vector<int>> plain;
  const std::size_t gridQuads = static_cast<std::size_t>(nRows - 3) * columns_;
  for (std::size_t i = 0; i < skinFaces_.size(); ++i) (i < gridQuads ? plain : inner).push_back(skinFaces_[i]);
  const V3 mouthInside(0.0, kMouthY - 3.0, base(0.0, kMouthLandmark).z - 18.0);
  orientFaces(skinRest_, inner, [&](const V3& centre, const V3& normal) {
    for (int e = 0; e < 2; ++e)
      if ((centre - eyeCentre_[e]).length() < 25.0) {
        // Lid edges face away from the eyeball centre, toward the viewer.
        const V3 out = V3(0, centre.y > eyeCentre_[e].y ? -1.0 : 1.0, 0.6);
        return normal.dot(out) > 0;
      }
    return normal.dot(mouthInside - centre) > 0;
  });
  // The grid faces outward: check it on the forehead.
  orientLike(skinRest_, plain, static_cast<std::size_t>(kEyeLandmark * 4) * columns_ + columns_ / 2, V3(0, 0, 1));
  skinFaces_ = plain;
  skinFaces_.insert(skinFaces_.end(), inner.begin(), inner.end());
}

// ============================================================== skin shape

double Head::mouthLine(double x) const {
  const double ax = std::min(std::fabs(x), 34.0);
  return kMouthY - 0.0012 * ax * ax;
}

double Head::upperLipHeight(double x) const {
  static const std::vector<std::pair<double, double>> h = {
      {0, 7.4}, {3, 7.9}, {6, 8.3}, {10, 7.6}, {15, 6.2}, {20, 4.2}, {24, 2.2}, {27, 0.6}, {30, 0.0}};
  return table(h, std::fabs(x));
}

double Head::lowerLipHeight(double x) const {
  static const std::vector<std::pair<double, double>> h = {
      {0, 10.5}, {6, 10.2}, {12, 9.2}, {17, 7.4}, {21, 5.2}, {25, 2.4}, {28, 0.6}, {31, 0.0}};
  return table(h, std::fabs(x));
}

double Head::upperLidAt(int e, double x) const { return kLidUp * eyeShape(e, x); }
double Head::lowerLidAt(int e, double x) const { return -kLidDown * eyeShape(e, x); }

double Head::eyeShape(int e, double x, double* sOut) const {
  const double d = (x - eyeX_[e]) * (e == 0 ? 1.0 : -1.0);
  const double half = d < 0 ? eyeHalf_[e][0] : eyeHalf_[e][1];
  const double s = d / half;
  if (sOut) *sOut = s;
  // A raised cosine: the lid feature points weight their vertices the same
  // way along the lid, so a full lid FAP closes the eye along its whole length.
  return raisedCos(s);
}

// Relief of the face over the swept head: nose, brows, sockets, cheeks, lips, chin.
double Head::features(double x, double y) const {
  const double ax = std::fabs(x);
  double h = 0;

  // Nose: ridge height along its length, width, tip and wings.
  static const std::vector<std::pair<double, double>> ridge = {
      {-46, 0.0}, {-42.5, 1.0}, {-40.5, 4.0}, {-39, 10.0}, {-37.2, 16.5}, {-35, 20.0}, {-32, 21.8},
      {-29, 22.0}, {-25, 20.0}, {-17, 14.5}, {-6, 8.8}, {3, 4.6}, {8, 3.0}, {13, 2.4}, {20, 2.0}};
  static const std::vector<std::pair<double, double>> width = {
      {-44, 12.0}, {-39, 12.5}, {-33, 11.0}, {-28, 10.0}, {-18, 9.2}, {-5, 8.4}, {6, 8.6}, {14, 11.0}};
  if (y > -47 && y < 22) {
    const double hr = table(ridge, y), wr = table(width, y);
    h += hr * std::exp(-std::pow(ax / wr, 2.6));
  }
  h += 6.5 * gauss(ax - 10.0, y + 34.5, 4.2, 3.8);  // wings of the nose
  h += 2.2 * gauss(x, y + 30.0, 4.5, 3.5);          // tip

  // Brow ridge, eye sockets, temples.
  h += 3.5 * std::exp(-((y - 16) / 6.5) * ((y - 16) / 6.5)) * smoothstep(60, 40, ax);
  h -= 9.0 * gauss(ax - kEyeX, y - 1.5, ax < kEyeX ? 13.0 : 16.0, 11.5);
  h -= 3.0 * gauss(ax - 62.0, y - 22.0, 10.0, 14.0);

  // Cheekbones, cheeks, the hollow under them.
  h += 4.0 * gauss(ax - 42.0, y + 18.0, 13.0, 9.0);
  h += 2.0 * gauss(ax - 33.0, y + 44.0, 14.0, 12.0);
  h -= 1.5 * gauss(ax - 45.0, y + 62.0, 10.0, 12.0);

  // Lips: the upper lip area down from the nose, the two red lips, the
  // philtrum, the corners.
  const double yl = mouthLine(x);
  const double tu = upperLipHeight(x), tl = lowerLipHeight(x);
  h += 2.2 * smoothstep(-39.5, -45.0, y) * smoothstep(-54.0, -48.0, y) * smoothstep(34, 20, ax);
  h += 2.2 * smoothstep(-48.0, -54.0, y) * smoothstep(yl - 2.0, yl + 0.5, y) * smoothstep(34, 20, ax);
  if (tu > 0.2) h += 3.2 * bump2(ax / 28.0, (y - (yl + 0.45 * tu)) / (0.85 * tu + 1.0));
  if (tl > 0.2) h += 4.2 * bump2(ax / 29.0, (y - (yl - 0.45 * tl)) / (0.85 * tl + 1.2));
  h -= 0.9 * std::exp(-(x / 2.6) * (x / 2.6)) * smoothstep(-41, -45, y) * smoothstep(-57, -53, y);
  h -= 3.0 * gauss(ax - (mouthHalf_ + 1.0), y - mouthLine(mouthHalf_), 4.0, 4.5);

  // Chin and the groove above it.
  h += 4.5 * gauss(x, y + 93.0, 15.0, 9.0);
  h -= 2.0 * gauss(x, y + 80.5, 15.0, 3.2);
  return h;
}

V3 Head::gridPoint(int r, int c, const Pose& pose) const {
  const Row& row = rows_[r];
  V3 p = base(theta_[c], row.t);
  const bool upperSide = r <= eyeRow_;
  const bool upperLip = r <= mouthRow_;
  const double y0 = p.y;

  // Eye openings: rows near the eye line part into the almond of each eye.
  for (int e = 0; e < 2; ++e) {
    double s = 0;
    const double shape = eyeShape(e, p.x, &s);
    if (shape <= 0.0) continue;
    if (upperSide) {
      const double d = y0 / kLidReachUp;
      if (d < 1.0) p.y += kLidUp * pose.lidUpper[e] * shape * (1 - d) * (1 - d);
    } else {
      const double d = -y0 / kLidReachDown;
      if (d < 1.0) p.y -= kLidDown * pose.lidLower[e] * shape * (1 - d) * (1 - d);
    }
  }

  // Mouth: rows near the mouth line follow its curve and part a little.
  const double front = base(theta_[c], kMouthLandmark).y;
  const double dm = (y0 - front) / 9.0;
  if (std::fabs(dm) < 1.0 && std::fabs(p.x) < 40.0) {
    const double k = (1 - std::fabs(dm)) * (1 - std::fabs(dm));
    p.y += (mouthLine(p.x) - front) * k * smoothstep(40, 30, std::fabs(p.x));
    const double gap = 0.5 * kLipGap * std::sqrt(raisedCos(p.x / mouthHalf_));
    const double dg = std::fabs(y0 - front) / 6.0;
    if (dg < 1.0) p.y += (upperLip ? gap : -gap) * (1 - dg) * (1 - dg);
  }

  // Relief of the face on the front of the head.
  const double frontness = smoothstep(-0.05, 0.45, std::cos(theta_[c]));
  if (frontness > 0) p.z += frontness * features(p.x, p.y);

  // Lids: the skin around each opening lies over the eyeball; at the corners
  // it dips back onto it, so the opening has no pocket beside the eye.
  for (int e = 0; e < 2; ++e) {
    const V3& ec = eyeCentre_[e];
    // The lower lid lies further out: raised straight up, it must stay in front of the eye.
    const double rc = kEyeRadius + (upperSide ? kLidCover : 2.0 * kLidCover);
    const double dx = p.x - ec.x, dy = p.y - ec.y;
    const double q = rc * rc - dx * dx - dy * dy;
    if (q > 0 && p.z > ec.z - 20) p.z = smoothMax(p.z, ec.z + std::sqrt(q), 2.0);
    double s = 0;
    eyeShape(e, p.x, &s);
    const double corner = smoothstep(0.45, 0.9, std::fabs(s)) * smoothstep(1.35, 1.0, std::fabs(s)) *
                          smoothstep(7.0, 1.5, std::fabs(dy));
    const double rt = kEyeRadius + 0.6;
    const double qt = rt * rt - dx * dx - dy * dy;
    if (corner > 0 && qt > 0 && p.z > ec.z) p.z = std::min(p.z, lerp(p.z, ec.z + std::sqrt(qt), corner));
  }
  return p;
}

std::vector<V3> Head::skinPositions(const Pose& pose) const {
  std::vector<V3> p(skinInfo_.size());
  for (std::size_t i = 0; i < skinInfo_.size(); ++i)
    if (skinInfo_[i].kind == kGrid) p[i] = gridPoint(skinInfo_[i].row, skinInfo_[i].col, pose);
  for (std::size_t i = 0; i < skinInfo_.size(); ++i) {
    const SkinVertex& s = skinInfo_[i];
    if (s.kind == kLidStrip) {
      // The edge of the lid turns in until it is just inside the eyeball, so
      // no gap opens between lid and eye, even at the corners.
      const V3& rim = p[s.rim];
      const V3& c = eyeCentre_[s.eye];
      p[i] = c + (rim - c).normalized() * (kEyeRadius - kLidTuck);
    } else if (s.kind == kMouthLoop) {
      const V3 rim = skinRest_.empty() ? p[s.rim] : skinRest_[s.rim];
      const double pinch = std::pow(raisedCos(rim.x / mouthHalf_), 0.35);
      const double* off = s.level > 0 ? kUpperLoop[s.level - 1] : kLowerLoop[-s.level - 1];
      const int depthIndex = s.level > 0 ? s.level : -s.level;
      const double narrow = 1.0 - 0.3 * pinch * std::min(1.0, depthIndex / 4.0) * (depthIndex > 3 ? 1.0 : 0.0);
      p[i] = V3(rim.x * narrow, rim.y + off[0] * pinch, rim.z + off[1] * pinch);
    }
  }
  return p;
}

// ============================================================== pose fields

double Head::jawWeight(const V3& p) const {
  const double yl = mouthLine(p.x);
  const double t = 0.2 + 0.55 * std::max(0.0, std::fabs(p.x) - 14.0);
  const double below = smoothstep(yl + t, yl - t, p.y);
  return below * smoothstep(-134.0, -115.0, p.y) * smoothstep(-15.0, 20.0, p.z);
}

void Head::applyFields(std::vector<V3>& pts, const Pose& pose) const {
  for (std::size_t i = 0; i < pts.size(); ++i) {
    V3& p = pts[i];
    const V3 r = skinRest_.empty() ? p : skinRest_[i];
    const double sx = r.x >= 0 ? 1.0 : -1.0;
    const double ax = std::fabs(r.x);
    V3 d;

    // Brows and forehead.
    const double above = smoothstep(5.0, 11.0, r.y);
    if (above > 0 && r.z > 0) {
      const double inner = bump2((ax - 15.0) / 18.0, (r.y - 18.0) / 18.0);
      const double mid = bump2((ax - 33.0) / 18.0, (r.y - 23.0) / 18.0);
      const double outer = bump2((ax - 50.0) / 16.0, (r.y - 19.0) / 16.0);
      // The inner ends carry the skin between the brows with them.
      const double centre = bump2(r.x / 20.0, (r.y - 20.0) / 20.0);
      d.y += above * (pose.browInner * std::max(inner, 0.85 * centre) + pose.browMid * mid + pose.browOuter * outer);
      d.x -= above * sx * pose.browSqueeze * bump2((ax - 18.0) / 17.0, (r.y - 18.0) / 17.0);
      d.z -= above * 0.25 * std::fabs(pose.browSqueeze) * inner;
    }
    // Cheeks.
    if (pose.cheekUp != 0 && r.z > 0) {
      const double f = bump2((ax - 38.0) / 22.0, (r.y + 26.0) / 20.0);
      d += V3(0.15 * sx * pose.cheekUp, pose.cheekUp, 0.5 * pose.cheekUp) * f;
    }
    // Nose wrinkle.
    if (pose.noseUp != 0 && r.z > 0) {
      d.y += pose.noseUp * bump2(r.x / 16.0, (r.y + 28.0) / 16.0);
      d.x += 0.25 * sx * pose.noseUp * bump2((ax - 10.0) / 6.0, (r.y + 34.5) / 6.0);
    }
    // Lips and mouth corners.
    if (r.z > 20) {
      const double yl = mouthLine(r.x);
      const double corner = bump2((ax - mouthHalf_) / 20.0, (r.y - mouthLine(mouthHalf_)) / 20.0);
      d += V3(sx * pose.cornerOut, pose.cornerUp, -pose.cornerBack) * corner;
      const double lips = bump2(r.x / 34.0, (r.y - yl) / 16.0);
      d.x -= r.x * 0.45 * pose.round * lips;
      d.z += pose.lipForward * lips;
      const bool upper = r.y >= yl;
      if (upper) {
        d.y += pose.upperLipUp * bump2(r.x / 28.0, (r.y - yl - 3.0) / 14.0);
      } else {
        const double f = bump2(r.x / 28.0, (r.y - yl + 5.0) / 13.0);
        d.y += pose.lowerLipUp * f;
        d.z -= pose.lowerLipBack * f;
      }
    }
    p += d;
    if (pose.jaw != 0) {
      const double w = jawWeight(r);
      if (w > 0) p = rotateAbout(p, kJawHinge, V3(1, 0, 0), pose.jaw * kPi / 180.0 * w);
    }
  }
}

// ============================================================== parts

Mesh Head::makeSkin(const std::vector<V3>& positions) const {
  Mesh m;
  m.name = "Skin";
  m.texture = "skin.bmp";
  m.v = positions;
  m.uv = skinUV_;
  m.faces = skinFaces_;
  return m;
}

double Head::hairline(double degrees) {
  static const std::vector<std::pair<double, double>> line = {
      {0, 67}, {20, 66}, {34, 61}, {46, 50}, {56, 34}, {64, 16}, {70, 4}, {76, 6},
      {84, 16}, {92, 20}, {102, 18}, {112, 4}, {124, -22}, {145, -48}, {165, -56}, {180, -58}};
  return table(line, std::fabs(degrees));
}

Mesh Head::makeHair() const {
  Mesh m;
  m.name = "Hair";
  m.texture = "hair.tga";
  m.binding = "Hair";
  const int K = 12;
  auto edgeT = [&](double theta) {
    const double y = hairline(std::fabs(theta) * 180.0 / kPi);
    // Profile parameter where the head reaches that height at this angle.
    double lo = 0.0, hi = kEyeLandmark + 6.0;
    for (int i = 0; i < 50; ++i) {
      const double mid = 0.5 * (lo + hi);
      (base(theta, mid).y > y ? lo : hi) = mid;
    }
    return lo;
  };
  auto thickness = [&](double theta, double tau) {
    const double c = std::cos(theta);
    // Fuller on top and over the temples, close at the edge.
    const double core = (c > 0 ? lerp(6.5, 9.0, c) : lerp(6.5, 8.0, -c)) + 7.0 * (1.0 - tau) * (1.0 - tau) +
                        2.5 * std::sin(theta) * std::sin(theta) * smoothstep(0.3, 0.6, tau);
    const double t4 = tau * tau * tau * tau;
    return core * (1.0 - t4) - 0.6 * t4;
  };
  for (int k = 0; k <= K; ++k) {
    for (int c = 0; c <= columns_; ++c) {
      const double th = theta_[c];
      const double tau = static_cast<double>(k) / K;
      const double t = 0.02 + (edgeT(th) - 0.02) * tau;
      const V3 p = base(th, t);
      const V3 pu = base(th + 1e-4, t) - base(th - 1e-4, t);
      const V3 pt = base(th, t + 1e-4) - base(th, std::max(0.0, t - 1e-4));
      V3 n = pt.cross(pu).normalized();
      if (n.dot(V3(p.x, p.y - 20.0, p.z)) < 0) n = n * -1.0;
      if (t < 0.05) n = V3(0, 1, 0);
      const double frontness = smoothstep(-0.05, 0.45, std::cos(th));
      V3 q = p + n * thickness(th, tau);
      q.z += frontness * features(p.x, p.y) * smoothstep(0.6, 1.0, tau);
      m.v.push_back(q);
      m.uv.push_back({static_cast<double>(c) / columns_, 1.0 - tau});
    }
  }
  const int w = columns_ + 1;
  for (int k = 0; k < K; ++k)
    for (int c = 0; c < columns_; ++c)
      m.faces.push_back({k * w + c, (k + 1) * w + c, (k + 1) * w + c + 1, k * w + c + 1});
  orientLike(m.v, m.faces, static_cast<std::size_t>(K / 2) * columns_ + columns_ / 2, V3(0, 0.3, 1));
  return m;
}

Mesh Head::makeEars(EarInfo& info) const {
  Mesh m;
  m.name = "Ears";
  m.texture = "ear.tga";
  const int A = 20;  // around
  // Rings from the front centre out to the rim and back over the rear side.
  const double front[] = {0.12, 0.3, 0.45, 0.58, 0.7, 0.8, 0.88, 0.95, 1.0};
  const double back[] = {0.9, 0.65, 0.35, 0.12};
  const int nf = sizeof(front) / sizeof(front[0]), nb = sizeof(back) / sizeof(back[0]);
  auto earPoint = [&](double rho, double alpha, bool rear, int side) {
    // Outline: taller than wide, the lobe narrower than the top.
    const double ca = std::cos(alpha), sa = std::sin(alpha);
    const double a = 13.5 * rho * ca * (sa > 0 ? 1.0 : 0.8 + 0.2 * (1 + sa));
    const double b = 25.0 * rho * sa;
    double h;
    if (!rear) {
      h = 3.2 * bump((rho - 0.93) / 0.14) + 1.4 * bump((rho - 0.66) / 0.14) -
          3.4 * bump2((a + 1.5) / 7.0, (b + 3.0) / 9.0) + 0.8 * smoothstep(-10, -20, b);
    } else {
      h = -2.0 - 2.5 * (1.0 - rho);
    }
    // Ear frame: up tilted back, facing outward and a little forward.
    const double tilt = 12.0 * kPi / 180.0, turn = 22.0 * kPi / 180.0;
    const V3 up(0, std::cos(tilt), -std::sin(tilt));
    const V3 out(std::cos(turn), 0, std::sin(turn));
    V3 backDir = up.cross(out).normalized();
    if (backDir.z > 0) backDir = backDir * -1.0;
    V3 p = V3(77.0, -7.0, -13.0) + backDir * a + up * b + out * h;
    if (side == 1) p.x = -p.x;
    return p;
  };
  for (int side = 0; side < 2; ++side) {
    const int first = static_cast<int>(m.v.size());
    const int rings = nf + nb;
    // Centre vertices of the front and the rear, then the rings.
    m.v.push_back(earPoint(0.0, 0.0, false, side));
    m.uv.push_back({0.25, 0.5});
    m.v.push_back(earPoint(0.0, 0.0, true, side));
    m.uv.push_back({0.75, 0.5});
    for (int r = 0; r < rings; ++r) {
      const bool rear = r >= nf;
      const double rho = rear ? back[r - nf] : front[r];
      for (int a = 0; a <= A; ++a) {
        const double alpha = 2.0 * kPi * a / A;
        m.v.push_back(earPoint(rho, alpha, rear, side));
        const double rr = 0.46 * rho;
        const double cu = rear ? 0.75 : 0.25;
        m.uv.push_back({cu + rr * 0.5 * std::cos(alpha), 0.5 + rr * std::sin(alpha)});
      }
    }
    auto ring = [&](int r, int a) { return first + 2 + r * (A + 1) + a; };
    std::vector<std::vector<int>> faces;
    for (int a = 0; a < A; ++a) {
      faces.push_back({first, ring(0, a), ring(0, a + 1)});
      faces.push_back({first + 1, ring(rings - 1, a + 1), ring(rings - 1, a)});
    }
    for (int r = 0; r + 1 < rings; ++r)
      for (int a = 0; a < A; ++a) faces.push_back({ring(r, a), ring(r + 1, a), ring(r + 1, a + 1), ring(r, a + 1)});
    // The front of the ear faces away from the head.
    orientLike(m.v, faces, 0, (m.v[first] - m.v[first + 1]));
    m.faces.insert(m.faces.end(), faces.begin(), faces.end());
    info.range[side] = {first, static_cast<int>(m.v.size())};
    info.top[side] = ring(nf - 1, A / 4);
    info.back[side] = ring(nf - 1, 0);
  }
  return m;
}

Mesh Head::makeTeeth(bool upper, int* hinge) const {
  Mesh m;
  m.name = upper ? "UpperTeeth" : "LowerTeeth";
  m.texture = "teeth.tga";
  const int N = 32;
  const double yl = kMouthY;
  const double zFront = base(0.0, kMouthLandmark).z + features(0, yl) - 7.5 - (upper ? 0.0 : 1.8);
  const double spanX = upper ? 25.0 : 22.5, spanZ = upper ? 25.0 : 23.0;
  const double maxAngle = 78.0 * kPi / 180.0;
  // Cross-section: from the gum in front over the biting edge to the gum behind.
  const double sections[] = {0.0, 0.55, 0.9, 1.0, 1.1, 1.45, 2.0};
  const int S = sizeof(sections) / sizeof(sections[0]);
  for (int i = 0; i <= N; ++i) {
    const double s = 2.0 * i / N - 1.0;
    const double ang = s * maxAngle;
    const double as = std::fabs(s);
    const V3 arch(spanX * std::sin(ang), 0.0, zFront - spanZ * (1.0 - std::cos(ang)));
    // Outward normal of the arch in the x-z plane.
    const V3 tangent(spanX * std::cos(ang), 0.0, -spanZ * std::sin(ang));
    const V3 normal = V3(-tangent.z, 0.0, tangent.x).normalized();
    const double thick = lerp(2.6, 8.5, smoothstep(0.2, 0.75, as));
    const double edge = (upper ? yl + 1.0 : yl - 1.5) + (upper ? 1.0 : -0.8) * smoothstep(0.15, 0.6, as);
    const double gum = upper ? yl + 11.5 : yl - 11.5;
    for (int k = 0; k < S; ++k) {
      const double a = sections[k];
      double y, out;
      if (a <= 1.0) {
        const double f = a;
        y = lerp(gum, edge, f);
        out = 0.6 * std::sin(kPi * std::min(f, 0.95)) - (f > 0.9 ? (f - 0.9) * 6.0 : 0.0);
      } else {
        const double f = a - 1.0;
        y = lerp(edge, gum, f);
        out = -thick + (f < 0.1 ? (0.1 - f) * 6.0 : 0.0);
      }
      if (a > 0.95 && a < 1.05) out = -0.3 * thick;
      m.v.push_back(arch + normal * out + V3(0, y, 0));
      m.uv.push_back({static_cast<double>(i) / N, a / 2.0});
    }
  }
  for (int i = 0; i < N; ++i)
    for (int k = 0; k + 1 < S; ++k)
      m.faces.push_back({i * S + k, (i + 1) * S + k, (i + 1) * S + k + 1, i * S + k + 1});
  // The front of the middle teeth faces forward.
  orientLike(m.v, m.faces, N / 2 * (S - 1), V3(0, 0, 1));
  if (!upper) {
    // The jaw hinge, as a vertex no polygon uses: the jaw's feature point
    // measures its reach from it.
    if (hinge) *hinge = static_cast<int>(m.v.size());
    m.v.push_back(kJawHinge);
    m.uv.push_back({0.5, 0.5});
  }
  return m;
}

std::array<Mesh, 3> Head::makeEye(int e) const {
  const std::string side = e == 0 ? "Left" : "Right";
  std::array<Mesh, 3> parts;
  parts[0].name = side + "EyeWhite";
  parts[0].texture = "eyewhite.tga";
  parts[1].name = side + "Iris";
  parts[1].texture = "iris.tga";
  parts[2].name = side + "Pupil";
  parts[2].texture = "pupil.tga";
  for (Mesh& m : parts) m.binding = e == 0 ? "LeftEye" : "RightEye";
  const V3 c = eyeCentre_[e];
  const double R = kEyeRadius;
  const int A = 24;
  auto point = [&](double psi, double omega) {
    return c + V3(std::sin(psi) * std::cos(omega), std::sin(psi) * std::sin(omega), std::cos(psi)) * R;
  };
  // Rings of polar angle from the front, per part.
  const std::vector<double> white = {kIrisAngle, 0.62, 0.85, 1.1, 1.35, 1.6, 1.85, 2.1, 2.4, 2.75};
  const std::vector<double> iris = {kPupilAngle, 0.5 * (kPupilAngle + kIrisAngle), kIrisAngle};
  const std::vector<double> pupil = {0.5 * kPupilAngle, kPupilAngle};
  auto rings = [&](Mesh& m, const std::vector<double>& psis, bool centre) {
    const int first = static_cast<int>(m.v.size());
    if (centre) {
      m.v.push_back(point(0, 0));
      m.uv.push_back({0.5, 0.0});
    }
    const int base = static_cast<int>(m.v.size());
    for (std::size_t r = 0; r < psis.size(); ++r)
      for (int a = 0; a <= A; ++a) {
        m.v.push_back(point(psis[r], 2.0 * kPi * a / A));
        m.uv.push_back({static_cast<double>(a) / A, (r + (centre ? 1.0 : 0.0)) / (psis.size() - (centre ? 0.0 : 1.0))});
      }
    auto at = [&](std::size_t r, int a) { return base + static_cast<int>(r) * (A + 1) + a; };
    if (centre)
      for (int a = 0; a < A; ++a) m.faces.push_back({first, at(0, a), at(0, a + 1)});
    for (std::size_t r = 0; r + 1 < psis.size(); ++r)
      for (int a = 0; a < A; ++a) m.faces.push_back({at(r, a), at(r + 1, a), at(r + 1, a + 1), at(r, a + 1)});
    orientFaces(m.v, m.faces, [&](const V3& centreP, const V3& normal) { return normal.dot(centreP - c) > 0; });
  };
  rings(parts[2], pupil, true);
  rings(parts[1], iris, false);
  rings(parts[0], white, false);
  return parts;
}

// ============================================================== poses

std::vector<Mesh> Head::makeParts(EarInfo& ears, int& lowerTeethHinge) const {
  std::vector<Mesh> out(kPartCount);
  out[kSkin] = makeSkin(skinRest_);
  out[kHair] = makeHair();
  out[kEars] = makeEars(ears);
  out[kUpperTeeth] = makeTeeth(true);
  out[kLowerTeeth] = makeTeeth(false, &lowerTeethHinge);
  for (int e = 0; e < 2; ++e) {
    std::array<Mesh, 3> eye = makeEye(e);
    const int first = e == 0 ? kLeftEyeWhite : kRightEyeWhite;
    for (int k = 0; k < 3; ++k) out[first + k] = eye[k];
  }
  return out;
}

Positions Head::positions(const Pose& pose) const {
  Positions out(kPartCount);
  for (int part = 0; part < kPartCount; ++part) out[part] = rest_[part].v;
  out[kSkin] = skinPositions(pose);
  applyFields(out[kSkin], pose);
  if (pose.jaw != 0)
    for (V3& p : out[kLowerTeeth]) p = rotateAbout(p, kJawHinge, V3(1, 0, 0), pose.jaw * kPi / 180.0);
  for (int e = 0; e < 2; ++e) {
    const int first = e == 0 ? kLeftEyeWhite : kRightEyeWhite;
    for (int k = 0; k < 3; ++k)
      for (V3& p : out[first + k]) {
        if (pose.gazePitch != 0) p = rotateAbout(p, eyeCentre_[e], V3(1, 0, 0), pose.gazePitch * kPi / 180.0);
        if (pose.gazeYaw != 0) p = rotateAbout(p, eyeCentre_[e], V3(0, 1, 0), pose.gazeYaw * kPi / 180.0);
      }
  }
  // A vertex this pose hardly moves stays exactly where it rests.
  for (int part = 0; part < kPartCount; ++part)
    for (std::size_t i = 0; i < out[part].size(); ++i)
      if ((out[part][i] - rest_[part].v[i]).length() < kUnmoved) out[part][i] = rest_[part].v[i];
  return out;
}

}  // namespace makeface
