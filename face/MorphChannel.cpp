/*
 * Carries out the morph channel. update() advances the clock, walks the current and next cursors
 * past targets whose interval has ended, and blends the pose of the current target towards the
 * pose of the next one into the output. Once blending stops, flushPending() settles the output on
 * the last target blended towards. poseOf() keeps a small cache of prepared poses, one per weight
 * and source poses, evicting the one used longest ago. clear() and the two free helpers free the
 * meshes of handed-over deep copies once no target holds them.
 */
#include "face/MorphChannel.h"

#include "face/MorphController.h"

#include <algorithm>
#include <iostream>
#include <iterator>

namespace Grael {

void collectOwnedDrawables(const Entity& pose, DrawableList& owned) {
  for (const DrawablePtr& d : pose.getDrawables())
    if (d && d->ownsMesh()) owned.push_back(d);
}

void releaseUnheldMeshes(DrawableList& owned) {
  // Sorting and removing duplicates is needed because one deep copy can back several targets. A
  // duplicate entry would raise the use count to 2 and keep its mesh alive.
  std::sort(owned.begin(), owned.end());
  owned.erase(std::unique(owned.begin(), owned.end()), owned.end());
  // This runs after the targets and prepared poses are gone, so a use count of 1 means only this
  // list still holds the drawable.
  for (const DrawablePtr& d : owned)
    if (d.use_count() == 1) d->releaseMesh();
  owned.clear();
}

MorphChannel::MorphChannel() : MorphChannel(std::string()) {}

// targets_ is declared before the cursors, so end() already exists here. A std::list end iterator
// stays valid as targets are appended.
MorphChannel::MorphChannel(const std::string& name)
    : name_(name), current_(targets_.end()), next_(targets_.end()) {}

MorphChannel::~MorphChannel() { MorphChannel::clear(); }

const MorphTarget* MorphChannel::getCurrent() const {
  return current_ == targets_.end() ? nullptr : current_->get();
}

const MorphTarget* MorphChannel::getNext() const {
  return next_ == targets_.end() ? nullptr : next_->get();
}

void MorphChannel::flushPending() {
  // Releasing before the deep copy keeps the output from holding the partial blend of the last
  // update. It ends exactly on the pending pose.
  if (!pending_) return;
  const Entity& pose = poseOf(*pending_);
  output_.release(true);
  output_.copyFrom(pose, true);
  pending_ = nullptr;
}

bool MorphChannel::update(std::uint32_t dt) {
  // A zero step neither moves the clock nor reports a change.
  if (dt == 0) return false;
  elapsed_ += dt;
  if (targets_.empty() || next_ == targets_.end()) {
    flushPending();
    return false;
  }
  if (elapsed_ < (*current_)->start) {
    flushPending();
    return false;
  }
  // Example with targets A(0-100), B(100-200), C: at elapsed 150 the cursor moves to current B,
  // next C, and stops because 200 is not below 150.
  while ((*current_)->end < elapsed_) {
    current_ = next_;
    ++next_;
    if (next_ == targets_.end()) {
      flushPending();
      return false;
    }
  }
  MorphTarget& current = **current_;
  MorphTarget& next = **next_;
  // The check is repeated because the cursor may have landed on a target whose start lies after
  // the previous target's end.
  if (elapsed_ < current.start) {
    flushPending();
    return false;
  }
  // A target of no length is only ever played at its start.
  const std::uint32_t duration = current.duration == 0 ? 1 : current.duration;
  // Example: B starts at 100 with duration 100, so elapsed 150 gives x = 0.5.
  const float x = static_cast<float>(static_cast<double>(elapsed_ - current.start) /
                                     static_cast<double>(duration));
  const Entity& from = poseOf(current, nullptr);
  // from is fetched first and passed as keep, so preparing the pose for next cannot evict the pose
  // being blended from.
  const Entity& to = poseOf(next, &from);
  blendEntities(from, to, output_, x);
  pending_ = &next;
  return true;
}

bool MorphChannel::applyTo(Entity& out, const Entity& /*rest*/) {
  if (output_.getDrawables().empty()) return false;
  copyPoseInto(out, output_);
  return true;
}

void MorphChannel::clear() {
  DrawableList owned;
  // Owned drawables are gathered before the targets are deleted, while the drawables can still be
  // reached through them.
  for (const TargetPtr& t : targets_) collectOwnedDrawables(t->entity, owned);
  targets_.clear();
  for (const std::unique_ptr<PreparedPose>& p : prepared_) p->pose.release(true);
  prepared_.clear();
  releaseUnheldMeshes(owned);
  // The cursors are reset only after the list is emptied, so both equal the new end().
  current_ = next_ = targets_.end();
  output_.release(true);
  elapsed_ = 0;
  pending_ = nullptr;
}

bool MorphChannel::step(Entity& out, const Entity& rest, std::uint32_t dt) {
  if (update(dt)) return applyTo(out, rest);
  return false;
}

void MorphChannel::rewind() {
  // On an empty list begin() equals end(), so both cursors stay at the end and the output is kept.
  current_ = next_ = targets_.begin();
  if (!targets_.empty()) {
    ++next_;
    output_.release(true);
  }
  elapsed_ = 0;
}

void MorphChannel::advance() {
  if (next_ == targets_.end()) {
    rewind();
  } else {
    current_ = next_;
    ++next_;
  }
}

void MorphChannel::addTarget(TargetPtr target) {
  if (!target) return;
  const bool wasEmpty = targets_.empty();
  prepareTarget(target.get());
  targets_.push_back(std::move(target));
  // Only a list that was empty needs a rewind, since its cursors still sit at end() after the
  // push.
  if (wasEmpty) rewind();
}

void MorphChannel::addTargets(std::vector<TargetPtr> targets) {
  const bool wasEmpty = targets_.empty();
  for (TargetPtr& target : targets) {
    if (!target) continue;
    prepareTarget(target.get());
    targets_.push_back(std::move(target));
  }
  if (wasEmpty) rewind();
}

namespace {

std::vector<std::weak_ptr<Drawable>> weakly(const Entity& pose) {
  return {pose.getDrawables().begin(), pose.getDrawables().end()};
}

// The same drawables, in order (by identity, never by address alone).
bool sameDrawables(const std::vector<std::weak_ptr<Drawable>>& known, const Entity& pose) {
  const DrawableList& list = pose.getDrawables();
  if (known.size() != list.size()) return false;
  // owner_before compared both ways tests for the same control block. An expired entry never
  // matches a new drawable at a reused address.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (known[i].owner_before(list[i]) || list[i].owner_before(known[i])) return false;
  return true;
}

}  // namespace

// A target named "Rest" keeps its pose; one without a pose takes its
// keyframe's: shared at a weight below 1 (its pose is prepared from it when
// played), a deep copy at weight 1 or more (or not a number).
MorphTarget* MorphChannel::prepareTarget(MorphTarget* target) {
  if (!target || target->name == "Rest" || !target->entity.getDrawables().empty()) return target;
  const Entity& keyframe = MorphController::getInstance()->getKeyframe(target->name);
  if (target->weight < 1.0f) {
    target->entity = keyframe;
  } else {
    target->entity.copyFrom(keyframe, true);
  }
  return target;
}

const Entity& MorphChannel::poseOf(const MorphTarget& target) { return poseOf(target, nullptr); }

// At a weight below 1 (not "Rest", with a keyframe of its name) a target plays
// the pose at smoothstep(weight) between "Rest" and its own pose, on meshes of
// the channel's own, shared by the targets of the same poses and weight.
const Entity& MorphChannel::poseOf(const MorphTarget& target, const Entity* keep) {
  // The negated test sends a weight that is not a number to the target's own pose.
  if (target.name == "Rest" || !(target.weight < 1.0f)) return target.entity;
  const MorphController* controller = MorphController::getInstance();
  const Entity& keyframe = controller->getKeyframe(target.name);
  if (keyframe.getDrawables().empty()) return target.entity;
  const Entity& rest = controller->getKeyframe("Rest");
  for (const std::unique_ptr<PreparedPose>& p : prepared_) {
    // The weight must match exactly, and all three source poses must match by identity.
    if (p->weight == target.weight && sameDrawables(p->source, target.entity) &&
        sameDrawables(p->keyframe, keyframe) && sameDrawables(p->rest, rest)) {
      p->usedAt = ++uses_;
      return p->pose;
    }
  }
  if (prepared_.size() >= kMaxPreparedPoses) {
    // The one used longest ago goes.
    auto oldest = prepared_.end();
    for (auto p = prepared_.begin(); p != prepared_.end(); ++p)
      if (&(*p)->pose != keep && (oldest == prepared_.end() || (*p)->usedAt < (*oldest)->usedAt)) oldest = p;
    if (oldest != prepared_.end()) {
      (*oldest)->pose.release(true);
      prepared_.erase(oldest);
    }
  }
  auto prepared = std::make_unique<PreparedPose>();
  prepared->weight = target.weight;
  prepared->rest = weakly(rest);
  prepared->keyframe = weakly(keyframe);
  prepared->source = weakly(target.entity);
  // The deep copy gives the prepared pose meshes of its own, which the blend then overwrites.
  prepared->pose.copyFrom(keyframe, true);
  blendEntities(rest, target.entity, prepared->pose, target.weight);
  prepared->usedAt = ++uses_;
  prepared_.push_back(std::move(prepared));
  // The pose sits behind a unique_ptr, so the returned reference survives later growth of
  // prepared_.
  return prepared_.back()->pose;
}

void MorphChannel::dump() const {
  std::cerr << "Channel Name: " << name_ << std::endl;
  for (const TargetPtr& t : targets_)
    std::cerr << "\t" << t->name << " start: " << t->start << "\tend: " << t->end << std::endl;
  if (current_ != targets_.end()) std::cerr << "\tcurrent: " << (*current_)->name;
  if (next_ != targets_.end()) std::cerr << " next: " << (*next_)->name;
  std::cerr << std::endl;
}

}  // namespace Grael
