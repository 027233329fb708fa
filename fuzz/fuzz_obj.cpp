// OBJ files with their material library: the input is the OBJ text, a NUL
// byte and the MTL text, written as "m.obj" and "m.mtl" (the seeds name
// "mtllib m.mtl").
// Seeds: tests/**/*.obj content/Faces/ivola-obj/*.obj /usr/share/assimp/models/OBJ/*.obj
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "engine/OBJLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(data, size, 2);
  fuzz::writeFile("m.obj", parts[0]);
  fuzz::writeFile("m.mtl", parts[1]);
  Grael::OBJLoader().loadModel("m.obj", fuzz::folder());
  fuzz::resetEngine();
  return 0;
}
