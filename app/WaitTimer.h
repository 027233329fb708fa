#pragma once
// The one-shot timer that drives a video sequence in two phases: a short wait
// before the video plays, then the time the video stays on screen.

#include <wx/timer.h>

class Frame;
class wxMediaCtrl;

class WaitTimer : public wxTimer {
 public:
  static constexpr int kStartDelayMs = 300;
  static constexpr int kPlayTimeMs = 3300;

  WaitTimer(Frame* frame, wxMediaCtrl* mediaCtrl) : frame_(frame), mediaCtrl_(mediaCtrl) {}

  void Notify() override;

  int phase() const { return phase_; }

 private:
  Frame* frame_;
  wxMediaCtrl* mediaCtrl_;
  int phase_ = 0;
};
