// Playback of the application base: the two playback loops, stop and rewind,
// one FAP frame, and the frame clock that keeps a FAP animation in time with
// its sound. A loop runs inside the dispatch of its task and pumps events once
// per frame, running one queued task each time, so a "STOP_PLAYBACK" posted
// meanwhile ends it after the current frame.

#include "player/framework/ApplicationBase.h"

#include "engine/Entity.h"
#include "face/FaceBase.h"
#include "face/FapStream.h"
#include "face/MorphController.h"
#include "player/framework/ISound.h"
#include "player/framework/ITimer.h"

#include <cmath>
#include <iostream>

namespace MirelApp {

void ApplicationBase::advanceFapFrame() {
  if (mode != kModeFap || !fapStream || fapStream->current.empty() || !face) return;
  face->applyFapFrame(fapStream);
  renderList.getTransform() = face->face.getTransform();
  fapStream->next();
}

std::uint32_t ApplicationBase::readFrameClock() {
  const std::uint32_t now = timer->getTotalElapsedTime(false);
  clockReadAt = now;
  const SoundPosition at = sound ? sound->getPosition() : SoundPosition();
  if (at.state == SoundPosition::kPlaying && at.ms != soundMs) {
    soundMs = at.ms;
    soundMovedAt = now;
    clockBySound = true;
    soundBegun = true;
    return at.ms;
  }
  const bool sounding = at.state == SoundPosition::kPlaying || at.state == SoundPosition::kWaiting;
  if (sounding && !soundBegun) {
    // A device that has not begun yet (SDL may take its first buffer a period
    // late, or much later while it wakes): the first frame waits for it.
    clockBySound = now < kSoundStartMs;
    return clockBySound ? soundMs : soundMs + (now - kSoundStartMs);
  }
  // A device between two buffers: the frames wait for it, but not for ever.
  clockBySound = sounding && now - soundMovedAt < kSoundStallMs;
  if (clockBySound) return soundMs;
  return soundMs + (now - soundMovedAt);
}

void ApplicationBase::restartFrameClock() {
  timer->start();
  soundMs = 0;
  soundMovedAt = 0;
  clockReadAt = 0;
  clockBySound = false;
  soundBegun = false;
}

void ApplicationBase::paceFrame(bool restart) {
  if (restart) {
    // The sound is unpaused right after; frame k is due when the sound is k
    // frame lengths in, or without a sound k frame lengths from here.
    restartFrameClock();
    const std::int16_t fps = fapStream ? fapStream->fps : 0;
    frameMs = fps > 0 ? static_cast<float>(1000.0 / fps) : 0.0f;
    frameCount = 0;
    missedCount = 0;
    return;
  }
  // Without a frame rate there is no frame time to keep.
  if (!(frameMs > 0.0f)) return;

  // The frame just drawn.
  ++frameCount;
  // Every frame is timed from the start, not from the one before: the rest of
  // a frame that is no whole number of milliseconds long is not lost each
  // time, and a frame that came late does not delay the ones after it.
  std::uint32_t now = readFrameClock();
  const double due = std::trunc(static_cast<double>(now) / frameMs);
  // A frame whose whole time has passed is stepped without drawing, but not
  // the last one: the face ends the animation in that pose, so it is drawn,
  // however late.
  while (due > frameCount && !fapStream->current.empty() && !fapStream->isEnd()) {
    ++frameCount;
    ++missedCount;
    advanceFapFrame();
    std::cerr << "missed frames: " << missedCount << std::endl;
  }
  waitForFrame(now);
}

void ApplicationBase::waitForFrame(std::uint32_t now) {
  // Wait until the next frame is due; after the last one, until the
  // animation's end. The timer wakes when it is asked to; the sound may not
  // have come as far by then (its device late to start), so its position is
  // read again, while the frame has waited less than its length and the time
  // a sound may stand still.
  const double next = static_cast<double>(frameCount) * frameMs;
  const std::uint32_t waitFrom = clockReadAt;
  while (next > now) {
    const auto rest = static_cast<std::uint32_t>(std::lround(next - now));
    if (rest == 0) break;
    timer->sleep(rest);
    if (!clockBySound) break;
    now = readFrameClock();
    if (clockReadAt - waitFrom > frameMs + kSoundStallMs) break;
  }
}

bool ApplicationBase::onResumePlayback() {
  if (playing) return false;
  if (!face) {
    std::cerr << "RESUME_PLAYBACK: there is no face object" << std::endl;
    return fail();
  }
  if (mode == kModeFap) {
    if (!fapStream->isLoaded()) return fail();
    // Such a stream would never reach its end: the loop would hold every load
    // off for good.
    if (fapStream->fps <= 0 || fapStream->getFrameCount() == 0) {
      std::cerr << "RESUME_PLAYBACK: the FAP animation has no frames to play at its rate of " << fapStream->fps
                << " frames a second" << std::endl;
      return fail();
    }
  }
  playing = true;
  // Tasks run while the loop pumps events change `current`; a second
  // "RESUME_PLAYBACK" refused meanwhile leaves its own ids there.
  const Task playback = current;
  if (isOwnTask("RESUME_PLAYBACK")) notifyStatus(TaskNotification::kStarted);
  if (mode == kModeFap) paceFrame(true);
  // A stop or a fresh load left the sound paused at its beginning.
  if (stopped) sound->togglePause();
  stopped = false;

  if (mode == kModeFap) {
    playFapFrames();
  } else if (durationMs != 0) {
    playKeyframes();
  } else {
    std::cerr << "RESUME_PLAYBACK: the keyframe animation is empty, there is nothing to play" << std::endl;
  }

  playing = false;
  if (!stopped) {
    onStopPlayback();
    stopped = true;
  }
  if (isOwnTask("RESUME_PLAYBACK") && current.id == playback.id && current.clientId == playback.clientId)
    notifyStatus(TaskNotification::kDone);
  return true;
}

void ApplicationBase::playFapFrames() {
  do {
    advanceFapFrame();
    onRenderFrame();
    paceFrame(false);
    if (processEvents()) processQueue();
    // The first frame stays until the sound's device begins, however late;
    // events go on meanwhile.
    while (!stopped && awaitingSound() && frameMs > 0.0f) {
      waitForFrame(readFrameClock());
      if (processEvents()) processQueue();
    }
    // Stepping the last frame empties the stream's current frame.
  } while (!stopped && !fapStream->current.empty());
}

void ApplicationBase::playKeyframes() {
  Grael::MorphController* const controller = Grael::MorphController::getInstance();
  controller->rewindChannels();
  // The animation goes by the same clock as FAP frames: where its sound is
  // while the device plays it (so it waits for a device that starts late),
  // the timer otherwise. The clock never runs back: a sound heard behind the
  // timer's guess holds the animation until it has caught up.
  restartFrameClock();
  std::uint32_t animated = 0;
  std::int64_t remaining = durationMs;
  const Grael::DrawableList rest = face->face.getDrawables();
  do {
    onRenderFrame();
    const std::uint32_t now = readFrameClock();
    const std::uint32_t dt = now > animated ? now - animated : 0;
    animated += dt;
    const Grael::Entity& result = face->update(static_cast<std::int32_t>(dt));
    remaining -= dt;
    renderList.getTransform() = face->face.getTransform();
    renderList.getDrawables() = result.getDrawables();
    // Events may stop the playback, or close this object (which takes the
    // face away): nothing touches the face after them but the loop's test.
    if (processEvents()) processQueue();
  } while (remaining > 0 && !stopped);
  renderList.getDrawables().clear();
  renderList.addDrawables(rest);
  onRenderFrame();
}

void ApplicationBase::onStopPlayback() {
  stopped = true;
  sound->stop();
  if (mode == kModeFap) {
    fapStream->rewind();
    if (!fapStream->current.empty() && face) {
      face->applyFapFrame(fapStream);
      renderList.getTransform() = face->face.getTransform();
      // The first frame shows at once.
      onRenderFrame();
    }
  }
  if (face) face->face.resetDrawables();
  if (isOwnTask("STOP_PLAYBACK")) notifyStatus(TaskNotification::kDone);
}

void ApplicationBase::onRewindPlayback() {
  if (fapStream->isLoaded()) fapStream->rewind();
  sound->stop();
  if (face) face->rewindAnimation();
  if (isOwnTask("REWIND_PLAYBACK")) notifyStatus(TaskNotification::kDone);
}

}  // namespace MirelApp
