// Playback on a fake clock: the frame pacing of FAP animations (sleeps and
// skipped frames), keyframe playback that ends by itself, stop and rewind from
// inside and outside a playback, and the animations that cannot be played.

#include "AppFakes.h"
#include "AudioDriver.h"

#include "engine/DeformableGeometry.h"
#include "engine/MeshManager.h"
#include "face/MorphController.h"
#include "player/framework/SDLSound.h"
#include "player/framework/Timer.h"
#include "support/WaveFiles.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using apptest::AppTest;
using apptest::Statuses;

namespace {

int countLines(const std::string& text, const std::string& start) {
  int n = 0;
  for (std::string::size_type at = 0; (at = text.find(start, at)) != std::string::npos; at += start.size()) ++n;
  return n;
}

// A sound that notes on the fake clock when it was started and stopped.
class TimedSound : public apptest::FakeSound {
 public:
  explicit TimedSound(const apptest::FakeTimer& clock) : clock(clock) {}
  void togglePause() override {
    FakeSound::togglePause();
    startedAt = clock.now;
  }
  void stop() override {
    FakeSound::stop();
    stoppedAt = clock.now;
  }

  // Where the sound is heard at that time on the fake clock, in milliseconds
  // from its beginning: here it plays from the moment it is unpaused.
  virtual double heardMs(std::uint32_t at) const { return static_cast<double>(at) - startedAt; }

  const apptest::FakeTimer& clock;
  std::uint32_t startedAt = 0;
  std::uint32_t stoppedAt = 0;
};

// A sound whose device starts taking it `lateMs` after it was unpaused (SDL
// sometimes takes its first buffer a period late) and then reports where it
// is in steps of `stepMs`, on the fake clock. Until the device starts it says
// that it waits for the device, or (`zeroWhileLate`) that it plays at 0.
// When it has played `stallAtMs` of the sound it stands there for
// `stallForMs` (still playing, as far as it says), then goes on.
class DeviceSound : public TimedSound {
 public:
  struct Device {
    std::uint32_t lateMs = 0;
    std::uint32_t stepMs = 1;
    bool zeroWhileLate = false;
    bool neverStarts = false;
    std::uint32_t stallAtMs = 0;
    std::uint32_t stallForMs = 0;
  };
  DeviceSound(const apptest::FakeTimer& clock, std::uint32_t lengthMs, const Device& device)
      : TimedSound(clock), lengthMs(lengthMs), device(device) {}
  void togglePause() override {
    TimedSound::togglePause();
    running = !running;
  }
  void stop() override {
    TimedSound::stop();
    running = false;
  }
  MirelApp::SoundPosition getPosition() const override {
    using P = MirelApp::SoundPosition;
    if (!running) return {};
    const std::uint32_t since = clock.now - startedAt;
    if (device.neverStarts || since < device.lateMs) {
      return device.zeroWhileLate ? P{P::kPlaying, 0} : P{P::kWaiting, 0};
    }
    auto ms = static_cast<std::uint32_t>(played(since - device.lateMs));
    ms -= ms % device.stepMs;
    if (ms >= lengthMs) return {P::kEnded, lengthMs};
    return {P::kPlaying, ms};
  }
  // It is heard once the device has started; past its end, where it would be.
  double heardMs(std::uint32_t at) const override {
    const double late = device.neverStarts ? 0.0 : device.lateMs;
    return played(std::max(0.0, TimedSound::heardMs(at) - late));
  }
  // Where in the sound the device is `ms` after it started.
  double played(double ms) const {
    const double stallAt = device.stallAtMs;
    if (device.stallForMs == 0 || ms <= stallAt) return ms;
    return ms < stallAt + device.stallForMs ? stallAt : ms - device.stallForMs;
  }

  std::uint32_t lengthMs;
  Device device;
  bool running = false;
};

// Notes which FAP frame each frame of a playback showed, when its drawing
// began and when it showed (after its drawing cost, which `cost` gives for
// the n-th frame drawn).
class PacedApp : public apptest::TestApp {
 public:
  PacedApp() : sound(std::make_shared<TimedSound>(*clock)) { speaker = sound; }
  void advanceFapFrame() override {
    if (!stream->current.empty()) applying = stream->getCurrentFrameIndex();
    TestApp::advanceFapFrame();
  }
  void beginFrame() override {
    TestApp::beginFrame();
    begunAt = clock->now;
  }
  void endFrame() override {
    if (cost) drawCostMs = cost(frames);
    TestApp::endFrame();
    if (playing) shown.push_back({applying, begunAt, clock->now});
  }
  bool processEvents() override {
    if (playing) eventsAt.push_back(clock->now);
    return TestApp::processEvents();
  }
  // The longest time without events while it played, and the longest sleep.
  std::uint32_t longestWithoutEvents() const {
    std::uint32_t longest = 0;
    for (std::size_t k = 1; k < eventsAt.size(); ++k) longest = std::max(longest, eventsAt[k] - eventsAt[k - 1]);
    return longest;
  }
  std::uint32_t longestSleep() const {
    const std::vector<std::uint32_t>& s = clock->sleeps;
    return s.empty() ? 0 : *std::max_element(s.begin(), s.end());
  }

  struct Shown {
    std::uint32_t frame;
    std::uint32_t begun;
    std::uint32_t at;
  };
  // Plays `sound` instead; before init.
  void use(std::shared_ptr<TimedSound> other) {
    sound = other;
    speaker = other;
  }

  std::shared_ptr<TimedSound> sound;
  std::function<std::uint32_t(int)> cost;
  std::uint32_t applying = 0;
  std::uint32_t begunAt = 0;
  std::vector<Shown> shown;
  std::vector<std::uint32_t> eventsAt;  // on the clock, while it played
};

// How far the frames of a playback were from the sound.
struct Keeping {
  double lead = 0.0;  // most a frame began before its time in the sound
  double lag = 0.0;   // most a frame showed after its time in the sound
  std::vector<int> drawn;  // how often each frame was drawn
};

// A frame shows within a frame length of its time in the sound, unless its
// own drawing is that long; then at least its drawing began in time. The
// frames come in their order.
Keeping keeping(const PacedApp& p, int frames, int fps) {
  const double frameMs = 1000.0 / fps;
  Keeping k;
  k.drawn.assign(static_cast<std::size_t>(frames), 0);
  std::uint32_t previous = 0;
  for (const PacedApp::Shown& s : p.shown) {
    if (s.frame >= static_cast<std::uint32_t>(frames)) {
      ADD_FAILURE() << "frame " << s.frame << " of " << frames;
      continue;
    }
    EXPECT_TRUE(s.frame == 0 || s.frame > previous) << "frame " << s.frame << " after " << previous;
    previous = s.frame;
    ++k.drawn[s.frame];
    const double due = s.frame * frameMs;
    k.lead = std::max(k.lead, due - p.sound->heardMs(s.begun));
    const std::uint32_t end = s.at - s.begun < frameMs ? s.at : s.begun;
    k.lag = std::max(k.lag, p.sound->heardMs(end) - due);
  }
  return k;
}

// Drawing costs: every frame alike; or every 97th frame 3.2 frame lengths.
std::function<std::uint32_t(int)> steadyCost(std::uint32_t ms) {
  return [ms](int) { return ms; };
}
std::function<std::uint32_t(int)> spikyCost(int fps) {
  return [fps](int n) { return n % 97 == 50 ? static_cast<std::uint32_t>(3200 / fps) : 4u; };
}

class PlaybackTest : public AppTest {
 protected:
  // Loads the face and a FAP animation; ready to play.
  void loadFap(int fps, int frames) {
    loadFace();
    app->run("UPLOAD_FAP", {apptest::fapText(fps, frames)});
    ASSERT_TRUE(app->queryFapStream(1));
    app->takeStatuses();
    app->speaker->calls.clear();
  }
  // Plays; what went to the error stream.
  std::string play() {
    testing::internal::CaptureStderr();
    app->run("RESUME_PLAYBACK");
    return testing::internal::GetCapturedStderr();
  }
  struct Pace {
    int fps;
    std::uint32_t tick;                      // ms the clock moves at every reading
    std::function<std::uint32_t(int)> cost;  // ms to draw the n-th frame
    bool late;                               // some frames come too late to draw
  };
  // A paced application in place of the fixture's, with the sound made on
  // its clock (a TimedSound without `makeSound`); it stays in `paced`.
  using MakeSound = std::function<std::shared_ptr<TimedSound>(const apptest::FakeTimer&)>;
  void startPaced(const MakeSound& makeSound = nullptr) {
    auto made = std::make_unique<PacedApp>();
    paced = made.get();
    if (makeSound) paced->use(makeSound(*paced->clock));
    app = std::move(made);
    ASSERT_TRUE(app->init());
  }
  // Plays `seconds` of animation at the pace on a paced application: every
  // frame shows within a frame length of its time in the sound (a frame too
  // late is stepped without drawing, and said so), the last frame too.
  void playKeepingTime(const Pace& c, int seconds, const MakeSound& makeSound = nullptr) {
    startPaced(makeSound);
    const int frames = seconds * c.fps;
    loadFap(c.fps, frames);
    paced->cost = c.cost;
    paced->clock->tick = c.tick;
    const std::string err = play();
    EXPECT_EQ((std::vector<std::string>{"toggle", "stop"}), app->speaker->calls);
    EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "RESUME_PLAYBACK:3"}), app->takeStatuses());

    const Keeping k = keeping(*paced, frames, c.fps);
    // The integer sleep may wake half a millisecond early.
    EXPECT_LE(k.lead, 0.5) << "the frames led the sound";
    EXPECT_LT(k.lag, 1000.0 / c.fps) << "the frames fell behind the sound";
    const int missed = countLines(err, "missed frames: ");
    EXPECT_EQ(frames, static_cast<int>(paced->shown.size()) + missed);
    EXPECT_EQ(1, k.drawn.back()) << "the last frame";
    if (c.late) {
      EXPECT_GT(missed, 0);
    } else {
      EXPECT_EQ("", err);
      EXPECT_EQ(std::vector<int>(static_cast<std::size_t>(frames), 1), k.drawn);
    }
  }
  // How long the sound played.
  double soundLength() const { return static_cast<double>(paced->sound->stoppedAt - paced->sound->startedAt); }
  // Plays an expression of `lengthMs` as a keyframe animation on a paced
  // application, with the sound made on its clock and `drawMs` for every
  // frame drawn: how far the animation led and lagged its sound whenever
  // events were handled (`alsoOnEvents` runs there too), and what went to the
  // error stream.
  struct Following {
    double lead = 0.0;
    double lag = 0.0;
    std::string err;
  };
  Following playKeyframes(const MakeSound& makeSound, std::int32_t lengthMs, std::uint32_t drawMs,
                          const std::function<void()>& alsoOnEvents = nullptr) {
    startPaced(makeSound);
    loadFace();
    app->run("UPLOAD_ANIM", {"Expression SmileClosed 0 " + std::to_string(lengthMs) + " 0.8\n"});
    EXPECT_EQ(lengthMs, app->getDurationMs());
    app->takeStatuses();
    app->drawCostMs = drawMs;
    Following f;
    app->onEvents = [&] {
      std::uint32_t animated = 0;
      for (const auto& channel : Grael::MorphController::getInstance()->getChannels())
        animated = std::max(animated, channel->getElapsed());
      const double heard = paced->sound->heardMs(paced->clock->now);
      f.lead = std::max(f.lead, animated - heard);
      f.lag = std::max(f.lag, heard - animated);
      if (alsoOnEvents) alsoOnEvents();
    };
    f.err = play();
    app->onEvents = nullptr;
    return f;
  }

  PacedApp* paced = nullptr;
};

// What the frame clock does at a frame rate and a drawing cost: the sleeps it
// takes and the frames it skips (one "missed frames: " line each, the count
// growing), that every frame is drawn, the last one too, and that it never
// sleeps for more than a frame.
TEST_F(PlaybackTest, FramePacingSleepsAwayTheRestOrSkipsFrames) {
  struct Case {
    int fps;
    int frames;
    std::uint32_t cost;  // ms per drawn frame
    std::uint32_t tick;  // ms the clock moves at every reading
    std::vector<std::uint32_t> sleeps;
    std::string missed;  // the lines, joined
    int drawn;           // loop frames and the first frame shown at the end
  };
  const std::vector<Case> cases = {
      // The first frame shows as the sound starts; after each, 40 - 15 ms,
      // the last one's too (the animation lasts its five frames).
      {25, 5, 15, 0, {25, 25, 25, 25, 25}, "", 6},
      {10, 3, 0, 0, {100, 100, 100}, "", 4},
      // 33.33 ms frames: each is timed from the start, so the sleeps take the
      // thirds in turn instead of losing them.
      {30, 3, 10, 0, {23, 24, 23}, "", 4},
      // 100 ms a frame at 25 fps: the frames whose time has passed are
      // stepped, not drawn, but the last one is (here 0, 2, 5, 7 and 9 are
      // drawn).
      {25, 10, 100, 0, {},
       "missed frames: 1\nmissed frames: 2\nmissed frames: 3\nmissed frames: 4\nmissed frames: 5\n", 6},
      // A whole frame of drawing keeps time without a sleep or a skip.
      {25, 4, 40, 0, {}, "", 5},
      // The clock moves between readings: the rest of a frame is taken from
      // one reading (35 ms here).
      {25, 4, 32, 3, {5, 5, 5, 5}, "", 5},
      {25, 4, 36, 3, {1, 1, 1, 1}, "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fps << " fps, " << c.cost << " ms a frame, tick " << c.tick);
    app = std::make_unique<apptest::TestApp>();
    ASSERT_TRUE(app->init());
    loadFap(c.fps, c.frames);
    app->drawCostMs = c.cost;
    app->clock->tick = c.tick;
    const std::string err = play();
    EXPECT_EQ(c.sleeps, app->clock->sleeps);
    EXPECT_EQ(c.missed, err);
    EXPECT_EQ(c.drawn, app->frames);
    EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "RESUME_PLAYBACK:3"}), app->takeStatuses());
    EXPECT_EQ((std::vector<std::string>{"toggle", "stop"}), app->speaker->calls);
    EXPECT_FLOAT_EQ(1000.0f / static_cast<float>(c.fps), app->frameMs);
    for (std::uint32_t s : app->clock->sleeps) EXPECT_LE(s, 1000u / static_cast<std::uint32_t>(c.fps) + 1);
    // After the end the stream is back at its first frame.
    EXPECT_EQ(0u, app->stream->getCurrentFrameIndex());
    EXPECT_FALSE(app->isPlaying());
    EXPECT_TRUE(app->isStopped());
  }
}


// Frames longer than the longest sleep (a FAP file may play one frame a
// second) wait for their time in steps, with events handled after each: they
// keep their time, no sleep is longer than the longest, and a stop posted in
// the middle of a frame ends the playback within a step.
TEST_F(PlaybackTest, SlowFramesWaitForTheirTimeWithEventsGoingOn) {
  using MirelApp::ApplicationBase;
  const std::uint32_t drawMs = 5;
  for (const int fps : {1, 4}) {
    SCOPED_TRACE(testing::Message() << fps << " fps");
    playKeepingTime({fps, 0, steadyCost(drawMs), false}, 4);
    EXPECT_LE(paced->longestSleep(), ApplicationBase::kLongestSleepMs);
    EXPECT_LE(paced->longestWithoutEvents(), drawMs + ApplicationBase::kLongestSleepMs);

    startPaced();
    loadFap(fps, 4 * fps);
    paced->cost = steadyCost(drawMs);
    const std::uint32_t stopAtMs = 1500;
    bool posted = false;
    app->onEvents = [&] {
      if (!posted && paced->clock->now - paced->sound->startedAt >= stopAtMs) {
        posted = true;
        app->post("STOP_PLAYBACK");
      }
    };
    play();
    EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "STOP_PLAYBACK:3"}), app->takeStatuses());
    ASSERT_TRUE(posted);
    EXPECT_LE(paced->sound->stoppedAt - (paced->sound->startedAt + stopAtMs),
              drawMs + ApplicationBase::kSoundWaitStepMs);
  }
}

// 30 s of animation at rates whose frames are not whole milliseconds long:
// frame k is due k frame lengths after the sound started, on one clock, so
// neither lead nor lag builds up. Every frame shows within a frame length of
// its time (a frame too late is stepped without drawing, and said so), the
// last frame too, and the playback lasts as long as the animation.
TEST_F(PlaybackTest, FramesKeepTimeWithTheSoundOverALongAnimation) {
  std::vector<Pace> cases;
  for (int fps : {24, 30, 60}) {
    cases.push_back({fps, 0, steadyCost(5), false});
    cases.push_back({fps, 1, steadyCost(7), false});
    cases.push_back({fps, 0, spikyCost(fps), true});
  }
  for (const Pace& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fps << " fps, tick " << c.tick << (c.late ? ", slow frames" : ""));
    playKeepingTime(c, 30);
    EXPECT_NEAR(30000.0, soundLength(), 50.0);
  }
}

// The device starts taking the sound a period after it was unpaused: the
// frames wait for it and then go by where the sound is, not by the time since
// the unpause, at 24, 30 and 60 frames a second. After the sound's end the
// timer carries the clock on from where the sound left it.
TEST_F(PlaybackTest, FramesFollowTheSoundWhenItsDeviceStartsLate) {
  struct Case {
    Pace pace;
    DeviceSound::Device device;
    std::uint32_t soundMs;  // 0: as long as the animation
  };
  std::vector<Case> cases;
  for (int fps : {24, 30, 60}) {
    // 4096 samples at 22,050 and 16,000 Hz, 1024 at 44,100 Hz.
    cases.push_back({{fps, 0, steadyCost(5), false}, {186, 1, false, false}, 0});
    cases.push_back({{fps, 1, steadyCost(7), false}, {256, 1, true, false}, 0});
    cases.push_back({{fps, 0, spikyCost(fps), true}, {23, 1, false, false}, 0});
    // A position that moves in steps of 512 samples at 44,100 Hz.
    cases.push_back({{fps, 0, steadyCost(3), false}, {92, 11, false, false}, 0});
    // The sound ends half way through the animation.
    cases.push_back({{fps, 0, steadyCost(5), false}, {46, 1, false, false}, 5000});
    // Later than a sound may stand still while it plays: the first frame
    // waits all the same.
    cases.push_back({{fps, 0, steadyCost(5), false}, {600, 1, false, false}, 0});
    cases.push_back({{fps, 1, steadyCost(7), false}, {1500, 1, true, false}, 0});
  }
  cases.push_back({{25, 0, steadyCost(5), false}, {600, 1, false, false}, 0});
  cases.push_back({{60, 0, steadyCost(5), false}, {1500, 11, false, false}, 0});
  const std::uint32_t animationMs = 10000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pace.fps << " fps, device " << c.device.lateMs << " ms late"
                                    << (c.device.zeroWhileLate ? " at 0" : " waiting") << ", steps of "
                                    << c.device.stepMs << " ms, sound of " << c.soundMs << " ms, tick "
                                    << c.pace.tick << (c.pace.late ? ", slow frames" : ""));
    playKeepingTime(c.pace, animationMs / 1000, [&c, animationMs](const apptest::FakeTimer& clock) {
      return std::make_shared<DeviceSound>(clock, c.soundMs ? c.soundMs : animationMs, c.device);
    });
    // The animation lasted its length from the moment the device started.
    EXPECT_NEAR(c.device.lateMs + animationMs, soundLength(), 30.0);
  }
}

// A device that never starts taking the sound holds the first frame for
// longer than any device takes to begin; then the timer plays the animation
// from its first frame as if there were no sound. Events go on while the
// first frame waits: a stop posted meanwhile ends the playback there.
TEST_F(PlaybackTest, FramesGoByTheTimerWhenTheSoundsDeviceNeverStarts) {
  DeviceSound::Device device;
  device.neverStarts = true;
  const auto neverStarts = [&device](const apptest::FakeTimer& clock) {
    return std::make_shared<DeviceSound>(clock, 4000, device);
  };
  const std::uint32_t startMs = MirelApp::ApplicationBase::kSoundHoldMs;
  startPaced(neverStarts);
  loadFap(25, 100);
  paced->cost = steadyCost(5);
  int events = 0;
  app->onEvents = [&] { ++events; };
  const std::string err = play();
  EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "RESUME_PLAYBACK:3"}), app->takeStatuses());
  ASSERT_GE(paced->shown.size(), 2u);
  // Held at the first frame, then on from there by the timer.
  const std::uint32_t held = paced->shown[1].begun - paced->sound->startedAt;
  EXPECT_GE(held, startMs + 40);
  EXPECT_LT(held, startMs + 40 + 40);
  EXPECT_GT(events, 100 + 10);  // more than once a frame: also while it waited
  EXPECT_EQ("", err);
  EXPECT_EQ(100u, paced->shown.size());
  EXPECT_NEAR(startMs + 4000.0, soundLength(), 400.0);

  startPaced(neverStarts);
  loadFap(25, 100);
  app->onEvents = [&] {
    if (app->events == 5) app->post("STOP_PLAYBACK");
  };
  play();
  EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "STOP_PLAYBACK:3"}), app->takeStatuses());
  // The first frame, and the stop showing it again.
  ASSERT_EQ(2u, paced->shown.size());
  for (const PacedApp::Shown& shown : paced->shown) EXPECT_EQ(0u, shown.frame);
  EXPECT_LT(soundLength(), startMs);  // stopped while it waited
}

// Devices that stall once they have begun: one takes its first buffers and
// then stands for 9 s, one stands for 2 s in the middle, one for longer than
// a sound may stand (12 s, a second in).
struct Stall {
  std::uint32_t atMs;   // where in the sound the device stands
  std::uint32_t forMs;  // for how long
};
const std::vector<Stall> kStalls = {{90, 9000}, {3000, 2000}, {1000, 12000}};

// How far past the sound the face may be after a stall: by as much as the
// timer carried it on once the sound had stood for longer than it may.
double givenUpMs(const Stall& stall) {
  const std::uint32_t holdMs = MirelApp::ApplicationBase::kSoundHoldMs;
  return stall.forMs > holdMs ? stall.forMs - holdMs : 0.0;
}

std::shared_ptr<TimedSound> stallingSound(const apptest::FakeTimer& clock, std::uint32_t lengthMs,
                                          const Stall& stall) {
  DeviceSound::Device device;
  device.stallAtMs = stall.atMs;
  device.stallForMs = stall.forMs;
  return std::make_shared<DeviceSound>(clock, lengthMs, device);
}

// While the device stands, the face stands where the sound stands, as it
// does for a device that starts late, and then goes on with it: no frame
// shows before its time in the sound and none is skipped; events go on all
// the while, and no sleep is longer than a frame. A sound that stands for
// longer than it may is given up on: the timer carries the face on from
// where the sound stood, and when the sound comes back behind the face, the
// face waits for it.
TEST_F(PlaybackTest, FramesStandWithTheSoundWhileItsDeviceStalls) {
  for (const int fps : {25, 60}) {
    for (const Stall& stall : kStalls) {
      SCOPED_TRACE(testing::Message() << fps << " fps, the device stands at " << stall.atMs << " ms for "
                                      << stall.forMs << " ms");
      startPaced([&stall](const apptest::FakeTimer& clock) { return stallingSound(clock, 10000, stall); });
      const int frames = 10 * fps;
      loadFap(fps, frames);
      paced->cost = steadyCost(5);
      const std::string err = play();
      EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "RESUME_PLAYBACK:3"}), app->takeStatuses());
      EXPECT_EQ("", err) << "frames were skipped";
      const Keeping k = keeping(*paced, frames, fps);
      EXPECT_LE(k.lead, givenUpMs(stall) + 0.5) << "the frames led the sound";
      EXPECT_LT(k.lag, 1000.0 / fps) << "the frames fell behind the sound";
      EXPECT_EQ(std::vector<int>(static_cast<std::size_t>(frames), 1), k.drawn);
      // At most a frame's drawing, its rest and a step of the wait for the
      // sound (when the sound stops short of the frame's time).
      const double frameMs = 1000.0 / fps;
      EXPECT_LE(paced->longestWithoutEvents(), 5 + frameMs + MirelApp::ApplicationBase::kSoundWaitStepMs);
      EXPECT_LE(paced->longestSleep(), std::ceil(frameMs));
      EXPECT_NEAR(stall.forMs + 10000.0, soundLength(), 30.0);
    }
  }
}

// A stop that comes while the device stands, or soon after it went on (at 10
// s, with the 9 s stall), is run at the next pass of events and ends the
// playback within a frame or two on the clock.
TEST_F(PlaybackTest, AStopEndsThePlaybackWithinAFrameWhileTheSoundStalls) {
  struct Case {
    Stall stall;
    std::uint32_t stopAtMs;  // on the clock, from the unpause
  };
  const std::vector<Case> cases = {{kStalls[0], 5000},  {kStalls[0], 10000}, {kStalls[1], 4000},
                                   {kStalls[1], 5500},  {kStalls[2], 6000},  {kStalls[2], 12000},
                                   {kStalls[2], 14000}};
  const double frameMs = 40.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "the device stands at " << c.stall.atMs << " ms for " << c.stall.forMs
                                    << " ms, a stop at " << c.stopAtMs << " ms");
    startPaced([&c](const apptest::FakeTimer& clock) { return stallingSound(clock, 10000, c.stall); });
    loadFap(25, 250);
    paced->cost = steadyCost(5);
    bool posted = false;
    // The stop is there from its time on; the next pass of events runs it.
    app->onEvents = [&] {
      if (!posted && paced->clock->now - paced->sound->startedAt >= c.stopAtMs) {
        posted = true;
        app->post("STOP_PLAYBACK");
      }
    };
    play();
    EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "STOP_PLAYBACK:3"}), app->takeStatuses());
    ASSERT_TRUE(posted);
    const std::uint32_t due = paced->sound->startedAt + c.stopAtMs;
    EXPECT_LE(paced->sound->stoppedAt - due, 2 * frameMs);
    // The frames shown since: the first frame, which the stop shows, and at
    // most one more.
    const auto since = std::count_if(paced->shown.begin(), paced->shown.end(),
                                     [due](const PacedApp::Shown& s) { return s.at >= due; });
    EXPECT_LE(since, 2);
    EXPECT_EQ(0u, app->stream->getCurrentFrameIndex());
    EXPECT_FALSE(app->isPlaying());
  }
}

// The face on a real device that stands: SDL's disk driver takes a buffer of
// the sound (512 samples, 23 ms) and then none for 2 s.
class StandingDeviceTest : public PlaybackTest {
 protected:
  void SetUp() override {
    audiotest::useDiskDriver(dir.file("sound.raw"), 2000);
    PlaybackTest::SetUp();
  }
  void TearDown() override {
    PlaybackTest::TearDown();
    audiotest::useDummyDriver();
  }
};

// The application with the program's own clock and sound; it notes each FAP
// frame it shows with the bytes of the sound the device had taken then.
class DeviceApp : public apptest::TestApp {
 public:
  std::shared_ptr<Grael::ITimer> createTimer() override { return std::make_shared<Timer>(); }
  std::shared_ptr<MirelApp::ISound> createSound() override { return std::make_shared<MirelApp::SDLSound>(); }
  void endFrame() override {
    TestApp::endFrame();
    // The frame just stepped; not the first frame that a stop shows.
    if (playing && !isStopped())
      shown.push_back({stream->getCurrentFrameIndex() - 1, MirelApp::SDLSound::getPlayOffset()});
  }
  struct Shown {
    std::uint32_t frame;
    std::uint32_t taken;
  };
  std::vector<Shown> shown;
};

// No frame shows before the device has taken the sound of its time, and a
// stop that comes while the device stands (once it has taken its second
// buffer) ends the playback at once.
TEST_F(StandingDeviceTest, TheFaceStandsWithTheDeviceAndAStopEndsItMeanwhile) {
  auto made = std::make_unique<DeviceApp>();
  DeviceApp* const device = made.get();
  app = std::move(made);
  ASSERT_TRUE(app->init());
  loadFap(25, 250);
  // 10 s of 16-bit mono at 22,050 Hz: 44.1 bytes a millisecond.
  testsupport::WaveLayout layout;
  layout.rate = 22050;
  testsupport::writeFile(folder + "ten.wav", testsupport::waveFile(layout, std::string(441000, '\0')));
  app->run("LOAD_WAV", {folder + "ten.wav"});
  app->takeStatuses();
  ASSERT_STREQ("disk", SDL_GetCurrentAudioDriver());
  ASSERT_EQ(512u, MirelApp::SDLSound::getDeviceSamples());
  const std::uint32_t buffer = 1024;
  const double bytesPerMs = 44.1;
  bool posted = false;
  std::size_t shownAtPost = 0;
  app->onEvents = [&] {
    if (!posted && MirelApp::SDLSound::getPlayOffset() >= 2 * buffer) {
      posted = true;
      shownAtPost = device->shown.size();
      app->post("STOP_PLAYBACK");
    }
  };
  play();
  EXPECT_TRUE(posted);
  EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "STOP_PLAYBACK:3"}), app->takeStatuses());
  ASSERT_FALSE(device->shown.empty());
  for (const DeviceApp::Shown& s : device->shown)
    EXPECT_LE(s.frame * 40.0, s.taken / bytesPerMs + 1.0) << "frame " << s.frame << ", " << s.taken << " bytes taken";
  EXPECT_LE(device->shown.size() - shownAtPost, 1u) << "frames shown after the stop came";
}

// When drawing takes longer than a frame, the frames whose time has passed
// are stepped without drawing; the last one never is: it is the face's pose
// at the end of the animation.
TEST_F(PlaybackTest, TheLastFrameIsAlwaysDrawn) {
  struct Case {
    int fps;
    int frames;
    std::uint32_t cost;  // ms per drawn frame
    int missed;
  };
  // At 60 fps and 25 ms a frame two of every three frames are drawn; the
  // third is stepped (2, 5, 8 ...), unless it is the last.
  for (const Case& c : {Case{60, 30, 25, 9}, Case{60, 31, 25, 10}, Case{60, 32, 25, 10}, Case{25, 10, 100, 5},
                        Case{24, 13, 90, 6}, Case{30, 2, 80, 0}}) {
    SCOPED_TRACE(testing::Message() << c.fps << " fps, " << c.frames << " frames, " << c.cost << " ms a frame");
    startPaced();
    loadFap(c.fps, c.frames);
    paced->cost = steadyCost(c.cost);
    const std::string err = play();
    ASSERT_FALSE(paced->shown.empty());
    EXPECT_EQ(static_cast<std::uint32_t>(c.frames - 1), paced->shown.back().frame);
    const Keeping k = keeping(*paced, c.frames, c.fps);
    EXPECT_EQ(1, k.drawn.back());
    EXPECT_EQ(1, k.drawn.front());
    const int missed = countLines(err, "missed frames: ");
    EXPECT_EQ(c.missed, missed);
    EXPECT_EQ(c.frames, static_cast<int>(paced->shown.size()) + missed);
    // Each frame drawn began in its time, the last one too: late, never early.
    EXPECT_LE(k.lead, 0.5);
    EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "RESUME_PLAYBACK:3"}), app->takeStatuses());
  }
}

TEST_F(PlaybackTest, MissedFramesCountUntilTheClockRestarts) {
  loadFap(25, 100);
  app->drawCostMs = 100;
  app->takeStatuses();
  app->paceFrame(true);
  testing::internal::CaptureStderr();
  // Frame 0 took 100 ms: frame 1 (due at 40) is skipped, frame 2 (due at 80)
  // is drawn at once.
  app->clock->advance(100);
  app->paceFrame(false);
  // It took 100 ms too: frames 3 and 4 are skipped, 5 is due now.
  app->clock->advance(100);
  app->paceFrame(false);
  EXPECT_EQ("missed frames: 1\nmissed frames: 2\nmissed frames: 3\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(3u, app->missedCount);
  EXPECT_EQ(5u, app->frameCount);
  // The skipped frames were stepped.
  EXPECT_EQ(3u, app->stream->getCurrentFrameIndex());
  EXPECT_TRUE(app->clock->sleeps.empty());
  app->paceFrame(true);
  EXPECT_EQ(0u, app->missedCount);
  EXPECT_EQ(0u, app->frameCount);
}

// A FAP animation that would never reach its end is not played: status 7,
// the task consumed, and loads are not held off.
TEST_F(PlaybackTest, AnimationsThatCannotEndAreRefusedWithStatus7) {
  struct Case {
    std::string label;
    int fps;     // set on the stream after loading
    int frames;  // in the file
  };
  for (const Case& c : {Case{"rate 0", 0, 5}, Case{"negative rate", -25, 5}, Case{"no frames", 25, 0}}) {
    SCOPED_TRACE(c.label);
    loadFap(25, c.frames);
    app->stream->fps = static_cast<std::int16_t>(c.fps);
    const std::string err = play();
    EXPECT_EQ(Statuses{"RESUME_PLAYBACK:7"}, app->takeStatuses());
    EXPECT_NE(std::string::npos, err.find("RESUME_PLAYBACK: the FAP animation has no frames to play")) << err;
    EXPECT_EQ(0, countLines(err, "missed frames: "));
    EXPECT_TRUE(app->getQueue().empty());
    EXPECT_EQ(0, app->events);
    EXPECT_FALSE(app->isPlaying());
    EXPECT_TRUE(app->speaker->calls.empty());
    app->run("LOAD_ANIM", {folder + "face.anim"});
    EXPECT_EQ((Statuses{"LOAD_ANIM:2", "LOAD_ANIM:3"}), app->takeStatuses());
  }
}

TEST_F(PlaybackTest, KeyframePlaybackEndsByItselfAndReportsDone) {
  loadFace();
  app->run("UPLOAD_ANIM", {"Expression SmileClosed 0 3000 0.8\n"});
  ASSERT_EQ(3000, app->getDurationMs());
  app->takeStatuses();
  app->drawCostMs = 40;
  const Grael::DrawableList rest = app->getFace()->face.getDrawables();
  bool drawsTheResult = true;
  app->onEvents = [&] {
    drawsTheResult = drawsTheResult && app->getRenderList().getDrawables() ==
                                           Grael::MorphController::getInstance()->getResult().getDrawables();
  };
  const std::string err = play();
  EXPECT_EQ("", err);
  EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "RESUME_PLAYBACK:3"}), app->takeStatuses());
  // 3000 ms at 40 ms a frame, and the face drawn once more at rest.
  EXPECT_EQ(75, app->events);
  EXPECT_EQ(76, app->frames);
  EXPECT_EQ(1, app->clock->starts);
  EXPECT_TRUE(app->clock->sleeps.empty()) << "the keyframe loop has no frame clock";
  EXPECT_TRUE(drawsTheResult);
  EXPECT_EQ(rest, app->getRenderList().getDrawables());
  EXPECT_EQ((std::vector<std::string>{"toggle", "stop"}), app->speaker->calls);
  EXPECT_FALSE(app->isPlaying());
  EXPECT_TRUE(app->isStopped());
}

// A keyframe animation (a script's speech) goes by where its sound is as well:
// with a device that starts late the animation waits for it, and every frame
// shows the animation at the sound's position.
TEST_F(PlaybackTest, KeyframesFollowTheSoundWhenItsDeviceStartsLate) {
  for (const std::uint32_t late : {23u, 92u, 186u, 256u, 600u, 1500u}) {
    SCOPED_TRACE(testing::Message() << "device " << late << " ms late");
    DeviceSound::Device device;
    device.lateMs = late;
    const Following f = playKeyframes(
        [&device](const apptest::FakeTimer& clock) { return std::make_shared<DeviceSound>(clock, 3000, device); },
        3000, 10);
    EXPECT_EQ("", f.err);
    EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "RESUME_PLAYBACK:3"}), app->takeStatuses());
    EXPECT_LE(f.lead, 0.5) << "the face led its sound";
    EXPECT_LT(f.lag, 1000.0 / 60) << "the face fell behind its sound";
    // The animation lasted its length from the moment the device started.
    EXPECT_NEAR(late + 3000.0, soundLength(), 20.0);
  }
}

// A keyframe animation stands with a device that stalls as FAP frames do,
// with events going on all the while, and a stop that comes meanwhile ends
// it within a pass or two.
TEST_F(PlaybackTest, KeyframesStandWithTheSoundWhileItsDeviceStalls) {
  const std::uint32_t stepMs = MirelApp::ApplicationBase::kSoundWaitStepMs;
  const std::uint32_t drawMs = 10;
  for (const Stall& stall : kStalls) {
    for (const bool stop : {false, true}) {
      SCOPED_TRACE(testing::Message() << "the device stands at " << stall.atMs << " ms for " << stall.forMs << " ms"
                                      << (stop ? ", a stop while it stands" : ""));
      const std::uint32_t stopAt = stall.atMs + stall.forMs / 2;
      bool posted = false;
      const Following f = playKeyframes(
          [&stall](const apptest::FakeTimer& clock) { return stallingSound(clock, 6000, stall); }, 6000, drawMs, [&] {
            if (stop && !posted && paced->clock->now - paced->sound->startedAt >= stopAt) {
              posted = true;
              app->post("STOP_PLAYBACK");
            }
          });
      EXPECT_EQ("", f.err);
      EXPECT_LE(f.lead, givenUpMs(stall) + 0.5) << "the face led its sound";
      EXPECT_LT(f.lag, 1000.0 / 60) << "the face fell behind its sound";
      EXPECT_LE(paced->longestWithoutEvents(), drawMs + stepMs);
      EXPECT_LE(paced->longestSleep(), stepMs);
      if (stop) {
        EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "STOP_PLAYBACK:3"}), app->takeStatuses());
        ASSERT_TRUE(posted);
        EXPECT_LE(paced->sound->stoppedAt - (paced->sound->startedAt + stopAt), 2 * (drawMs + stepMs));
      } else {
        EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "RESUME_PLAYBACK:3"}), app->takeStatuses());
        EXPECT_NEAR(stall.forMs + 6000.0, soundLength(), 30.0);
      }
    }
  }
}

TEST_F(PlaybackTest, EmptyKeyframeAnimationPlaysNothingButSaysSo) {
  loadFace();
  app->run("UPLOAD_ANIM", {"nothing here\n"});
  ASSERT_EQ(0, app->getDurationMs());
  ASSERT_EQ(1, app->getMode());
  app->takeStatuses();
  const std::string err = play();
  EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "RESUME_PLAYBACK:3"}), app->takeStatuses());
  EXPECT_EQ("RESUME_PLAYBACK: the keyframe animation is empty, there is nothing to play\n", err);
  EXPECT_EQ(0, app->events);
  EXPECT_FALSE(app->isPlaying());
  EXPECT_TRUE(app->isStopped());
}

TEST_F(PlaybackTest, StopPostedDuringPlaybackEndsItAfterTheCurrentFrame) {
  loadFap(25, 100);
  app->onEvents = [&] {
    if (app->events == 3) app->post("STOP_PLAYBACK");
  };
  play();
  EXPECT_EQ(3, app->events);
  // Three loop frames, then the stop shows the first frame.
  EXPECT_EQ(4, app->frames);
  // The stop ran as its own task: no done status for the playback.
  EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "STOP_PLAYBACK:3"}), app->takeStatuses());
  EXPECT_EQ("STOP_PLAYBACK", app->getCurrent().name);
  EXPECT_EQ((std::vector<std::string>{"toggle", "stop"}), app->speaker->calls);
  EXPECT_EQ(0u, app->stream->getCurrentFrameIndex());
  EXPECT_FALSE(app->isPlaying());
  EXPECT_TRUE(app->isStopped());

  // Played again, it starts over with the sound from its beginning.
  app->onEvents = nullptr;
  app->speaker->calls.clear();
  app->events = 0;
  play();
  EXPECT_EQ(100, app->events);
  EXPECT_EQ((std::vector<std::string>{"toggle", "stop"}), app->speaker->calls);
}

TEST_F(PlaybackTest, RewindDuringPlaybackGoesOnFromTheFirstFrame) {
  loadFap(25, 6);
  app->onEvents = [&] {
    if (app->events == 3) app->post("REWIND_PLAYBACK");
  };
  play();
  // Three frames, then the whole animation again.
  EXPECT_EQ(3 + 6, app->events);
  EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "REWIND_PLAYBACK:3"}), app->takeStatuses());
  EXPECT_EQ((std::vector<std::string>{"toggle", "stop", "stop"}), app->speaker->calls);
}

TEST_F(PlaybackTest, TasksRunDuringPlaybackAndASecondResumeWaits) {
  loadFap(25, 5);
  app->onEvents = [&] {
    if (app->events == 1) {
      app->post("RESUME_PLAYBACK");
      app->post("RENDER_FRAME");
    }
  };
  app->post("RESUME_PLAYBACK");
  testing::internal::CaptureStderr();
  app->processQueue();
  testing::internal::GetCapturedStderr();
  // The queued render ran inside the loop and is current at its end: no done
  // status for the first playback; the second resume waits in the queue.
  EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2"}), app->takeStatuses());
  EXPECT_EQ(5, app->events);
  ASSERT_EQ(1u, app->getQueue().size());
  EXPECT_EQ("RESUME_PLAYBACK", app->getQueue().front().name);
  app->onEvents = nullptr;
  app->runQueue();
  EXPECT_EQ((Statuses{"RESUME_PLAYBACK:2", "RESUME_PLAYBACK:3"}), app->takeStatuses());
  EXPECT_EQ(10, app->events);
  EXPECT_EQ((std::vector<std::string>{"toggle", "stop", "toggle", "stop"}), app->speaker->calls);
}

TEST_F(PlaybackTest, StopOutsidePlaybackRewindsShowsTheFirstFrameAndResetsTheFace) {
  loadFap(25, 5);
  app->advanceFapFrame();
  app->advanceFapFrame();
  ASSERT_EQ(2u, app->stream->getCurrentFrameIndex());
  // A deformed face mesh goes back to its rest pose.
  Grael::DeformableGeometry* skin = Grael::MeshManager::getInstance()->getMesh("skin");
  ASSERT_NE(nullptr, skin);
  std::vector<Grael::Vector3> moved = skin->getVertices();
  for (Grael::Vector3& v : moved) v.y += 1.0f;
  skin->setDeformedVertices(moved);
  const int framesBefore = app->frames;
  app->run("STOP_PLAYBACK");
  EXPECT_EQ((Statuses{"STOP_PLAYBACK:3"}), app->takeStatuses());
  EXPECT_EQ(0u, app->stream->getCurrentFrameIndex());
  EXPECT_EQ(framesBefore + 1, app->frames);
  EXPECT_EQ(std::vector<std::string>{"stop"}, app->speaker->calls);
  EXPECT_EQ(skin->getVertices(), skin->getDeformedVertices());
  EXPECT_TRUE(app->isStopped());

  // In keyframe mode no frame is shown.
  app->run("UPLOAD_ANIM", {"Expression SmileClosed 0 500 1\n"});
  app->takeStatuses();
  app->run("STOP_PLAYBACK");
  EXPECT_EQ(framesBefore + 1, app->frames);
  EXPECT_EQ((Statuses{"STOP_PLAYBACK:3"}), app->takeStatuses());
}

}  // namespace
