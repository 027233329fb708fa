#pragma once
// The hub of keyframe animation, one per process: the keyframe store (every
// pose of the face by category and alias), the channels that animate the face
// in the order they were added, the result pose they write every frame, the
// head transform the head channel turns, and the expression blender.

#include "engine/Entity.h"
#include "engine/Transform.h"
#include "face/Blender.h"
#include "face/MorphChannel.h"
#include "face/MorphTarget.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Mirel {
class FDP;
}

namespace Grael {

class ITimedController {
 public:
  // Advances by the milliseconds elapsed since the last call.
  virtual void update(std::uint32_t elapsed) = 0;
  virtual ~ITimedController() = default;
};

class MorphController : public ITimedController {
 public:
  using KeyframeMap = std::map<std::string, Entity>;
  using KeyframeStore = std::map<std::string, KeyframeMap>;
  using ChannelPtr = std::shared_ptr<MorphChannel>;
  using ChannelList = std::vector<ChannelPtr>;

  // The single controller, created on first call.
  static MorphController* getInstance();
  // Drops the controller (its channels cleared, its own meshes released); the
  // next getInstance() makes a new one with an identity head transform.
  static void release();

  MorphController(const MorphController&) = delete;
  MorphController& operator=(const MorphController&) = delete;

  // Steps every channel in list order into the result; nothing when dt is 0.
  void update(std::uint32_t dt) override;

  Transform& getHeadTransform() { return head_; }
  Entity& getResult() { return result_; }
  Blender& getBlender() { return blender_; }

  // Hands the face definition to the blender, then resets the channels.
  void setFDP(const std::shared_ptr<Mirel::FDP>& fdp);
  // Builds the blender's mask from the "Viseme" category, when there is one.
  void computeBlendPriorities();

  // Stores a copy of the pose (sharing its drawables); an alias its category
  // already holds keeps its first pose.
  void addKeyframe(const std::string& alias, const std::string& category, const Entity& pose);
  // The pose of the first category (in key order) holding the alias; an
  // empty pose, the same one every time, when none does.
  const Entity& getKeyframe(const std::string& alias) const;
  // Empties the store (the poses' meshes stay in the mesh manager).
  void clearKeyframes() { keyframes_.clear(); }
  KeyframeStore getKeyframes() const { return keyframes_; }
  // Erases the alias from every category.
  void removeKeyframe(const std::string& alias);

  // The first channel of that name, or null.
  ChannelPtr findChannel(const std::string& name) const;
  // Appends a plain channel of that name unless one is listed.
  void ensureChannel(const std::string& name);
  // Appends the channel unless one of its name is listed.
  void addChannel(const ChannelPtr& channel);
  // Clears the channel of that name, if there is one.
  void clearChannel(const std::string& name);
  // Hands the target to the channel of that name. Without such a channel the
  // target is dropped: its pose's cloned meshes leave the mesh manager.
  void addTarget(std::unique_ptr<MorphTarget> target, const std::string& name);
  void addTargets(std::vector<std::unique_ptr<MorphTarget>> targets, const std::string& name);
  // Clears and drops every channel; the result becomes a deep copy of "Rest".
  void resetChannels();
  void rewindChannels();
  void advanceChannels();
  // Clears and drops every channel; the result stays.
  void removeAllChannels();
  void dumpChannels() const;
  const ChannelList& getChannels() const { return channels_; }

 private:
  MorphController() = default;
  ~MorphController() override;

  Blender blender_;
  Transform head_;
  KeyframeStore keyframes_;
  Entity result_;
  ChannelList channels_;
};

}  // namespace Grael
