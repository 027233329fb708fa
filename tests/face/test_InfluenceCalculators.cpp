/*
 * Tests the calculators that turn a control vertex and a set of vertex indices on a registered
 * mesh into one weight per vertex, the registry that makes them by name, and how those weights
 * deform a mesh under a FAP stream. Each test registers point meshes through facetest, builds an
 * FDPItem with item(), and runs a calculator from weightsOf(). The expected numbers follow a
 * raised cosine c*(cos(pi*d/dmax)+1), where d is a vertex's distance from the control vertex and
 * dmax is the largest d in the set: 2c at distance 0, 0 at the farthest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/MeshManager.h"
#include "face/FDP.h"
#include "face/InfluenceCalculator.h"
#include "engine/TestMeshes.h"
#include "FaceTestMeshes.h"

using namespace Mirel;
using Grael::Vector3;

namespace {

class InfluenceTest : public ::testing::Test {
 protected:
  // MeshManager is a singleton, so releasing it after each test keeps meshes registered in one
  // test out of the next.
  void TearDown() override { Grael::MeshManager::release(); }

  // Weights of a fresh calculator of that type run on `item`.
  static std::vector<float> weightsOf(const std::string& type, const std::unique_ptr<FDPItem>& item,
                                      float coefficient = 0.5f) {
    // The last argument becomes the calculator's fapId. An unknown name gives null, so the test
    // fails and returns no weights instead of dereferencing it.
    std::unique_ptr<IInfluenceCalculator> calc(InfluenceCalculatorMaker::createCalculator(type, coefficient, 2));
    EXPECT_NE(calc, nullptr) << type;
    if (!calc) return {};
    calc->calculate(*item);
    return calc->getWeights();
  }

  // The indices go in a std::set, so weights come back in ascending index order, which is how the
  // tests index them.
  static std::unique_ptr<FDPItem> item(const std::string& mesh, std::uint16_t control,
                                       std::set<std::uint16_t> indices) {
    auto it = std::make_unique<FDPItem>("2.1");
    it->affects = mesh;
    it->index = control;
    it->hasIndex = true;
    it->indices = std::move(indices);
    return it;
  }
};

}  // namespace

TEST_F(InfluenceTest, RaisedCosineFallsFromTwiceTheCoefficientToZero) {
  facetest::registerPoints("line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  // With c = 0.5 and dmax = 2: d = 0 gives 0.5*(1+1) = 1, d = 1 gives 0.5*(0+1) = 0.5, and d = 2
  // gives 0.5*(-1+1) = 0. The last is only near zero because pi is rounded.
  const std::vector<float> w = weightsOf("RaisedCosInfluenceSph", item("line", 0, {0, 1, 2}));
  ASSERT_EQ(w.size(), 3u);
  EXPECT_FLOAT_EQ(w[0], 1.0f);
  EXPECT_FLOAT_EQ(w[1], 0.5f);
  EXPECT_NEAR(w[2], 0.0f, 1e-7f);
}

TEST_F(InfluenceTest, EachKindMeasuresItsOwnDistance) {
  // Control point 0 at the origin; 1 is 3 along x, 2 is 4 up y, 3 is 5 along
  // z, 4 is (3, 4, 0): 5 away in space.
  facetest::registerPoints("m", {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}, {0, 0, 5}, {3, 4, 0}});
  const auto it = item("m", 0, {1, 2, 3, 4});
  const float c = 0.5f;
  // The casts fix each rounding step, so the float comparison against the calculator's weights
  // holds within a few ulps.
  auto rc = [&](float d, float dmax) {
    return c * static_cast<float>(std::cos(static_cast<double>(static_cast<float>(d * M_PI / dmax))) + 1.0);
  };
  struct Case {
    const char* type;
    std::vector<float> expected;
  };
  // WaveX counts only x offsets: vertices 1 to 4 lie at x = 3, 0, 0, 3, so dmax = 3. The two at x
  // = 3 get rc(3, 3) = 0, and the two at x = 0 get 2c = 1.
  const Case cases[] = {
      {"RaisedCosInfluenceSph", {rc(3, 5), rc(4, 5), rc(5, 5), rc(5, 5)}},
      // A vertex straight above the control point gets the full weight along x.
      {"RaisedCosInfluenceWaveX", {rc(3, 3), 2 * c, 2 * c, rc(3, 3)}},
      {"RaisedCosInfluenceWaveY", {2 * c, rc(4, 4), 2 * c, rc(4, 4)}},
      {"RaisedCosInfluenceWaveZ", {2 * c, 2 * c, rc(5, 5), 2 * c}},
  };
  for (const Case& k : cases) {
    const std::vector<float> w = weightsOf(k.type, it, c);
    ASSERT_EQ(w.size(), k.expected.size()) << k.type;
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_FLOAT_EQ(w[i], k.expected[i]) << k.type << " " << i;
  }
  // The set without the control vertex: zero at its farthest, below 2c at its nearest.
  const std::vector<float> sph = weightsOf("RaisedCosInfluenceSph", it, c);
  // The control vertex 0 is not in the set, so the nearest vertex is 3 away and its weight stays
  // below 2c.
  EXPECT_LT(sph[0], 2 * c);
  EXPECT_NEAR(sph[3], 0.0f, 1e-7f);
}

TEST_F(InfluenceTest, AllDistancesZeroGiveTheControlVertexWeight) {
  // WaveY on a line along x: every distance is 0. So is a set of only the
  // control vertex.
  facetest::registerPoints("line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  std::vector<std::unique_ptr<FDPItem>> items;
  items.push_back(item("line", 0, {0, 1, 2}));
  items.push_back(item("line", 1, {1}));
  for (const auto& it : items) {
    // Every distance is 0 here, so dmax is 0 and pi*d/dmax is never formed. The test expects 1.0
    // for each vertex instead.
    const std::vector<float> w = weightsOf("RaisedCosInfluenceWaveY", it, 0.5f);
    ASSERT_EQ(w.size(), it->indices.size());
    for (float x : w) EXPECT_EQ(x, 1.0f);
  }
  EXPECT_TRUE(weightsOf("RaisedCosInfluenceSph", item("line", 0, {})).empty());
}

TEST_F(InfluenceTest, NothingIsReadOutsideTheMesh) {
  facetest::registerPoints("line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  // No mesh of that name, a control vertex past the end: no weights.
  EXPECT_TRUE(weightsOf("RaisedCosInfluenceSph", item("nothere", 0, {0, 1})).empty());
  // Control vertex 3 is one past the end of a three-vertex mesh, and 65535 is the largest
  // std::uint16_t.
  EXPECT_TRUE(weightsOf("RaisedCosInfluenceSph", item("line", 3, {0, 1})).empty());
  EXPECT_TRUE(weightsOf("RaisedCosInfluenceSph", item("line", 65535, {0})).empty());
  // Indices past the end are left out; the others keep their weights.
  const std::vector<float> w = weightsOf("RaisedCosInfluenceSph", item("line", 0, {0, 1, 2, 3, 900}));
  ASSERT_EQ(w.size(), 3u);
  EXPECT_FLOAT_EQ(w[0], 1.0f);
  EXPECT_FLOAT_EQ(w[1], 0.5f);
  // A calculation that finds nothing clears the earlier weights.
  std::unique_ptr<IInfluenceCalculator> calc(
      InfluenceCalculatorMaker::createCalculator("RaisedCosInfluenceWaveX", 1.0f, 2));
  calc->calculate(*item("line", 0, {0, 1}));
  EXPECT_EQ(calc->getWeights().size(), 2u);
  // With the mesh gone, the next run finds nothing, and the two weights from the previous run must
  // not survive it.
  Grael::MeshManager::getInstance()->removeMesh("line");
  calc->calculate(*item("line", 0, {0, 1}));
  EXPECT_TRUE(calc->getWeights().empty());
}

TEST_F(InfluenceTest, RegistryMakesEveryKindByExactName) {
  EXPECT_EQ(InfluenceCalculatorMaker::typeNames(),
            (std::vector<std::string>{"RaisedCosInfluenceSph", "RaisedCosInfluenceWaveX",
                                      "RaisedCosInfluenceWaveY", "RaisedCosInfluenceWaveZ"}));
  for (const std::string& name : InfluenceCalculatorMaker::typeNames()) {
    std::unique_ptr<IInfluenceCalculator> calc(InfluenceCalculatorMaker::createCalculator(name, 0.75f, 41));
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(calc->getTypeName(), name);
    EXPECT_EQ(calc->getCoefficient(), 0.75f);
    EXPECT_EQ(dynamic_cast<RaisedCosInfluence&>(*calc).fapId, 41);
    EXPECT_TRUE(calc->getWeights().empty());
  }
  // Lookup is case-sensitive: a lowercase first letter finds no maker.
  EXPECT_EQ(InfluenceCalculatorMaker::createCalculator("raisedCosInfluenceSph", 1, 0), nullptr);
  EXPECT_EQ(InfluenceCalculatorMaker::createCalculator("", 1, 0), nullptr);
}

TEST_F(InfluenceTest, FirstMakerOfANameKeepsIt) {
  // A maker registers under its name when constructed. A second maker for a built-in name does not
  // replace it, so shadow.made stays 0, while "Extra" adds a fifth name.
  struct CountingMaker : InfluenceCalculatorMaker {
    explicit CountingMaker(const std::string& name) : InfluenceCalculatorMaker(name) {}
    IInfluenceCalculator* create(float c, std::uint16_t f) const override {
      ++made;
      return new RaisedCosInfluenceWaveZ(c, f);
    }
    mutable int made = 0;
  };
  {
    CountingMaker shadow("RaisedCosInfluenceSph");
    CountingMaker extra("Extra");
    delete InfluenceCalculatorMaker::createCalculator("RaisedCosInfluenceSph", 1, 0);
    delete InfluenceCalculatorMaker::createCalculator("Extra", 1, 0);
    EXPECT_EQ(shadow.made, 0);
    EXPECT_EQ(extra.made, 1);
    EXPECT_EQ(InfluenceCalculatorMaker::typeNames().size(), 5u);
  }
  // A maker that goes away takes its name with it; the built-in one stays.
  EXPECT_EQ(InfluenceCalculatorMaker::typeNames().size(), 4u);
  EXPECT_EQ(InfluenceCalculatorMaker::createCalculator("Extra", 1, 0), nullptr);
  std::unique_ptr<IInfluenceCalculator> sph(InfluenceCalculatorMaker::createCalculator("RaisedCosInfluenceSph", 1, 0));
  ASSERT_NE(sph, nullptr);
  EXPECT_EQ(sph->getTypeName(), "RaisedCosInfluenceSph");
}

TEST_F(InfluenceTest, WeightsDeformTheMeshByDirectionValueAndWeight) {
  // A feature point moved by FAP 3 (position 2, direction (0, -1, 0)) and by
  // FAP 6 (position 5, direction (1, 0, 0)).
  Grael::DeformableGeometry* mesh =
      facetest::registerPoints("lip", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {5, 5, 5}});
  // Clearing first leaves only the two influences added below for deform to apply.
  mesh->resetInfluences();
  const auto owned = item("lip", 0, {0, 1, 2});
  FDPItem& it = *owned;
  it.setInfluence(0, "RaisedCosInfluenceSph", 0.5f, 2);
  // WaveX with c = 1 gives the control vertex 0 a weight of 2, while Sph with c = 0.5 gives it 1.
  // Vertex 0 therefore moves by (0,-1,0)*4*1 + (1,0,0)*(-2*2) = (-4,-4,0).
  it.setInfluence(1, "RaisedCosInfluenceWaveX", 1.0f, 5);
  for (const auto& calc : it.influences) {
    mesh->addInfluence(it.getIndices(), calc->getWeights(), dynamic_cast<RaisedCosInfluence&>(*calc).fapId);
  }
  enginetest::FakeFapStream stream;
  stream.current[2] = 4.0f;
  stream.current[5] = -2.0f;
  mesh->deform(stream);
  const auto& sph = it.influences[0]->getWeights();
  const auto& wx = it.influences[1]->getWeights();
  for (std::size_t i = 0; i < 3; ++i) {
    const Vector3 expected = mesh->getVertices()[i] + Vector3(0, -1, 0) * (4.0f * sph[i]) +
                             Vector3(1, 0, 0) * (-2.0f * wx[i]);
    EXPECT_EQ(mesh->getDeformedVertices()[i], expected) << i;
  }
  EXPECT_EQ(mesh->getDeformedVertices()[0], Vector3(-4, -4, 0));
  EXPECT_EQ(mesh->getDeformedVertices()[3], Vector3(5, 5, 5));  // outside the set
}
