#pragma once
// Sound output of the face application object: one WAVE file at a time.

#include <cstdint>
#include <string>

namespace MirelApp {

// Where a sound stands as its device plays it: the clock that frames are
// timed by while it plays.
struct SoundPosition {
  enum State : std::uint8_t {
    // Nothing loaded, paused or stopped: the sound gives no time.
    kNone,
    // Unpaused, but the device has not taken any of it yet.
    kWaiting,
    // The device is taking it: `ms` is where it is.
    kPlaying,
    // The device has played all of it; `ms` is its length.
    kEnded,
  };
  State state = kNone;
  // Milliseconds from the beginning of the sound.
  std::uint32_t ms = 0;
};

class ISound {
 public:
  ISound() = default;
  ISound(const ISound&) = default;
  ISound& operator=(const ISound&) = default;

  // Loads the file and leaves it paused at its beginning; false when it cannot
  // be read or played.
  virtual bool loadWave(const std::string& file) = 0;
  // Moves the play position to that fraction of the sound.
  virtual void seek(float fraction) = 0;
  // Muted sound keeps its clock: the position advances in silence.
  virtual void setMute(bool muted) = 0;
  virtual void close() = 0;
  // Plays from the beginning.
  virtual void play() = 0;
  // Pauses a playing sound, continues a paused or stopped one where it was.
  virtual void togglePause() = 0;
  // Pauses and rewinds.
  virtual void stop() = 0;
  // Where the device is in the sound; read by the GUI thread while it plays.
  virtual SoundPosition getPosition() const = 0;
  virtual ~ISound() = default;
};

}  // namespace MirelApp
