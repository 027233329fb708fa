#pragma once
// The record of one loaded mesh file.

#include <memory>
#include <string>
#include <vector>

#include "engine/Drawable.h"

struct MeshInfo {
  std::string file;      // mesh file name, relative to the folder given at load time
  std::string format;    // the file format: its extension ("wrl", "WRL" or "obj")
  std::string path;      // sub-folder below the face folder
  std::string alias;     // keyframe or face part the mesh belongs to
  std::string category;  // keyframe category
  std::vector<std::shared_ptr<Grael::Drawable>> drawables;  // shared, in loader order
};
