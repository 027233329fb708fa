#include "app/ConversationController.h"
#include "app/Frame.h"
#include "app/View.h"
#include "app/WaitTimer.h"
#include "app/WxText.h"
#include "platform/DataFile.h"
#include "platform/VideoCheck.h"

#include <wx/mediactrl.h>
#include <wx/panel.h>

#include <iostream>
#include <memory>
#include <string>

WaitTimer::WaitTimer(Frame* frame, wxMediaCtrl* mediaCtrl) : frame_(frame), mediaCtrl_(mediaCtrl) {}

WaitTimer::~WaitTimer() = default;

void WaitTimer::Notify() {
  if (phase_ == 0) {
    phase_ = 1;
    // A control without a clip has nothing to play; why went to the log when it was made.
    if (mediaCtrl_ && !clip.empty() && !mediaCtrl_->Play())
      std::cerr << "Video \"" << clip << "\" does not play" << std::endl;
    Start(kPlayTimeMs, wxTIMER_ONE_SHOT);
    return;
  }
  // The finishing step may start another sequence, which replaces this timer:
  // run it once this notification has returned.
  Frame* frame = frame_;
  frame->CallAfter([frame] {
    if (frame->conversationEnded)
      frame->onEndVideoFinished();
    else
      frame->onIntroVideoFinished();
  });
}

void Frame::playVideo(const std::string& file) {
  // A sequence still running is cut short by the new one.
  endVideoSequence();

  // The name and physician-number commands do nothing while a video plays.
  menusEnabled = false;
  if (view) view->Hide();

  const wxString name = toWxString(file);
  bool loaded = false;
  mediaCtrl = new wxMediaCtrl;
  if (mediaCtrl->Create(mainPanel, wxID_ANY, wxEmptyString, wxPoint(0, 0), mainPanel->GetSize(), 0,
                        wxMEDIABACKEND_GSTREAMER, wxDefaultValidator, "mediaCtrl")) {
    // A clip that cannot be loaded leaves the control empty; the sequence
    // keeps its timing either way. What is no regular file that may be read
    // (a folder, a pipe, a device, a loop of links) is not given to the
    // control, which would wait on a pipe and read a device for ever.
    platform::DataFile clip;
    if (!clip.open(file, platform::kAnySize) && clip.missing())
      std::cerr << "Video \"" << file << "\" not found" << std::endl;
    else if (!clip.isOpen())
      std::cerr << "Video \"" << file << "\" cannot be played: " << clip.reason() << std::endl;
    else if (clip.close(), !mediaCtrl->Load(name))
      std::cerr << "Video \"" << file << "\" cannot be loaded" << std::endl;
    else
      loaded = true;
  } else {
    std::cerr << "No video control for \"" << file << "\"" << std::endl;
    if (mediaCtrl->GetHandle())
      mediaCtrl->Destroy();
    else
      delete mediaCtrl;
    mediaCtrl = nullptr;
  }

  // The control is in no sizer: it follows the main panel itself, since the
  // panel takes its size only once the window manager has sized the frame,
  // which may be well after this.
  if (mediaCtrl) mainPanel->Bind(wxEVT_SIZE, &Frame::onMainPanelSizeDuringVideo, this);

  waitTimer = new WaitTimer(this, mediaCtrl);
  if (loaded) waitTimer->clip = file;
  // The control takes a clip that it then cannot play (not a video, or one
  // that GStreamer cannot decode) without a word: it shows nothing.
  if (loaded)
    waitTimer->check = std::make_unique<platform::VideoCheck>(file, [file](const std::string& reason) {
      std::cerr << "Video \"" << file << "\" cannot be played: " << reason << std::endl;
    });
  waitTimer->Start(WaitTimer::kStartDelayMs, wxTIMER_ONE_SHOT);
}

void Frame::endVideoSequence() {
  // The sequence's timer holds the control too.
  stopVideoSequence();
  if (!mediaCtrl) return;
  mainPanel->Unbind(wxEVT_SIZE, &Frame::onMainPanelSizeDuringVideo, this);
  mediaCtrl->Stop();
  mediaCtrl->Destroy();
  mediaCtrl = nullptr;
}

void Frame::onMainPanelSizeDuringVideo(wxSizeEvent& event) {
  if (mediaCtrl) mediaCtrl->SetSize(wxRect(wxPoint(0, 0), mainPanel->GetClientSize()));
  event.Skip();  // the panel's own layout
}

void Frame::onIntroVideoFinished() {
  endVideoSequence();
  if (view) view->Show();
  mainPanel->Layout();
  // Enabled before the conversation starts, so that a conversation that ends
  // at once (resumed at its end) keeps them off through the end video.
  menusEnabled = true;
  if (controller) controller->start();
}

void Frame::onEndVideoFinished() {
  endVideoSequence();
  clearInputPanel();
  // A change panel cleared away here is no longer open.
  changingName = false;
  changingPhysicianNumber = false;
  showMessage("");
  menusEnabled = true;
}

void Frame::stopVideoSequence() {
  if (!waitTimer) return;
  waitTimer->Stop();
  delete waitTimer;
  waitTimer = nullptr;
}
