#pragma once
// Channels that change how keyframe animation reaches the face:
// - EyeChannel writes only the vertices its pose moves away from the neutral
//   pose, so gaze ("Eyes": the eyeballs only) and blinking ("BlinkEyes": every
//   drawable) lie on top of the mouth;
// - ExpressionChannel hands its output to the controller's blender;
// - HeadChannel has no poses and turns the controller's head transform:
//   pointing gestures with a ramp in and out, holds, and an idle sway driven
//   by three noise generators.

#include "face/MorphChannel.h"
#include "face/PerlinNoise.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Mirel {

class EyeChannel : public Grael::MorphChannel {
 public:
  using Grael::MorphChannel::MorphChannel;
  // Copies the output's vertices (and normals) that lie more than 0.1 (sum of
  // absolute axis differences) from the rest pose into out; false when out or
  // the output is empty.
  bool applyTo(Grael::Entity& out, const Grael::Entity& rest) override;
};

class ExpressionChannel : public Grael::MorphChannel {
 public:
  using Grael::MorphChannel::MorphChannel;
  // The controller's blender mixes the output into out.
  bool applyTo(Grael::Entity& out, const Grael::Entity& rest) override;
};

struct HoldInterval {
  std::uint32_t start;
  std::uint32_t end;
};

struct PointingAction {
  float a;  // degrees about the vertical axis
  float b;  // about the depth axis
  float c;  // about the horizontal axis
  float amount;
  std::uint32_t start;
  std::uint32_t end;
};

class HeadChannel : public Grael::MorphChannel {
 public:
  explicit HeadChannel(const std::string& name);
  ~HeadChannel() override;

  // Advances the clock and turns the head (hold, pointing or idle motion);
  // always true.
  bool update(std::uint32_t dt) override;
  // Nothing to write: true.
  bool applyTo(Grael::Entity& out, const Grael::Entity& rest) override;
  // Forgets the holds and pointings, then clears as a plain channel.
  void clear() override;

  void addHoldInterval(std::uint32_t start, std::uint32_t end);
  // Forgets the holds (a new phoneme track brings its own).
  void clearHolds() { holds_.clear(); }
  void addPointing(std::uint32_t start, std::uint32_t end, float a, float b, float c, float amount);
  // Some hold has start < clock < end.
  bool isHolding() const;
  // Turns the head for the first pointing action around the clock; false when
  // none is active.
  bool applyPointing(std::uint32_t dt);
  // Turns the head by the noise at the clocks, then moves the clocks on.
  void applyIdleMotion(float dt);

  const std::vector<HoldInterval>& getHolds() const { return holds_; }
  const std::vector<PointingAction>& getPointings() const { return pointings_; }

  // The process-wide noise clocks shared by every head channel.
  static const std::array<float, 3>& getNoiseClocks();
  // Puts the noise clocks back to 0 (the program never does).
  static void resetNoiseClocks();

 private:
  // Turns the controller's head transform by the Euler angles (degrees).
  static void turnHead(float a, float b, float c);

  std::unique_ptr<Grael::PerlinNoise> noiseA_;
  std::unique_ptr<Grael::PerlinNoise> noiseB_;
  std::unique_ptr<Grael::PerlinNoise> noiseC_;
  std::vector<HoldInterval> holds_;
  std::vector<PointingAction> pointings_;
};

}  // namespace Mirel
