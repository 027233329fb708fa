#pragma once
// The face application object without its platform: it owns the face, the
// sound, the playback clock, the renderer, the FAP stream and the render list,
// decides which tasks run at once and which wait, loads faces, animations,
// phonemes, waves and scripts, and plays FAP and keyframe animations in time
// with their sound. The components come from factory operations and the
// platform glue (framing a drawing, pumping events, delivering statuses) from
// a subclass. GUI thread only.
//
// Statuses: a handler sends started (2) and done (3) only when it runs as its
// own task (the current task carries its name), not on behalf of another
// handler; failed (7) carries whatever task is current. Every load and upload
// handler refuses its task (it goes back to the queue) while a playback loop
// runs; every other outcome consumes it.
//
// The files the load tasks name are data files (platform/DataFile.h): one
// that is there but is not a regular file of the size its kind may have (a
// pipe, a device, a folder) fails its task at once, with the file's name and
// the reason on the error stream.

#include "engine/Renderer.h"
#include "player/framework/TaskHandlerBase.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace Grael {
class ITimer;
}
namespace Mirel {
class FaceBase;
class IFapStream;
class FDP;
}  // namespace Mirel
class IScriptProcessor;
namespace platform {
class DataFileStream;
}

namespace MirelApp {

class ISound;

class ApplicationBase : public TaskHandlerBase {
 public:
  // What playback plays.
  static constexpr std::int32_t kModeFap = 0;
  static constexpr std::int32_t kModeKeyframes = 1;
  // How long the face stands with a playing sound whose position stands
  // still: its device has not begun to take it, or has stalled. A sound that
  // stands for longer is taken for one that will not go on, and the timer
  // carries the frame clock on from where it stood.
  static constexpr std::uint32_t kSoundHoldMs = 10000;
  // The longest single sleep while the face waits for its sound; events are
  // handled after each.
  static constexpr std::uint32_t kSoundWaitStepMs = 10;
  // The longest sleep in one piece while a FAP frame waits for its time.
  static constexpr std::uint32_t kLongestSleepMs = 100;

  ApplicationBase();
  ~ApplicationBase() override;

  // "LOAD_WAV", "LOAD_FAP", "UPLOAD_WAV" and "UPLOAD_FAP" run at once; every
  // other task waits in the queue.
  void newTask(const Task& task) override;
  // Tasks run one at a time: while a task runs and pumps events (a script
  // processor waiting for its program), a call from an event handler (the
  // idle handler of the view) runs nothing and returns false; the queue waits
  // until the running task has ended. Only a playback loop takes queued tasks
  // while its own task runs, one per frame, which is how a stop reaches it.
  bool processQueue() override;
  // One frame: beginFrame, the render list, endFrame.
  void onRenderFrame() override;
  // Plays the FAP stream (mode 0) or the keyframe animation (mode 1) until
  // its end or a stop; refused while a playback runs.
  bool onResumePlayback() override;
  // Stops and rewinds the sound, rewinds the FAP stream and shows its first
  // frame, puts the face's drawables back to rest; a running playback ends
  // after its current frame.
  void onStopPlayback() override;
  void onRewindPlayback() override;
  bool onLoadFDP(const std::string& file, const std::string& path) override;
  bool onLoadFAP(const std::string& file) override;
  bool onLoadPHO(const std::string& file, const std::string& language) override;
  bool onLoadAnim(const std::string& file) override;
  bool onLoadWAV(const std::string& file) override;
  bool onUploadFAP(const std::string& content) override;
  bool onUploadPHO(const std::string& content, const std::string& language, const std::string& file) override;
  bool onUploadAnim(const std::string& content) override;
  bool onUploadScript(const std::string& script, const std::string& processorName) override;

  // Puts the FAP stream's current frame on the face and steps the stream (FAP
  // mode only, and only while the stream has a current frame).
  virtual void advanceFapFrame();
  virtual bool initScriptProcessors() = 0;
  // Null when there is no processor of that name.
  virtual std::shared_ptr<IScriptProcessor> getScriptProcessor(const std::string& name) = 0;
  virtual std::shared_ptr<Grael::ITimer> createTimer() = 0;
  virtual std::shared_ptr<ISound> createSound() = 0;
  virtual std::shared_ptr<Mirel::FaceBase> createFace() = 0;
  virtual std::shared_ptr<Grael::IRenderer> createRenderer() = 0;
  virtual std::shared_ptr<Mirel::IFapStream> createFapStream() = 0;
  // Delivers a status to the client that posted the task.
  virtual void sendNotification(const TaskNotification& notification) = 0;
  // Prepare and present a frame; nothing here.
  virtual void beginFrame() {}
  virtual void endFrame() {}
  virtual void setMute(bool muted);
  // Creates the components (sound, timer, face, renderer, FAP stream) and
  // loads the script processors; the processors' result. Called once, before
  // any task; no task may be given when it returned false.
  virtual bool init();

  // Sends the status for the current task when its client id is not 0.
  void notifyStatus(std::int32_t status);
  std::shared_ptr<Mirel::FaceBase> getFace() const { return face; }
  // The collected error text with the face's load errors appended; emptied
  // when clear is set.
  std::string getLog(bool clear);
  // 0: the FAP stream is at its last frame; 1: it is loaded; else false.
  bool queryFapStream(int query) const;
  // The frame clock of FAP playback, which keeps the frames in time with the
  // sound: a restart (just before the sound is unpaused) makes frame k due
  // when the sound is k frame lengths in (readFrameClock). Called after each
  // frame drawn, it steps the frames whose time has wholly passed without
  // drawing them (a "missed frames: " line each; never the last frame, the
  // pose the animation ends in) and waits until the next frame is due (after
  // the last, until the end); while the sound stands, that wait handles
  // events (waitForClock).
  void paceFrame(bool restart);

  // Asks the task that runs further up the stack (while it handles events) to
  // end as soon as it can: a playback stops after its frame, a script
  // processor's program is ended (the upload then fails). Nothing when none runs.
  void endRunningTask();

  bool isPlaying() const { return playing; }
  bool isStopped() const { return stopped; }
  std::int32_t getMode() const { return mode; }
  std::int32_t getDurationMs() const { return durationMs; }
  const RenderList& getRenderList() const { return renderList; }

 protected:
  bool isOwnTask(const char* name) const { return current.name == name; }
  // Status 7 for the current task; the handler's result (the task is consumed).
  bool fail();
  // The face, or null after a line on the error stream naming the task.
  Mirel::FaceBase* faceFor(const char* task);
  // The definition of a loaded face, or null after a line on the error stream.
  std::shared_ptr<Mirel::FDP> definitionFor(const char* task);
  // True, with "<task>: cannot read <file>: <reason>" on the error stream,
  // when the file is there but no data file of at most `maxBytes` to read
  // (a pipe, a device, a folder, too large, a loop of links:
  // platform/DataFile.h).
  bool refused(const char* task, const std::string& file, std::uint64_t maxBytes);
  // The stream opened; otherwise false, with the reason on the error stream
  // unless there was no such file.
  bool opened(const char* task, const platform::DataFileStream& in);
  // Writes what the face's error log gained since the last call to the error stream.
  void writeNewFaceErrors();
  // Milliseconds of the animation since the frame clock was restarted: where
  // the sound is while its device plays it. While the sound's position
  // stands still (its device has not begun, or stalls) the clock stands with
  // it, for up to kSoundHoldMs; after that, and without a playing sound (none
  // loaded, ended, paused by a rewind), the timer carries the clock on from
  // where it stood. The clock never runs back: a sound that comes back behind
  // it holds it until the sound has caught up.
  std::uint32_t readFrameClock();
  // Waits until the frame clock reaches `dueMs` (`now` its last reading), or
  // a stop. While the clock stands with the sound it waits in steps of at
  // most kSoundWaitStepMs and handles events after each; by the timer or a
  // sound that moves it sleeps the rest in one, never longer than a FAP
  // frame, when `sleepRest` is set (FAP frames; a rest longer than
  // kLongestSleepMs is waited for in those steps too), and does not wait
  // otherwise (keyframes, which draw as fast as they can).
  void waitForClock(double dueMs, std::uint32_t now, bool sleepRest);
  // Starts the timer and the sound's part of the frame clock from 0.
  void restartFrameClock();
  // The two playback loops; each returns when its animation ended or a stop came.
  void playFapFrames();
  void playKeyframes();

  bool playing = false;
  bool stopped = true;
  std::ostringstream log;
  std::int32_t durationMs = 0;
  std::int32_t mode = kModeFap;
  RenderList renderList;
  std::shared_ptr<Mirel::FaceBase> face;
  std::shared_ptr<ISound> sound;
  std::shared_ptr<Grael::ITimer> timer;
  std::shared_ptr<Grael::IRenderer> renderer;
  std::shared_ptr<Mirel::IFapStream> fapStream;

  // The frame clock: the length of one FAP frame, frames played or skipped and
  // frames skipped since it was restarted.
  float frameMs = 0.0f;
  std::uint32_t frameCount = 0;
  std::uint32_t missedCount = 0;
  // What the last reading of the frame clock went by: a sound that moved,
  // a sound that stood (or was behind the clock), or the timer.
  enum ClockSource : std::uint8_t { kClockBySound, kClockHeld, kClockByTimer };
  // Where the sound was when it last moved, and the timer's reading then; the
  // clock's last reading, the timer's reading then, and what it went by.
  std::uint32_t soundMs = 0;
  std::uint32_t soundMovedAt = 0;
  std::uint32_t clockMs = 0;
  std::uint32_t clockReadAt = 0;
  ClockSource clockSource = kClockByTimer;

 private:
  // How much of the face's error log has been written out.
  std::size_t faceErrorsWritten = 0;
  // The script processor whose process() runs, if one does.
  std::shared_ptr<IScriptProcessor> runningProcessor;
};

}  // namespace MirelApp
