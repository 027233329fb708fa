#pragma once
// One drawable of the sample face as the generator builds it: vertices, one
// texture coordinate per vertex, polygons wound counter-clockwise seen from
// the side that is drawn, and the texture and binding the face definition
// gives it.

#include <string>
#include <vector>

#include "Vec.h"

namespace makeface {

struct Mesh {
  std::string name;     // mesh name in the rest pose; keyframe files add "_" + alias
  std::string texture;  // file name of its texture
  std::string binding;  // face-definition item it is bound to; empty when unbound
  std::vector<V3> v;
  std::vector<UV> uv;
  std::vector<std::vector<int>> faces;  // triangles and quads
};

}  // namespace makeface
