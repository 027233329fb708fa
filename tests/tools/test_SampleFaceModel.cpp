// The generated sample face as the engine and the face model read it: the
// keyframes agree with the rest pose, the face definition is sound, its units
// are measured from its own points, every FAP moves its control vertex by its
// unit, and the other renditions hold the same face.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "SampleFace.h"
#include "engine/MeshManager.h"
#include "engine/ModelFileFactory.h"
#include "engine/TextureManager.h"
#include "engine/TestMeshes.h"
#include "face/FAPFile.h"
#include "face/FDPLoader.h"
#include "face/InfluenceCalculator.h"
#include "support/GLTestContext.h"

namespace {

using namespace sampleface;
using Grael::Vector3;

class SampleFaceModel : public testsupport::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    clearEngine();
  }
  void TearDown() override { clearEngine(); }
};

struct MeshData {
  std::string name;
  std::vector<Vector3> vertices;
  std::vector<Grael::Vector2> texCoords;
  std::vector<std::uint16_t> indices;
};

std::vector<MeshData> snapshot(const Grael::DrawableList& drawables) {
  std::vector<MeshData> out;
  for (const auto& d : drawables) {
    const Grael::DeformableGeometry* m = mesh(d->getMeshName());
    EXPECT_NE(m, nullptr) << d->getMeshName();
    if (!m) continue;
    out.push_back({d->getMeshName(), m->getVertices(), m->getTexCoords(), m->getIndices()});
  }
  return out;
}

std::vector<MeshData> loadSnapshot(const std::string& file, const std::string& folder) {
  const Grael::DrawableList d = ModelFileFactory::loadModel(file, folder);
  EXPECT_FALSE(d.empty()) << folder << file;
  return snapshot(d);
}

// The drawable parts a pose of each kind may move.
std::set<std::string> movable(const std::string& category) {
  if (category == "Eyes")
    return {"LeftEyeWhite", "LeftIris", "LeftPupil", "RightEyeWhite", "RightIris", "RightPupil"};
  if (category == "Blink") return {"Skin"};
  return {"Skin", "LowerTeeth"};
}

TEST_F(SampleFaceModel, EveryKeyframeHoldsTheRestDrawablesAndMovesOnlyItsOwnParts) {
  const std::vector<MeshData> rest = loadSnapshot("rest.wrl", faceFolder());
  ASSERT_EQ(rest.size(), 11u);
  const std::vector<std::string> names = {"Skin",         "Hair",     "Ears",      "UpperTeeth",
                                          "LowerTeeth",   "LeftEyeWhite", "LeftIris", "LeftPupil",
                                          "RightEyeWhite", "RightIris", "RightPupil"};
  for (std::size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(rest[i].name, names[i]);
  std::size_t skin = rest[0].vertices.size();
  EXPECT_GT(skin, 3000u);
  for (const MeshData& m : rest) EXPECT_LT(m.vertices.size(), 65536u);

  // The pupils' first vertices lie on the axis of each eye.
  const Vector3 leftEye = rest[7].vertices.front(), rightEye = rest[10].vertices.front();
  for (const KeyframeFile& k : keyframeFiles()) {
    if (k.alias == "Rest") continue;
    SCOPED_TRACE(k.file);
    const std::vector<MeshData> pose = loadSnapshot(k.file, faceFolder());
    ASSERT_EQ(pose.size(), rest.size());
    const std::set<std::string> free = movable(k.category);
    bool movedAny = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      const MeshData& r = rest[i];
      const MeshData& p = pose[i];
      EXPECT_EQ(p.name, r.name + "_" + k.alias);
      ASSERT_EQ(p.vertices.size(), r.vertices.size()) << r.name;
      EXPECT_EQ(p.indices, r.indices) << r.name;
      EXPECT_EQ(p.texCoords, r.texCoords) << r.name;
      std::size_t moved = 0;
      for (std::size_t v = 0; v < r.vertices.size(); ++v) {
        if (p.vertices[v] == r.vertices[v]) continue;
        ++moved;
        // A blink moves the lids only.
        if (k.category == "Blink") {
          const Vector3& q = r.vertices[v];
          const Vector3& eye = q.x > 0 ? leftEye : rightEye;
          EXPECT_LT(std::fabs(q.y - eye.y), 26.0f) << r.name << " vertex " << v;
          EXPECT_LT(std::fabs(q.x - eye.x), 26.0f) << r.name << " vertex " << v;
        }
      }
      if (!free.count(r.name)) {
        EXPECT_EQ(moved, 0u) << r.name;
      }
      movedAny = movedAny || moved > 0;
    }
    EXPECT_TRUE(movedAny);
  }
}

// Distance of a vertex from the control vertex as each calculator type measures it.
float measured(const std::string& type, const Vector3& c, const Vector3& v) {
  const Vector3 d = c - v;
  if (type == "RaisedCosInfluenceWaveX") return std::fabs(d.x);
  if (type == "RaisedCosInfluenceWaveY") return std::fabs(d.y);
  if (type == "RaisedCosInfluenceWaveZ") return std::fabs(d.z);
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

const std::map<std::string, std::string>& expectedBindings() {
  static const std::map<std::string, std::string> bindings = {
      {"LeftEyeWhite", "LeftEye"},   {"LeftIris", "LeftEye"},   {"LeftPupil", "LeftEye"}, {"RightEyeWhite", "RightEye"},
      {"RightIris", "RightEye"},     {"RightPupil", "RightEye"}, {"Hair", "Hair"}};
  return bindings;
}

TEST_F(SampleFaceModel, FaceDefinitionIsSound) {
  Face face;
  ASSERT_TRUE(loadFace(faceFolder(), face));
  const Mirel::FDP& fdp = *face.fdp;
  std::set<std::string> restMeshes;
  for (const auto& d : face.rest) restMeshes.insert(d->getMeshName());
  const std::vector<std::string> types = Mirel::InfluenceCalculatorMaker::typeNames();

  std::map<std::string, std::vector<int>> slots;  // influences per vertex, by mesh
  std::set<int> faps;
  for (const auto& item : fdp.items) {
    SCOPED_TRACE(item->name + " on " + item->affects);
    ASSERT_TRUE(restMeshes.count(item->affects));
    const auto& v = mesh(item->affects)->getVertices();
    ASSERT_TRUE(item->hasIndex);
    ASSERT_FALSE(item->indices.empty());
    EXPECT_LT(*item->indices.rbegin(), v.size());
    EXPECT_TRUE(item->indices.count(item->index));
    std::vector<int>& count = slots[item->affects];
    count.resize(v.size());
    for (std::uint16_t i : item->indices) count[i] += static_cast<int>(item->influences.size());
    for (const auto& calc : item->influences) {
      EXPECT_NE(std::find(types.begin(), types.end(), calc->getTypeName()), types.end());
      // A FAP moves a feature point by its unit: the raised cosine is twice the
      // coefficient at the control vertex. The lower teeth go with the jaw by
      // a share of it only, as the lips in front of them do.
      if (item->affects == "LowerTeeth") {
        EXPECT_GT(calc->getCoefficient(), 0.1f);
        EXPECT_LT(calc->getCoefficient(), 0.5f);
      } else {
        EXPECT_FLOAT_EQ(calc->getCoefficient(), 0.5f);
      }
      float largest = 0;
      for (std::uint16_t i : item->indices)
        largest = std::max(largest, measured(calc->getTypeName(), v[item->index], v[i]));
      EXPECT_GT(largest, 0.0f);
      const auto* raised = dynamic_cast<const Mirel::RaisedCosInfluence*>(calc.get());
      ASSERT_NE(raised, nullptr);
      faps.insert(raised->fapId + 1);
    }
  }
  for (const auto& [name, count] : slots) EXPECT_LE(*std::max_element(count.begin(), count.end()), 8) << name;

  // FAPs through vertices: lips, jaw, chin, lids, brows, cheeks, nose, ears;
  // not the eye and head turns, the pupils or the tongue.
  std::set<int> expected;
  for (int f = 3; f <= 22; ++f) expected.insert(f);
  for (int f = 31; f <= 42; ++f) expected.insert(f);
  for (int f = 51; f <= 68; ++f) expected.insert(f);
  EXPECT_EQ(faps, expected);

  // The twelve lip points of the blender lie on the skin.
  for (const char* name : {"2.2", "2.3", "2.7", "2.6", "2.9", "2.8", "8.1", "8.2", "8.5", "8.6", "8.8", "8.7"})
    EXPECT_NE(fdp.findItem(name, "Skin"), nullptr) << name;
  // The jaw moves the lower teeth through a point of their own.
  EXPECT_NE(fdp.findItem("2.1", "LowerTeeth"), nullptr);

  // Bindings: the three parts of each eye, and the hair, as the file gives
  // them and as the loaded drawables carry them.
  EXPECT_EQ(face.bindings, expectedBindings());
}

TEST_F(SampleFaceModel, EveryKeyframeEntityNamesItsFileUnderItsCategory) {
  auto fdp = std::make_shared<Mirel::FDP>();
  FDPLoader loader;
  ASSERT_TRUE(loader.loadFromFile(faceFolder() + "ivola.fdp", fdp));
  const std::vector<KeyframeFile> keys = keyframeFiles();
  EXPECT_EQ(loader.aliasMeshes.size(), keys.size());
  for (const KeyframeFile& k : keys) {
    SCOPED_TRACE(k.alias);
    const auto it = loader.aliasMeshes.find(k.alias);
    ASSERT_NE(it, loader.aliasMeshes.end());
    ASSERT_EQ(it->second.size(), 1u);
    EXPECT_EQ(it->second[0].file, k.file);
    EXPECT_EQ(it->second[0].category, k.category);
    EXPECT_TRUE(std::filesystem::exists(faceFolder() + it->second[0].path + k.file));
  }
  EXPECT_EQ(loader.getBindings(), expectedBindings());
  ASSERT_EQ(loader.getRestMeshes().size(), 1u);
  EXPECT_EQ(loader.getRestMeshes()[0].file, "rest.wrl");
  // The head pose: no turn, the face in front of the camera.
  EXPECT_FLOAT_EQ(fdp->rotation.angle, 0.0f);
  EXPECT_LT(fdp->translation.z, -400.0f);
  EXPECT_EQ(fdp->translation.x, 0.0f);
  EXPECT_EQ(fdp->translation.y, std::trunc(fdp->translation.y));
}

TEST_F(SampleFaceModel, EveryFrameOfTheLowLevelAnimationsDeformsTheFaceSanely) {
  Face face;
  ASSERT_TRUE(loadFace(faceFolder(), face));
  for (const char* file : {"joy.fap", "sweep.fap"}) {
    SCOPED_TRACE(file);
    Mirel::FAPFile stream;
    ASSERT_TRUE(openFap(stream, file, face.fdp->fapu));
    float largest = 0;
    for (stream.rewind(); !stream.current.empty(); stream.next())
      for (const auto& d : face.rest) {
        Grael::DeformableGeometry* m = mesh(d->getMeshName());
        m->deform(stream);
        for (std::size_t i = 0; i < m->getVertices().size(); ++i) {
          const Vector3 moved = m->getDeformedVertices()[i] - m->getVertices()[i];
          ASSERT_TRUE(std::isfinite(moved.x) && std::isfinite(moved.y) && std::isfinite(moved.z));
          largest = std::max(largest, moved.length());
        }
      }
    EXPECT_GT(largest, 1.0f);
    EXPECT_LT(largest, 30.0f);
  }
}

TEST_F(SampleFaceModel, UnitsArePointDistancesAndPivotsAreTheEyeCentres) {
  Face face;
  ASSERT_TRUE(loadFace(faceFolder(), face));
  const Mirel::FDP& fdp = *face.fdp;
  auto p = [&](const char* name) { return featurePoint(fdp, name); };
  auto dist = [](const Vector3& a, const Vector3& b) { return (a - b).length(); };
  const Mirel::FAPU& u = fdp.fapu;
  EXPECT_NEAR(u.ES0 * 1024, dist(p("3.5"), p("3.6")), 1e-3);
  EXPECT_NEAR(u.IRISD0 * 1024, dist(p("3.1"), p("3.3")), 1e-3);
  EXPECT_NEAR(u.ENS0 * 1024, p("3.5").y - p("9.15").y, 1e-3);
  EXPECT_NEAR(u.MNS0 * 1024, p("9.15").y - p("2.2").y, 1e-3);
  EXPECT_NEAR(u.MW0 * 1024, dist(p("8.3"), p("8.4")), 1e-3);
  EXPECT_FLOAT_EQ(u.AU, 0.00001f);
  // Sizes of a human face, in millimetres.
  EXPECT_NEAR(u.ES0 * 1024, 64, 6);
  EXPECT_NEAR(u.IRISD0 * 1024, 11.5, 1.5);
  EXPECT_NEAR(u.MW0 * 1024, 54, 8);

  // Each eye pivot is minus the centre of its eyeball: every vertex of the
  // white, the iris and the pupil lies at the same distance from it.
  for (const auto& [binding, pivot] : {std::pair{std::string("LeftEye"), fdp.leftEyePivot},
                                       std::pair{std::string("RightEye"), fdp.rightEyePivot}}) {
    const Vector3 centre = pivot * -1.0f;
    const float radius = (featurePoint(fdp, binding == "LeftEye" ? "3.5" : "3.6") - centre).length();
    EXPECT_NEAR(radius, 14.0f, 1.0f);
    int parts = 0;
    for (const auto& d : face.rest) {
      if (d->getBinding() != binding) continue;
      ++parts;
      EXPECT_EQ(d->getPivot(), pivot);
      for (const Vector3& v : mesh(d->getMeshName())->getVertices())
        EXPECT_NEAR((v - centre).length(), radius, 0.02f) << d->getMeshName();
    }
    EXPECT_EQ(parts, 3) << binding;
  }
  // The pupils sit at the feature points of the eyes.
  EXPECT_NEAR(p("3.5").x, -fdp.leftEyePivot.x, 0.006);
  EXPECT_NEAR(p("3.6").x, -fdp.rightEyePivot.x, 0.006);
}

// The unit of a FAP as the face-definition file gives it.
float unitOf(const Mirel::FAPU& u, int fap) {
  if ((fap >= 3 && fap <= 5) || (fap >= 8 && fap <= 14) || (fap >= 16 && fap <= 18) || fap == 44 || fap == 46 ||
      fap == 51 || fap == 52 || (fap >= 55 && fap <= 60))
    return u.MNS0 * 1024;
  if (fap == 6 || fap == 7 || fap == 15 || fap == 43 || fap == 45 || fap == 53 || fap == 54) return u.MW0 * 1024;
  if ((fap >= 19 && fap <= 22) || fap == 29 || fap == 30) return u.IRISD0 * 1024;
  if (fap == 27 || fap == 28 || (fap >= 37 && fap <= 40)) return u.ES0 * 1024;
  return u.ENS0 * 1024;
}

TEST_F(SampleFaceModel, AFapOf1024MovesItsControlVertexByItsUnit) {
  Face face;
  ASSERT_TRUE(loadFace(faceFolder(), face));
  const Mirel::FDP& fdp = *face.fdp;
  Grael::MeshManager::getInstance();
  std::size_t rows = 0;
  for (const auto& item : fdp.items) {
    for (const auto& calc : item->influences) {
      const int fap = static_cast<const Mirel::RaisedCosInfluence*>(calc.get())->fapId + 1;
      SCOPED_TRACE(item->name + " FAP " + std::to_string(fap));
      Grael::DeformableGeometry* m = mesh(item->affects);
      // The value the FAP file reader gives for 1024, and its mirror when the
      // reader would copy it (the two lip FAPs of a pair carry the same value).
      enginetest::FakeFapStream stream;
      const float value = 1024 * (unitOf(fdp.fapu, fap) / 1024);
      stream.current[fap - 1] = value;
      if (fap >= 4 && fap <= 13) stream.current[fap + 46] = 1024 * (unitOf(fdp.fapu, fap + 47) / 1024);
      if (fap >= 51 && fap <= 60) stream.current[fap - 48] = 1024 * (unitOf(fdp.fapu, fap - 47) / 1024);
      m->deform(stream);
      const Vector3 moved = m->getDeformedVertices()[item->index] - m->getVertices()[item->index];
      // (The lower teeth by their share of it: twice their coefficient.)
      const Vector3 want = Grael::fapDirections[fap - 1] * (unitOf(fdp.fapu, fap) * 2 * calc->getCoefficient());
      EXPECT_NEAR(moved.x, want.x, 1e-3);
      EXPECT_NEAR(moved.y, want.y, 1e-3);
      EXPECT_NEAR(moved.z, want.z, 1e-3);
      // Vertices at the same place (texture seams) move together.
      std::map<std::tuple<float, float, float>, Vector3> at;
      for (std::size_t i = 0; i < m->getVertices().size(); ++i) {
        const Vector3& r = m->getVertices()[i];
        const auto key = std::make_tuple(r.x, r.y, r.z);
        const Vector3 d = m->getDeformedVertices()[i];
        const auto [it, fresh] = at.emplace(key, d);
        if (!fresh) {
          EXPECT_EQ(it->second, d) << item->affects << " vertex " << i;
        }
      }
      ++rows;
    }
  }
  EXPECT_GT(rows, 50u);
}

// The three FAPs of a brow raised alike lift it as one: along the line through
// its inner, middle and outer point, the skin between two points rises as
// much as the points do, with no dip between them.
TEST_F(SampleFaceModel, ABrowRaisedByItsThreeFapsRisesEvenlyAlongItsLength) {
  Face face;
  ASSERT_TRUE(loadFace(faceFolder(), face));
  const Mirel::FDP& fdp = *face.fdp;
  Grael::DeformableGeometry* skin = mesh("Skin");
  enginetest::FakeFapStream stream;
  for (int fap = 31; fap <= 36; ++fap) stream.current[fap - 1] = 400 * fdp.fapu.ENS0;
  skin->deform(stream);
  const std::vector<Vector3>& rest = skin->getVertices();
  const std::vector<Vector3>& moved = skin->getDeformedVertices();

  for (const auto& names : {std::array<const char*, 3>{"4.1", "4.3", "4.5"}, std::array<const char*, 3>{"4.2", "4.4", "4.6"}}) {
    SCOPED_TRACE(names[0]);
    std::array<Vector3, 3> at;
    std::array<float, 3> rise;
    for (int k = 0; k < 3; ++k) {
      const Mirel::FDPItem* item = fdp.findItem(names[k], "Skin");
      ASSERT_NE(item, nullptr) << names[k];
      at[k] = rest[item->index];
      rise[k] = moved[item->index].y - at[k].y;
      EXPECT_GT(rise[k], 10.0f) << names[k];
    }
    // The brow's vertices: the front of the skin within 2.5 of the line through
    // the three points (seen from the front), from the inner to the outer one.
    std::size_t along = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      const Vector3& r = rest[i];
      const float ax = std::fabs(r.x);
      if (r.z < 40 || ax <= std::fabs(at[0].x) || ax >= std::fabs(at[2].x)) continue;
      const int k = ax < std::fabs(at[1].x) ? 0 : 1;
      const float t = (ax - std::fabs(at[k].x)) / (std::fabs(at[k + 1].x) - std::fabs(at[k].x));
      if (std::fabs(r.y - (at[k].y + t * (at[k + 1].y - at[k].y))) > 2.5f) continue;
      ++along;
      const float expected = rise[k] + t * (rise[k + 1] - rise[k]);
      EXPECT_NEAR(moved[i].y - r.y, expected, 0.1f * expected) << "vertex " << i << " at x " << r.x << ", y " << r.y;
    }
    EXPECT_GT(along, 8u);
  }
}

// Whether the ray from `from` along `dir` meets the triangle (a, b, c) ahead
// of its start.
bool meets(const Vector3& from, const Vector3& dir, const Vector3& a, const Vector3& b, const Vector3& c) {
  using D3 = std::array<double, 3>;
  auto sub = [](const Vector3& p, const Vector3& q) { return D3{double(p.x) - q.x, double(p.y) - q.y, double(p.z) - q.z}; };
  auto cross = [](const D3& p, const D3& q) {
    return D3{p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
  };
  auto dot = [](const D3& p, const D3& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
  const D3 d{dir.x, dir.y, dir.z}, e1 = sub(b, a), e2 = sub(c, a), s = sub(from, a);
  const D3 p = cross(d, e2);
  const double det = dot(e1, p);
  if (std::fabs(det) < 1e-12) return false;
  const double u = dot(s, p) / det;
  if (u < 0 || u > 1) return false;
  const D3 q = cross(s, e1);
  const double v = dot(d, q) / det;
  if (v < 0 || u + v > 1) return false;
  return dot(e2, q) / det > 0;
}

// Whether the point q lies inside the polygon (both seen from the front).
bool inside(const std::array<double, 2>& q, const std::vector<std::array<double, 2>>& polygon) {
  bool in = false;
  for (std::size_t a = 0, b = polygon.size() - 1; a < polygon.size(); b = a++) {
    const auto& pa = polygon[a];
    const auto& pb = polygon[b];
    if ((pa[1] > q[1]) != (pb[1] > q[1]) && q[0] < pa[0] + (pb[0] - pa[0]) * (q[1] - pa[1]) / (pb[1] - pa[1]))
      in = !in;
  }
  return in;
}

// The jaw shifted sideways, opened and thrust forward: seen from the face
// view's camera, every vertex of the lower teeth lies behind the skin, or shows
// inside the outline of the lips (through the open mouth), never on the face
// beside the lips.
TEST_F(SampleFaceModel, TheLowerTeethStayInsideTheLipsWhenTheJawMoves) {
  Face face;
  ASSERT_TRUE(loadFace(faceFolder(), face));
  const Mirel::FDP& fdp = *face.fdp;
  Grael::DeformableGeometry* skin = mesh("Skin");
  Grael::DeformableGeometry* teeth = mesh("LowerTeeth");
  // The camera sits at minus the head translation (pan truncated), looking down -z.
  const Vector3 t = fdp.getTranslation();
  const Vector3 eye(-std::trunc(t.x), -std::trunc(t.y), -t.z);
  auto seen = [&](const Vector3& p) {
    return std::array<double, 2>{(p.x - eye.x) / (eye.z - p.z), (p.y - eye.y) / (eye.z - p.z)};
  };
  const std::set<std::uint16_t> drawn(teeth->getIndices().begin(), teeth->getIndices().end());

  struct Jaw {
    int open, thrust, shift;  // FAPs 3, 14 and 15
  };
  for (const Jaw& jaw : {Jaw{0, 0, 300}, Jaw{0, 0, -300}, Jaw{600, 0, 0}, Jaw{600, 0, 300}, Jaw{600, 0, -300},
                         Jaw{0, 300, 0}, Jaw{600, 300, 300}}) {
    SCOPED_TRACE(testing::Message() << "FAP 3 " << jaw.open << ", FAP 14 " << jaw.thrust << ", FAP 15 " << jaw.shift);
    enginetest::FakeFapStream stream;
    stream.current[2] = jaw.open * fdp.fapu.MNS0;
    stream.current[13] = jaw.thrust * fdp.fapu.MNS0;
    stream.current[14] = jaw.shift * fdp.fapu.MW0;
    skin->deform(stream);
    teeth->deform(stream);
    const std::vector<Vector3>& s = skin->getDeformedVertices();
    const std::vector<std::uint16_t>& triangles = skin->getIndices();
    // The outline of the lips through their outer points and the corners of
    // the mouth, around the mouth (the lower lip's corner goes with the jaw).
    std::vector<std::array<double, 2>> lips;
    for (const char* name : {"8.4", "8.6", "8.1", "8.5", "8.3", "2.4", "8.7", "8.2", "8.8", "2.5"})
      lips.push_back(seen(s[fdp.findItem(name, "Skin")->index]));
    for (std::uint16_t i : drawn) {
      const Vector3 p = teeth->getDeformedVertices()[i];
      Vector3 toEye = eye - p;
      toEye.normalize(0.0f);
      // Skin closer than half a unit behind the vertex still hides it.
      const Vector3 from = p - toEye * 0.5f;
      bool hidden = false;
      for (std::size_t k = 0; k + 2 < triangles.size() && !hidden; k += 3)
        hidden = meets(from, toEye, s[triangles[k]], s[triangles[k + 1]], s[triangles[k + 2]]);
      if (hidden) continue;
      EXPECT_TRUE(inside(seen(p), lips)) << "lower-teeth vertex " << i << " at " << p.x << ", " << p.y << ", " << p.z;
    }
  }
}

TEST_F(SampleFaceModel, TheSeamsOfTheSkinAreSharedPlaces) {
  // The skin has vertices twice where its texture is cut (the back of the head,
  // the inside of the lips); the motion table above checks that they move together.
  const std::vector<MeshData> rest = loadSnapshot("rest.wrl", faceFolder());
  std::map<std::tuple<float, float, float>, int> at;
  for (const Vector3& v : rest[0].vertices) ++at[std::make_tuple(v.x, v.y, v.z)];
  std::size_t twice = 0;
  for (const auto& [key, n] : at) twice += n > 1;
  EXPECT_GT(twice, 50u);
}

TEST_F(SampleFaceModel, TheOtherRenditionsHoldTheSameFace) {
  const std::vector<MeshData> rest = loadSnapshot("rest.wrl", faceFolder());
  clearEngine();

  const std::string renditions = tree() + "/Faces/";
  std::vector<MeshData> obj;
  for (const MeshData& m : rest) {
    const std::vector<MeshData> one = loadSnapshot(m.name + ".obj", renditions + "ivola-obj/");
    ASSERT_EQ(one.size(), 1u) << m.name;
    obj.push_back(one[0]);
    EXPECT_NE(Grael::TextureManager::getInstance()->getTexture(m.name), nullptr) << m.name;
  }
  clearEngine();
  const std::vector<MeshData> vrml1 = loadSnapshot("rest.wrl", renditions + "ivola-vrml1/");
  clearEngine();
  ASSERT_TRUE(ModelFileFactory::initBatch("ivola.dat", faceFolder()));
  const std::vector<MeshData> batch = loadSnapshot("rest.wrl", faceFolder());
  ModelFileFactory::releaseBatch();

  for (const std::vector<MeshData>* other : std::vector<const std::vector<MeshData>*>{&obj, &vrml1, &batch}) {
    ASSERT_EQ(other->size(), rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
      SCOPED_TRACE((*other)[i].name);
      EXPECT_EQ((*other)[i].vertices, rest[i].vertices);
      EXPECT_EQ((*other)[i].texCoords, rest[i].texCoords);
      EXPECT_EQ((*other)[i].indices, rest[i].indices);
    }
  }
  EXPECT_EQ(obj[0].name, "Skin");
  EXPECT_EQ(vrml1[0].name, "rest.wrl_0");
  EXPECT_EQ(batch[0].name, "Skin");
}

}  // namespace
