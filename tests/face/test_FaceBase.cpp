// Loading whole faces through the face base object: meshes, keyframes,
// bindings, pivots, influences and textures of a small face written here, the
// load errors, the batch file, and reloads (a mistyped one included).

#include "face/FAPFile.h"
#include "face/FDP.h"
#include "face/FaceBase.h"

#include "FaceFixture.h"
#include "support/EndlessFiles.h"

#include <cmath>
#include <sstream>

#include <sys/stat.h>

using facefixture::FaceFiles;
using facefixture::FaceTest;
using Grael::Vector3;

namespace {

std::vector<std::string> restMeshes() { return {"skin", "eyeL", "eyeR"}; }

std::vector<std::string> keyMeshes(const std::string& alias) {
  return {alias + "_skin", alias + "_eyeL", alias + "_eyeR"};
}

// Every mesh name a pose's drawables name that is not registered.
std::vector<std::string> missingMeshes(const Grael::Entity& pose) {
  return keyframetest::unregisteredMeshes(pose.getDrawables());
}

TEST_F(FaceTest, LoadGivesTheDrawablesKeyframesBindingsAndPivotsOfTheFile) {
  facefixture::writeFace(folder, "face.fdp");
  ASSERT_TRUE(load("face.fdp"));
  EXPECT_EQ("", face->getErrorLog(false));

  // The rest meshes are the face's drawables, in file order.
  const Mirel::FaceEntity& drawn = face->face;
  EXPECT_EQ(restMeshes(), meshNames(drawn));
  EXPECT_EQ((std::vector<std::string>{"skin.obj", "eyeL.obj", "eyeR.obj"}), face->getLoadedFiles());
  // The first binding of a mesh counts; the eyes get the file's pivots.
  EXPECT_EQ((std::vector<std::string>{"None", "LeftEye", "RightEye"}), bindings(drawn));
  EXPECT_EQ(Vector3(-0.4f, 0.4f, 0.1f), drawn.getDrawables()[1]->getPivot());
  EXPECT_EQ(Vector3(0.6f, 0.4f, 0.1f), drawn.getDrawables()[2]->getPivot());
  EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), drawn.getDrawables()[0]->getPivot());

  // Every alias is a keyframe of its category, over its own meshes.
  const auto store = controller().getKeyframes();
  ASSERT_EQ(3u, store.size());
  EXPECT_EQ(4u, store.at("Viseme").size());
  EXPECT_EQ(1u, store.at("Expression").size());
  EXPECT_EQ(2u, store.at("Eyes").size());
  for (const char* alias : {"b", "aah", "d", "SmileClosed", "LookLeft", "BlinkEyes"})
    EXPECT_EQ(keyMeshes(alias), meshNames(controller().getKeyframe(alias))) << alias;
  EXPECT_FLOAT_EQ(0.6f, mesh("b_skin")->getVertices()[2].y);
  // "Rest" is loaded again as a keyframe; its drawables carry the bindings
  // too, and so does the result pose built from it.
  const Grael::Entity& rest = controller().getKeyframe("Rest");
  EXPECT_EQ(restMeshes(), meshNames(rest));
  EXPECT_EQ(bindings(drawn), bindings(rest));
  EXPECT_EQ(bindings(drawn), bindings(controller().getResult()));
  EXPECT_TRUE(missingMeshes(rest).empty());
  EXPECT_EQ(3u, controller().getResult().getDrawables().size());

  // The head pose and units of the file.
  const std::shared_ptr<Mirel::FDP> fdp = face->getFDP();
  ASSERT_NE(nullptr, fdp);
  EXPECT_EQ(Vector3(1.0f, 2.0f, -300.0f), fdp->getTranslation());
  EXPECT_FLOAT_EQ(2.0f, fdp->fapu.MW0);
  EXPECT_EQ(fdp, controller().getBlender().getFDP());

  // The feature point on the skin weights its two vertices for FAP 3; the
  // points on a keyframe's mesh and on a mesh that never loaded add nothing.
  const Grael::DeformableGeometry* skin = mesh("skin");
  ASSERT_EQ(4u * Grael::kInfluenceSlots, skin->getInfluenceWeights().size());
  EXPECT_FLOAT_EQ(2.0f, skin->getInfluenceWeights()[2 * Grael::kInfluenceSlots]);
  EXPECT_EQ(2, skin->getInfluenceFapIds()[2 * Grael::kInfluenceSlots]);
  EXPECT_FLOAT_EQ(0.0f, skin->getInfluenceWeights()[0]);
  EXPECT_TRUE(mesh("b_skin")->getInfluenceWeights().empty());
}

TEST_F(FaceTest, LoadErrorsGoToTheErrorLog) {
  // A keyframe with a file that is not there loads the rest of its meshes; an
  // alias none of whose files loads is no keyframe. The load succeeds.
  FaceFiles files;
  files.missingKeyframe = "SmileClosed";
  files.extraEntities = "<entity alias=\"Ghost\" category=\"Expression\"><mesh file=\"ghost.obj\" path=\"keys/\"/></entity>";
  facefixture::writeFace(folder, "face.fdp", files);
  ASSERT_TRUE(load("face.fdp"));
  EXPECT_EQ("Could not load mesh: ghost.obj\nCould not load mesh: SmileClosed_gone.obj\n", face->getErrorLog(false));
  EXPECT_EQ(keyMeshes("SmileClosed"), meshNames(controller().getKeyframe("SmileClosed")));
  EXPECT_TRUE(controller().getKeyframe("Ghost").getDrawables().empty());

  // Without clear the same text comes back; with clear it is returned once.
  const std::string logged = face->getErrorLog(false);
  EXPECT_EQ(logged, face->getErrorLog(true));
  EXPECT_EQ("", face->getErrorLog(false));

  // A file that is not there, or of another version, fails with the message;
  // the face is empty and its definition a fresh one.
  FaceFiles old;
  old.version = "0.3";
  facefixture::writeFace(folder, "old.fdp", old);
  keyframetest::stderrOf([&] {
    EXPECT_FALSE(face->load("nosuch.fdp", folder));
    EXPECT_FALSE(face->load("old.fdp", folder));
  });
  EXPECT_EQ("Unable to load FDP file: nosuch.fdp at " + folder + "\nUnable to load FDP file: old.fdp at " + folder + "\n",
            face->getErrorLog(true));
  EXPECT_TRUE(face->face.getDrawables().empty());
  EXPECT_TRUE(face->getLoadedFiles().empty());
  ASSERT_NE(nullptr, face->getFDP());
  EXPECT_TRUE(face->getFDP()->items.empty());

  // Without "Rest" meshes the load fails with no message in the log, but with
  // a line on the error stream; the keyframes are gone.
  std::vector<facefixture::Pose> noRest = facefixture::standardPoses();
  noRest.erase(noRest.begin());
  FaceFiles withoutRest;
  withoutRest.poses = noRest;
  facefixture::writeFace(folder, "norest.fdp", withoutRest);
  const std::string said = keyframetest::stderrOf([&] { EXPECT_FALSE(face->load("norest.fdp", folder)); });
  EXPECT_EQ("FaceBase: no rest mesh of " + folder + "norest.fdp could be loaded\n", said);
  EXPECT_EQ("", face->getErrorLog(false));
  EXPECT_TRUE(controller().getKeyframes().empty());
}

// A mesh file that is there but cannot be read, and a material library that
// cannot, are named in the log with the reason.
TEST_F(FaceTest, MeshFilesThatCannotBeReadAreNamedInTheLogWithTheReason) {
  FaceFiles files;
  files.textured = true;
  facefixture::writeFace(folder, "face.fdp", files);
  const std::string rest = folder + "rest/";
  std::filesystem::remove(rest + "skin.mtl");
  ASSERT_EQ(0, ::mkfifo((rest + "skin.mtl").c_str(), 0600));
  ASSERT_TRUE(load("face.fdp"));
  const std::string mtl =
      "Mesh skin.obj: cannot read " + rest + "skin.mtl: it is a named pipe (FIFO), not a regular file\n";
  EXPECT_NE(std::string::npos, face->getErrorLog(true).find(mtl));

  // No rest mesh can be read: each says why.
  std::filesystem::remove(rest + "skin.obj");
  ASSERT_EQ(0, ::mkfifo((rest + "skin.obj").c_str(), 0600));
  std::filesystem::remove(rest + "eyeL.obj");
  std::filesystem::create_symlink("eyeL.obj", rest + "eyeL.obj");
  testsupport::writeSparseFile(rest + "eyeR.obj", "g eyeR\n", 2ull << 30);
  keyframetest::stderrOf([&] { EXPECT_FALSE(load("face.fdp")); });
  const std::string log = face->getErrorLog(true);
  for (const std::string& line :
       {"Could not load mesh: skin.obj (cannot read " + rest +
            "skin.obj: it is a named pipe (FIFO), not a regular file)\n",
        "Could not load mesh: eyeL.obj (cannot read " + rest + "eyeL.obj: Too many levels of symbolic links)\n",
        "Could not load mesh: eyeR.obj (cannot read " + rest + "eyeR.obj: it holds 2147483648 bytes, more than the " +
            std::to_string(Grael::kMaxModelFileBytes) + " a file of its kind may hold)\n"})
    EXPECT_NE(std::string::npos, log.find(line)) << log;

  // So is one that would make more meshes than a model file may make.
  std::string groups = "v 0 0 0\n";
  for (std::size_t i = 0; i <= Grael::kMaxModelMeshes; ++i) groups += "g eyeR" + std::to_string(i) + "\n";
  testsupport::writeFile(rest + "eyeR.obj", groups);
  keyframetest::stderrOf([&] { EXPECT_FALSE(load("face.fdp")); });
  const std::string line = "Could not load mesh: eyeR.obj (cannot read " + rest +
                           "eyeR.obj: it would make more than the 4096 meshes a model file may make)\n";
  const std::string bounded = face->getErrorLog(true);
  EXPECT_NE(std::string::npos, bounded.find(line)) << bounded;
}

TEST_F(FaceTest, BatchWrittenAfterALoadServesTheNextLoadWithoutTheMeshFiles) {
  facefixture::writeFace(folder, "face.fdp");
  ASSERT_TRUE(load("face.fdp"));
  std::map<std::string, std::vector<Vector3>> vertices;
  for (const auto& category : controller().getKeyframes())
    for (const auto& keyframe : category.second)
      for (const std::string& name : meshNames(keyframe.second)) vertices[name] = mesh(name)->getVertices();
  ASSERT_EQ(21u, vertices.size());
  ASSERT_TRUE(ModelFileFactory::saveBatch(folder + "face.dat"));

  // The batch is named after the definition's file: "face.xml" gives face.dat.
  testsupport::writeFile(folder + "face.xml", testsupport::readFile(folder + "face.fdp"));
  facefixture::removeMeshFiles(folder);
  face = std::make_unique<Mirel::FaceBase>();
  EXPECT_EQ(nullptr, mesh("skin"));
  ASSERT_TRUE(load("face.xml"));
  EXPECT_EQ("", face->getErrorLog(false));
  EXPECT_EQ(restMeshes(), meshNames(face->face));
  EXPECT_EQ((std::vector<std::string>{"None", "LeftEye", "RightEye"}), bindings(face->face));
  for (const auto& entry : vertices) {
    ASSERT_NE(nullptr, mesh(entry.first)) << entry.first;
    EXPECT_EQ(entry.second, mesh(entry.first)->getVertices()) << entry.first;
  }
  EXPECT_EQ(keyMeshes("LookLeft"), meshNames(controller().getKeyframe("LookLeft")));
  // The batch is released after the load.
  EXPECT_EQ(nullptr, ModelFileFactory::batchLoader());
}

TEST_F(FaceTest, ShortFileNamesLoadWithoutABatch) {
  facefixture::writeFace(folder, "f");
  facefixture::writeFace(folder, "ab");
  ASSERT_TRUE(load("f"));
  EXPECT_EQ(restMeshes(), meshNames(face->face));
  ASSERT_TRUE(load("ab"));
  EXPECT_EQ(restMeshes(), meshNames(face->face));
  EXPECT_EQ(nullptr, ModelFileFactory::batchLoader());
}

TEST_F(FaceTest, TransformAndUpdateBeforeAnyLoad) {
  Mirel::FaceBase fresh;
  EXPECT_EQ(nullptr, fresh.getFDP());
  Grael::Transform t;
  t.setTranslation(Vector3(1.0f, 2.0f, 3.0f));
  fresh.setTransform(t);
  EXPECT_EQ(Vector3(1.0f, 2.0f, 3.0f), fresh.face.getTransform().getTranslation());
  EXPECT_TRUE(fresh.update(40).getDrawables().empty());
  EXPECT_EQ(nullptr, fresh.getFDP());
  fresh.initInfluenceCalculators();
  EXPECT_EQ("", fresh.getErrorLog(true));

  // Once a face is held, the head pose follows the transform.
  facefixture::writeFace(folder, "face.fdp");
  ASSERT_TRUE(fresh.load("face.fdp", folder));
  Grael::Quaternion q;
  q.fromEulerDegrees(30.0f, 0.0f, 0.0f);
  t.setRotation(q);
  fresh.setTransform(t);
  EXPECT_EQ(Vector3(1.0f, 2.0f, 3.0f), fresh.getFDP()->translation);
  EXPECT_NEAR(0.5236f, std::fabs(fresh.getFDP()->rotation.angle), 1e-4f);
}

// What the player does after a task: a frame with each record and without,
// priorities, a script and a few animation steps.
void driveFace(Mirel::FaceBase& face) {
  Grael::MorphController::getInstance()->computeBlendPriorities();
  auto stream = std::make_shared<Mirel::FAPFile>();
  stream->current.assign(Mirel::kFapCount, 0.0f);
  stream->current[0] = 1.0f;
  stream->viseme.select1 = 1;
  stream->viseme.select2 = 10;
  face.applyFapFrame(stream);
  stream->current[0] = 0.0f;
  stream->current[1] = 1.0f;
  stream->expression.select1 = 1;
  stream->expression.intensity1 = 40;
  face.applyFapFrame(stream);
  stream->current[1] = 0.0f;
  face.applyFapFrame(stream);
  std::istringstream script("Expression SmileClosed 0 400 1\nEyes look 0 300 1 LookLeft\nBlinkEyes 100\n");
  face.loadAnim(script);
  face.rewindAnimation();
  for (int i = 0; i < 10; ++i) face.update(40);
}

TEST_F(FaceTest, MistypedReloadAfterAGoodFaceLeavesNothingToDrawOrCrashOn) {
  FaceFiles files;
  files.textured = true;
  facefixture::writeFace(folder, "face.fdp", files);
  ASSERT_TRUE(load("face.fdp"));
  EXPECT_EQ(1u, Grael::TextureManager::getInstance()->getTextureCount());
  keyframetest::stderrOf([&] { driveFace(*face); });

  keyframetest::stderrOf([&] { EXPECT_FALSE(face->load("fase.fdp", folder)); });
  EXPECT_TRUE(face->face.getDrawables().empty());
  EXPECT_TRUE(controller().getKeyframes().empty());
  EXPECT_TRUE(controller().getChannels().empty());
  EXPECT_TRUE(controller().getResult().getDrawables().empty());
  EXPECT_EQ(0u, Grael::TextureManager::getInstance()->getTextureCount());
  EXPECT_EQ(nullptr, mesh("skin"));

  // The player goes on as after any load: nothing it reaches names a removed mesh.
  const std::string said = keyframetest::stderrOf([&] { driveFace(*face); });
  EXPECT_NE(std::string::npos, said.find("Cannot find viseme 1 named b"));
  EXPECT_NE(std::string::npos, said.find("SmileClosed has no drawables"));
  EXPECT_TRUE(missingMeshes(controller().getResult()).empty());
  for (const auto& channel : controller().getChannels())
    EXPECT_TRUE(missingMeshes(channel->getOutput()).empty()) << channel->getName();

  // The right name loads the face again.
  ASSERT_TRUE(face->load("face.fdp", folder));
  EXPECT_EQ(restMeshes(), meshNames(face->face));
  EXPECT_EQ(1u, Grael::TextureManager::getInstance()->getTextureCount());
}

TEST_F(FaceTest, ReloadsStartFromAnEmptyFaceAndKeepTheMeshCount) {
  FaceFiles files;
  files.textured = true;
  facefixture::writeFace(folder, "face.fdp", files);
  ASSERT_TRUE(load("face.fdp"));
  const std::shared_ptr<Mirel::FDP> first = face->getFDP();
  keyframetest::stderrOf([&] { driveFace(*face); });
  ASSERT_TRUE(load("face.fdp"));
  const std::size_t count = meshCount();
  EXPECT_NE(first, face->getFDP());
  EXPECT_EQ(3u, face->face.getDrawables().size());
  EXPECT_EQ(3u, face->getLoadedFiles().size());
  EXPECT_EQ(3u, face->getFDP()->items.size());
  for (int i = 0; i < 3; ++i) {
    keyframetest::stderrOf([&] { driveFace(*face); });
    ASSERT_TRUE(load("face.fdp"));
    EXPECT_EQ(count, meshCount());
  }
  EXPECT_EQ(1u, Grael::TextureManager::getInstance()->getTextureCount());
  // Destroying the face unloads its rest meshes and every texture.
  face.reset();
  EXPECT_EQ(nullptr, mesh("skin"));
  EXPECT_EQ(0u, Grael::TextureManager::getInstance()->getTextureCount());
}

}  // namespace
