// Playback of the application base: the two playback loops, stop and rewind,
// one FAP frame, and the frame clock that keeps a FAP animation in time with
// its sound. A loop runs inside the dispatch of its task and pumps events once
// per frame, running one queued task each time, and every few milliseconds
// while the face waits for its sound (a device that starts late or stalls) or
// for a frame longer than kLongestSleepMs, so a "STOP_PLAYBACK" posted
// meanwhile ends it after the current frame.

#include "player/framework/ApplicationBase.h"

#include "engine/Entity.h"
#include "face/FaceBase.h"
#include "face/FapStream.h"
#include "face/MorphController.h"
#include "player/framework/ISound.h"
#include "player/framework/ITimer.h"

#include <algorithm>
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
  const SoundPosition at = sound ? sound->getPosition() : SoundPosition();
  const bool sounding = at.state == SoundPosition::kPlaying || at.state == SoundPosition::kWaiting;
  std::uint32_t reading = 0;
  if (at.state == SoundPosition::kPlaying && at.ms != soundMs) {
    soundMs = at.ms;
    soundMovedAt = now;
    reading = at.ms;
    clockSource = kClockBySound;
  } else if (sounding && now - soundMovedAt < kSoundHoldMs) {
    // A device that has not begun yet (SDL may take its first buffer a
    // period late, or much later while it wakes), one between two buffers,
    // or one that stalls: the clock stands where the sound stands.
    reading = soundMs;
    clockSource = kClockHeld;
  } else {
    // No playing sound (none loaded, ended, paused by a rewind), or one that
    // has stood for longer than any device takes: the timer carries the
    // clock on from where it stood, from the moment the hold ran out.
    const std::uint32_t from = sounding ? std::max(clockReadAt, soundMovedAt + kSoundHoldMs) : clockReadAt;
    reading = clockMs + (now > from ? now - from : 0);
    clockSource = kClockByTimer;
  }
  if (reading < clockMs) {
    // The clock never runs back: a sound that comes back behind it (after
    // the timer carried the clock on) holds it until it has caught up.
    reading = clockMs;
    clockSource = kClockHeld;
  }
  clockMs = reading;
  clockReadAt = now;
  return reading;
}

void ApplicationBase::restartFrameClock() {
  timer->start();
  soundMs = 0;
  soundMovedAt = 0;
  clockMs = 0;
  clockReadAt = 0;
  clockSource = kClockByTimer;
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
  const std::uint32_t now = readFrameClock();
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
  // Until the next frame is due; after the last one, until the animation's end.
  waitForClock(static_cast<double>(frameCount) * frameMs, now, true);
}

void ApplicationBase::waitForClock(double dueMs, std::uint32_t now, bool sleepRest) {
  // The rest of a frame is never longer than the frame.
  const auto longest = static_cast<std::uint32_t>(std::ceil(frameMs));
  bool slept = false;
  while (!stopped && static_cast<double>(now) < dueMs) {
    const auto rest = static_cast<std::uint32_t>(std::lround(dueMs - now));
    if (rest == 0) return;
    if (clockSource == kClockHeld || slept || (sleepRest && rest > kLongestSleepMs)) {
      // The face waits for its sound, or for a frame of a slow animation
      // (a FAP file may play one frame a second): in short steps, with events
      // between them, so that a stop or a closing is seen at once.
      timer->sleep(std::min(rest, kSoundWaitStepMs));
      if (processEvents()) processQueue();
    } else {
      if (!sleepRest) return;
      // By the timer, or by a sound that moves: the rest in one sleep. The
      // timer wakes when it is asked to; the sound may not have come quite as
      // far by then (it moves by the buffers its device takes).
      timer->sleep(std::min(rest, longest));
      if (clockSource == kClockByTimer) return;
      slept = true;
    }
    now = readFrameClock();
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
    // While the sound stands (its device has not begun, or stalls) the
    // frame stays, and events go on.
    paceFrame(false);
    if (processEvents()) processQueue();
    // Stepping the last frame empties the stream's current frame.
  } while (!stopped && !fapStream->current.empty());
}

void ApplicationBase::playKeyframes() {
  Grael::MorphController* const controller = Grael::MorphController::getInstance();
  controller->rewindChannels();
  // The animation goes by the same clock as FAP frames: where its sound is
  // while the device plays it (so it waits for a device that starts late or
  // stalls), the timer otherwise.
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
    // While the sound stands, so does the face: rather than draw the same
    // pose again it waits, handling events, until the sound moves on.
    if (clockSource == kClockHeld) waitForClock(now + 1.0, now, false);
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
