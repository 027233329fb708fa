#include "player/framework/SDLSound.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/DataFile.h"
#include "player/speech/Wave.h"

namespace MirelApp {

namespace {

using Clock = std::chrono::steady_clock;

// What the mixing callback shares with the GUI thread; changed only under
// the lock of the open device, which SDL holds around every call of the
// callback.
struct PlayState {
  // The open device, 0 when none; the GUI thread's alone (the callback never
  // reads it).
  SDL_AudioDeviceID device = 0;
  // The object whose wave is loaded; others leave the device alone.
  const SDLSound* owner = nullptr;
  Uint8* buffer = nullptr;
  Uint8* position = nullptr;
  Sint32 remaining = 0;
  bool muted = false;
  // The open device's sample format and silence byte, its bytes of sound a
  // second and the samples of its buffer.
  SDL_AudioFormat format = AUDIO_U8;
  Uint8 silence = 0x80;
  Uint32 bytesPerSecond = 0;
  Uint16 samples = 0;
  // The device has taken a buffer since the sound was last unpaused, and
  // the last one it took: where in the wave it began, how many of the wave's
  // bytes it held (0 after the end), and when.
  bool taken = false;
  Uint32 takenFrom = 0;
  Uint32 takenBytes = 0;
  Clock::time_point takenAt;
};

PlayState g_state;

// SDL's lock of the open device, which SDL holds around every call of the
// callback; nothing to hold while no device is open.
class AudioLock {
 public:
  AudioLock() : device_(g_state.device) {
    if (device_ != 0) SDL_LockAudioDevice(device_);
  }
  ~AudioLock() {
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
  }
  AudioLock(const AudioLock&) = delete;
  AudioLock& operator=(const AudioLock&) = delete;

 private:
  const SDL_AudioDeviceID device_;
};

void setMuted(bool muted) {
  AudioLock lock;
  g_state.muted = muted;
}

// The device's buffer: the position moves on once a buffer, when the device
// takes the next, so the buffer is kept short: about 20-25 ms of sound, a
// power of two of 256 to 1024 samples (512 at 22,050 Hz, 1024 at 44,100 Hz),
// against the 4096 that SDL's WAVE loader asks for (186 ms at 22,050 Hz, far
// longer than a frame, and the lag when the device starts a buffer late). Not
// shorter: on a busy machine the audio thread must still be in time for
// every buffer.
Uint16 deviceSamples(int rate) {
  Uint16 samples = 256;
  while (samples < 1024 && samples * 2 <= rate / 40) samples = static_cast<Uint16>(samples * 2);
  return samples;
}

// Devices being closed. Closing a device waits for its thread, and a device
// that stands (a sound server that stalls, a sink that reconnects) keeps its
// thread for as long as it stands: each is closed on a thread of its own, and
// the GUI thread waits for it no longer than a frame. Never destroyed: a
// closing may outlast the program's exit.
struct Closing {
  std::mutex mutex;
  std::condition_variable closed;
  std::set<SDL_AudioDeviceID> devices;
};

Closing& closing() {
  static Closing* const c = new Closing;
  return *c;
}

// How long letting go of a device waits for it to close: a device that takes
// its buffers closes within one (some 20 ms), so that the next sound finds it
// closed (a sound card may take one stream at a time).
constexpr std::chrono::milliseconds kCloseWait(40);

void closeDevice(SDL_AudioDeviceID device) {
  Closing& c = closing();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.devices.insert(device);
  }
  const auto close = [device, &c] {
    SDL_CloseAudioDevice(device);
    std::lock_guard<std::mutex> lock(c.mutex);
    c.devices.erase(device);
    c.closed.notify_all();
  };
  try {
    std::thread(close).detach();
  } catch (const std::system_error&) {
    close();  // no thread to be had: closed here, however long it takes
    return;
  }
  std::unique_lock<std::mutex> lock(c.mutex);
  c.closed.wait_for(lock, kCloseWait, [&c, device] { return c.devices.count(device) == 0; });
}

// Waits until no device is being closed, for at most `limit`; true when none is.
bool waitForClosings(std::chrono::milliseconds limit) {
  Closing& c = closing();
  std::unique_lock<std::mutex> lock(c.mutex);
  return c.closed.wait_for(lock, limit, [&c] { return c.devices.empty(); });
}

// How long a device that cannot be opened while another is being closed
// waits for that one (SDL's drivers that have only a default device open it
// once at a time, and so may a sound card).
constexpr std::chrono::milliseconds kReopenWait(1000);

// Lets go of the open device: its wave, whoever loaded it, is freed, and the
// device is paused (SDL pauses under the device's lock, so its callback is
// not running then and is not called again) and handed over to be closed.
void releaseDevice() {
  const SDL_AudioDeviceID device = g_state.device;
  if (device == 0) return;
  {
    AudioLock lock;
    SDL_PauseAudioDevice(device, 1);
    SDL_FreeWAV(g_state.buffer);
    g_state.owner = nullptr;
    g_state.buffer = nullptr;
    g_state.position = nullptr;
    g_state.remaining = 0;
    g_state.samples = 0;
    g_state.taken = false;
    g_state.device = 0;
  }
  closeDevice(device);
}

}  // namespace

SDLSound::SDLSound() {
  // The program is stopped by signals (the desktop, tests): SDL must not
  // swallow them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_Init(SDL_INIT_AUDIO);
}

SDLSound::~SDLSound() { close(); }

bool SDLSound::loadWave(const std::string& file) {
  close();
  bool wasMuted = false;
  {
    AudioLock lock;
    wasMuted = g_state.muted;
    g_state.muted = true;  // nothing is heard while the sound is replaced
  }
  SDL_AudioSpec spec;
  SDL_zero(spec);
  Uint8* buffer = nullptr;
  Uint32 bytes = 0;
  // Only a regular file of a wave's size: a pipe or a device is not waited
  // on or read without end.
  platform::DataFile data(file, CWave::kMaxFileBytes);
  std::FILE* stream = data.releaseStream();
  SDL_RWops* source = stream ? SDL_RWFromFP(stream, SDL_TRUE) : nullptr;
  if (stream && !source) std::fclose(stream);
  if (!source || !SDL_LoadWAV_RW(source, 1, &spec, &buffer, &bytes)) {
    setMuted(wasMuted);
    return false;
  }
  spec.callback = &SDLSound::mixAudio;
  spec.userdata = nullptr;
  spec.samples = deviceSamples(spec.freq);
  // Another object's wave, if one is loaded, goes with its device.
  releaseDevice();
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
  if (device == 0) {
    // Perhaps the one let go of is still there (it may have closed since).
    waitForClosings(kReopenWait);
    device = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
  }
  if (device == 0) {
    SDL_FreeWAV(buffer);
    setMuted(wasMuted);
    return false;
  }
  // The device opens paused: it stays so until play or togglePause.
  g_state.device = device;
  AudioLock lock;
  g_state.owner = this;
  g_state.buffer = buffer;
  g_state.position = buffer;
  g_state.remaining = static_cast<Sint32>(bytes);
  g_state.format = spec.format;
  g_state.silence = spec.silence;
  g_state.bytesPerSecond = static_cast<Uint32>(spec.freq) * spec.channels * (SDL_AUDIO_BITSIZE(spec.format) / 8);
  g_state.samples = spec.samples;
  g_state.taken = false;
  g_state.muted = wasMuted;
  length = bytes;
  return true;
}

void SDLSound::seek(float fraction) {
  if (std::isnan(fraction) || fraction > 1.0f) return;
  AudioLock lock;
  if (g_state.owner != this) return;
  const double exact = std::trunc(static_cast<double>(fraction) * length);
  std::uint32_t offset = exact > 0.0 ? static_cast<std::uint32_t>(exact) : 0;
  if (offset % 2 != 0) ++offset;  // stay on the start of a 16-bit sample
  if (offset > length) offset = length;
  g_state.position = g_state.buffer + offset;
  g_state.remaining = static_cast<Sint32>(length - offset);
  // The device takes its next buffer from here.
  g_state.takenFrom = offset;
  g_state.takenBytes = 0;
}

void SDLSound::setMute(bool muted) { setMuted(muted); }

void SDLSound::close() {
  // Nothing of ours may be loaded (or another object's wave replaced it).
  if (g_state.owner == this) releaseDevice();
  length = 0;
}

void SDLSound::play() {
  AudioLock lock;
  if (length == 0 || g_state.owner != this) return;
  g_state.position = g_state.buffer;
  g_state.remaining = static_cast<Sint32>(length);
  g_state.taken = false;
  SDL_PauseAudioDevice(g_state.device, 0);
}

void SDLSound::togglePause() {
  AudioLock lock;
  if (g_state.owner != this) return;
  switch (SDL_GetAudioDeviceStatus(g_state.device)) {
    case SDL_AUDIO_PLAYING:
      SDL_PauseAudioDevice(g_state.device, 1);
      break;
    case SDL_AUDIO_PAUSED:
    case SDL_AUDIO_STOPPED:
      // Its position counts again from the device's next buffer.
      g_state.taken = false;
      SDL_PauseAudioDevice(g_state.device, 0);
      break;
  }
}

void SDLSound::stop() {
  AudioLock lock;
  if (g_state.owner != this) return;
  SDL_PauseAudioDevice(g_state.device, 1);
  g_state.position = g_state.buffer;
  g_state.remaining = static_cast<Sint32>(length);
  g_state.taken = false;
}

SoundPosition SDLSound::getPosition() const {
  AudioLock lock;
  if (g_state.owner != this || !g_state.buffer || SDL_GetAudioDeviceStatus(g_state.device) != SDL_AUDIO_PLAYING)
    return {};
  const double bytesPerSecond = g_state.bytesPerSecond;
  auto msOf = [&](double bytes) { return static_cast<std::uint32_t>(bytes * 1000.0 / bytesPerSecond); };
  if (!g_state.taken) {
    // Unpaused, but the device has not begun: the sound's clock has not started.
    return {SoundPosition::kWaiting, msOf(static_cast<double>(g_state.position - g_state.buffer))};
  }
  // The device plays the buffer it took last from the moment it took it: the
  // position moves through that buffer with the time since, never past it.
  const double since = std::chrono::duration<double>(Clock::now() - g_state.takenAt).count();
  const double into = std::min(std::max(since, 0.0) * bytesPerSecond, static_cast<double>(g_state.takenBytes));
  if (g_state.remaining <= 0 && into >= g_state.takenBytes) return {SoundPosition::kEnded, msOf(length)};
  return {SoundPosition::kPlaying, msOf(g_state.takenFrom + into)};
}

std::uint16_t SDLSound::getDeviceSamples() {
  AudioLock lock;
  return g_state.samples;
}

void SDLSound::mixAudio(void*, std::uint8_t* stream, int streamLength) {
  if (streamLength <= 0) return;
  // SDL hands over the stream as the last call left it.
  std::memset(stream, g_state.silence, static_cast<std::size_t>(streamLength));
  // The device takes a buffer: the sound's clock runs from here.
  g_state.taken = true;
  g_state.takenAt = Clock::now();
  g_state.takenFrom = g_state.buffer ? static_cast<Uint32>(g_state.position - g_state.buffer) : 0;
  g_state.takenBytes = 0;
  if (!g_state.buffer || g_state.remaining <= 0) return;  // finished: silence
  const Sint32 n = streamLength < g_state.remaining ? streamLength : g_state.remaining;
  g_state.takenBytes = static_cast<Uint32>(n);
  if (!g_state.muted) {
    SDL_MixAudioFormat(stream, g_state.position, g_state.format, static_cast<Uint32>(n), SDL_MIX_MAXVOLUME);
  }
  g_state.position += n;
  g_state.remaining -= n;
}

std::uint32_t SDLSound::getPlayOffset() {
  AudioLock lock;
  return static_cast<std::uint32_t>(g_state.position - g_state.buffer);
}

std::int32_t SDLSound::getRemaining() {
  AudioLock lock;
  return g_state.remaining;
}

bool SDLSound::isMuted() {
  AudioLock lock;
  return g_state.muted;
}

namespace {
// The devices that lockDevice locked, the last one last (the lock may be
// taken again while it is held).
std::vector<SDL_AudioDeviceID> g_lockedDevices;
}  // namespace

void SDLSound::lockDevice() {
  g_lockedDevices.push_back(g_state.device);
  if (g_state.device != 0) SDL_LockAudioDevice(g_state.device);
}

void SDLSound::unlockDevice() {
  if (g_lockedDevices.empty()) return;
  const SDL_AudioDeviceID device = g_lockedDevices.back();
  g_lockedDevices.pop_back();
  if (device != 0) SDL_UnlockAudioDevice(device);
}

int SDLSound::getDeviceStatus() {
  return g_state.device != 0 ? SDL_GetAudioDeviceStatus(g_state.device) : SDL_AUDIO_STOPPED;
}

int SDLSound::getClosingDevices() {
  Closing& c = closing();
  std::lock_guard<std::mutex> lock(c.mutex);
  return static_cast<int>(c.devices.size());
}

void SDLSound::waitForClosedDevices() {
  while (!waitForClosings(std::chrono::milliseconds(1000))) {
  }
}

}  // namespace MirelApp
