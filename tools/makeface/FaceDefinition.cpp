/*
 * Chooses the feature points of a head model and writes them as an XML face definition, together
 * with its measuring units and a camera offset. featurePoints picks each point's control vertex
 * and the vertices it moves, using geometric tests on the rest skin mesh and the head's grid
 * layout, and pairs it with FAP numbers and an influence type. measureUnits reads distances
 * between the control vertices of named points, so it and faceDefinition must be given the list
 * that featurePoints built. headTranslation fits a camera distance and height to the whole model.
 * faceDefinition calls both, then emits the head, the keyframe entities and one fdp element per
 * point, in list order.
 */
#include "FaceDefinition.h"

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>

#include "Keyframes.h"
#include "Output.h"

namespace makeface {

namespace {

const char* const kSph = "RaisedCosInfluenceSph";
const char* const kWaveX = "RaisedCosInfluenceWaveX";

// The skin vertex closest to (x, y) in the front view among those `keep` accepts.
int nearest(const std::vector<V3>& v, double x, double y, const std::function<bool(int)>& keep) {
  // Only x and y are compared; best stays -1 when keep rejects every vertex.
  int best = -1;
  double bestD = 1e18;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!keep(static_cast<int>(i))) continue;
    const double d = (v[i].x - x) * (v[i].x - x) + (v[i].y - y) * (v[i].y - y);
    if (d < bestD) {
      bestD = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// Keeps the vertices that keep accepts within radius of the control, measured in 3D; the control
// itself is added even if keep rejects it.
std::set<int> within(const std::vector<V3>& v, int control, double radius, const std::function<bool(int)>& keep) {
  std::set<int> s;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (keep(static_cast<int>(i)) && (v[i] - v[control]).length() <= radius) s.insert(static_cast<int>(i));
  s.insert(control);
  return s;
}

}  // namespace

// Skin vertex i in rest[kSkin] must match info[i] from head.skinVertices(). Points come back in
// the order they are added, which is the order faceDefinition writes them.
std::vector<FeaturePoint> featurePoints(const Head& head, const std::vector<Mesh>& rest) {
  std::vector<FeaturePoint> fp;
  const std::vector<V3>& v = rest[kSkin].v;
  const std::vector<SkinVertex>& info = head.skinVertices();
  const int n = static_cast<int>(v.size());
  auto grid = [&](int i) { return info[i].kind == kGrid; };
  auto frontGrid = [&](int i) { return grid(i) && v[i].z > 40; };

  // ---- Lips. The inside of each lip (its rim and the strip that turns into
  // the mouth) belongs to the inner-lip points, the rest of the red and the
  // skin around it to the outer-lip points: the two sets of a mirrored pair
  // never share a vertex, so a FAP and its mirror do not add up.
  const std::array<int, 3> mc = head.mouthColumns();  // right corner, middle, left corner
  const int cR = mc[0], c0 = mc[1], cL = mc[2];
  // Columns halfway from the middle to each corner. The +1 rounds the right one up, so with cR 5,
  // c0 10 and cL 15 they are 8 and 12, each the half-column nearer the middle.
  const int cLm = (c0 + cL) / 2, cRm = (c0 + cR + 1) / 2;
  const int ru = head.mouthRowUpper(), rl = head.mouthRowLower();
  std::map<int, std::vector<int>> hanging;  // rim vertex -> lip strip vertices
  for (int i = 0; i < n; ++i)
    if (info[i].kind == kMouthLoop && std::abs(info[i].level) <= 3) hanging[info[i].rim].push_back(i);
  auto innerColumn = [&](int c, bool upper, std::set<int>& s) {
    const int rim = head.gridIndex(upper ? ru : rl, c);
    s.insert(rim);
    for (int k : hanging[rim]) s.insert(k);
  };
  auto inner = [&](int from, int to, bool upper, bool lower) {
    std::set<int> s;
    // Columns run inclusively in either order, so inner(c0, cR + 1, ...) works when cR + 1 is the
    // smaller.
    for (int c = std::min(from, to); c <= std::max(from, to); ++c) {
      if (upper) innerColumn(c, true, s);
      if (lower) innerColumn(c, false, s);
    }
    return s;
  };
  // The inner vertices of both lips from corner to corner, used to keep them out of the outer-lip
  // and cheek sets.
  std::set<int> allInner = inner(cR, cL, true, true);
  // Vertices that share a place (texture seams, the pinched corners of the
  // mouth inside) are moved together: a set holding one holds them all.
  std::map<int, std::map<std::tuple<double, double, double>, std::vector<int>>> places;
  for (int part = 0; part < kPartCount; ++part)
    for (int i = 0; i < static_cast<int>(rest[part].v.size()); ++i) {
      const V3& p = rest[part].v[i];
      // Keyed by exact coordinates, so only vertices with identical positions are merged.
      places[part][std::make_tuple(p.x, p.y, p.z)].push_back(i);
    }
  // Each listed vertex pulls in every vertex of the same mesh at its exact position, so the stored
  // set can be larger than the one passed in; the control is always part of it.
  auto add = [&](const std::string& name, int mesh, int control, std::set<int> indices,
                 std::vector<std::pair<int, std::string>> influences) {
    indices.insert(control);
    std::set<int> all;
    for (int i : indices) {
      const V3& p = rest[mesh].v[i];
      for (int k : places[mesh][std::make_tuple(p.x, p.y, p.z)]) all.insert(k);
    }
    fp.push_back({name, mesh, control, std::move(all), std::move(influences)});
  };
  const int upperMid = head.gridIndex(ru, c0), lowerMid = head.gridIndex(rl, c0);
  // Middle points cover the columns between the two halfway columns on one lip; corner points
  // cover both lips from a halfway column out to their corner.
  add("2.2", kSkin, upperMid, inner(cRm, cLm, true, false), {{4, kWaveX}, {17, kWaveX}});
  add("2.3", kSkin, lowerMid, inner(cRm, cLm, false, true), {{5, kWaveX}, {16, kWaveX}});
  add("2.4", kSkin, head.gridIndex(ru, cL), inner(cLm, cL, true, true), {{6, kWaveX}, {12, kWaveX}});
  add("2.5", kSkin, head.gridIndex(ru, cR), inner(cRm, cR, true, true), {{7, kWaveX}, {13, kWaveX}});
  add("2.6", kSkin, head.gridIndex(ru, cLm), inner(c0, cL - 1, true, false), {{8, kWaveX}});
  add("2.7", kSkin, head.gridIndex(ru, cRm), inner(c0, cR + 1, true, false), {{9, kWaveX}});
  add("2.8", kSkin, head.gridIndex(rl, cLm), inner(c0, cL - 1, false, true), {{10, kWaveX}});
  add("2.9", kSkin, head.gridIndex(rl, cRm), inner(c0, cR + 1, false, true), {{11, kWaveX}});

  // Front grid vertices outside allInner that lie within 16 sideways of the mouth's half-width,
  // below y -41.5, and no more than 17 below the mouth line.
  auto outerRegion = [&](int i) {
    if (!frontGrid(i) || allInner.count(i)) return false;
    const double yl = head.mouthLine(v[i].x);
    return std::fabs(v[i].x) < head.mouthHalfWidth() + 16 && v[i].y < -41.5 && v[i].y > yl - 17;
  };
  auto upperSide = [&](int i) { return v[i].y >= head.mouthLine(v[i].x); };
  auto outerUpper = [&](int i) { return outerRegion(i) && upperSide(i); };
  auto outerLower = [&](int i) { return outerRegion(i) && !upperSide(i); };
  // c is captured by value because the returned predicate outlives this call; head, info and v
  // stay captured by reference.
  auto onColumn = [&](int c) { return [&, c](int i) { return frontGrid(i) && info[i].col == c; }; };
  // Finds the vertex of column c nearest the lip's edge. Its x comes from that column's upper-row
  // mouth vertex, and its y lies one lip height above or below the mouth line there.
  auto border = [&](int c, bool upper) {
    const double x = v[head.gridIndex(ru, c)].x;
    const double y = upper ? head.mouthLine(x) + head.upperLipHeight(x) : head.mouthLine(x) - head.lowerLipHeight(x);
    return nearest(v, x, y, onColumn(c));
  };
  const int o81 = border(c0, true), o82 = border(c0, false);
  add("8.1", kSkin, o81, within(v, o81, 16, outerUpper), {{51, kSph}});
  add("8.2", kSkin, o82, within(v, o82, 17, outerLower), {{52, kSph}});
  const int o83 = head.gridIndex(ru, cL + 1), o84 = head.gridIndex(ru, cR - 1);
  add("8.3", kSkin, o83, within(v, o83, 18, outerRegion), {{53, kSph}, {59, kSph}});
  add("8.4", kSkin, o84, within(v, o84, 18, outerRegion), {{54, kSph}, {60, kSph}});
  const int o85 = border(cLm, true), o86 = border(cRm, true);
  add("8.5", kSkin, o85, within(v, o85, 13, outerUpper), {{55, kSph}});
  add("8.6", kSkin, o86, within(v, o86, 13, outerUpper), {{56, kSph}});
  const int o87 = border(cLm, false), o88 = border(cRm, false);
  add("8.7", kSkin, o87, within(v, o87, 14, outerLower), {{57, kSph}});
  add("8.8", kSkin, o88, within(v, o88, 14, outerLower), {{58, kSph}});

  // ---- Jaw and chin: everything below the mouth line that the jaw carries,
  // the inside of the lower lip and the floor of the mouth included.
  auto jawSide = [&](int i) {
    if (info[i].kind == kLidStrip) return false;
    // Mouth-loop vertices move with the jaw when they are below level 0 or on the lower side.
    if (info[i].kind == kMouthLoop) return info[i].level < 0 || info[i].mouthSide < 0;
    if (info[i].row == rl && info[i].mouthSide == -1) return true;
    // Other vertices must be at least 0.3 below the mouth line, with z above -5 and y above -136.
    return v[i].y < head.mouthLine(v[i].x) - 0.3 && v[i].z > -5 && v[i].y > -136;
  };
  const int chin = nearest(v, 0, -109, onColumn(c0));
  const std::set<int> jaw = within(v, chin, 96, jawSide);
  // The skin and the lower teeth each carry a point named 2.1 with the same FAPs; each is written
  // as its own fdp element.
  add("2.1", kSkin, chin, jaw, {{3, kSph}, {14, kSph}, {15, kSph}});
  const int boss = nearest(v, 0, -93, onColumn(c0));
  add("2.10", kSkin, boss, within(v, boss, 15, [&](int i) { return jawSide(i) && grid(i); }), {{18, kSph}});
  {
    const std::vector<V3>& t = rest[kLowerTeeth].v;
    std::set<int> all;
    for (int i = 0; i < static_cast<int>(t.size()); ++i) all.insert(i);
    // The gum in front of the middle teeth: lowest on the middle column, the front one.
    int control = -1;
    // The key y - 0.001·z picks the lowest vertex on x ≈ 0 and, among equal heights, the one with
    // the larger z: at equal y, z 8 beats z 5. The hinge vertex is skipped.
    for (int i = 0; i < static_cast<int>(t.size()); ++i)
      if (i != head.lowerTeethHinge() && std::fabs(t[i].x) < 1e-3 &&
          (control < 0 || t[i].y - 1e-3 * t[i].z < t[control].y - 1e-3 * t[control].z))
        control = i;
    add("2.1", kLowerTeeth, control, all, {{3, kSph}, {14, kSph}, {15, kSph}});
    // The lips move with the jaw by less than the chin, their corners least of
    // all. The teeth, largest at that front gum, weigh at most what the chin's
    // falloff gives the mouth corners, so they move no more than any part of
    // the lips and stay behind them when the jaw shifts, opens or thrusts.
    double reach = 0;
    // The jaw set's farthest distance from the chin, which scales the falloff below.
    for (int i : jaw) reach = std::max(reach, (v[i] - v[chin]).length());
    const double corner = raisedCos((v[head.gridIndex(ru, cL)] - v[chin]).length() / reach);
    // fp.back() is the teeth point just added; its weight becomes half the chin's falloff at the
    // left upper-row mouth corner.
    fp.back().weight = 0.5 * corner;
  }

  // ---- Eyelids: each lid from its edge up to its fold; the weights follow
  // the opening along the lid.
  for (int e = 0; e < 2; ++e) {
    const std::array<int, 3> cols = head.eyeColumns(e);
    const V3 ec = head.eyeCentre(e);
    auto lid = [&](bool upper) {
      return [&, upper](int i) {
        if (info[i].eye != e) return false;
        // Lid strip vertices join by their side alone. Grid vertices must also lie where the eye
        // shape is positive, not behind the eye centre, and within 7 of the upper lid curve or 5
        // of the lower one.
        if (info[i].kind == kLidStrip) return info[i].lidSide == (upper ? 1 : -1);
        if (!grid(i) || info[i].lidSide != (upper ? 1 : -1)) return false;
        if (head.eyeShape(e, v[i].x) <= 0.0 || v[i].z < ec.z) return false;
        return upper ? v[i].y - ec.y < head.upperLidAt(e, v[i].x) + 7.0
                     : ec.y - v[i].y < -head.lowerLidAt(e, v[i].x) + 5.0;
      };
    };
    std::set<int> up, down;
    for (int i = 0; i < n; ++i) {
      if (lid(true)(i)) up.insert(i);
      if (lid(false)(i)) down.insert(i);
    }
    const std::string l = e == 0 ? "3.1" : "3.2", d = e == 0 ? "3.3" : "3.4";
    add(l, kSkin, head.gridIndex(head.eyeRowUpper(), cols[1]), up, {{e == 0 ? 19 : 20, kWaveX}});
    add(d, kSkin, head.gridIndex(head.eyeRowLower(), cols[1]), down, {{e == 0 ? 21 : 22, kWaveX}});
  }
  // Pupils: measuring points of the eye separation.
  for (int e = 0; e < 2; ++e) {
    const int mesh = e == 0 ? kLeftPupil : kRightPupil;
    std::set<int> all;
    for (int i = 0; i < static_cast<int>(rest[mesh].v.size()); ++i) all.insert(i);
    // Takes every pupil vertex and no influences: these points only serve ES0, and both use
    // head.pupilCentre() as their control index.
    add(e == 0 ? "3.5" : "3.6", mesh, head.pupilCentre(), all, {});
  }

  // ---- Brows: inner, middle and outer point of each, carrying the forehead.
  // Each set reaches just to the control vertex of its neighbour along the
  // brow, so that the raised cosines of two neighbours cross at one half and
  // add up to about one between them: a brow whose three FAPs agree rises
  // evenly along its length.
  auto aboveEyes = [&](int i) { return frontGrid(i) && v[i].y > 8.5; };
  // Target front-view positions of the inner, middle and outer points, mirrored to the right side
  // by sx.
  const double browX[3] = {15.0, 33.0, 50.0}, browY[3] = {19.9, 22.7, 20.1};
  const char* const leftNames[3] = {"4.1", "4.3", "4.5"};
  const char* const rightNames[3] = {"4.2", "4.4", "4.6"};
  std::array<std::array<int, 3>, 2> browControl{};
  std::array<std::array<double, 3>, 2> browReach{};
  for (int e = 0; e < 2; ++e) {
    const double sx = e == 0 ? 1.0 : -1.0;
    for (int k = 0; k < 3; ++k) browControl[e][k] = nearest(v, sx * browX[k], browY[k], aboveEyes);
    const double inner = (v[browControl[e][0]] - v[browControl[e][1]]).length();
    const double outer = (v[browControl[e][1]] - v[browControl[e][2]]).length();
    // The inner and outer sets reach to the middle control; the middle set reaches the farther of
    // the two.
    browReach[e] = {inner, std::max(inner, outer), outer};
  }
  // Putting k outermost lists each left point just before its mirror: 4.1, 4.2, 4.3 and so on.
  for (int k = 0; k < 3; ++k)
    for (int e = 0; e < 2; ++e) {
      const int control = browControl[e][k];
      std::vector<std::pair<int, std::string>> faps;
      if (k == 0) faps = {{e == 0 ? 31 : 32, kSph}, {e == 0 ? 37 : 38, kSph}};
      if (k == 1) faps = {{e == 0 ? 33 : 34, kSph}};
      if (k == 2) faps = {{e == 0 ? 35 : 36, kSph}};
      add(e == 0 ? leftNames[k] : rightNames[k], kSkin, control, within(v, control, browReach[e][k], aboveEyes), faps);
    }

  // ---- Cheeks.
  auto cheek = [&](int i) { return frontGrid(i) && !allInner.count(i) && info[i].kind == kGrid; };
  for (int e = 0; e < 2; ++e) {
    const double sx = e == 0 ? 1.0 : -1.0;
    const int puff = nearest(v, sx * 38.0, -42.0, frontGrid);
    add(e == 0 ? "5.1" : "5.2", kSkin, puff, within(v, puff, 20, cheek), {{e == 0 ? 39 : 40, kSph}});
    const int bone = nearest(v, sx * 42.0, -18.0, frontGrid);
    add(e == 0 ? "5.3" : "5.4", kSkin, bone, within(v, bone, 19, cheek), {{e == 0 ? 41 : 42, kSph}});
  }

  // ---- Nose.
  int tip = -1;
  // The nose tip is the most forward front grid vertex on the middle column with y between -45 and
  // 0, or -1 if there is none.
  for (int i = 0; i < n; ++i)
    if (frontGrid(i) && info[i].col == c0 && v[i].y > -45 && v[i].y < 0 && (tip < 0 || v[i].z > v[tip].z)) tip = i;
  for (int e = 0; e < 2; ++e) {
    const double sx = e == 0 ? 1.0 : -1.0;
    int wing = -1;
    for (int i = 0; i < n; ++i)
      if (frontGrid(i) && std::fabs(v[i].x - sx * 11.0) < 2.5 && std::fabs(v[i].y + 35.0) < 2.5 &&
          (wing < 0 || v[i].z > v[wing].z))
        wing = i;
    add(e == 0 ? "9.1" : "9.2", kSkin, wing, within(v, wing, 8, frontGrid), {{e == 0 ? 61 : 62, kSph}});
  }
  add("9.3", kSkin, tip, within(v, tip, 15, frontGrid), {{63, kSph}, {64, kSph}});
  {
    // Bottom of the nose in the middle, where it meets the upper lip.
    const int base = nearest(v, 0, -41.0, onColumn(c0));
    // Has no influences; measureUnits uses it for ENS0 and MNS0.
    add("9.15", kSkin, base, within(v, base, 6, frontGrid), {});
  }

  // ---- Ears.
  for (int e = 0; e < 2; ++e) {
    const std::array<int, 2> range = head.earRange(e);
    std::set<int> all;
    for (int i = range[0]; i < range[1]; ++i) all.insert(i);
    add(e == 0 ? "10.1" : "10.2", kEars, head.earTop(e), all, {{e == 0 ? 65 : 66, kSph}});
    add(e == 0 ? "10.3" : "10.4", kEars, head.earBack(e), all, {{e == 0 ? 67 : 68, kSph}});
  }
  return fp;
}

namespace {

const FeaturePoint& point(const std::vector<FeaturePoint>& points, const std::string& name) {
  for (const FeaturePoint& p : points)
    if (p.name == name) return p;
  // A missing name yields the first point, so points must not be empty.
  return points.front();
}

V3 at(const std::vector<FeaturePoint>& points, const std::vector<Mesh>& rest, const std::string& name) {
  const FeaturePoint& p = point(points, name);
  return rest[p.mesh].v[p.control];
}

}  // namespace

FAPUnits measureUnits(const std::vector<FeaturePoint>& points, const std::vector<Mesh>& rest) {
  FAPUnits u;
  // ES0 runs between the pupils and IRISD0 between the left eye's upper and lower lid controls.
  // ENS0 and MNS0 are vertical drops from pupil to nose base and from nose base to the middle of
  // the upper lip. MW0 runs between the points just outside the mouth corners.
  u.ES0 = (at(points, rest, "3.5") - at(points, rest, "3.6")).length();
  u.IRISD0 = (at(points, rest, "3.1") - at(points, rest, "3.3")).length();
  u.ENS0 = at(points, rest, "3.5").y - at(points, rest, "9.15").y;
  u.MNS0 = at(points, rest, "9.15").y - at(points, rest, "2.2").y;
  u.MW0 = (at(points, rest, "8.3") - at(points, rest, "8.4")).length();
  return u;
}

// Fits a camera offset for a perspective view with tangent of 15 degrees, counting every face
// corner. Each pass scales the distance so the projected height tends to 1.6 and shifts py to
// centre it. With a span of 2.0 at tz -600, tz becomes -750 and the span shrinks toward 1.6.
V3 headTranslation(const std::vector<Mesh>& rest) {
  std::vector<V3> pts;
  for (const Mesh& m : rest)
    for (const std::vector<int>& f : m.faces)
      for (int k : f) pts.push_back(m.v[k]);
  const double t = std::tan(15.0 * kPi / 180.0);
  auto extent = [&](double py, double tz, double& top, double& bottom) {
    top = -1e9;
    bottom = 1e9;
    for (const V3& p : pts) {
      const double ndc = (p.y + py) / (-(p.z + tz) * t);
      top = std::max(top, ndc);
      bottom = std::min(bottom, ndc);
    }
  };
  double py = 0, tz = -600, top = 0, bottom = 0;
  for (int it = 0; it < 60; ++it) {
    extent(py, tz, top, bottom);
    tz *= (top - bottom) / 1.6;
    py -= 0.5 * (top + bottom) * (-tz) * t;
  }
  // py is rounded once and then only the distance is refitted, so the height stays a whole number
  // while the span still tends to 1.6.
  py = std::round(py);
  for (int it = 0; it < 60; ++it) {
    extent(py, tz, top, bottom);
    tz *= (top - bottom) / 1.6;
  }
  return V3(0.0, py, tz);
}

// For each vertex of the mesh, sums the influence counts of every point that moves it and returns
// the largest sum; the result is 0 when no point uses the mesh. Every index must be below
// vertexCount.
int mostInfluences(const std::vector<FeaturePoint>& points, int mesh, std::size_t vertexCount) {
  std::vector<int> count(vertexCount, 0);
  for (const FeaturePoint& p : points)
    if (p.mesh == mesh)
      for (int i : p.indices) count[i] += static_cast<int>(p.influences.size());
  int most = 0;
  for (int c : count) most = std::max(most, c);
  return most;
}

std::string faceDefinition(const Head& head, const std::vector<Mesh>& rest, const std::vector<FeaturePoint>& points,
                           const std::string& meshPath) {
  const FAPUnits u = measureUnits(points, rest);
  const V3 t = headTranslation(rest);
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FDP>\n";
  s += "  <head>\n    <file version=\"0.2\"/>\n";
  s += "    <fapu ES0=\"" + num(u.ES0, 4) + "\" IRISD0=\"" + num(u.IRISD0, 4) + "\" ENS0=\"" + num(u.ENS0, 4) +
       "\" MNS0=\"" + num(u.MNS0, 4) + "\" MW0=\"" + num(u.MW0, 4) + "\"/>\n";
  s += "    <translation x=\"" + num(t.x, 0) + "\" y=\"" + num(t.y, 0) + "\" z=\"" + num(t.z, 2) + "\"/>\n";
  s += "    <rotation axis_x=\"0\" axis_y=\"0\" axis_z=\"1\" axis_angle=\"0\"/>\n";
  s += "  </head>\n  <source>\n";
  // Writes one entity per keyframe; only the Rest entity binds submeshes, and only those meshes
  // that have a binding name.
  for (const Keyframe& k : keyframes()) {
    s += "    <entity alias=\"" + k.alias + "\" category=\"" + k.category + "\">\n";
    s += "      <mesh file=\"" + k.file + "\" format=\"wrl\" path=\"" + meshPath + "\"/>\n";
    if (k.alias == "Rest") {
      for (const Mesh& m : rest) {
        if (m.binding.empty()) continue;
        s += "      <bind submesh=\"" + m.name + "\" item=\"" + m.binding + "\"";
        if (m.binding == "LeftEye" || m.binding == "RightEye") {
          const V3 c = head.eyeCentre(m.binding == "LeftEye" ? 0 : 1);
          s += " pivotX=\"" + num(-c.x, 3) + "\" pivotY=\"" + num(-c.y, 3) + "\" pivotZ=\"" + num(-c.z, 3) + "\"";
        }
        s += "/>\n";
      }
    }
    s += "    </entity>\n";
  }
  s += "  </source>\n";
  for (const FeaturePoint& p : points) {
    s += "  <fdp name=\"" + p.name + "\" index=\"" + std::to_string(p.control) + "\" affects=\"" + rest[p.mesh].name +
         "\">\n    <indices>";
    bool first = true;
    for (int i : p.indices) {
      // Indices come from a std::set, so they are written in ascending order and without repeats.
      s += (first ? "" : " ") + std::to_string(i);
      first = false;
    }
    s += "</indices>\n";
    for (const auto& [fap, type] : p.influences)
      s += "    <influence weight=\"" + num(p.weight, 4) + "\" fap=\"" + std::to_string(fap - 1) + "\" type=\"" + type +
           "\"/>\n";
    s += "  </fdp>\n";
  }
  s += "</FDP>\n";
  return s;
}

}  // namespace makeface
