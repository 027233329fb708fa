/*
 * Builds the fixed list of 25 keyframes once: the rest pose, thirteen visemes, six expressions,
 * one blink and four eye poses. make() appends them in that order through local lambdas. Each
 * lambda sets the category and a file name of the form prefix, alias and ".wrl". keyframes() keeps
 * the result in a function-local static, so every caller shares the one list built on the first
 * call.
 */
#include "Keyframes.h"

namespace makeface {

namespace {

Keyframe key(const std::string& alias, const std::string& category, const std::string& file, Pose pose) {
  // The suffix is empty only for "Rest"; any other alias gets "_" in front, so "oh" gives "_oh"
  // and a mesh "m" of that file is named "m_oh".
  return {alias, category, file, alias == "Rest" ? "" : "_" + alias, pose};
}

// Starts from a default Pose, so every field but the jaw keeps its default value.
Pose jaw(double degrees) {
  Pose p;
  p.jaw = degrees;
  return p;
}

std::vector<Keyframe> make() {
  std::vector<Keyframe> k;
  k.push_back(key("Rest", "Rest", "rest.wrl", Pose()));

  // Visemes: mouth shapes of speech.
  auto viseme = [&](const std::string& alias, Pose p) { k.push_back(key(alias, "Viseme", "viseme_" + alias + ".wrl", p)); };
  Pose p;
  p = Pose();
  p.upperLipUp = -0.7;
  p.lowerLipUp = 0.9;
  p.lipForward = 0.8;
  viseme("b", p);
  // Each keyframe reassigns p from jaw() or Pose() before setting its fields, so no value set for
  // one keyframe carries over into the next.
  p = jaw(3);
  p.lowerLipUp = 3.0;
  p.lowerLipBack = 4.5;
  p.upperLipUp = 1.2;
  viseme("f", p);
  p = jaw(5);
  p.lowerLipBack = 1.0;
  p.cornerOut = 0.5;
  viseme("th", p);
  p = jaw(6);
  p.cornerOut = 1.5;
  viseme("d", p);
  p = jaw(8);
  p.cornerOut = 1.0;
  viseme("k", p);
  p = jaw(4);
  p.round = 0.55;
  p.lipForward = 4.0;
  p.upperLipUp = 1.0;
  viseme("ch", p);
  p = jaw(5);
  p.cornerOut = 0.8;
  viseme("n", p);
  p = jaw(5);
  p.round = 0.35;
  p.lipForward = 2.0;
  viseme("r", p);
  p = jaw(14);
  p.cornerOut = 0.5;
  viseme("aah", p);
  p = jaw(9);
  p.cornerOut = 3.0;
  p.cornerUp = 0.5;
  viseme("eh", p);
  p = jaw(4);
  p.cornerOut = 5.0;
  p.cornerUp = 1.0;
  p.cornerBack = 1.0;
  viseme("i", p);
  p = jaw(10);
  p.round = 0.6;
  p.lipForward = 4.0;
  viseme("oh", p);
  p = jaw(4);
  p.round = 0.9;
  p.lipForward = 6.0;
  viseme("q", p);

  // Expressions.
  auto expression = [&](const std::string& alias, Pose p) {
    k.push_back(key(alias, "Expression", "expression_" + alias + ".wrl", p));
  };
  // Expressions restart from Pose() or jaw(n) as well; fields left unset stay at the default.
  p = Pose();
  p.cornerUp = 5.5;
  p.cornerOut = 3.5;
  p.cornerBack = 2.0;
  p.cheekUp = 3.0;
  p.lidLower = {0.82, 0.82};
  p.browMid = 1.0;
  expression("SmileClosed", p);
  p = Pose();
  p.cornerUp = -3.5;
  p.cornerOut = -1.0;
  p.browInner = 5.0;
  p.browOuter = -1.5;
  p.browSqueeze = 2.0;
  p.lidUpper = {0.85, 0.85};
  expression("Sad", p);
  p = Pose();
  p.browInner = -5.0;
  p.browMid = -3.0;
  p.browOuter = -1.0;
  p.browSqueeze = 3.0;
  p.lidUpper = {0.8, 0.8};
  p.lidLower = {0.9, 0.9};
  p.upperLipUp = -1.0;
  p.lowerLipUp = 1.0;
  p.cornerOut = -1.0;
  p.noseUp = 0.6;
  expression("Anger", p);
  p = jaw(4);
  p.browInner = 6.0;
  p.browMid = 4.0;
  p.browOuter = 2.0;
  p.browSqueeze = 2.0;
  p.lidUpper = {1.22, 1.22};
  p.lidLower = {1.08, 1.08};
  p.cornerOut = 3.0;
  p.cornerUp = -1.0;
  p.cornerBack = 1.5;
  expression("Fear", p);
  p = jaw(2);
  p.upperLipUp = 3.5;
  p.noseUp = 2.0;
  p.browInner = -2.5;
  p.browMid = -1.5;
  p.lidLower = {0.8, 0.8};
  p.cheekUp = 2.0;
  p.cornerUp = -1.5;
  expression("Disgust", p);
  p = jaw(12);
  p.browInner = 7.0;
  p.browMid = 8.0;
  p.browOuter = 6.0;
  p.lidUpper = {1.22, 1.22};
  p.round = 0.3;
  p.lipForward = 1.5;
  expression("Surprise", p);

  // The blink moves the lids only: the upper lid down onto the lower.
  p = Pose();
  p.lidLower = {0.8, 0.8};
  p.lidUpper = {-0.77, -0.77};
  // The blink gets its own category and a fixed file name, not one built from its alias.
  k.push_back(key("BlinkEyes", "Blink", "blink.wrl", p));

  // Eye poses move the eyeballs only.
  auto eyes = [&](const std::string& alias, double yaw, double pitch) {
    // A fresh Pose per call, so eye poses set nothing but the two gaze angles.
    Pose q;
    q.gazeYaw = yaw;
    q.gazePitch = pitch;
    k.push_back(key(alias, "Eyes", "eyes_" + alias + ".wrl", q));
  };
  // Left and right differ only in the sign of the yaw, and up and down only in the sign of the
  // pitch, with up negative.
  eyes("LookLeft", 25.0, 0.0);
  eyes("LookRight", -25.0, 0.0);
  eyes("LookUp", 0.0, -18.0);
  eyes("LookDown", 0.0, 18.0);
  return k;
}

}  // namespace

const std::vector<Keyframe>& keyframes() {
  // The static is initialised once, on the first call, and that initialisation is thread-safe in
  // C++11. The returned reference stays valid for the rest of the program.
  static const std::vector<Keyframe> list = make();
  return list;
}

}  // namespace makeface
