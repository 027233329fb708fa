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
  std::sort(owned.begin(), owned.end());
  owned.erase(std::unique(owned.begin(), owned.end()), owned.end());
  for (const DrawablePtr& d : owned)
    if (d.use_count() == 1) d->releaseMesh();
  owned.clear();
}

MorphChannel::MorphChannel() : MorphChannel(std::string()) {}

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
  if (!pending_) return;
  output_.release(true);
  output_.copyFrom(*pending_, true);
  pending_ = nullptr;
}

bool MorphChannel::update(std::uint32_t dt) {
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
  if (elapsed_ < current.start) {
    flushPending();
    return false;
  }
  // A target of no length is only ever played at its start.
  const std::uint32_t duration = current.duration == 0 ? 1 : current.duration;
  const float x = static_cast<float>(static_cast<double>(elapsed_ - current.start) /
                                     static_cast<double>(duration));
  blendEntities(current.entity, next.entity, output_, x);
  pending_ = &next.entity;
  return true;
}

bool MorphChannel::applyTo(Entity& out, const Entity& /*rest*/) {
  if (output_.getDrawables().empty()) return false;
  copyPoseInto(out, output_);
  return true;
}

void MorphChannel::clear() {
  DrawableList owned = std::move(retired_);
  retired_.clear();
  for (const TargetPtr& t : targets_) collectOwnedDrawables(t->entity, owned);
  targets_.clear();
  prepared_.clear();
  releaseUnheldMeshes(owned);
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
  for (std::size_t i = 0; i < list.size(); ++i)
    if (known[i].owner_before(list[i]) || list[i].owner_before(known[i])) return false;
  return true;
}

}  // namespace

const Entity* MorphChannel::findPrepared(const std::string& name, float weight, const Entity& rest,
                                         const Entity& keyframe, const Entity& source) const {
  const auto named = prepared_.find(name);
  if (named == prepared_.end()) return nullptr;
  for (const PreparedPose& p : named->second)
    if (p.weight == weight && sameDrawables(p.source, source) && sameDrawables(p.keyframe, keyframe) &&
        sameDrawables(p.rest, rest))
      return &p.pose;
  return nullptr;
}

// A target named "Rest" keeps its pose. A weight below 1 turns the target into
// the pose at smoothstep(weight) between "Rest" and its keyframe, on meshes of
// its own (shared with the targets prepared from the same poses at that
// weight); at weight 1 or more (or not a number) a target without a pose gets
// a deep copy of its keyframe.
MorphTarget* MorphChannel::prepareTarget(MorphTarget* target) {
  if (!target || target->name == "Rest") return target;
  const MorphController* controller = MorphController::getInstance();
  if (target->weight < 1.0f) {
    const Entity& rest = controller->getKeyframe("Rest");
    const Entity& keyframe = controller->getKeyframe(target->name);
    if (keyframe.getDrawables().empty()) return target;
    if (target->entity.getDrawables().empty()) target->entity = keyframe;
    const Entity* shared = findPrepared(target->name, target->weight, rest, keyframe, target->entity);
    if (!shared) {
      Entity blended;
      blended.copyFrom(keyframe, true);
      blendEntities(rest, target->entity, blended, target->weight);
      std::vector<PreparedPose>& named = prepared_[target->name];
      named.push_back({target->weight, weakly(rest), weakly(keyframe), weakly(target->entity), blended});
      shared = &named.back().pose;
    }
    DrawableList dropped;
    collectOwnedDrawables(target->entity, dropped);
    target->entity = *shared;
    // Dropped poses nothing else holds go now; shared ones wait for clear().
    for (DrawablePtr& d : dropped) {
      if (d.use_count() == 1) {
        d->releaseMesh();
      } else {
        retired_.push_back(std::move(d));
      }
    }
  } else if (target->entity.getDrawables().empty()) {
    target->entity.copyFrom(controller->getKeyframe(target->name), true);
  }
  return target;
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
