#pragma once
// Whether GStreamer can play a video file, found out while the GUI's main loop
// runs (GLib's default main context, which the toolkit's event loop turns):
// the media control does not say why a clip it was given shows nothing.

#include <functional>
#include <memory>
#include <string>

namespace platform {

class VideoCheck {
 public:
  // Called from the main loop with why the file cannot be played.
  using Failed = std::function<void(const std::string& reason)>;

  // Starts reading `path` (relative to the working directory or absolute);
  // `failed` is called at most once, and never after the check is destroyed.
  // A file that cannot be read in time, or GStreamer that cannot start, says
  // nothing.
  VideoCheck(const std::string& path, Failed failed);
  ~VideoCheck();
  VideoCheck(const VideoCheck&) = delete;
  VideoCheck& operator=(const VideoCheck&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
