#include "player/framework/SDLSound.h"

#include "AudioDriver.h"

#include "support/TestSupport.h"
#include "support/WaveFiles.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <set>
#include <thread>
#include <vector>

using MirelApp::SDLSound;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A PCM WAVE file of the given samples.
void writeWave(const std::string& path, const Bytes& data, int bits, int channels = 1, std::uint32_t rate = 192000) {
  testsupport::WaveLayout layout;
  layout.bits = static_cast<std::uint16_t>(bits);
  layout.channels = static_cast<std::uint16_t>(channels);
  layout.rate = rate;
  testsupport::writeFile(path, testsupport::waveFile(layout, std::string(data.begin(), data.end())));
}

Bytes ramp(std::size_t n, unsigned start = 0) {
  Bytes data(n);
  for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>((start + i) & 0xff);
  return data;
}

// What one call of the mixing callback writes into a stream of `n` bytes that
// held a sentinel before, as SDL calls it: under the audio lock.
Bytes mix(std::size_t n, std::uint8_t sentinel = 0x5a) {
  Bytes stream(n, sentinel);
  SDLSound::lockDevice();
  SDLSound::mixAudio(nullptr, stream.data(), static_cast<int>(n));
  SDLSound::unlockDevice();
  return stream;
}

Bytes slice(const Bytes& data, std::size_t from, std::size_t n) {
  return Bytes(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(from + n));
}

class SoundTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SDLSound sound;
    sound.setMute(false);  // the mute flag is process-wide
  }
  testsupport::TempDir dir;
};

}  // namespace

TEST_F(SoundTest, CallbackFillsSilenceBeforeMixingAndStopsAtTheEnd) {
  struct Case {
    int bits;
    std::uint8_t silence;
  };
  for (const Case& c : {Case{8, 0x80}, Case{16, 0x00}}) {
    SCOPED_TRACE(c.bits);
    const Bytes data = ramp(100, 1);
    const std::string file = dir.file("ramp" + std::to_string(c.bits) + ".wav");
    writeWave(file, data, c.bits);
    SDLSound sound;
    ASSERT_TRUE(sound.loadWave(file)) << SDL_GetError();
    EXPECT_EQ(sound.getLength(), 100u);
    EXPECT_EQ(SDLSound::getDeviceStatus(), SDL_AUDIO_PAUSED);

    // 64 bytes of data, then 36 bytes of data and 28 of silence, then silence.
    EXPECT_EQ(mix(64), slice(data, 0, 64));
    EXPECT_EQ(SDLSound::getPlayOffset(), 64u);
    Bytes expected = slice(data, 64, 36);
    expected.resize(64, c.silence);
    EXPECT_EQ(mix(64), expected);
    EXPECT_EQ(SDLSound::getRemaining(), 0);
    EXPECT_EQ(mix(64), Bytes(64, c.silence));
    EXPECT_EQ(SDLSound::getPlayOffset(), 100u);

    // Muted, the position runs on in silence; unmuted it plays from there.
    sound.stop();
    sound.setMute(true);
    EXPECT_EQ(mix(40), Bytes(40, c.silence));
    EXPECT_EQ(SDLSound::getPlayOffset(), 40u);
    EXPECT_EQ(SDLSound::getRemaining(), 60);
    sound.setMute(false);
    EXPECT_EQ(mix(20), slice(data, 40, 20));
  }
}

TEST_F(SoundTest, CallbackPlaysTheLastBytesOneByOne) {
  const Bytes data = {0x10, 0x20, 0x30, 0x40, 0x50};
  writeWave(dir.file("five.wav"), data, 8);
  SDLSound sound;
  ASSERT_TRUE(sound.loadWave(dir.file("five.wav")));
  for (std::size_t i = 0; i < data.size(); ++i) {
    EXPECT_EQ(mix(1), Bytes{data[i]}) << i;
    EXPECT_EQ(SDLSound::getPlayOffset(), i + 1);
    EXPECT_EQ(SDLSound::getRemaining(), static_cast<std::int32_t>(data.size() - i - 1));
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mix(1), Bytes{0x80});
  EXPECT_EQ(SDLSound::getPlayOffset(), 5u);
  EXPECT_EQ(SDLSound::getRemaining(), 0);
}

TEST_F(SoundTest, SeekStaysOnEvenBytesInsideTheSound) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::size_t length;
    float fraction;
    std::uint32_t offset;  // where the position ends up; 100 means unchanged
  };
  const std::vector<Case> cases = {
      {1001, 0.5f, 500},  {1003, 0.5f, 502},  {1001, 1.5f, 100},   {1001, inf, 100},   {1001, nan, 100},
      {1001, 0.0f, 0},    {1001, -0.0f, 0},   {1001, -0.5f, 0},    {1001, -inf, 0},    {1001, -0.0001f, 0},
      {1001, 1.0f, 1001}, {1003, 1.0f, 1003}, {1000, 1.0f, 1000},  {1001, 0.9999f, 1000}, {1000, 0.25f, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " bytes, seek " << c.fraction);
    writeWave(dir.file("s.wav"), ramp(c.length), 8);
    SDLSound sound;
    ASSERT_TRUE(sound.loadWave(dir.file("s.wav")));
    sound.seek(0.1f);
    ASSERT_EQ(SDLSound::getPlayOffset(), 100u);
    sound.seek(c.fraction);
    EXPECT_EQ(SDLSound::getPlayOffset(), c.offset);
    EXPECT_EQ(SDLSound::getRemaining(), static_cast<std::int32_t>(c.length - c.offset));
    // The callback reads only what is left, then silence.
    const std::size_t left = c.length - c.offset;
    Bytes expected = slice(ramp(c.length), c.offset, std::min<std::size_t>(left, 8));
    expected.resize(8, 0x80);
    EXPECT_EQ(mix(8), expected);
  }
}

TEST_F(SoundTest, PauseAndStopSequences) {
  const Bytes data = ramp(200000);  // about a second
  writeWave(dir.file("long.wav"), data, 8);
  SDLSound sound;
  ASSERT_TRUE(sound.loadWave(dir.file("long.wav")));
  EXPECT_EQ(SDLSound::getDeviceStatus(), SDL_AUDIO_PAUSED);
  EXPECT_EQ(SDLSound::getPlayOffset(), 0u);

  sound.togglePause();  // starts from the beginning
  EXPECT_EQ(SDLSound::getDeviceStatus(), SDL_AUDIO_PLAYING);
  sound.togglePause();
  EXPECT_EQ(SDLSound::getDeviceStatus(), SDL_AUDIO_PAUSED);
  sound.seek(0.5f);
  ASSERT_EQ(SDLSound::getPlayOffset(), 100000u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(SDLSound::getPlayOffset(), 100000u) << "a paused sound stands still";
  sound.togglePause();  // continues from the same byte
  EXPECT_EQ(SDLSound::getDeviceStatus(), SDL_AUDIO_PLAYING);
  EXPECT_GE(SDLSound::getPlayOffset(), 100000u);

  sound.stop();
  EXPECT_EQ(SDLSound::getDeviceStatus(), SDL_AUDIO_PAUSED);
  EXPECT_EQ(SDLSound::getPlayOffset(), 0u);
  EXPECT_EQ(SDLSound::getRemaining(), 200000);
  // After a stop: from the beginning. The audio lock holds the callback, so
  // that the position read is the one playback starts from, however long the
  // machine takes between the two calls.
  SDLSound::lockDevice();
  sound.togglePause();
  EXPECT_EQ(SDLSound::getDeviceStatus(), SDL_AUDIO_PLAYING);
  EXPECT_EQ(SDLSound::getPlayOffset(), 0u);
  SDLSound::unlockDevice();

  sound.togglePause();
  sound.seek(0.5f);
  SDLSound::lockDevice();
  sound.play();  // rewinds and plays
  EXPECT_EQ(SDLSound::getDeviceStatus(), SDL_AUDIO_PLAYING);
  EXPECT_EQ(SDLSound::getPlayOffset(), 0u);
  SDLSound::unlockDevice();

  sound.close();
  EXPECT_EQ(sound.getLength(), 0u);
  EXPECT_EQ(SDLSound::getDeviceStatus(), SDL_AUDIO_STOPPED);
  EXPECT_EQ(SDLSound::getRemaining(), 0);
  sound.play();  // nothing loaded: nothing happens
  sound.togglePause();
  sound.stop();
  EXPECT_EQ(SDLSound::getDeviceStatus(), SDL_AUDIO_STOPPED);
}

TEST_F(SoundTest, FailedLoadsKeepTheMuteSettingAndPlayNothing) {
  writeWave(dir.file("ok.wav"), ramp(64), 8);
  testsupport::writeFile(dir.file("text.wav"), "this is not a wave file at all");
  for (const bool muted : {true, false}) {
    SCOPED_TRACE(muted);
    SDLSound sound;
    ASSERT_TRUE(sound.loadWave(dir.file("ok.wav")));
    sound.setMute(muted);
    EXPECT_FALSE(sound.loadWave(dir.file("missing.wav")));
    EXPECT_EQ(SDLSound::isMuted(), muted);
    EXPECT_FALSE(sound.loadWave(dir.file("text.wav")));
    EXPECT_EQ(SDLSound::isMuted(), muted);
    EXPECT_EQ(sound.getLength(), 0u);
    sound.play();
    EXPECT_EQ(SDLSound::getDeviceStatus(), SDL_AUDIO_STOPPED);
    EXPECT_EQ(SDLSound::getRemaining(), 0);
  }
}

TEST_F(SoundTest, AnotherSoundObjectLeavesTheLoadedWaveAlone) {
  writeWave(dir.file("a.wav"), ramp(64, 3), 8);
  SDLSound owner;
  ASSERT_TRUE(owner.loadWave(dir.file("a.wav")));
  {
    SDLSound other;
    other.play();
    other.stop();
    other.seek(0.5f);
    other.close();
  }  // and its destruction
  EXPECT_EQ(owner.getLength(), 64u);
  EXPECT_EQ(SDLSound::getDeviceStatus(), SDL_AUDIO_PAUSED);
  EXPECT_EQ(mix(4), slice(ramp(64, 3), 0, 4));
}

// Where the sound is, as the device takes it: nowhere while paused, waiting
// once unpaused until the device takes its first buffer, then within the last
// buffer the callback handed over (never past it), its end once all is played.
// The audio lock is held throughout, so that only the calls here take
// samples; the waits let the time of a buffer pass.
TEST_F(SoundTest, PositionIsWithinTheLastBufferTheDeviceTook) {
  using P = MirelApp::SoundPosition;
  // 192 bytes a millisecond; 100 ms.
  writeWave(dir.file("tenth.wav"), ramp(19200), 8);
  SDLSound sound;
  ASSERT_TRUE(sound.loadWave(dir.file("tenth.wav")));
  EXPECT_EQ(P::kNone, sound.getPosition().state);
  SDLSound::lockDevice();
  sound.togglePause();
  EXPECT_EQ(P::kWaiting, sound.getPosition().state) << "unpaused, but nothing taken yet";
  auto waitBuffer = [] { std::this_thread::sleep_for(std::chrono::milliseconds(15)); };
  struct Step {
    std::size_t bytes;  // the buffer the device takes
    bool muted;
    std::uint32_t endMs;  // where that buffer ends
  };
  for (const Step& step : {Step{1920, false, 10}, Step{3840, false, 30}, Step{1920, true, 40}}) {
    SCOPED_TRACE(step.endMs);
    sound.setMute(step.muted);
    const P before = sound.getPosition();
    mix(step.bytes);
    const P taken = sound.getPosition();
    EXPECT_EQ(P::kPlaying, taken.state);
    EXPECT_LE(taken.ms, step.endMs);
    EXPECT_GE(taken.ms, before.ms);
    waitBuffer();
    if (step.bytes > 1920) waitBuffer();
    EXPECT_EQ(step.endMs, sound.getPosition().ms) << "no further than the device has taken";
    EXPECT_EQ(P::kPlaying, sound.getPosition().state);
  }
  sound.setMute(false);
  // The last 60 ms, then silence: the end once the last buffer has played.
  mix(11520);
  EXPECT_LE(sound.getPosition().ms, 100u);
  std::this_thread::sleep_for(std::chrono::milliseconds(70));
  EXPECT_EQ(P::kEnded, sound.getPosition().state);
  EXPECT_EQ(100u, sound.getPosition().ms);
  mix(1920);
  EXPECT_EQ(P::kEnded, sound.getPosition().state);
  // Paused, stopped, and unpaused again after a stop.
  sound.togglePause();
  EXPECT_EQ(P::kNone, sound.getPosition().state);
  sound.togglePause();
  EXPECT_EQ(P::kWaiting, sound.getPosition().state);
  sound.stop();
  EXPECT_EQ(P::kNone, sound.getPosition().state);
  sound.play();
  EXPECT_EQ(P::kWaiting, sound.getPosition().state);
  mix(1920);
  EXPECT_EQ(P::kPlaying, sound.getPosition().state);
  EXPECT_LE(sound.getPosition().ms, 10u);
  SDLSound::unlockDevice();
  sound.close();
  EXPECT_EQ(P::kNone, sound.getPosition().state);
  // Another object has no position of this one's sound.
  ASSERT_TRUE(sound.loadWave(dir.file("tenth.wav")));
  sound.play();
  SDLSound other;
  EXPECT_EQ(P::kNone, other.getPosition().state);
}

// The device's buffer is about 20 ms of sound, whatever the rate, so that its
// position is fresh more often than frames are drawn.
TEST_F(SoundTest, DeviceBufferIsAFewHundredSamples) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t samples;
  };
  for (const Case& c : {Case{8000, 256}, Case{11025, 256}, Case{16000, 256}, Case{22050, 512}, Case{44100, 1024},
                        Case{48000, 1024}, Case{192000, 1024}}) {
    SCOPED_TRACE(c.rate);
    writeWave(dir.file("r.wav"), ramp(64), 16, 2, c.rate);
    SDLSound sound;
    ASSERT_TRUE(sound.loadWave(dir.file("r.wav")));
    EXPECT_EQ(c.samples, SDLSound::getDeviceSamples());
  }
}

// On a real (dummy) device: the position waits for the device, then moves on
// with the samples it takes, a buffer of 512 samples at a time at 22,050 Hz,
// never ahead of them and never more than a buffer behind, to the end.
TEST_F(SoundTest, PositionAdvancesWithTheSamplesTheDeviceTakes) {
  using P = MirelApp::SoundPosition;
  // Half a second of 16-bit mono at 22,050 Hz: 44.1 bytes a millisecond.
  const std::size_t length = 22050;
  writeWave(dir.file("half.wav"), ramp(length), 16, 1, 22050);
  SDLSound sound;
  ASSERT_TRUE(sound.loadWave(dir.file("half.wav")));
  ASSERT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
  const std::uint32_t buffer = 512 * 2;
  const double bytesPerMs = 44.1;
  SDLSound::lockDevice();
  sound.play();
  EXPECT_EQ(P::kWaiting, sound.getPosition().state);
  SDLSound::unlockDevice();
  std::vector<std::uint32_t> seen;
  P last;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    SDLSound::lockDevice();
    const std::uint32_t taken = SDLSound::getPlayOffset();
    const P at = sound.getPosition();
    SDLSound::unlockDevice();
    if (at.state == P::kEnded) {
      last = at;
      break;
    }
    if (at.state == P::kPlaying) {
      EXPECT_TRUE(taken % buffer == 0 || taken == length) << taken;
      EXPECT_LE(at.ms, taken / bytesPerMs) << "ahead of what the device took";
      EXPECT_GE(at.ms + 1, (taken - std::min(taken, buffer)) / bytesPerMs) << "behind the last buffer taken";
      if (!seen.empty()) {
        EXPECT_GE(at.ms, seen.back());
      }
      seen.push_back(at.ms);
    } else if (at.state != P::kWaiting || !seen.empty()) {
      ADD_FAILURE() << "state " << int(at.state) << " after " << seen.size() << " positions";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(P::kEnded, last.state);
  EXPECT_EQ(500u, last.ms);
  ASSERT_FALSE(seen.empty());
  EXPECT_GT(std::set<std::uint32_t>(seen.begin(), seen.end()).size(), 2u) << "the position moved along";
  EXPECT_EQ(SDLSound::getRemaining(), 0);
}

// SDL's dummy driver opens one device at a time, and one with long buffers
// (256 samples at 1,000 Hz: a quarter of a second) takes up to as long to
// close: the next sound waits for it, and plays.
TEST_F(SoundTest, OnADriverOfOneDeviceTheNextSoundWaitsForTheLastDevice) {
  writeWave(dir.file("slow.wav"), ramp(2000), 8, 1, 1000);
  SDLSound sound;
  ASSERT_TRUE(sound.loadWave(dir.file("slow.wav"))) << SDL_GetError();
  ASSERT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
  EXPECT_EQ(256u, SDLSound::getDeviceSamples());
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    sound.play();
    ASSERT_TRUE(sound.loadWave(dir.file("slow.wav"))) << SDL_GetError();
    EXPECT_EQ(0, SDLSound::getClosingDevices());
    sound.play();
    EXPECT_EQ(SDLSound::getDeviceStatus(), SDL_AUDIO_PLAYING);
  }
}

// These tests start SDL's audio again on the driver they choose, and leave
// the dummy driver behind.
class SoundDriverTest : public SoundTest {
 protected:
  void SetUp() override { audiotest::stopAudio(); }
  void TearDown() override {
    audiotest::useDummyDriver();
    SoundTest::TearDown();
  }
};

TEST_F(SoundDriverTest, StartingAudioLeavesTheSignalHandlersAlone) {
  struct sigaction before[2], after[2];
  const int signals[2] = {SIGINT, SIGTERM};
  for (int i = 0; i < 2; ++i) sigaction(signals[i], nullptr, &before[i]);
  writeWave(dir.file("a.wav"), ramp(64), 8);
  SDLSound sound;
  ASSERT_TRUE(sound.loadWave(dir.file("a.wav")));
  for (int i = 0; i < 2; ++i) {
    sigaction(signals[i], nullptr, &after[i]);
    EXPECT_EQ(after[i].sa_handler, before[i].sa_handler) << "signal " << signals[i];
  }
}

TEST_F(SoundDriverTest, DiskDriverReceivesTheRampByteForByte) {
  const std::string out = dir.file("out.raw");
  audiotest::useDiskDriver(out, 2);
  const Bytes data = ramp(3000);
  writeWave(dir.file("ramp.wav"), data, 8);
  {
    SDLSound sound;
    ASSERT_TRUE(sound.loadWave(dir.file("ramp.wav"))) << SDL_GetError();
    ASSERT_STREQ(SDL_GetCurrentAudioDriver(), "disk");
    sound.play();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (SDLSound::getRemaining() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(SDLSound::getRemaining(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a few buffers of silence after it
  }  // closing the device flushes the file
  SDLSound::waitForClosedDevices();

  const std::string written = testsupport::readFile(out);
  const Bytes file(written.begin(), written.end());
  // Silence while paused, the ramp as it is, then silence again.
  std::size_t start = 0;
  while (start < file.size() && file[start] == 0x80) ++start;
  ASSERT_GE(file.size(), start + data.size() + 1) << "file of " << file.size() << " bytes";
  EXPECT_EQ(slice(file, start, data.size()), data);
  EXPECT_EQ(slice(file, start + data.size(), file.size() - start - data.size()),
            Bytes(file.size() - start - data.size(), 0x80));
}

// A device that stands: the disk driver takes a buffer and then waits 4 s
// before it takes the next. Letting go of it, to close the sound or to load
// the next one, does not wait for it, and the next sound plays on a device
// of its own meanwhile.
TEST_F(SoundDriverTest, LettingGoOfADeviceThatStandsDoesNotWaitForIt) {
  using P = MirelApp::SoundPosition;
  using Clock = std::chrono::steady_clock;
  audiotest::useDiskDriver(dir.file("out.raw"), 4000);
  writeWave(dir.file("a.wav"), ramp(192000), 8);
  writeWave(dir.file("b.wav"), ramp(192000, 7), 8);
  SDLSound sound;
  // The device takes a buffer of the sound, then stands.
  const auto taken = [&sound] {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (sound.getPosition().state != P::kPlaying && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return sound.getPosition().state == P::kPlaying;
  };
  ASSERT_TRUE(sound.loadWave(dir.file("a.wav"))) << SDL_GetError();
  ASSERT_STREQ(SDL_GetCurrentAudioDriver(), "disk");
  sound.play();
  ASSERT_TRUE(taken());
  // Half the time the device stands: far more than letting go takes.
  const double limitMs = 2000;
  Clock::time_point begin = Clock::now();
  const auto msSince = [&begin] { return std::chrono::duration<double, std::milli>(Clock::now() - begin).count(); };
  sound.close();
  EXPECT_LT(msSince(), limitMs) << "closing waited for the device";
  EXPECT_EQ(0u, sound.getLength());
  EXPECT_EQ(SDL_AUDIO_STOPPED, SDLSound::getDeviceStatus());
  EXPECT_EQ(1, SDLSound::getClosingDevices()) << "the device no longer stands";

  ASSERT_TRUE(sound.loadWave(dir.file("a.wav")));
  sound.play();
  ASSERT_TRUE(taken());
  begin = Clock::now();
  ASSERT_TRUE(sound.loadWave(dir.file("b.wav")));
  EXPECT_LT(msSince(), limitMs) << "loading the next sound waited for the device";
  sound.play();
  EXPECT_TRUE(taken()) << "the next sound did not play";
  sound.close();
  // Each device closes once it takes its next buffer.
  SDLSound::waitForClosedDevices();
  EXPECT_EQ(0, SDLSound::getClosingDevices());
}
