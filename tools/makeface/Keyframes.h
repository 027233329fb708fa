#pragma once
// The keyframes of the sample face: the neutral pose, the visemes, the
// expressions, the blink and the four eye poses, with the file each is stored in.

#include <string>
#include <vector>

#include "Head.h"

namespace makeface {

struct Keyframe {
  std::string alias;
  std::string category;
  std::string file;    // VRML97 file in the face folder
  std::string suffix;  // added to every mesh name of the file ("" for the rest pose)
  Pose pose;
};

// In the order the face definition lists them; "Rest" first.
const std::vector<Keyframe>& keyframes();

}  // namespace makeface
