#pragma once
// One track of keyframe animation: a named, time-ordered list of morph targets
// with a cursor, a clock and an output pose. Each update moves the cursor along
// the targets and blends from the current target's pose towards the next
// target's pose into the output; step() then writes the output into the
// controller's result pose. The eye, blink, expression and head channels
// derive from it and change how the output is written.
//
// A target's interval is the transition from its own pose to the next
// target's pose; the last target's interval is never played.
//
// Ownership: the channel owns its targets and deletes them in clear(). Deep
// copies a caller handed over in its targets (one copy may back several
// targets) have their meshes released in clear() once no target holds them
// any more; the output's meshes and the prepared poses are the channel's own.
//
// A target of a weight below 1 plays the pose at smoothstep(weight) between
// "Rest" and its pose. That pose is prepared when the channel first blends
// from or towards the target, not when the target is added, and the targets
// of the same poses at the same weight share it: reading a script makes no
// whole-face pose, and a phoneme track that names a few visemes many times
// blends each of them once. A channel keeps at most kMaxPreparedPoses
// prepared poses: past that it lets go of the one used longest ago (never one
// of the two it blends) and prepares it again, alike, when it is next needed,
// so what a channel holds does not follow how many weights its targets have.
// Prepared poses are only read, so sharing them leaves every frame as it was.

#include "engine/Entity.h"
#include "face/MorphTarget.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Grael {

class MorphChannel {
 public:
  using TargetPtr = std::unique_ptr<MorphTarget>;
  using TargetList = std::list<TargetPtr>;
  // Prepared poses a channel keeps at once (a face has about as many visemes).
  static constexpr std::size_t kMaxPreparedPoses = 16;

  MorphChannel();
  explicit MorphChannel(const std::string& name);
  MorphChannel(const MorphChannel&) = delete;
  MorphChannel& operator=(const MorphChannel&) = delete;

  // Advances the clock by dt ms; true when the output was blended this call.
  virtual bool update(std::uint32_t dt);
  // Writes the output into out: out gets the output's vertices in meshes of
  // its own (the rest pose is not used). False when the output is empty.
  virtual bool applyTo(Entity& out, const Entity& rest);
  // Deletes every target (their handed-over meshes leave the mesh manager),
  // releases the output and sets the clock back to 0.
  virtual void clear();
  // Runs the plain channel's clear.
  virtual ~MorphChannel();

  // update(dt), and when it reports a change applyTo(out, rest).
  bool step(Entity& out, const Entity& rest, std::uint32_t dt);
  // Cursor back to the first target (the output released when there is one);
  // clock 0.
  void rewind();
  // Moves the cursor one target on; rewinds after the last.
  void advance();
  // Prepares the target and appends it; the first target added rewinds.
  void addTarget(TargetPtr target);
  // The same for each target in order, with one rewind at the end when the
  // list was empty.
  void addTargets(std::vector<TargetPtr> targets);
  // Readies a target for the channel: a target without a pose takes its
  // keyframe's (see the source); returns it.
  MorphTarget* prepareTarget(MorphTarget* target);
  // The pose the channel plays for one of its targets: its prepared pose
  // (made now when the channel holds none) at a weight below 1, else the
  // target's own. Valid until the next update, pose or clear.
  const Entity& poseOf(const MorphTarget& target);
  // The prepared poses the channel holds.
  std::size_t getPreparedCount() const { return prepared_.size(); }
  // The name, the targets and the cursor, to the error stream.
  void dump() const;

  const std::string& getName() const { return name_; }
  std::uint32_t getElapsed() const { return elapsed_; }
  const TargetList& getTargets() const { return targets_; }
  // The target being played, or null at the list end.
  const MorphTarget* getCurrent() const;
  // The target after it, or null at the list end.
  const MorphTarget* getNext() const;
  Entity& getOutput() { return output_; }
  const Entity& getOutput() const { return output_; }
  // The last next target blended towards, or null.
  const MorphTarget* getPending() const { return pending_; }

 protected:
  // When a target is pending: the output becomes a deep copy of its pose.
  void flushPending();

 private:
  std::string name_;
  std::uint32_t elapsed_ = 0;
  TargetList targets_;
  TargetList::iterator current_;
  TargetList::iterator next_;
  Entity output_;
  const MorphTarget* pending_ = nullptr;

  // A pose prepared for a weight, with the poses it was made from. Those are
  // known only weakly: a drawable made later at the same address is never
  // taken for one of them.
  struct PreparedPose {
    float weight;
    std::vector<std::weak_ptr<Drawable>> rest, keyframe, source;
    Entity pose;
    std::uint64_t usedAt;
  };
  // poseOf(target); making room for a new prepared pose never lets go of `keep`.
  const Entity& poseOf(const MorphTarget& target, const Entity* keep);
  std::vector<std::unique_ptr<PreparedPose>> prepared_;
  std::uint64_t uses_ = 0;
};

// Appends to `owned` the drawables of the pose that own their meshes.
void collectOwnedDrawables(const Entity& pose, DrawableList& owned);
// Releases the mesh of every drawable of the list that nothing else holds any
// more (each drawable once), and empties the list.
void releaseUnheldMeshes(DrawableList& owned);

}  // namespace Grael
