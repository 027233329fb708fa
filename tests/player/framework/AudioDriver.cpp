/*
 * SDL reads these driver variables only when its audio starts again, so each switch first waits
 * for closing devices and then quits SDL.
 */
#include "AudioDriver.h"

#include "player/framework/SDLSound.h"

#include <SDL.h>

#include <cstdlib>

namespace audiotest {

void stopAudio() {
  MirelApp::SDLSound::waitForClosedDevices();
  SDL_Quit();
}

void useDiskDriver(const std::string& file, int delayMs) {
  stopAudio();
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  if (delayMs > 0) {
    setenv("SDL_DISKAUDIODELAY", std::to_string(delayMs).c_str(), 1);
  } else {
    unsetenv("SDL_DISKAUDIODELAY");
  }
}

void useDummyDriver() {
  stopAudio();
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_DISKAUDIODELAY");
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace audiotest
