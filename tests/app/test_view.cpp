// The face view in the main window, driven as the program drives it: the frame
// shown, the view hidden while the intro clip plays, then shown, with the
// sample face loaded at its first paint and drawn by RENDER_FRAME tasks on
// idle events. With PARLEX_SHOTS set to a folder the frames are kept there.

#include "app/App.h"
#include "app/ErrorLog.h"
#include "app/Frame.h"
#include "app/Settings.h"
#include "app/View.h"
#include "ColourCommand.h"
#include "FrameOnScreen.h"
#include "engine/ModelCamera.h"
#include "engine/Texture.h"
#include "engine/TextureManager.h"
#include "face/FDP.h"
#include "face/FaceBase.h"
#include "face/FaceFixture.h"
#include "player/framework/Face.h"
#include "player/framework/Task.h"
#include "support/GLTestContext.h"
#include "support/Picture.h"
#include "support/TestSupport.h"
#include "support/WxTestEnv.h"

#include <gtest/gtest.h>
#include <wx/config.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <GL/gl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::Picture;

const std::string kSampleTree = PARLEX_SAMPLE_TREE;

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_.path());
    facefixture::resetFaceState();
  }

  void TearDown() override {
    if (frame_) frame_->Destroy();
    testsupport::pumpEvents(50);
    facefixture::resetFaceState();
    delete wxConfigBase::Set(nullptr);
    cwd_.reset();
  }

  // The sample face, its animations and the script-processor list in the
  // working directory.
  static void withSampleContent() {
    fs::create_directory_symlink(kSampleTree + "/Faces", "Faces");
    fs::create_directory_symlink(kSampleTree + "/Faps", "Faps");
    fs::copy_file(kSampleTree + "/scriptProcs.xml", "scriptProcs.xml");
  }

  // As the program starts: the settings, the frame shown, the face files
  // handed to the view, and the intro clip (there is none: its timing alone)
  // with the view hidden. Pumps until the window is laid out.
  void startIntro(const std::string& ini = "") {
    if (!ini.empty()) testsupport::writeFile("parlex.ini", ini);
    settings::installGlobalConfig();
    frame_ = App::createFrame();
    frame_->Show(true);
    frame_->setInitialFap(settings::readText("MPEG-4/Initial-FAP", "Faps/joy.fap").utf8_string());
    frame_->setInitialFdp(settings::readText("MPEG-4/Initial-FDP", "ivola.fdp").utf8_string(),
                          settings::readText("MPEG-4/Initial-FDP-Path", "Faces/ivola/").utf8_string());
    frame_->playVideo("Ivola Intro.avi");
    view_ = frame_->view;
    ASSERT_NE(view_, nullptr);
    view_->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
      if (view_->glInitialised && view_->face)
        ++renderingPaints_;
      else if (view_->camera && !cameraBeforeTheFace_)
        cameraBeforeTheFace_ = std::make_unique<ModelCamera>(*view_->camera);
      event.Skip();
    });
    view_->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
      paintsAtLastSize_ = renderingPaints_;
      event.Skip();
    });
    // Under a window manager the frame takes its size only once the manager has
    // placed it, and the hidden view gets none until it is shown again.
    testsupport::pumpEvents(30000, [&] { return apptest::laidOutOnScreen(frame_); });
    testsupport::pumpEvents(100);
  }

  // Pumps until a paint after the face load has posted a frame and an idle
  // event has drawn it.
  bool pumpUntilDrawn() {
    const int before = renderingPaints_;
    return testsupport::pumpEvents(10000, [&] {
      return renderingPaints_ > before && view_->face && view_->face->getQueue().empty();
    });
  }

  // Pumps until the view has another client size than `before` and a paint
  // after its size event has been drawn.
  bool pumpUntilResizedAndDrawn(const wxSize& before) {
    return testsupport::pumpEvents(10000, [&] {
      return view_->GetClientSize() != before && renderingPaints_ > paintsAtLastSize_ && view_->face &&
             view_->face->getQueue().empty();
    });
  }

  // The end of the intro: the view shown again; pumps until the face is drawn.
  void endIntro() {
    frame_->onIntroVideoFinished();
    ASSERT_TRUE(pumpUntilDrawn());
  }

  // The frame last drawn on the view: the back buffer keeps it after the swap
  // under Mesa's software renderer, pixel for pixel what a screenshot of the
  // window shows.
  Picture shown() {
    EXPECT_TRUE(view_->makeCurrent());
    const wxSize size = view_->GetClientSize();
    return Picture::read(GL_BACK, size.x, size.y);
  }

  // The background colour command, answered with `colour`.
  void chooseBackground(const wxColour& colour) {
    testsupport::chooseColour(frame_, ID_BACKGROUND_COLOUR, colour);
  }

  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
  Frame* frame_ = nullptr;
  View* view_ = nullptr;
  // Paints once the face is loaded (after the first paint, which has it loaded).
  int renderingPaints_ = 0;
  // The camera as the first paint found it, before it loaded the face.
  std::unique_ptr<ModelCamera> cameraBeforeTheFace_;
  int paintsAtLastSize_ = 0;
};

void expectAllCorners(const Picture& p, const Picture::Colour& colour) {
  EXPECT_EQ(p.at(0, 0), colour);
  EXPECT_EQ(p.at(p.width - 1, 0), colour);
  EXPECT_EQ(p.at(0, p.height - 1), colour);
  EXPECT_EQ(p.at(p.width - 1, p.height - 1), colour);
}

// Centred left to right, within the picture on every side, covering its
// middle.
void expectFaceCentred(const Picture& p, const Picture::Box& box, const Picture::Colour& back) {
  ASSERT_GT(box.width, 0);
  EXPECT_GT(box.left, 0);
  EXPECT_GT(box.bottom, 0);
  const int right = p.width - (box.left + box.width);
  const int top = p.height - (box.bottom + box.height);
  EXPECT_GT(right, 0);
  EXPECT_GT(top, 0);
  EXPECT_LE(std::abs(box.left - right), 2) << "left " << box.left << ", right " << right;
  EXPECT_LE(std::abs(box.bottom - top), p.height / 10) << "bottom " << box.bottom << ", top " << top;
  EXPECT_NE(p.at(p.width / 2, p.height / 2), back);
  EXPECT_GT(p.countOther(back), box.width * box.height / 2);
}

void expectMatrix(const Grael::Matrix4& actual, const Grael::Matrix4& expected, float tolerance = 1e-5f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
}

GLint modelViewDepth() {
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  return depth;
}

TEST_F(ViewTest, FaceShowsAfterTheIntroCentredOnTheClearColour) {
  withSampleContent();
  startIntro("[Window]\nBackColor-R=128\nBackColor-G=0\nBackColor-B=255\n");

  // A size event while the clip plays (the view hidden, so no context can be
  // current) makes the camera if none has yet (on a bare X server the first
  // layout did; under a window manager the hidden view waits for its size)
  // and leaves the projection to the first paint.
  EXPECT_FALSE(view_->IsShown());
  wxSizeEvent resized(view_->GetSize());
  view_->ProcessWindowEvent(resized);
  EXPECT_FALSE(view_->glInitialised);
  EXPECT_EQ(view_->face, nullptr);
  ASSERT_NE(view_->camera, nullptr);
  EXPECT_FLOAT_EQ(view_->camera->getZoom(), -700.0f);
  EXPECT_EQ(view_->camera->getMode(), 1);
  EXPECT_TRUE(view_->projectionPending());
  // A colour chosen now is replaced by the start-up colour at the first paint.
  chooseBackground(wxColour(0, 255, 0));

  endIntro();
  EXPECT_EQ(frame_->inputPanel->GetBackgroundColour(), wxColour(0, 255, 0)) << "the panels keep it";
  EXPECT_TRUE(view_->IsShown());
  EXPECT_TRUE(view_->glInitialised);
  EXPECT_FALSE(view_->projectionPending());
  ASSERT_NE(view_->face, nullptr);
  EXPECT_EQ(view_->face->getFace()->face.getDrawables().size(), 11u);
  EXPECT_TRUE(view_->face->queryFapStream(1)) << "the initial animation is loaded";
  // Placed by the head pose of the sample face: no turn, 15 up, 674.94 away.
  EXPECT_FLOAT_EQ(view_->camera->getZoom(), -674.94f);
  EXPECT_EQ(view_->camera->getPanX(), 0);
  EXPECT_EQ(view_->camera->getPanY(), 15);
  expectMatrix(view_->camera->getRotationMatrix(), Grael::Matrix4::identity());

  ASSERT_TRUE(view_->makeCurrent());
  GLfloat clear[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_NEAR(clear[0], 0.502, 1e-3);
  EXPECT_NEAR(clear[1], 0.0, 1e-6);
  EXPECT_NEAR(clear[2], 1.0, 1e-6);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(modelViewDepth(), 1);

  const Picture::Colour back = {128, 0, 255};
  const Picture first = shown();
  first.keep("view-first-frame");
  expectAllCorners(first, back);
  const Picture::Box box = first.boxOfOther(back);
  expectFaceCentred(first, box, back);

  // Another aspect: the face keeps its proportions and stays in the middle.
  const wxSize before = view_->GetClientSize();
  const double fieldBefore = view_->fieldOfView();
  frame_->SetSize(900, 420);
  ASSERT_TRUE(pumpUntilResizedAndDrawn(before));
  const wxSize after = view_->GetClientSize();
  ASSERT_NE(after.x * before.y, after.y * before.x) << "the aspect changed";
  EXPECT_EQ(view_->camera->getWidth(), after.x);
  EXPECT_EQ(view_->camera->getHeight(), after.y);
  const Picture wide = shown();
  wide.keep("view-wide-frame");
  expectAllCorners(wide, back);
  const Picture::Box wideBox = wide.boxOfOther(back);
  expectFaceCentred(wide, wideBox, back);
  // Its height follows the view's height through the field of view (wider
  // where the first view was too narrow for the whole head at 30 degrees).
  const auto halfTangent = [](double degrees) { return std::tan(degrees * std::atan(1.0) / 90.0); };
  const double scale = static_cast<double>(after.y) / before.y * halfTangent(fieldBefore) /
                       halfTangent(view_->fieldOfView());
  EXPECT_NEAR(wideBox.height, box.height * scale, 3);
  EXPECT_NEAR(static_cast<double>(wideBox.width) / wideBox.height, static_cast<double>(box.width) / box.height, 0.03);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(modelViewDepth(), 1);
}

// The whole head, hair and ears included, in a column much taller than wide
// (the window at its smallest width, or with large text): clear of every edge.
TEST_F(ViewTest, TheWholeHeadShowsInATallNarrowView) {
  withSampleContent();
  startIntro();
  endIntro();
  const Picture::Colour back = {255, 255, 255};
  // In a view wider than tall the head fits as the camera places it.
  wxSize before = view_->GetClientSize();
  frame_->SetSize(wxSize(1200, 640));
  ASSERT_TRUE(pumpUntilResizedAndDrawn(before));
  const wxSize wide = view_->GetClientSize();
  ASSERT_GE(wide.x * 5, wide.y * 4) << wide.x << "x" << wide.y;
  EXPECT_DOUBLE_EQ(view_->fieldOfView(), 30.0);
  const Picture::Box first = shown().boxOfOther(back);

  before = wide;
  frame_->SetSize(wxSize(1, 1000));
  ASSERT_TRUE(pumpUntilResizedAndDrawn(before));
  const wxSize size = view_->GetClientSize();
  ASSERT_GT(size.y, 2 * size.x) << size.x << "x" << size.y;

  const Picture p = shown();
  p.keep("view-tall-narrow");
  for (int y = 0; y < p.height; ++y) {
    ASSERT_EQ(p.at(0, y), back) << "the head touches the left edge at row " << y;
    ASSERT_EQ(p.at(p.width - 1, y), back) << "the head touches the right edge at row " << y;
  }
  const Picture::Box box = p.boxOfOther(back);
  expectFaceCentred(p, box, back);
  // The same head, in its proportions, filling most of the width.
  EXPECT_GT(box.width, p.width * 3 / 4);
  ASSERT_GT(first.width, 0);
  EXPECT_NEAR(static_cast<double>(box.height) / box.width, static_cast<double>(first.height) / first.width, 0.05);
}

TEST_F(ViewTest, EveryPaintPostsOneFrameAndEveryIdleEventDrawsOne) {
  withSampleContent();
  startIntro();
  endIntro();
  ASSERT_NE(view_->face, nullptr);
  const auto renderFrames = [&] {
    int n = 0;
    for (const Task& task : view_->face->getQueue()) n += task.name == "RENDER_FRAME";
    return static_cast<int>(view_->face->getQueue().size()) == n ? n : -1;
  };
  ASSERT_EQ(renderFrames(), 0);

  // Two paints asked for while the view gets no idle event. A window manager
  // may have the window painted once more meanwhile (when it activates the
  // window, say): every paint counts.
  wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
  const int paintsBefore = renderingPaints_;
  for (int paint = 1; paint <= 2; ++paint) {
    const int before = renderingPaints_;
    view_->Refresh(true);
    EXPECT_TRUE(testsupport::pumpEvents(3000, [&] { return renderingPaints_ > before; })) << paint;
  }
  wxIdleEvent::SetMode(wxIDLE_PROCESS_ALL);
  const int paints = renderingPaints_ - paintsBefore;
  EXPECT_GE(paints, 2);
  EXPECT_EQ(renderFrames(), paints);

  for (int left = paints - 1; left >= 0; --left) {
    wxIdleEvent idle;
    view_->ProcessWindowEvent(idle);
    EXPECT_EQ(renderFrames(), left);
    EXPECT_FALSE(idle.MoreRequested());
  }

  // A background colour chosen now clears the next frame.
  chooseBackground(wxColour(0, 128, 64));
  ASSERT_TRUE(pumpUntilDrawn());
  const Picture p = shown();
  expectAllCorners(p, {0, 128, 64});
  EXPECT_NE(p.at(p.width / 2, p.height / 2), (Picture::Colour{0, 128, 64}));
}

// The sample face with another head pose, in a folder of its own.
void writeTurnedFace(const std::string& folder) {
  const fs::path source = kSampleTree + "/Faces/ivola";
  fs::create_directories(folder);
  for (const fs::directory_entry& entry : fs::directory_iterator(source))
    if (entry.path().filename() != "ivola.fdp")
      fs::create_symlink(entry.path(), fs::path(folder) / entry.path().filename());
  std::string fdp = testsupport::readFile((source / "ivola.fdp").string());
  const auto replace = [&](const std::string& from, const std::string& to) {
    const std::size_t at = fdp.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    fdp.replace(at, from.size(), to);
  };
  replace("<translation x=\"0\" y=\"15\" z=\"-674.94\"/>", "<translation x=\"5.7\" y=\"-20.9\" z=\"-690.5\"/>");
  replace("<rotation axis_x=\"0\" axis_y=\"0\" axis_z=\"1\" axis_angle=\"0\"/>",
          "<rotation axis_x=\"0\" axis_y=\"1\" axis_z=\"0\" axis_angle=\"0.4\"/>");
  testsupport::writeFile(folder + "/ivola.fdp", fdp);
}

TEST_F(ViewTest, CameraAfterTheFirstPaintCarriesTheHeadPose) {
  withSampleContent();
  writeTurnedFace("Turned");
  startIntro("[MPEG-4]\nInitial-FDP-Path=Turned/\n");
  endIntro();
  // Before the face was loaded the camera stood at its start.
  ASSERT_NE(cameraBeforeTheFace_, nullptr);
  EXPECT_FLOAT_EQ(cameraBeforeTheFace_->getZoom(), -700.0f);
  ASSERT_NE(view_->face, nullptr);
  EXPECT_EQ(view_->face->getFace()->face.getDrawables().size(), 11u);

  // Zoom from z, pan from x and y truncated towards zero, the turn about y.
  EXPECT_FLOAT_EQ(view_->camera->getZoom(), -690.5f);
  EXPECT_EQ(view_->camera->getPanX(), 5);
  EXPECT_EQ(view_->camera->getPanY(), -20);
  const Grael::Matrix4 turn = Grael::Quaternion(Grael::AxisAngle(0, 1, 0, 0.4f)).toMatrix();
  expectMatrix(view_->camera->getRotationMatrix(), turn);

  // The frames are drawn under it.
  ASSERT_TRUE(view_->makeCurrent());
  Grael::Matrix4 modelView;
  glGetFloatv(GL_MODELVIEW_MATRIX, modelView.m);
  Grael::Matrix4 expected = turn;
  expected.m[12] = 5;
  expected.m[13] = -20;
  expected.m[14] = -690.5f;
  expectMatrix(modelView, expected, 1e-4f);
  const Picture p = shown();
  p.keep("view-turned-face");
  expectAllCorners(p, {255, 255, 255});
  EXPECT_GT(p.countOther({255, 255, 255}), p.width * p.height / 8);
}

TEST_F(ViewTest, WithoutTheScriptProcessorListTheViewShowsItsClearColourAndTheLogSaysWhy) {
  withSampleContent();
  fs::remove("scriptProcs.xml");
  {
    ErrorLog log;
    ASSERT_TRUE(log.open("debug.log"));
    startIntro("[Window]\nBackColor-R=10\nBackColor-G=20\nBackColor-B=30\n");
    frame_->onIntroVideoFinished();
    ASSERT_TRUE(testsupport::pumpEvents(3000, [&] { return view_->glInitialised; }));
    testsupport::pumpEvents(200);
    EXPECT_EQ(view_->face, nullptr);
    int laterPaints = 0;
    view_->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
      ++laterPaints;
      event.Skip();
    });
    view_->Refresh();
    testsupport::pumpEvents(3000, [&] { return laterPaints > 0; });
    testsupport::pumpEvents(100);
    EXPECT_GT(laterPaints, 0) << "later paints came and drew nothing";
    const Picture p = shown();
    EXPECT_EQ(p.countOther({10, 20, 30}), 0);
    frame_->Destroy();
    frame_ = nullptr;
    testsupport::pumpEvents(50);
  }
  const std::string log = testsupport::readFile("debug.log");
  EXPECT_NE(log.find("ScriptProcessorLoader: cannot read scriptProcs.xml: No such file or directory\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("No face is shown: the face player did not start (the script-processor list "
                     "\"scriptProcs.xml\" cannot be read)\n"),
            std::string::npos)
      << log;
}

TEST_F(ViewTest, SizeEventsWithoutAContextMakeTheCameraAndAZeroHeightIsTakenAsOne) {
  // A view that has no window yet: no context can be current.
  settings::installGlobalConfig();
  frame_ = new Frame("Parlex", wxPoint(0, 0), wxSize(400, 300));
  view_ = frame_->view;
  ASSERT_FALSE(view_->makeCurrent());
  view_->SetSize(320, 240);
  wxSizeEvent first(view_->GetSize());
  view_->ProcessWindowEvent(first);
  ASSERT_NE(view_->camera, nullptr);
  EXPECT_EQ(view_->camera->getWidth(), view_->GetClientSize().x);
  EXPECT_EQ(view_->camera->getHeight(), view_->GetClientSize().y);
  EXPECT_FLOAT_EQ(view_->camera->getZoom(), -700.0f);
  EXPECT_EQ(view_->camera->getMode(), 1);
  EXPECT_TRUE(view_->projectionPending());

  // Shown, with a current context, a view squeezed to no height.
  frame_->Show();
  ASSERT_TRUE(testsupport::pumpEvents(3000, [&] { return view_->makeCurrent(); }));
  testsupport::pumpEvents(100);
  view_->SetSize(wxRect(0, 0, 200, 0));
  ASSERT_EQ(view_->GetClientSize().y, 0);
  wxSizeEvent squeezed(view_->GetSize());
  view_->ProcessWindowEvent(squeezed);
  ASSERT_TRUE(view_->makeCurrent());
  GLfloat projection[16] = {};
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  for (float v : projection) EXPECT_TRUE(std::isfinite(v));
  // Aspect 200 / 1: the x scale is the y scale over 200.
  EXPECT_NEAR(projection[0] * 200.0f, projection[5], 1e-3f);
  EXPECT_EQ(view_->camera->getHeight(), 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ViewTest, ClosedWhileHiddenTheViewReleasesTheFaceInItsOwnContext) {
  withSampleContent();
  startIntro();
  endIntro();
  ASSERT_NE(view_->face, nullptr);
  // The ids of the face's textures in the view's context.
  GLuint highest = 0;
  for (const auto& drawable : view_->face->getFace()->face.getDrawables())
    if (const auto* t = dynamic_cast<const Grael::Texture2D*>(
            Grael::TextureManager::getInstance()->getTexture(drawable->getTexName())))
      highest = std::max(highest, static_cast<GLuint>(t->getId()));
  ASSERT_GT(highest, 0u);
  // Another context holds textures under the same ids.
  testsupport::GLTestContext& other = testsupport::GLTestContext::instance();
  other.makeCurrent();
  std::vector<GLuint> others(highest + 8);
  glGenTextures(static_cast<GLsizei>(others.size()), others.data());
  for (GLuint id : others) glBindTexture(GL_TEXTURE_2D, id);
  glBindTexture(GL_TEXTURE_2D, 0);

  // As after the end clip: the view hidden when the window closes.
  view_->Hide();
  frame_->Destroy();
  frame_ = nullptr;
  testsupport::pumpEvents(50);
  EXPECT_EQ(Grael::TextureManager::getInstance()->getTextureCount(), 0u);
  other.makeCurrent();
  for (GLuint id : others) EXPECT_TRUE(glIsTexture(id)) << "texture " << id << " of the other context went";
  glDeleteTextures(static_cast<GLsizei>(others.size()), others.data());
  testsupport::GLTestContext::releaseCurrent();
}

// The window manager's close button pressed while a script processor's
// program runs: the window is not greyed and takes the request, the program
// (and what it started) is ended, and the window closes once the upload has
// returned, not under it.
TEST_F(ViewTest, ClosedWhileAScriptProcessorRunsTheProgramEndsAndThenTheWindowCloses) {
  fs::create_directory_symlink(kSampleTree + "/Faces", "Faces");
  fs::create_directory_symlink(kSampleTree + "/Faps", "Faps");
  testsupport::writeFile("scriptProcs.xml",
                         "<processors><scripter name=\"Sleeper\" type=\"external\"><executable exename=\"sleep.sh\" path=\"" +
                             fs::current_path().string() + "\"/></scripter></processors>\n");
  testsupport::writeProgram("sleep.sh", testsupport::sleepingScript(20));
  startIntro();
  endIntro();
  ASSERT_NE(view_->face, nullptr);

  bool destroyed = false;
  bool destroyedWhileRunning = false;
  frame_->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == frame_) {
      destroyed = true;
      destroyedWhileRunning = view_->isRunningTask();
    }
    event.Skip();
  });
  bool enabledWhileRunning = false;
  // GTK's close request, as the window manager's close button sends it
  // (looked up at run time: the tests are not built against GTK's headers).
  const auto closeWindow = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_window_close"));
  ASSERT_NE(closeWindow, nullptr);
  // Once the program has started its child.
  wxTimer watch;
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!fs::exists("fg.pid") || !fs::exists("bg.pid")) return;
    watch.Stop();
    enabledWhileRunning = view_->isRunningTask() && frame_->IsEnabled() && frame_->messageText->IsEnabled();
    closeWindow(frame_->GetHandle());
  });
  watch.Start(20);
  testing::internal::CaptureStderr();
  Task upload("UPLOAD_SCRIPT");
  upload.parameters = {"<script/>", "Sleeper"};
  view_->face->newTask(upload);
  // Run as the view's idle handler runs it (from the event loop, not from
  // inside a yield, where no events could be handled).
  EXPECT_TRUE(view_->face->processQueue());
  EXPECT_FALSE(destroyed) << "closed under the running task";
  const bool closed = testsupport::pumpEvents(30000, [&] { return destroyed; });
  const std::string log = testing::internal::GetCapturedStderr();
  if (closed) frame_ = nullptr;
  ASSERT_TRUE(closed) << "the window did not close";
  EXPECT_TRUE(enabledWhileRunning);
  EXPECT_FALSE(destroyedWhileRunning);
  EXPECT_NE(log.find("It was ended before it had finished: the player is closing."), std::string::npos) << log;
  EXPECT_TRUE(testsupport::pidFileEnded("fg.pid"));
  EXPECT_TRUE(testsupport::pidFileEnded("bg.pid"));
}

}  // namespace
