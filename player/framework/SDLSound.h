#pragma once
// Sound output over SDL's audio device: the whole wave is decoded into memory
// and a mixing callback on SDL's audio thread copies it to the device. The
// playing state is process-wide (the callback gets no object), so one sound
// plays at a time; it is changed only under the lock of SDL's open device.
// The callback also notes each buffer the device takes, so that the sound's
// position is where the device is, not where the sound was unpaused. A device
// let go of (the sound closed, or replaced by the next) is closed on a thread
// of its own: closing waits for the device's thread, however long the device
// stands, and the caller waits for it no longer than a frame.
//
// SDL picks its audio driver when the audio subsystem first starts in a
// process (SDL_AUDIODRIVER: "dummy", or "disk" with SDL_DISKAUDIOFILE and
// SDL_DISKAUDIODELAY, in tests).

#include "player/framework/ISound.h"

#include <cstdint>
#include <string>

namespace MirelApp {

class SDLSound : public ISound {
 public:
  // Starts SDL's audio subsystem (without SDL's signal handlers); it is never
  // shut down here.
  SDLSound();
  SDLSound(const SDLSound&) = delete;
  SDLSound& operator=(const SDLSound&) = delete;
  ~SDLSound() override;

  // Reads only a regular file of at most CWave::kMaxFileBytes
  // (platform/DataFile.h); false for anything else.
  bool loadWave(const std::string& file) override;
  // A fraction above 1 (or not a number) is ignored; the position stays inside
  // the sound.
  void seek(float fraction) override;
  void setMute(bool muted) override;
  void close() override;
  void play() override;
  void togglePause() override;
  void stop() override;
  // Waiting from the unpause until the device takes its first buffer; then
  // in the buffer it took last, moved on by the time since it took it, never
  // past that buffer's end; ended once the last buffer of the wave has had
  // its time. Muted, it moves on all the same.
  SoundPosition getPosition() const override;

  // Byte length of the loaded wave, 0 when none.
  std::uint32_t getLength() const { return length; }

  // The mixing callback that SDL calls on its audio thread with its audio lock
  // held: fills the stream with the device's silence, then mixes the next bytes
  // of the wave unless muted.
  static void mixAudio(void* userData, std::uint8_t* stream, int streamLength);

  // The shared playing state, read under the audio lock.
  // Offset of the next byte to play from the start of the wave.
  static std::uint32_t getPlayOffset();
  // Bytes left to play.
  static std::int32_t getRemaining();
  static bool isMuted();
  // Samples in one buffer of the open device, 0 when none is open.
  static std::uint16_t getDeviceSamples();
  // SDL's lock of the open device, under which SDL calls the callback (tests
  // hold it to call the callback themselves); nothing while none is open.
  // It may be taken again while it is held; each unlockDevice lets go of the
  // device that the last lockDevice took.
  static void lockDevice();
  static void unlockDevice();
  // The open device's SDL_AudioStatus; stopped while none is open.
  static int getDeviceStatus();
  // Devices let go of that are not closed yet.
  static int getClosingDevices();
  // Waits until every device let go of is closed, however long that takes
  // (before SDL's audio is shut down, which must not meet a closing).
  static void waitForClosedDevices();

 private:
  std::uint32_t length = 0;
};

}  // namespace MirelApp
