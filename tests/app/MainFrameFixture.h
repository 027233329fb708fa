#pragma once
// The main window as the program makes it (geometry and colours from the
// settings, of which there are none), in a fresh working directory, shown;
// destroyed with the test.

#include "app/App.h"
#include "app/Frame.h"
#include "app/Settings.h"
#include "FrameOnScreen.h"
#include "support/TestSupport.h"
#include "support/WxTestEnv.h"

#include <gtest/gtest.h>
#include <wx/config.h>

#include <memory>

namespace apptest {

class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_.path());
    settings::installGlobalConfig();
    frame_ = App::createFrame();
    ASSERT_TRUE(showSettled(frame_)) << "the frame did not come on screen at its size";
  }
  void TearDown() override {
    frame_->Destroy();
    testsupport::pumpEvents(50);
    delete wxConfigBase::Set(nullptr);
    cwd_.reset();
  }

  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
  Frame* frame_ = nullptr;
};

}  // namespace apptest
