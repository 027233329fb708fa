/*
 * Implements the process-wide controller: a lazily created instance holds a category-to-alias
 * keyframe store, an ordered list of shared channels and the result pose. Each update steps every
 * channel, in list order, into the result with the "Rest" keyframe as reference. Targets are
 * handed to channels by name, and a target whose channel is absent has its pose's meshes released
 * at once. resetChannels and the destructor both clear the channels before touching the result's
 * meshes.
 */
#include "face/MorphController.h"

namespace Grael {

namespace {
MorphController* instance = nullptr;

// Releases the cloned meshes of the targets' poses and frees the targets.
void dropTargets(std::vector<std::unique_ptr<MorphTarget>>& targets) {
  // A slot whose target was moved away is null and is skipped.
  for (std::unique_ptr<MorphTarget>& t : targets)
    if (t) t->entity.release(true);
  targets.clear();
}
}  // namespace

MorphController* MorphController::getInstance() {
  // Created on the first call, and again on the first call after release().
  if (!instance) instance = new MorphController();
  return instance;
}

void MorphController::release() {
  delete instance;
  instance = nullptr;
}

MorphController::~MorphController() {
  removeAllChannels();
  result_.release(true);
}

void MorphController::update(std::uint32_t dt) {
  if (dt == 0) return;
  // Without a "Rest" keyframe, channels step against the shared empty pose that getKeyframe
  // returns.
  const Entity& rest = getKeyframe("Rest");
  // A channel may reset the list while it runs; step a copy.
  const ChannelList channels = channels_;
  // The copy's shared pointers also keep each channel alive until its step returns, even if the
  // channel leaves channels_ meanwhile.
  for (const ChannelPtr& channel : channels) channel->step(result_, rest, dt);
}

void MorphController::setFDP(const std::shared_ptr<Mirel::FDP>& fdp) {
  blender_.setFDP(fdp);
  resetChannels();
}

void MorphController::computeBlendPriorities() {
  const auto visemes = keyframes_.find("Viseme");
  if (visemes == keyframes_.end()) return;
  // The Rest argument may be the empty pose when no "Rest" keyframe is stored.
  blender_.computePriority(visemes->second, getKeyframe("Rest"));
}

void MorphController::addKeyframe(const std::string& alias, const std::string& category,
                                  const Entity& pose) {
  // operator[] creates the category on its first use; emplace leaves an alias already held
  // untouched.
  keyframes_[category].emplace(alias, pose);
}

const Entity& MorphController::getKeyframe(const std::string& alias) const {
  static const Entity missing;
  for (const auto& category : keyframes_) {
    const auto it = category.second.find(alias);
    if (it != category.second.end()) return it->second;
  }
  return missing;
}

void MorphController::removeKeyframe(const std::string& alias) {
  for (auto& category : keyframes_) category.second.erase(alias);
}

MorphController::ChannelPtr MorphController::findChannel(const std::string& name) const {
  for (const ChannelPtr& channel : channels_)
    if (channel->getName() == name) return channel;
  return nullptr;
}

void MorphController::ensureChannel(const std::string& name) {
  // findChannel compares names, so calling ensureChannel("Jaw") twice leaves one channel.
  if (!findChannel(name)) channels_.push_back(std::make_shared<MorphChannel>(name));
}

void MorphController::addChannel(const ChannelPtr& channel) {
  // A null channel is ignored, and a different object with a name already listed is not added.
  if (channel && !findChannel(channel->getName())) channels_.push_back(channel);
}

void MorphController::clearChannel(const std::string& name) {
  if (const ChannelPtr channel = findChannel(name)) channel->clear();
}

void MorphController::addTarget(std::unique_ptr<MorphTarget> target, const std::string& name) {
  if (const ChannelPtr channel = findChannel(name)) {
    channel->addTarget(std::move(target));
    return;
  }
  // The orphan goes into a one-element vector so it takes the same release path as addTargets.
  std::vector<std::unique_ptr<MorphTarget>> dropped;
  dropped.push_back(std::move(target));
  dropTargets(dropped);
}

void MorphController::addTargets(std::vector<std::unique_ptr<MorphTarget>> targets,
                                 const std::string& name) {
  if (const ChannelPtr channel = findChannel(name)) {
    channel->addTargets(std::move(targets));
    return;
  }
  dropTargets(targets);
}

void MorphController::resetChannels() {
  removeAllChannels();
  // The result's own cloned meshes are released first, so the deep copy replaces them instead of
  // adding to them.
  result_.release(true);
  result_.copyFrom(getKeyframe("Rest"), true);
}

void MorphController::rewindChannels() {
  for (const ChannelPtr& channel : channels_) channel->rewind();
}

void MorphController::advanceChannels() {
  for (const ChannelPtr& channel : channels_) channel->advance();
}

void MorphController::removeAllChannels() {
  // channels_ is emptied before any channel is cleared, so a lookup made during clear() finds no
  // channel; clear() then puts the moved-from vector in a known empty state.
  const ChannelList channels = std::move(channels_);
  channels_.clear();
  for (const ChannelPtr& channel : channels) channel->clear();
}

void MorphController::dumpChannels() const {
  for (const ChannelPtr& channel : channels_) channel->dump();
}

}  // namespace Grael
