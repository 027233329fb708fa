// parlex-makeface OUT [--renditions]
// parlex-makeface --list
//
// Makes the sample content of the working directory under OUT: the face
// "Faces/ivola/ivola.fdp" with its meshes (one VRML97 file per keyframe), the
// same meshes in the binary model batch "ivola.dat" that a face load reads in
// their place, and its textures; the animations in "Faps/", and
// "scriptProcs.xml". With --renditions it also writes, for tests, the rest
// pose of the same face as OBJ ("Faces/ivola-obj/") and as VRML 1.0
// ("Faces/ivola-vrml1/"), and a face definition that loads the face from its
// VRML97 files, having no batch beside it ("Faces/ivola-vrml97/", its meshes
// read from "../ivola/"). --list prints the files the plain call writes,
// relative to OUT, one a line.
//
// Everything is computed here; two runs write byte-identical files.

#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "FaceDefinition.h"
#include "FapFiles.h"
#include "Head.h"
#include "Keyframes.h"
#include "Output.h"
#include "Textures.h"

using namespace makeface;

namespace {

const char* const kScriptProcessors =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<scriptProcessors>\n"
    "  <scripter name=\"SMIL-Agent\" type=\"SMIL\" lang=\"en\">\n"
    "    <output filename=\"speech.anim\"/>\n"
    "    <TTSEngine lang=\"en\" engine=\"SAPI51\" path=\"\" ini=\"sapi_en.ini\"/>\n"
    "    <TTSEngine lang=\"it\" engine=\"it_flite\" path=\"./bin/\" ini=\"\"/>\n"
    "  </scripter>\n"
    "</scriptProcessors>\n";

struct Texture {
  std::string file;
  std::string content;  // the image file, as written into every folder
};

const char* const kTextures[] = {"skin.bmp", "hair.tga", "ear.tga", "teeth.tga", "eyewhite.tga", "iris.tga",
                                 "pupil.tga"};
const char* const kFace = "Faces/ivola/";

std::vector<std::string> plainFiles() {
  std::vector<std::string> files;
  for (const Keyframe& k : keyframes()) files.push_back(kFace + k.file);
  for (const char* t : kTextures) files.push_back(std::string(kFace) + t);
  files.push_back(std::string(kFace) + "ivola.fdp");
  files.push_back(std::string(kFace) + "ivola.dat");
  for (const char* f : {"Faps/joy.fap", "Faps/records.fap", "Faps/sweep.fap", "scriptProcs.xml"}) files.push_back(f);
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const std::string& f : plainFiles()) std::printf("%s\n", f.c_str());
    return 0;
  }
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--renditions") != 0) || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: parlex-makeface OUT [--renditions] | parlex-makeface --list\n");
    return 2;
  }
  const std::string out = std::string(argv[1]) + "/";
  const bool renditions = argc == 3;
  bool ok = true;

  const Head head;
  std::vector<Mesh> rest = head.rest();
  quantise(rest);
  Positions restRaw;
  for (const Mesh& m : head.rest()) restRaw.push_back(m.v);
  std::vector<Positions> poses;
  for (const Keyframe& k : keyframes()) poses.push_back(quantise(head.positions(k.pose), restRaw, rest));

  std::vector<Texture> textures;
  const Image images[] = {paintSkin(head), paintHair(),  paintEars(), paintTeeth(),
                          paintEyeWhite(), paintIris(), paintPupil()};
  for (std::size_t i = 0; i < std::size(kTextures); ++i) {
    const std::string file = kTextures[i];
    const bool bmp = file.size() > 4 && file.compare(file.size() - 4, 4, ".bmp") == 0;
    textures.push_back({file, bmp ? bmpFile(images[i]) : tgaFile(images[i])});
  }
  auto writeTextures = [&](const std::string& folder) {
    for (const Texture& t : textures) ok = writeFile(folder + t.file, t.content) && ok;
  };

  const std::string face = out + kFace;
  const Vrml97Writer vrml(rest);
  for (std::size_t i = 0; i < poses.size(); ++i)
    ok = writeFile(face + keyframes()[i].file, vrml.write(poses[i], keyframes()[i].suffix)) && ok;
  writeTextures(face);
  const std::vector<FeaturePoint> points = featurePoints(head, rest);
  ok = writeFile(face + "ivola.fdp", faceDefinition(head, rest, points)) && ok;
  std::vector<BatchModel> models;
  for (std::size_t i = 0; i < poses.size(); ++i)
    models.push_back({keyframes()[i].file, keyframes()[i].suffix, &poses[i]});
  ok = writeBatch(face + "ivola.dat", rest, models) && ok;

  for (int part = 0; part < kPartCount; ++part) {
    const int most = mostInfluences(points, part, rest[part].v.size());
    if (most > 8) {
      std::fprintf(stderr, "parlex-makeface: a vertex of %s has %d influences\n", rest[part].name.c_str(), most);
      ok = false;
    }
  }
  std::set<int> influenced;
  for (const FeaturePoint& p : points)
    for (const auto& influence : p.influences) influenced.insert(influence.first);
  ok = writeFile(out + "Faps/joy.fap", joyFap()) && ok;
  ok = writeFile(out + "Faps/records.fap", recordsFap()) && ok;
  ok = writeFile(out + "Faps/sweep.fap", sweepFap(influenced)) && ok;
  ok = writeFile(out + "scriptProcs.xml", kScriptProcessors) && ok;

  if (renditions) {
    const std::string objFolder = out + "Faces/ivola-obj/";
    for (const Mesh& m : rest) {
      ok = writeFile(objFolder + m.name + ".obj", obj(m, m.name + ".mtl")) && ok;
      ok = writeFile(objFolder + m.name + ".mtl", mtl(m)) && ok;
    }
    writeTextures(objFolder);
    const std::string vrml1Folder = out + "Faces/ivola-vrml1/";
    ok = writeFile(vrml1Folder + "rest.wrl", vrml1(rest)) && ok;
    writeTextures(vrml1Folder);
    ok = writeFile(out + "Faces/ivola-vrml97/ivola.fdp", faceDefinition(head, rest, points, "../ivola/")) && ok;
  }

  if (!ok) {
    std::fprintf(stderr, "parlex-makeface: could not write everything under %s\n", out.c_str());
    return 1;
  }
  return 0;
}
