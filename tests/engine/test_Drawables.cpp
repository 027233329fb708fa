/*
 * Checks how Drawable and Entity behave against the process-wide MeshManager, which is released
 * before and after each test so mesh counts start from an empty registry. A Drawable refers to its
 * mesh only by name, so the mesh may be missing. It can carry texture names per layer and a shared
 * FAP stream, and it tracks a dirty flag and whether it owns its mesh. A deep clone copies the
 * mesh under a new name built from the global cloneCounter and owns that copy.
 * Entity::release(true) then removes only the owned copies from the manager. Entity assignment
 * shares drawables, while copyFrom clones them.
 */
#include "engine/Drawable.h"
#include "engine/Entity.h"
#include "engine/MeshManager.h"

#include "TestMeshes.h"

#include <gtest/gtest.h>

using namespace Grael;
using enginetest::FakeFapStream;
using enginetest::registerSquare;

namespace {

class DrawableTest : public ::testing::Test {
 protected:
  // The global cloneCounter is not reset here, so tests read it before cloning and compute names
  // relative to that value.
  void SetUp() override { MeshManager::release(); }
  void TearDown() override { MeshManager::release(); }

  // After a release, the next call builds a fresh, empty manager.
  static MeshManager* meshes() { return MeshManager::getInstance(); }

  // Only the name is stored, so the drawable can be created before its mesh exists, or for a mesh
  // that never exists ("Missing").
  static DrawablePtr drawableOn(const std::string& meshName) {
    auto d = std::make_shared<Drawable>();
    d->setMeshName(meshName);
    return d;
  }
};

// Exact comparison is enough here because these transforms are untouched or were reset to
// identity.
bool isIdentity(const Matrix4& m) { return m == Matrix4::identity(); }

}  // namespace

TEST_F(DrawableTest, NewDrawableIsUnboundCleanAndWithoutValues) {
  Drawable d;
  EXPECT_EQ(d.getBinding(), "None");
  EXPECT_FALSE(d.isTextured());
  EXPECT_FALSE(d.isDirty());
  EXPECT_FALSE(d.ownsMesh());
  EXPECT_TRUE(d.getMeshName().empty());
  EXPECT_TRUE(d.getFapValues().empty());
  // With no stream attached, any FAP index reads as zero.
  EXPECT_EQ(d.getFapValue(22), 0.0f);
  EXPECT_TRUE(isIdentity(d.getTransform().getWorldMatrix()));
}

TEST_F(DrawableTest, TextureNamesMakeTheDrawableTextured) {
  Drawable onLayer0;
  onLayer0.setTexName("skin", 0);
  EXPECT_TRUE(onLayer0.isTextured());
  EXPECT_EQ(onLayer0.getTexName(0), "skin");

  Drawable onLayer2;
  onLayer2.setTexName("detail", 2);
  EXPECT_TRUE(onLayer2.isTextured());
  EXPECT_EQ(onLayer2.getTexName(2), "detail");
  EXPECT_TRUE(onLayer2.getTexName(0).empty());

  // Layers 0 and 2 accept a name, but layer 4 is ignored, so the drawable stays untextured.
  Drawable beyond;
  beyond.setTexName("nowhere", 4);
  EXPECT_FALSE(beyond.isTextured());
  EXPECT_TRUE(beyond.getTexName(4).empty());
}

TEST_F(DrawableTest, FapValuesComeFromTheStreamOrAreZero) {
  Drawable d;
  auto stream = std::make_shared<FakeFapStream>();
  stream->current[22] = 7.5f;
  d.setFapStream(stream);
  // Comparing addresses shows the drawable hands out the stream's own frame vector rather than a
  // copy.
  EXPECT_EQ(&d.getFapValues(), &stream->current);
  EXPECT_EQ(d.getFapValue(22), 7.5f);
  Drawable copy(d);
  EXPECT_EQ(copy.getFapStream(), stream);  // the copy shares the stream
  // FakeFapStream::next clears the frame, so index 22, and even 1000, fall outside it and read as
  // zero.
  stream->next();                          // past the last frame: no values
  EXPECT_EQ(d.getFapValue(22), 0.0f);
  EXPECT_EQ(d.getFapValue(1000), 0.0f);
}

TEST_F(DrawableTest, DeepClonesGetNumberedMeshesAndReleaseRemovesThem) {
  DeformableGeometry* head = registerSquare("Head");
  head->resetInfluences();
  head->addInfluence({1}, {0.5f}, 2);
  DrawablePtr source = drawableOn("Head");
  source->setTexName("skin", 0);

  // The counter is global and only goes up, so the expected names are derived from its value here.
  // For example, n = 5 gives Headclone5 and Headclone6.
  const int n = cloneCounter;
  Entity clones;
  clones.getDrawables().push_back(DrawablePtr(source->clone(true)));
  clones.getDrawables().push_back(DrawablePtr(source->clone(true)));
  EXPECT_EQ(cloneCounter, n + 2);
  const std::string first = "Headclone" + std::to_string(n);
  const std::string second = "Headclone" + std::to_string(n + 1);
  EXPECT_EQ(clones.getDrawables()[0]->getMeshName(), first);
  EXPECT_EQ(clones.getDrawables()[1]->getMeshName(), second);
  for (const DrawablePtr& c : clones.getDrawables()) {
    EXPECT_TRUE(c->ownsMesh());
    EXPECT_EQ(c->getTexName(0), "skin");
    const DeformableGeometry* mesh = meshes()->getMesh(c->getMeshName());
    ASSERT_NE(mesh, nullptr);
    EXPECT_NE(mesh, head);
    EXPECT_EQ(mesh->getName(), c->getMeshName());
    EXPECT_EQ(mesh->getVertices(), head->getVertices());
    // The clone carries the deformed vertices and influence slots as well as the rest pose, not
    // just the vertex list.
    EXPECT_EQ(mesh->getDeformedVertices(), head->getDeformedVertices());
    EXPECT_EQ(mesh->getIndices(), head->getIndices());
    EXPECT_EQ(mesh->getInfluenceWeights(), head->getInfluenceWeights());
    EXPECT_EQ(mesh->getInfluenceFapIds(), head->getInfluenceFapIds());
  }
  // The registry now holds Head plus its two clones.
  EXPECT_EQ(meshes()->getMeshCount(), 3u);

  // release(true) empties the list and removes the meshes the drawables own. Head was never owned,
  // so it stays registered.
  clones.release(true);
  EXPECT_TRUE(clones.getDrawables().empty());
  EXPECT_EQ(meshes()->getMesh(first), nullptr);
  EXPECT_EQ(meshes()->getMesh(second), nullptr);
  EXPECT_EQ(meshes()->getMesh("Head"), head);
  EXPECT_EQ(meshes()->getMeshCount(), 1u);
}

TEST_F(DrawableTest, ShallowCloneAndUnregisteredMeshKeepTheMeshName) {
  registerSquare("Head");
  DrawablePtr source = drawableOn("Head");
  const int n = cloneCounter;

  // A shallow clone is a new Drawable on the same mesh name. It creates no mesh and leaves the
  // counter unchanged.
  std::unique_ptr<Drawable> shallow = source->clone(false);
  EXPECT_EQ(shallow->getMeshName(), "Head");
  EXPECT_FALSE(shallow->ownsMesh());
  EXPECT_NE(shallow.get(), source.get());

  DrawablePtr orphan = drawableOn("Missing");
  // With no mesh to copy, a deep clone keeps the name, owns nothing and does not advance the
  // counter (checked just below).
  std::unique_ptr<Drawable> deep = orphan->clone(true);
  EXPECT_EQ(deep->getMeshName(), "Missing");
  EXPECT_FALSE(deep->ownsMesh());
  EXPECT_EQ(cloneCounter, n);
  EXPECT_EQ(meshes()->getMeshCount(), 1u);

  // Releasing a mesh the drawable does not own changes nothing.
  source->releaseMesh();
  // A drawable that does not own its mesh must leave the registered mesh in place when asked to
  // release it.
  shallow->releaseMesh();
  EXPECT_NE(meshes()->getMesh("Head"), nullptr);
  orphan->resetGeometry();  // nothing registered: nothing to do
}

TEST_F(DrawableTest, DeepCloneOfAnUnregisteredMeshOwnsNothing) {
  // A clone that owned its mesh, whose mesh has since been removed, is cloned
  // again; a mesh registered later under the old name is not the clone's.
  registerSquare("Head");
  std::unique_ptr<Drawable> first = drawableOn("Head")->clone(true);
  ASSERT_TRUE(first->ownsMesh());
  // The owning clone removes its numbered mesh from the manager, which leaves a name with no mesh
  // behind it.
  first->releaseMesh();
  ASSERT_EQ(meshes()->getMesh(first->getMeshName()), nullptr);

  Entity copy;
  copy.getDrawables().push_back(DrawablePtr(first->clone(true)));
  const DrawablePtr& second = copy.getDrawables()[0];
  // The second clone found nothing to copy, so it does not own the name. That is why release(true)
  // below must leave the later, unrelated mesh registered.
  EXPECT_FALSE(second->ownsMesh());
  EXPECT_EQ(second->getMeshName(), first->getMeshName());

  DeformableGeometry* unrelated = registerSquare(first->getMeshName());
  copy.release(true);
  EXPECT_EQ(meshes()->getMesh(first->getMeshName()), unrelated);
}

TEST_F(DrawableTest, UpdateFromFapsDeformsOnlyWhenDirty) {
  DeformableGeometry* mesh = registerSquare("Lip");
  mesh->resetInfluences();
  mesh->addInfluence({0}, {0.5f}, 2);  // FAP 3 moves (0, -1, 0) per unit
  auto stream = std::make_shared<FakeFapStream>();
  // The weight is 0.5 and FAP 3's direction is (0, -1, 0), so value -10 moves vertex 0 by 0.5 *
  // -10 * (0, -1, 0) = (0, 5, 0).
  stream->current[2] = -10.0f;

  DrawablePtr d = drawableOn("Lip");
  d->setFapStream(stream);
  // A non-identity transform is set here so the test can observe updateFromFaps resetting it.
  d->getTransform().setTranslation(Vector3(3, 4, 5));
  d->getTransform().setScale(Vector3(2, 2, 2));
  d->getTransform().updateLocal();

  // The mesh still shows the rest pose, because registerSquare's first vertex list also filled the
  // deformed list.
  d->updateFromFaps();  // clean: nothing happens
  EXPECT_EQ(mesh->getDeformedVertices()[0], Vector3(-1, -1, 0));
  EXPECT_EQ(d->getTransform().getTranslation(), Vector3(3, 4, 5));

  d->setDirty(true);
  d->updateFromFaps();
  EXPECT_FALSE(d->isDirty());
  // Vertex 0 moved from (-1, -1, 0) to (-1, 4, 0), as worked out above. Vertex 1 has no influence
  // and stays where it was.
  EXPECT_EQ(mesh->getDeformedVertices()[0], Vector3(-1, 4, 0));
  EXPECT_EQ(mesh->getDeformedVertices()[1], Vector3(1, -1, 0));
  // A dirty update also resets the drawable's transform to translation 0, scale 1 and an identity
  // world matrix.
  EXPECT_EQ(d->getTransform().getTranslation(), Vector3(0, 0, 0));
  EXPECT_EQ(d->getTransform().getScale(), Vector3(1, 1, 1));
  EXPECT_TRUE(isIdentity(d->getTransform().getWorldMatrix()));

  // resetGeometry puts the registered mesh back to its rest pose.
  d->resetGeometry();
  EXPECT_EQ(mesh->getDeformedVertices()[0], Vector3(-1, -1, 0));

  // A dirty drawable whose mesh is gone still clears its flag.
  DrawablePtr orphan = drawableOn("Missing");
  orphan->setDirty(true);
  orphan->updateFromFaps();
  // The flag is cleared even though there was nothing to deform, so the update is not retried
  // every frame.
  EXPECT_FALSE(orphan->isDirty());
}

TEST_F(DrawableTest, EntityCopiesShareOrCloneTheDrawables) {
  registerSquare("A");
  registerSquare("B");
  Entity e;
  e.getDrawables() = {drawableOn("A"), drawableOn("B")};
  e.getTransform().setTranslation(Vector3(1, 2, 3));

  Entity shared;
  // Assignment copies the shared pointers. A change made through one entity's drawable is
  // therefore visible through the other, and the transform is copied too.
  shared = e;
  ASSERT_EQ(shared.getDrawables().size(), 2u);
  EXPECT_EQ(shared.getDrawables()[0], e.getDrawables()[0]);
  shared.getDrawables()[1]->setDirty(true);
  EXPECT_TRUE(e.getDrawables()[1]->isDirty());
  EXPECT_EQ(shared.getTransform().getTranslation(), Vector3(1, 2, 3));

  Entity shallow;
  shallow.getDrawables().push_back(drawableOn("stale"));
  // copyFrom replaces the existing list, so the "stale" drawable is gone. Each entry is a new
  // Drawable on the same mesh name.
  shallow.copyFrom(e, false);
  ASSERT_EQ(shallow.getDrawables().size(), 2u);
  EXPECT_NE(shallow.getDrawables()[0], e.getDrawables()[0]);
  EXPECT_EQ(shallow.getDrawables()[0]->getMeshName(), "A");
  EXPECT_EQ(shallow.getDrawables()[1]->getMeshName(), "B");
  EXPECT_EQ(shallow.getTransform().getTranslation(), Vector3(1, 2, 3));

  const int n = cloneCounter;
  Entity deep;
  deep.copyFrom(e, true);
  // Clones are made in list order, so A takes counter value n and B takes n + 1. The four meshes
  // are A, B and the two clones.
  EXPECT_EQ(deep.getDrawables()[0]->getMeshName(), "Aclone" + std::to_string(n));
  EXPECT_EQ(deep.getDrawables()[1]->getMeshName(), "Bclone" + std::to_string(n + 1));
  EXPECT_EQ(meshes()->getMeshCount(), 4u);

  const DrawablePtr firstBefore = e.getDrawables()[0];
  // Copying an entity onto itself changes nothing and makes no clones, so the counter stays at n +
  // 2.
  e.copyFrom(e, true);  // onto itself: nothing
  EXPECT_EQ(e.getDrawables()[0], firstBefore);
  EXPECT_EQ(cloneCounter, n + 2);

  // release(false) only drops the drawables. release(true) on the deep copy removes its two owned
  // clones.
  shallow.release(false);
  EXPECT_TRUE(shallow.getDrawables().empty());
  EXPECT_EQ(meshes()->getMeshCount(), 4u);
  deep.release(true);
  EXPECT_EQ(meshes()->getMeshCount(), 2u);
}

TEST_F(DrawableTest, ResetDrawablesRestoresEveryMesh) {
  DeformableGeometry* a = registerSquare("A");
  DeformableGeometry* b = registerSquare("B", 2.0f);
  a->setDeformedVertices(std::vector<Vector3>(4, Vector3(9, 9, 9)));
  b->setDeformedVertices(std::vector<Vector3>(4, Vector3(9, 9, 9)));
  Entity e;
  // The drawable on the missing mesh sits between the other two, and resetting must still reach B
  // after skipping it.
  e.getDrawables() = {drawableOn("A"), drawableOn("Missing"), drawableOn("B")};
  e.resetDrawables();
  EXPECT_EQ(a->getDeformedVertices(), a->getVertices());
  EXPECT_EQ(b->getDeformedVertices(), b->getVertices());
}
