#pragma once
// The one-shot timer that drives a video sequence in two phases: a short wait
// before the video plays, then the time the video stays on screen.

#include <wx/timer.h>

#include <memory>
#include <string>

class Frame;
class wxMediaCtrl;
namespace platform {
class VideoCheck;
}

class WaitTimer : public wxTimer {
 public:
  static constexpr int kStartDelayMs = 300;
  static constexpr int kPlayTimeMs = 3300;

  WaitTimer(Frame* frame, wxMediaCtrl* mediaCtrl);
  ~WaitTimer() override;

  void Notify() override;

  int phase() const { return phase_; }

  // Says in the log why the sequence's clip cannot be played, while it runs.
  std::unique_ptr<platform::VideoCheck> check;
  // The clip the media control was given; empty when it has none.
  std::string clip;

 private:
  Frame* frame_;
  wxMediaCtrl* mediaCtrl_;
  int phase_ = 0;
};
