#pragma once
// A small face written by the tests: OBJ meshes (one group per file, a
// distinct group name per file) for the rest pose and a few keyframes, and a
// version "0.2" face definition that names them, binds the eyes and gives a
// feature point. Also the reset of every process-wide state a face load
// touches (model list and batch, textures, meshes, morph controller).

#include "engine/MeshManager.h"
#include "engine/ModelFileFactory.h"
#include "engine/TextureManager.h"
#include "face/FaceBase.h"

#include "KeyframeFixture.h"
#include "support/GLTestContext.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace facefixture {

// How far a keyframe moves the parts of the rest pose.
struct Pose {
  std::string alias;
  std::string category;
  float mouth = 0.0f;  // the skin's top edge, in y
  float eyes = 0.0f;   // both eyeballs, in x
  float lids = 0.0f;   // both eyeballs, in y
};

// The parts of every pose, in drawable order, with their bindings.
inline const std::vector<std::string>& parts() {
  static const std::vector<std::string> names = {"skin", "eyeL", "eyeR"};
  return names;
}

// Mesh (group) name of a part of a pose: the rest pose's are the bare part names.
inline std::string meshName(const std::string& alias, const std::string& part) {
  return alias == "Rest" ? part : alias + "_" + part;
}

inline std::string fileName(const std::string& alias, const std::string& part) {
  return meshName(alias, part) + ".obj";
}

// The OBJ text of one part: the skin a quad (its top edge raised by mouth),
// each eye a triangle.
inline std::string objText(const Pose& pose, const std::string& part, bool textured) {
  std::ostringstream out;
  if (textured) out << "mtllib skin.mtl\n";
  out << "g " << meshName(pose.alias, part) << "\n";
  if (part == "skin") {
    out << "v -1 -1 0\nv 1 -1 0\nv 1 " << 1 + pose.mouth << " 0\nv -1 " << 1 + pose.mouth << " 0\n";
    if (textured) out << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n";
    else out << "f 1 2 3 4\n";
  } else {
    const float x = (part == "eyeL" ? -0.5f : 0.5f) + pose.eyes;
    const float y = 0.3f + pose.lids;
    out << "v " << x << " " << y << " 0.1\nv " << x + 0.2f << " " << y << " 0.1\nv " << x << " " << y + 0.2f
        << " 0.1\nf 1 2 3\n";
  }
  return out.str();
}

// The keyframes of the small face.
inline std::vector<Pose> standardPoses() {
  return {{"Rest", "Viseme", 0.0f, 0.0f, 0.0f},   {"b", "Viseme", -0.4f, 0.0f, 0.0f},
          {"aah", "Viseme", 0.6f, 0.0f, 0.0f},    {"d", "Viseme", 0.2f, 0.0f, 0.0f},
          {"SmileClosed", "Expression", 0.1f, 0.0f, 0.0f},
          {"LookLeft", "Eyes", 0.0f, 0.3f, 0.0f}, {"BlinkEyes", "Eyes", 0.0f, 0.0f, -0.25f}};
}

struct FaceFiles {
  std::vector<Pose> poses = standardPoses();
  bool textured = false;             // the rest skin names a texture
  std::string missingKeyframe;       // a mesh file of this alias named but not written
  std::string extraEntities;         // more entity elements
  std::string version = "0.2";
};

// The face-definition text for the files.
inline std::string fdpText(const FaceFiles& files) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\"?>\n<face>\n<head>\n<file version=\"" << files.version << "\"/>\n"
      << "<fapu ES0=\"1024\" IRISD0=\"1024\" ENS0=\"1024\" MNS0=\"1024\" MW0=\"2048\"/>\n"
      << "<translation x=\"1\" y=\"2\" z=\"-300\"/>\n</head>\n<source>\n";
  for (const Pose& pose : files.poses) {
    out << "<entity alias=\"" << pose.alias << "\" category=\"" << pose.category << "\">\n";
    const std::string path = pose.alias == "Rest" ? "rest/" : "keys/";
    for (const std::string& part : parts())
      out << "<mesh file=\"" << fileName(pose.alias, part) << "\" format=\"obj\" path=\"" << path << "\"/>\n";
    if (pose.alias == files.missingKeyframe)
      out << "<mesh file=\"" << pose.alias << "_gone.obj\" format=\"obj\" path=\"" << path << "\"/>\n";
    if (pose.alias == "Rest")
      out << "<bind submesh=\"eyeL\" item=\"LeftEye\" pivotX=\"-0.4\" pivotY=\"0.4\" pivotZ=\"0.1\"/>\n"
          << "<bind submesh=\"eyeR\" item=\"RightEye\" pivotX=\"0.6\" pivotY=\"0.4\" pivotZ=\"0.1\"/>\n"
          // A second binding of a mesh: the first one counts.
          << "<bind submesh=\"eyeL\" item=\"Hair\"/>\n";
    out << "</entity>\n";
  }
  out << files.extraEntities << "</source>\n"
      // The upper lip: the skin's top edge, moved by FAP 3 (index 2).
      << "<fdp name=\"2.2\" index=\"2\" affects=\"skin\"><indices>2 3</indices>"
      << "<influence weight=\"1\" fap=\"2\" type=\"RaisedCosInfluenceSph\"/></fdp>\n"
      // A point on a keyframe's mesh, and one on a mesh that never loads.
      << "<fdp name=\"2.3\" index=\"0\" affects=\"b_skin\"><indices>0 1</indices>"
      << "<influence weight=\"1\" fap=\"2\" type=\"RaisedCosInfluenceSph\"/></fdp>\n"
      << "<fdp name=\"8.1\" index=\"0\" affects=\"nosuch\"><indices>0 1</indices>"
      << "<influence weight=\"1\" fap=\"2\" type=\"RaisedCosInfluenceSph\"/></fdp>\n"
      << "</face>\n";
  return out.str();
}

// Writes the face into folder (which ends with "/") under the name fdpName.
inline void writeFace(const std::string& folder, const std::string& fdpName, const FaceFiles& files = {}) {
  std::filesystem::create_directories(folder + "rest");
  std::filesystem::create_directories(folder + "keys");
  for (const Pose& pose : files.poses) {
    const std::string path = folder + (pose.alias == "Rest" ? "rest/" : "keys/");
    for (const std::string& part : parts()) {
      const bool textured = files.textured && pose.alias == "Rest" && part == "skin";
      testsupport::writeFile(path + fileName(pose.alias, part), objText(pose, part, textured));
    }
  }
  if (files.textured) {
    testsupport::writeFile(folder + "rest/skin.mtl", "map_Kd skin.tga\n");
    testsupport::writeFile(folder + "rest/skin.tga", testsupport::tgaFile(2, 2, 24, std::string(12, '\x60')));
  }
  testsupport::writeFile(folder + fdpName, fdpText(files));
}

// Removes the mesh files of the face, keeping its definition.
inline void removeMeshFiles(const std::string& folder) {
  std::filesystem::remove_all(folder + "rest");
  std::filesystem::remove_all(folder + "keys");
}

// Everything process-wide a face load touches, back to its start. Needs the
// GL context current when textures were loaded.
inline void resetFaceState() {
  ModelFileFactory::releaseBatch();
  ModelFileFactory::unloadAll();
  Grael::TextureManager::release();
  keyframetest::resetKeyframeState();
}

// A face base over a fresh process state and a temporary face folder.
class FaceTest : public testsupport::GLTest {
 protected:
  void SetUp() override {
    testsupport::GLTest::SetUp();
    resetFaceState();
    folder = dir.path().string() + "/";
  }
  void TearDown() override {
    face.reset();
    resetFaceState();
  }

  // A new face base that loads the file; the load's result.
  bool load(const std::string& file) {
    if (!face) face = std::make_unique<Mirel::FaceBase>();
    return face->load(file, folder);
  }

  static Grael::MorphController& controller() { return *Grael::MorphController::getInstance(); }
  static std::size_t meshCount() { return Grael::MeshManager::getInstance()->getMeshCount(); }
  static Grael::DeformableGeometry* mesh(const std::string& name) {
    return Grael::MeshManager::getInstance()->getMesh(name);
  }
  static std::vector<std::string> meshNames(const Grael::Entity& pose) {
    std::vector<std::string> names;
    for (const auto& d : pose.getDrawables()) names.push_back(d->getMeshName());
    return names;
  }
  static std::vector<std::string> bindings(const Grael::Entity& pose) {
    std::vector<std::string> names;
    for (const auto& d : pose.getDrawables()) names.push_back(d->getBinding());
    return names;
  }

  testsupport::TempDir dir;
  std::string folder;
  std::unique_ptr<Mirel::FaceBase> face;
};

// The small face written by writeFace, loaded, with its blend priorities computed.
class LoadedFaceTest : public FaceTest {
 protected:
  void SetUp() override {
    FaceTest::SetUp();
    writeFace(folder, "face.fdp");
    ASSERT_TRUE(load("face.fdp"));
    controller().computeBlendPriorities();
  }
};

}  // namespace facefixture
