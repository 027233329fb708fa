#pragma once
// Sound output of the face application object: one WAVE file at a time.

#include <string>

namespace MirelApp {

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
  virtual ~ISound() = default;
};

}  // namespace MirelApp
