/*
 * Tests of the mesh manager singleton: meshes are looked up by exact name, the manager deletes a
 * mesh when a different mesh of the same name replaces it or when it is removed, and removeAll and
 * release delete every registered mesh. The fixture releases the singleton after each test, so
 * each test starts from an instance with no meshes.
 */
#include "engine/MeshManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Grael;

namespace {

// Counts its destructions, so the tests see which meshes the manager deleted.
class CountedMesh : public DeformableGeometry {
 public:
  // The counter is held by reference, so it must outlive the mesh; each test removes or releases
  // its counted meshes before its local counter goes out of scope.
  CountedMesh(const std::string& name, int& deaths) : DeformableGeometry(name), deaths_(deaths) {}
  ~CountedMesh() override { ++deaths_; }

 private:
  int& deaths_;
};

class MeshManagerTest : public ::testing::Test {
 protected:
  void TearDown() override { MeshManager::release(); }
  // Bound once when the fixture is built; after a test calls release(), it calls getInstance()
  // again rather than trusting this reference.
  MeshManager& mm = *MeshManager::getInstance();
};

}  // namespace

TEST_F(MeshManagerTest, LookupIsExactAndCaseSensitive) {
  EXPECT_EQ(MeshManager::getInstance(), &mm);
  auto* m = new DeformableGeometry("Head");
  mm.registerMesh(m);
  EXPECT_EQ(mm.getMesh("Head"), m);
  EXPECT_EQ(mm.getMesh("head"), nullptr);
  EXPECT_EQ(mm.getMesh("Head "), nullptr);
  EXPECT_EQ(mm.getMesh(""), nullptr);
}

TEST_F(MeshManagerTest, ReplacementRule) {
  int deaths = 0;
  auto* first = new CountedMesh("eye", deaths);
  auto* second = new CountedMesh("eye", deaths);
  mm.registerMesh(first);
  mm.registerMesh(second);  // deletes the first
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(mm.getMesh("eye"), second);
  EXPECT_EQ(mm.getMeshCount(), 1u);

  // The very mesh registered again: kept alive, still registered.
  mm.registerMesh(second);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(mm.getMesh("eye"), second);
  second->setVertices(std::vector<Vector3>{{1, 2, 3}});  // still a live object
  EXPECT_EQ(mm.getMesh("eye")->getVertices().size(), 1u);

  // A null mesh is ignored and registers nothing.
  mm.registerMesh(nullptr);
  EXPECT_EQ(mm.getMeshCount(), 1u);

  EXPECT_FALSE(mm.removeMesh("nose"));
  EXPECT_EQ(mm.getMeshCount(), 1u);
  EXPECT_TRUE(mm.removeMesh("eye"));
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(mm.getMesh("eye"), nullptr);
  EXPECT_FALSE(mm.removeMesh("eye"));
}

TEST_F(MeshManagerTest, RemoveAllAndReleaseDeleteEverything) {
  int deaths = 0;
  mm.registerMesh(new CountedMesh("a", deaths));
  mm.registerMesh(new CountedMesh("b", deaths));
  mm.removeAll();
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(mm.getMeshCount(), 0u);

  mm.registerMesh(new CountedMesh("c", deaths));
  MeshManager::release();
  EXPECT_EQ(deaths, 3);
  MeshManager::release();  // no instance: nothing happens
  EXPECT_EQ(MeshManager::getInstance()->getMesh("c"), nullptr);
}

TEST_F(MeshManagerTest, Prefix) {
  struct Case {
    std::vector<std::string> names;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"a_x", "b.y_z", "c"}, "b"},
      {{"a", "c"}, ""},
      {{"only_one"}, ""},
      {{}, ""},
      {{"face_skin.l", "z"}, "face"},  // "_" before "."
      {{"x.y", "z"}, "x"},
  };
  for (const Case& c : cases) {
    mm.removeAll();
    for (const std::string& n : c.names) mm.registerMesh(new DeformableGeometry(n));
    // getPrefix both returns the prefix and prints it to stderr as "prefix: " plus the result and
    // a newline, so each case checks both.
    testing::internal::CaptureStderr();
    EXPECT_EQ(mm.getPrefix(), c.expected);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "prefix: " + c.expected + "\n");
  }
}
