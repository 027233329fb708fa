// Keyframe-animation scripts (".anim") over a small face loaded once: the
// input is the script, a NUL byte and the text of "m.pho", a phoneme timing
// file in the working directory that a "Viseme" line may name. Each script is
// played to its end in a few steps; then the channels are dropped, and every
// mesh the script's targets cloned must have left the mesh manager. Its
// seeds are its own (corpus/fuzz_anim/), in the form the script writer writes.
// Seeds:
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "FuzzSupport.h"
#include "engine/MeshManager.h"
#include "face/FaceBase.h"
#include "face/FaceChannels.h"
#include "face/MorphController.h"

namespace {

struct Pose {
  const char* alias;
  const char* category;
  float mouth, eyes, lids;
};

// The keyframes the sample dictionaries and the script writer name.
const Pose kPoses[] = {{"Rest", "Viseme", 0, 0, 0},          {"b", "Viseme", -0.4f, 0, 0},
                       {"aah", "Viseme", 0.6f, 0, 0},        {"oh", "Viseme", 0.4f, 0, 0},
                       {"d", "Viseme", 0.2f, 0, 0},          {"SmileClosed", "Expression", 0.1f, 0, 0},
                       {"Sad", "Expression", -0.1f, 0, 0},   {"LookLeft", "Eyes", 0, 0.3f, 0},
                       {"LookUp", "Eyes", 0, 0, 0.2f},       {"BlinkEyes", "Blink", 0, 0, -0.25f}};
const char* const kParts[] = {"skin", "eyeL", "eyeR"};

std::string meshName(const Pose& pose, const std::string& part) {
  return pose.alias == std::string("Rest") ? part : pose.alias + ("_" + part);
}

// A quad of skin whose top edge is the mouth, and two triangles for eyes.
std::string objText(const Pose& pose, const std::string& part) {
  std::ostringstream out;
  out << "g " << meshName(pose, part) << "\n";
  if (part == "skin") {
    out << "v -1 -1 0\nv 1 -1 0\nv 1 " << 1 + pose.mouth << " 0\nv -1 " << 1 + pose.mouth << " 0\nf 1 2 3 4\n";
  } else {
    const float x = (part == "eyeL" ? -0.5f : 0.5f) + pose.eyes, y = 0.3f + pose.lids;
    out << "v " << x << " " << y << " 0.1\nv " << x + 0.2f << " " << y << " 0.1\nv " << x << " " << y + 0.2f
        << " 0.1\nf 1 2 3\n";
  }
  return out.str();
}

std::string fdpText() {
  std::ostringstream out;
  out << "<?xml version=\"1.0\"?>\n<face><head><file version=\"0.2\"/>"
      << "<fapu ES0=\"1024\" IRISD0=\"1024\" ENS0=\"1024\" MNS0=\"1024\" MW0=\"2048\"/></head><source>\n";
  for (const Pose& pose : kPoses) {
    out << "<entity alias=\"" << pose.alias << "\" category=\"" << pose.category << "\">";
    for (const char* part : kParts)
      out << "<mesh file=\"" << meshName(pose, part) << ".obj\" format=\"obj\" path=\"face/\"/>";
    if (pose.alias == std::string("Rest"))
      out << "<bind submesh=\"eyeL\" item=\"LeftEye\" pivotX=\"-0.4\" pivotY=\"0.4\" pivotZ=\"0.1\"/>"
          << "<bind submesh=\"eyeR\" item=\"RightEye\" pivotX=\"0.6\" pivotY=\"0.4\" pivotZ=\"0.1\"/>";
    out << "</entity>\n";
  }
  out << "</source><fdp name=\"2.2\" index=\"2\" affects=\"skin\"><indices>2 3</indices>"
      << "<influence weight=\"1\" fap=\"2\" type=\"RaisedCosInfluenceSph\"/></fdp></face>\n";
  return out.str();
}

Mirel::FaceBase& face() {
  static Mirel::FaceBase* loaded = [] {
    std::filesystem::create_directories(fuzz::folder() + "face");
    for (const Pose& pose : kPoses)
      for (const char* part : kParts) fuzz::writeFile("face/" + meshName(pose, part) + ".obj", objText(pose, part));
    fuzz::writeFile("face.fdp", fdpText());
    auto* f = new Mirel::FaceBase();
    if (!f->load("face.fdp", fuzz::folder())) {
      std::fprintf(stderr, "fuzz_anim: the small face does not load\n");
      std::abort();
    }
    Grael::MorphController::getInstance()->computeBlendPriorities();  // as the player does after a load
    for (const char* dictionary : {"en\n0 Rest\n1 aah\np b\nt d\no oh\n", "it\npau Rest\na aah\nb b\no oh\n",
                                   "default\n0 Rest\n1 aah\n2 b\n3 oh\n"}) {
      std::istringstream in(dictionary);
      f->animProcessor.dictionary.parse(in);
    }
    // "Viseme m.pho ..." names a file of the working directory.
    if (chdir(fuzz::folder().c_str()) != 0) std::abort();
    return f;
  }();
  return *loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Mirel::FaceBase& f = face();
  Grael::MeshManager* meshes = Grael::MeshManager::getInstance();
  static const std::size_t faceMeshes = meshes->getMeshCount();

  // The head's noise clocks run on from script to script: each input starts them afresh.
  Mirel::HeadChannel::resetNoiseClocks();
  const auto parts = fuzz::split(data, size, 2);
  fuzz::writeFile("m.pho", parts[1]);
  std::istringstream script(parts[0]);
  const std::int32_t end = f.loadAnim(script);

  // Played in eight even steps to the end and one past it.
  const std::uint32_t span = end > 0 ? static_cast<std::uint32_t>(end) : 0u;
  for (int i = 0; i < 8; ++i) f.update(static_cast<std::int32_t>(span / 8 + 1));
  f.update(1000);
  f.rewindAnimation();
  f.update(40);

  Grael::MorphController::getInstance()->resetChannels();
  if (meshes->getMeshCount() != faceMeshes) {
    std::fprintf(stderr, "fuzz_anim: %zu meshes after the script, %zu before\n", meshes->getMeshCount(),
                 faceMeshes);
    std::abort();
  }
  return 0;
}
