// Playback on a fake clock: the frame pacing of FAP animations (sleeps and
// skipped frames), keyframe playback that ends by itself, stop and rewind from
// inside and outside a playback, and the animations that cannot be played.

#include "AppFakes.h"

#include "engine/DeformableGeometry.h"
#include "engine/MeshManager.h"
#include "face/MorphController.h"

#include <gtest/gtest.h>

#include <algorithm>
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
      // stepped, not drawn (here 0, 2, 5 and 7 are drawn, the last one skipped).
      {25, 10, 100, 0, {},
       "missed frames: 1\nmissed frames: 2\nmissed frames: 3\nmissed frames: 4\nmissed frames: 5\n"
       "missed frames: 6\n",
       5},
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

  const apptest::FakeTimer& clock;
  std::uint32_t startedAt = 0;
  std::uint32_t stoppedAt = 0;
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

  struct Shown {
    std::uint32_t frame;
    std::uint32_t begun;
    std::uint32_t at;
  };
  std::shared_ptr<TimedSound> sound;
  std::function<std::uint32_t(int)> cost;
  std::uint32_t applying = 0;
  std::uint32_t begunAt = 0;
  std::vector<Shown> shown;
};

// 30 s of animation at rates whose frames are not whole milliseconds long:
// frame k is due k frame lengths after the sound started, on one clock, so
// neither lead nor lag builds up. Every frame shows within a frame length of
// its time (a frame too late is stepped without drawing, and said so), the
// last frame too, and the playback lasts as long as the animation.
TEST_F(PlaybackTest, FramesKeepTimeWithTheSoundOverALongAnimation) {
  struct Case {
    int fps;
    std::uint32_t tick;                  // ms the clock moves at every reading
    std::function<std::uint32_t(int)> cost;  // ms to draw the n-th frame
    bool late;                           // some frames come too late to draw
  };
  auto steady = [](std::uint32_t ms) { return [ms](int) { return ms; }; };
  // Every 97th frame takes 3.2 frame lengths to draw.
  auto spikes = [](int fps) {
    return [fps](int n) { return n % 97 == 50 ? static_cast<std::uint32_t>(3200 / fps) : 4u; };
  };
  std::vector<Case> cases;
  for (int fps : {24, 30, 60}) {
    cases.push_back({fps, 0, steady(5), false});
    cases.push_back({fps, 1, steady(7), false});
    cases.push_back({fps, 0, spikes(fps), true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fps << " fps, tick " << c.tick << (c.late ? ", slow frames" : ""));
    auto paced = std::make_unique<PacedApp>();
    PacedApp& p = *paced;
    app = std::move(paced);
    ASSERT_TRUE(app->init());
    const int frames = 30 * c.fps;
    loadFap(c.fps, frames);
    p.cost = c.cost;
    p.clock->tick = c.tick;
    const std::string err = play();
    EXPECT_EQ((std::vector<std::string>{"toggle", "stop"}), app->speaker->calls);

    const double frameMs = 1000.0 / c.fps;
    double lead = 0.0;
    double lag = 0.0;
    std::vector<int> drawn(static_cast<std::size_t>(frames), 0);
    std::uint32_t previous = 0;
    for (const PacedApp::Shown& s : p.shown) {
      ASSERT_LT(s.frame, static_cast<std::uint32_t>(frames));
      EXPECT_TRUE(s.frame == 0 || s.frame > previous) << "frame " << s.frame << " after " << previous;
      previous = s.frame;
      ++drawn[s.frame];
      const double due = s.frame * frameMs;
      lead = std::max(lead, due - (s.begun - p.sound->startedAt));
      // A frame shows within a frame length of its time, unless its own
      // drawing is that long; then at least its drawing began in time.
      const std::uint32_t end = s.at - s.begun < frameMs ? s.at : s.begun;
      lag = std::max(lag, (end - p.sound->startedAt) - due);
    }
    // The integer sleep may wake half a millisecond early.
    EXPECT_LE(lead, 0.5);
    EXPECT_LT(lag, frameMs);
    const int missed = countLines(err, "missed frames: ");
    EXPECT_EQ(frames, static_cast<int>(p.shown.size()) + missed);
    EXPECT_EQ(1, drawn.back()) << "the last frame";
    if (c.late) {
      EXPECT_GT(missed, 0);
    } else {
      EXPECT_EQ("", err);
      EXPECT_EQ(std::vector<int>(static_cast<std::size_t>(frames), 1), drawn);
    }
    const double length = static_cast<double>(p.sound->stoppedAt - p.sound->startedAt);
    EXPECT_NEAR(frames * frameMs, length, 50.0);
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
