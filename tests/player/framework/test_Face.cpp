// The face application object on a real OpenGL canvas under the X server:
// its start (script-processor list, dictionaries of the language folder), the
// sample face drawn by RENDER_FRAME tasks, event pumping, and its deletion
// while one of its own loops runs inside the event pump.

#include "player/framework/DicTraverser.h"
#include "player/framework/Face.h"

#include "AudioDriver.h"

#include "engine/MeshManager.h"
#include "engine/ModelCamera.h"
#include "engine/TextureManager.h"
#include "face/FDP.h"
#include "face/FaceBase.h"
#include "face/FaceFixture.h"
#include "face/MorphController.h"
#include "face/PhoFileReader.h"
#include "face/PhonemeDictionary.h"
#include "player/framework/SDLSound.h"
#include "player/script/IScriptProcessor.h"
#include "player/script/wxScriptProcessor.h"
#include "player/speech/Wave.h"
#include "support/EndlessFiles.h"
#include "support/GLTestContext.h"
#include "support/Picture.h"
#include "support/TestSupport.h"
#include "support/WxTestEnv.h"

#include <wx/app.h>
#include <wx/dir.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/time.h>

#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kSize = 240;

std::string sampleTree() { return PARLEX_SAMPLE_TREE; }
std::string sampleFaceFolder() { return sampleTree() + "/Faces/ivola/"; }

wxGLAttributes canvasAttributes() {
  wxGLAttributes attributes;
  attributes.PlatformDefaults().Defaults().EndList();
  return attributes;
}

using testsupport::Picture;

// Pixels that are not the white background.
int drawn(const Picture& picture) { return picture.countOther({255, 255, 255}); }

// The canvas the face draws on. Counts the buffer swaps of every canvas and
// can read the frame about to be shown. When it owns a face object (as the
// face view does), its destructor lets go of it.
class TestCanvas : public wxGLCanvas {
 public:
  static int swaps;
  static int swapsWhenGone;

  explicit TestCanvas(wxWindow* parent)
      : wxGLCanvas(parent, canvasAttributes(), wxID_ANY, wxDefaultPosition, wxSize(kSize, kSize)) {}
  ~TestCanvas() override {
    swapsWhenGone = swaps;
    if (face) {
      if (context && GetXWindow()) context->SetCurrent(*this);
      face->destroy();
    }
  }

  bool SwapBuffers() override {
    ++swaps;
    if (capture || (captureWhen && captureWhen())) {
      const wxSize size = GetClientSize();
      picture = Picture::read(GL_BACK, size.x, size.y);
    }
    return wxGLCanvas::SwapBuffers();
  }

  MirelApp::Face* face = nullptr;
  wxGLContext* context = nullptr;
  bool capture = false;
  // Asked at every swap: read this frame.
  std::function<bool()> captureWhen;
  Picture picture;
};

int TestCanvas::swaps = 0;
int TestCanvas::swapsWhenGone = -1;

// A face object that says when it is deleted and can be given a script
// processor of its own.
class TestFace : public MirelApp::Face {
 public:
  TestFace(wxGLCanvas* canvas, bool* deleted) : Face(canvas), deleted_(deleted) {}
  std::shared_ptr<IScriptProcessor> getScriptProcessor(const std::string& name) override {
    if (processor && processor->name == name) return processor;
    return Face::getScriptProcessor(name);
  }
  // Called before each frame is drawn.
  void onRenderFrame() override {
    if (beforeFrame) beforeFrame();
    Face::onRenderFrame();
  }
  // Records the status with the length of the animation loaded then.
  void sendNotification(const TaskNotification& n) override {
    notes.push_back({n.taskId, n.status, getDurationMs()});
  }
  std::shared_ptr<IScriptProcessor> processor;
  std::function<void()> beforeFrame;
  struct Note {
    std::int32_t taskId;
    std::int32_t status;
    std::int32_t durationMs;
    bool operator==(const Note& o) const {
      return taskId == o.taskId && status == o.status && durationMs == o.durationMs;
    }
    friend void PrintTo(const Note& n, std::ostream* out) {
      *out << "task " << n.taskId << " status " << n.status << " at " << n.durationMs << " ms";
    }
  };
  std::vector<Note> notes;

 protected:
  ~TestFace() override {
    if (deleted_) *deleted_ = true;
  }

 private:
  bool* deleted_;
};

// A processor that pumps events while it works, as an external program's run does.
class PumpingProcessor : public IScriptProcessor {
 public:
  PumpingProcessor() : IScriptProcessor("SMIL-Agent") { outputs = {"speech.anim"}; }
  bool process(const std::string&, const std::string&) override {
    testsupport::pumpEvents(20);
    return true;
  }
};

Task task(const std::string& name, const std::vector<std::string>& parameters = {}) {
  Task t(name, 0, 0);
  for (const std::string& p : parameters) t.parameters.push_back(p);
  return t;
}

class FaceAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd = std::make_unique<testsupport::ScopedCwd>(dir.path());
    fs::copy_file(sampleTree() + "/scriptProcs.xml", "scriptProcs.xml");
    frame = new wxFrame(nullptr, wxID_ANY, "face", wxDefaultPosition, wxDefaultSize);
    canvas = new TestCanvas(frame);
    frame->SetClientSize(kSize, kSize);
    frame->Show();
    ASSERT_TRUE(testsupport::pumpEvents(3000, [&] { return canvas->IsShownOnScreen(); }));
    context = new wxGLContext(canvas);
    canvas->context = context;
    ASSERT_TRUE(context->SetCurrent(*canvas));
    facefixture::resetFaceState();
    TestCanvas::swaps = 0;
  }

  void TearDown() override {
    if (face) face->destroy();
    face = nullptr;
    if (canvas) context->SetCurrent(*canvas);
    facefixture::resetFaceState();
    delete context;
    if (frame) {
      canvas->face = nullptr;
      delete frame;
    }
    cwd.reset();
  }

  // A new face object on the canvas, initialised.
  TestFace* makeFace(bool* deleted = nullptr) {
    auto* made = new TestFace(canvas, deleted);
    if (!made->init()) {
      made->destroy();
      return nullptr;
    }
    return made;
  }

  // As the face view loads a face: LOAD_FDP queued and run, then LOAD_FAP at once.
  static void loadSampleFace(MirelApp::Face& target) {
    target.newTask(task("LOAD_FDP", {"ivola.fdp", sampleFaceFolder()}));
    ASSERT_TRUE(target.processQueue());
    ASSERT_EQ(11u, target.getFace()->face.getDrawables().size());
    target.newTask(task("LOAD_FAP", {sampleTree() + "/Faps/joy.fap"}));
    ASSERT_TRUE(target.queryFapStream(1));
  }

  // The small textured face of the face tests, with a FAP animation of 25
  // frames a second, in the working folder.
  static void loadSmallFace(MirelApp::Face& target) {
    facefixture::FaceFiles files;
    files.textured = true;
    const std::string folder = fs::current_path().string() + "/small/";
    if (!fs::exists(folder)) {
      facefixture::writeFace(folder, "face.fdp", files);
      testsupport::writeFile(folder + "anim.fap", "2.1 small 25 250\n");
    }
    target.newTask(task("LOAD_FDP", {"face.fdp", folder}));
    ASSERT_TRUE(target.processQueue());
    ASSERT_EQ(3u, target.getFace()->face.getDrawables().size());
    target.newTask(task("LOAD_FAP", {folder + "anim.fap"}));
    ASSERT_TRUE(target.queryFapStream(1));
  }

  // The face view's fixed state and its camera placed from the head pose.
  void placeCamera(MirelApp::Face& target) {
    glShadeModel(GL_SMOOTH);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glClearColor(1, 1, 1, 1);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const wxSize size = canvas->GetClientSize();
    glViewport(0, 0, size.x, size.y);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(30.0, static_cast<float>(size.x) / static_cast<float>(size.y), 10.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    const std::shared_ptr<Mirel::FDP> fdp = target.getFace()->getFDP();
    ModelCamera camera;
    camera.setSize(size.x, size.y);
    camera.setMode(1);
    camera.setRotation(fdp->rotation);
    const Grael::Vector3 t = fdp->getTranslation();
    camera.setZoom(t.z);
    camera.setPan(static_cast<int>(t.x), static_cast<int>(t.y));
    camera.apply();
  }

  // Draws one frame through a RENDER_FRAME task; the picture shown.
  Picture renderFrame(MirelApp::Face& target) {
    canvas->capture = true;
    target.newTask(task("RENDER_FRAME"));
    EXPECT_TRUE(target.processQueue());
    canvas->capture = false;
    return canvas->picture;
  }

  testsupport::TempDir dir;
  std::unique_ptr<testsupport::ScopedCwd> cwd;
  wxFrame* frame = nullptr;
  TestCanvas* canvas = nullptr;
  wxGLContext* context = nullptr;
  MirelApp::Face* face = nullptr;
};

TEST_F(FaceAppTest, InitFailsWithoutTheScriptProcessorList) {
  fs::remove("scriptProcs.xml");
  fs::create_directories("lang");
  testsupport::writeFile("lang/en.dic", "english a aah\n");
  testing::internal::CaptureStderr();
  auto* made = new TestFace(canvas, nullptr);
  EXPECT_FALSE(made->init());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("ScriptProcessorLoader: cannot read scriptProcs.xml: No such file or directory\n"))
      << err;
  EXPECT_TRUE(made->getFace()->animProcessor.dictionary.dictionaries.empty());
  made->destroy();
}

TEST_F(FaceAppTest, LoadsExactlyTheDicFilesOfTheLanguageTreeInNameOrder) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"lang/en.dic", "english a aah"},
      {"lang/notes.txt", "notes a b"},
      {"lang/CAPS.DIC", "caps a b"},
      {"lang/dic", "bare a b"},
      {"lang/sub/it.dic", "italian a aah"},
      {"lang/.hidden.dic", "hidden a b"},
      {"lang/.secret/deep/more.dic", "deep a b"},
      // Two dictionaries of one name: the first in name order is kept.
      {"lang/b/twin.dic", "twin p fromB"},
      {"lang/a/twin.dic", "twin p fromA"},
  };
  for (const auto& f : files) {
    fs::create_directories(fs::path(f.first).parent_path());
    testsupport::writeFile(f.first, f.second + "\n");
  }
  face = makeFace();
  ASSERT_NE(nullptr, face);
  std::set<std::string> names;
  for (const auto& d : face->getFace()->animProcessor.dictionary.dictionaries) names.insert(d.first);
  EXPECT_EQ((std::set<std::string>{"english", "italian", "hidden", "deep", "twin"}), names);
  EXPECT_EQ("fromA", face->getFace()->animProcessor.dictionary.getAliases("twin").at("p"));

  DicTraverser traverser;
  wxDir("./lang/").Traverse(traverser, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
  const std::vector<std::string> expected = {"./lang/.hidden.dic", "./lang/.secret/deep/more.dic", "./lang/a/twin.dic",
                                             "./lang/b/twin.dic", "./lang/en.dic", "./lang/sub/it.dic"};
  EXPECT_EQ(expected, traverser.getFiles());
}

namespace {

// The dictionary files a walk of "./lang/" collects, and what it said.
struct LanguageWalk {
  std::vector<std::string> found;
  std::string said;
};

LanguageWalk walkLanguageFolder() {
  LanguageWalk walk;
  testing::internal::CaptureStderr();
  const bool ended = testsupport::returnsInTime(
      [&] {
        DicTraverser traverser;
        wxDir("./lang/").Traverse(traverser, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
        walk.found = traverser.getFiles();
      },
      {});
  walk.said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ended) << "the walk of the language folder does not end";
  return walk;
}

// The language tree's own two dictionaries: en.dic, and it.dic in "sub",
// which the link "again" names too.
void writeTheTreesOwn() {
  fs::create_directories("lang/sub");
  testsupport::writeFile("lang/en.dic", "english a aah\n");
  testsupport::writeFile("lang/sub/it.dic", "italian a aah\n");
  fs::create_directory_symlink("sub", "lang/again");
}

// Whether the walk found the language tree's own two dictionaries: en.dic,
// and it.dic of "sub" once, through "sub" or through the link "again".
bool foundTheTreesOwn(const std::vector<std::string>& found) {
  const auto once = [&](const char* name) { return std::count(found.begin(), found.end(), name) == 1; };
  return once("./lang/en.dic") && once("./lang/sub/it.dic") != once("./lang/again/it.dic");
}

// The names of the dictionaries the face loaded.
std::set<std::string> dictionaryNames(MirelApp::Face& face) {
  std::set<std::string> names;
  for (const auto& d : face.getFace()->animProcessor.dictionary.dictionaries) names.insert(d.first);
  return names;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

// Links back up the language tree (two links to "." double the walk at each
// level, to the system's bound of 40 links in a name) are walked once, and a
// folder reached through two names is walked through one of them.
TEST_F(FaceAppTest, EachFolderOfTheLanguageTreeIsWalkedOnce) {
  writeTheTreesOwn();
  fs::create_directory_symlink(".", "lang/a");
  fs::create_directory_symlink(".", "lang/b");
  fs::create_directory_symlink("..", "lang/sub/up");

  const LanguageWalk walk = walkLanguageFolder();
  EXPECT_EQ(2u, walk.found.size()) << testing::PrintToString(walk.found);
  EXPECT_TRUE(foundTheTreesOwn(walk.found)) << testing::PrintToString(walk.found);
  EXPECT_EQ("", walk.said);

  face = makeFace();
  ASSERT_NE(nullptr, face);
  EXPECT_EQ((std::set<std::string>{"english", "italian"}), dictionaryNames(*face));
}

// The walk stays inside the language folder: a link to "/", to "/usr" (whose
// spelling dictionary ends in ".dic"), to a folder beside the language folder
// (hidden or not) or to a dictionary file outside it is not followed, and the
// log names each such link once. Links inside the folder are followed.
TEST_F(FaceAppTest, LinksOutOfTheLanguageTreeAreNotFollowed) {
  writeTheTreesOwn();
  fs::create_directories("shared/.more");
  testsupport::writeFile("shared/de.dic", "german a aah\n");
  testsupport::writeFile("shared/.more/fr.dic", "french a aah\n");
  testsupport::writeFile("outside.dic", "outside a aah\n");
  fs::create_directory_symlink("/", "lang/root");
  fs::create_directory_symlink("/usr", "lang/sub/usr");
  fs::create_directory_symlink(fs::absolute("shared"), "lang/.shared");
  fs::create_directory_symlink("../shared", "lang/beside");
  fs::create_symlink(fs::absolute("outside.dic"), "lang/outside.dic");
  fs::create_symlink("sub/it.dic", "lang/inner.dic");

  const LanguageWalk walk = walkLanguageFolder();
  const std::vector<std::string>& found = walk.found;
  EXPECT_EQ(3u, found.size()) << testing::PrintToString(found);
  EXPECT_TRUE(foundTheTreesOwn(found) && std::count(found.begin(), found.end(), "./lang/inner.dic") == 1)
      << testing::PrintToString(found);
  // The link to /usr is met through "sub" or "again", whichever comes first.
  for (const char* link : {"./lang/root ", "/usr ", "./lang/.shared ", "./lang/beside ", "./lang/outside.dic "})
    EXPECT_EQ(1u, occurrences(walk.said, std::string(link) + "is not followed: it leads to ")) << link << " in:\n"
                                                                                            << walk.said;
  EXPECT_EQ(5u, occurrences(walk.said, "\n")) << walk.said;
  EXPECT_EQ(5u, occurrences(walk.said, "DicTraverser: ")) << walk.said;

  face = makeFace();
  ASSERT_NE(nullptr, face);
  EXPECT_EQ((std::set<std::string>{"english", "italian"}), dictionaryNames(*face));
}

// Folders are walked to 32 below the language folder; below that the walk
// goes no deeper, and the log says so once (two folders lie at depth 33).
TEST_F(FaceAppTest, TheLanguageTreeIsWalkedToADepthOf32) {
  std::string folder = "lang";
  for (int depth = 1; depth <= 40; ++depth) {
    folder += "/d";
    fs::create_directories(folder);
    testsupport::writeFile(folder + "/level" + std::to_string(depth) + ".dic", "level" + std::to_string(depth) + " a b\n");
    fs::create_directories(folder + "/e");
  }
  const LanguageWalk walk = walkLanguageFolder();
  ASSERT_EQ(32u, walk.found.size()) << testing::PrintToString(walk.found);
  std::string deepest = "./lang";
  for (int depth = 1; depth <= 32; ++depth) deepest += "/d";
  EXPECT_EQ(1u, std::count(walk.found.begin(), walk.found.end(), deepest + "/level32.dic"));
  EXPECT_EQ(1u, occurrences(walk.said, "DicTraverser: folders more than 32 deep in ./lang are not looked at")) << walk.said;
  EXPECT_EQ(1u, occurrences(walk.said, "\n")) << walk.said;
}

TEST_F(FaceAppTest, WithoutALanguageFolderNoDictionaryLoads) {
  // The toolkit's assertions fail the test (see WxTestEnv).
  face = makeFace();
  ASSERT_NE(nullptr, face);
  EXPECT_TRUE(face->getFace()->animProcessor.dictionary.dictionaries.empty());
  // A file where the folder should be is no folder either.
  testsupport::writeFile("lang", "not a folder");
  face->destroy();
  face = makeFace();
  ASSERT_NE(nullptr, face);
  EXPECT_TRUE(face->getFace()->animProcessor.dictionary.dictionaries.empty());
}

TEST_F(FaceAppTest, RenderFramesDrawTheSampleFaceAndLeaveTheGLStateAsItWas) {
  face = makeFace();
  ASSERT_NE(nullptr, face);
  EXPECT_FALSE(face->processQueue()) << "an empty queue runs nothing";
  loadSampleFace(*face);
  EXPECT_EQ(0, TestCanvas::swaps) << "loading draws nothing";
  placeCamera(*face);
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  while (glGetError() != GL_NO_ERROR) {
  }

  const Picture first = renderFrame(*face);
  const Picture second = renderFrame(*face);
  EXPECT_EQ(2, TestCanvas::swaps);
  GLint after = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
  EXPECT_EQ(depth, after);
  EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
  first.keep("face-object-render");
  // A face fills a good part of the picture, and a frame drawn again is the same.
  EXPECT_GT(drawn(first), kSize * kSize / 8);
  EXPECT_LT(drawn(first), kSize * kSize * 9 / 10);
  EXPECT_EQ(first.rgb, second.rgb);
}

TEST_F(FaceAppTest, CanvasNotShownAndNoContextDrawNothing) {
  wxFrame* hidden = new wxFrame(nullptr, wxID_ANY, "hidden");
  auto* unseen = new TestCanvas(hidden);
  testsupport::GLTestContext::releaseCurrent();
  auto* early = new TestFace(unseen, nullptr);
  // The renderer is made without a current context.
  ASSERT_TRUE(early->init());
  early->newTask(task("RENDER_FRAME"));
  EXPECT_TRUE(early->processQueue());
  early->newTask(task("STOP_PLAYBACK"));
  EXPECT_TRUE(early->processQueue());
  EXPECT_EQ(0, TestCanvas::swaps);
  early->destroy();
  delete hidden;
}

TEST_F(FaceAppTest, NestedYieldReturnsFalse) {
  face = makeFace();
  ASSERT_NE(nullptr, face);
  int nested = -1;
  wxTheApp->CallAfter([&] { nested = face->processEvents() ? 1 : 0; });
  EXPECT_TRUE(face->processEvents());
  EXPECT_EQ(0, nested);
}

// The face view replaces its face object at its first paint, which can come
// while the old one plays: the old one goes when its loop returns, and the
// face loaded by the new one stays whole.
TEST_F(FaceAppTest, ReplacedDuringPlaybackTheOldObjectGoesWhenItsLoopReturns) {
  bool oldDeleted = false;
  TestFace* old = makeFace(&oldDeleted);
  ASSERT_NE(nullptr, old);
  loadSmallFace(*old);
  placeCamera(*old);
  old->newTask(task("UPLOAD_ANIM", {"Expression SmileClosed 0 60000 0.5\n"}));
  ASSERT_TRUE(old->processQueue());
  TestFace* replacement = nullptr;
  bool deletedInside = true;
  int swapsAtClose = -1;
  wxTheApp->CallAfter([&] {
    old->destroy();
    swapsAtClose = TestCanvas::swaps;
    deletedInside = oldDeleted;
    replacement = makeFace();
    loadSmallFace(*replacement);
  });
  old->newTask(task("RESUME_PLAYBACK"));
  ASSERT_TRUE(old->processQueue());
  face = replacement;
  EXPECT_FALSE(deletedInside) << "deleted under its own loop";
  EXPECT_TRUE(oldDeleted);
  EXPECT_EQ(swapsAtClose, TestCanvas::swaps) << "drawn after it was closed";
  ASSERT_NE(nullptr, face);

  // The new face's meshes, texture and keyframes survived the old object.
  for (const auto& d : face->getFace()->face.getDrawables())
    EXPECT_NE(nullptr, Grael::MeshManager::getInstance()->getMesh(d->getMeshName())) << d->getMeshName();
  EXPECT_EQ(1u, Grael::TextureManager::getInstance()->getTextureCount());
  std::size_t keyframes = 0;
  for (const auto& category : Grael::MorphController::getInstance()->getKeyframes()) keyframes += category.second.size();
  EXPECT_EQ(facefixture::standardPoses().size(), keyframes);
  placeCamera(*face);
  EXPECT_GT(drawn(renderFrame(*face)), 0);
}

// The window closes while the face plays: the view's destructor lets go of
// the face object, which stops drawing on the window at once and goes when
// its loop returns.
TEST_F(FaceAppTest, ClosedWithItsWindowDuringPlaybackTheObjectGoesAfterItsLoop) {
  bool deleted = false;
  TestFace* playing = makeFace(&deleted);
  ASSERT_NE(nullptr, playing);
  canvas->face = playing;
  loadSmallFace(*playing);
  placeCamera(*playing);
  TestCanvas::swapsWhenGone = -1;
  wxTheApp->CallAfter([&] { frame->Destroy(); });
  playing->newTask(task("RESUME_PLAYBACK"));
  ASSERT_TRUE(playing->processQueue());
  frame = nullptr;
  canvas = nullptr;
  EXPECT_TRUE(deleted);
  EXPECT_GE(TestCanvas::swapsWhenGone, 0) << "the window was not destroyed inside the loop";
  EXPECT_EQ(TestCanvas::swapsWhenGone, TestCanvas::swaps) << "swapped on a window that is gone";
  testsupport::GLTestContext::releaseCurrent();
}

// A script processor that pumps events: the object closed meanwhile loads none
// of the outputs into the face it no longer has, and goes afterwards.
TEST_F(FaceAppTest, ClosedWhileAScriptProcessorRunsTheObjectGoesAfterIt) {
  bool deleted = false;
  TestFace* scripted = makeFace(&deleted);
  ASSERT_NE(nullptr, scripted);
  scripted->processor = std::make_shared<PumpingProcessor>();
  testsupport::writeFile("speech.anim", "Expression SmileClosed 0 1000 0.5\n");
  bool deletedInside = true;
  wxTheApp->CallAfter([&] {
    scripted->destroy();
    deletedInside = deleted;
  });
  scripted->newTask(task("UPLOAD_SCRIPT", {"<smil/>", "SMIL-Agent"}));
  ASSERT_TRUE(scripted->processQueue());
  EXPECT_FALSE(deletedInside);
  EXPECT_TRUE(deleted);
}

// An external processor's program, and a child it left in the background,
// sleeping past the processor's time limit, or past the closing of the object.
class SleepingProgram {
 public:
  SleepingProgram() {
    testsupport::writeProgram("sleep.sh", testsupport::sleepingScript(20));
    processor->path = fs::current_path().string();
    processor->exename = "sleep.sh";
    processor->outputs = {"speech.anim"};
  }
  static bool started() { return fs::exists("fg.pid") && fs::exists("bg.pid"); }
  static bool ended() { return testsupport::pidFileEnded("fg.pid") && testsupport::pidFileEnded("bg.pid"); }
  std::shared_ptr<wxScriptProcessor> processor = std::make_shared<wxScriptProcessor>("Sleeper");
};

TEST_F(FaceAppTest, AScriptProcessorPastItsTimeLimitFailsItsUpload) {
  TestFace* scripted = makeFace();
  ASSERT_NE(nullptr, scripted);
  face = scripted;
  SleepingProgram program;
  program.processor->timeout = "1";
  scripted->processor = program.processor;
  Task upload("UPLOAD_SCRIPT", 1, 5);
  upload.parameters = {"<script/>", "Sleeper"};
  testing::internal::CaptureStderr();
  scripted->newTask(upload);
  EXPECT_TRUE(scripted->processQueue());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find("It was still running after its time limit of 1 seconds and was ended.\n"))
      << log;
  const std::vector<TestFace::Note> expected = {{5, 2, 0}, {5, 7, 0}};
  EXPECT_EQ(expected, scripted->notes);
  EXPECT_TRUE(SleepingProgram::ended());
}

// Closed while its script processor's program runs: the program and what it
// started are ended at once, and the object goes when the upload returns.
TEST_F(FaceAppTest, ClosedWhileAnExternalProgramRunsTheProgramIsEnded) {
  bool deleted = false;
  TestFace* scripted = makeFace(&deleted);
  ASSERT_NE(nullptr, scripted);
  SleepingProgram program;
  scripted->processor = program.processor;
  bool deletedInside = true;
  wxTheApp->CallAfter([&] {
    testsupport::pumpEvents(10000, [] { return SleepingProgram::started(); });
    scripted->destroy();
    deletedInside = deleted;
  });
  testing::internal::CaptureStderr();
  scripted->newTask(task("UPLOAD_SCRIPT", {"<script/>", "Sleeper"}));
  EXPECT_TRUE(scripted->processQueue());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(deletedInside);
  EXPECT_TRUE(deleted);
  EXPECT_NE(std::string::npos, log.find("It was ended before it had finished: the player is closing.\n")) << log;
  EXPECT_TRUE(SleepingProgram::ended());
}

// Two scripts for one external processor that takes its script through a
// file: the second waits in the queue while the first one's program runs and
// the event pump (here the face view's idle handler) asks for the next task,
// so each program reads its own script and each upload loads its own output.
TEST_F(FaceAppTest, AQueuedScriptWaitsUntilTheRunningProgramHasEnded) {
  bool deleted = false;
  TestFace* scripted = makeFace(&deleted);
  ASSERT_NE(nullptr, scripted);
  face = scripted;
  loadSmallFace(*scripted);
  // The first run waits until the event handler has run (it leaves "go");
  // every run copies its script into its output and onto a list of what was read.
  testsupport::writeProgram("speak.sh",
                            "#!/bin/sh\n"
                            "if mkdir first 2>/dev/null; then\n"
                            "  n=0\n"
                            "  while [ ! -e go ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done\n"
                            "fi\n"
                            "cat \"$1\" > speech.anim\n"
                            "cat \"$1\" >> read.txt\n");
  auto processor = std::make_shared<wxScriptProcessor>("Speaker");
  processor->path = fs::current_path().string();
  processor->exename = "speak.sh";
  processor->tempfile = "yes";
  processor->outputs = {"speech.anim"};
  scripted->processor = processor;

  const std::string first = "Expression SmileClosed 0 1000 0.5\n";
  const std::string second = "Expression SmileClosed 0 2000 0.5\n";
  const auto upload = [&](const std::string& script, std::int32_t id) {
    Task t("UPLOAD_SCRIPT", 1, id);
    t.parameters = {script, "Speaker"};
    scripted->newTask(t);
  };
  upload(first, 1);
  upload(second, 2);
  int idleRan = -1;
  wxTheApp->CallAfter([&] {
    idleRan = scripted->processQueue() ? 1 : 0;
    testsupport::writeFile("go", "");
  });
  ASSERT_TRUE(scripted->processQueue());
  EXPECT_EQ(0, idleRan) << "the idle handler ran a task inside the running one";
  EXPECT_TRUE(scripted->processQueue()) << "the second script did not wait";
  EXPECT_EQ(first + second, testsupport::readFile("read.txt"));
  const std::vector<TestFace::Note> expected = {{1, 2, 0}, {1, 3, 1000}, {2, 2, 1000}, {2, 3, 2000}};
  EXPECT_EQ(expected, scripted->notes);
}

// A script spoken through the sample list's "SMIL-Agent" processor (espeak-ng
// behind the speech-API layer), played back on the sample face with its sound.
TEST_F(FaceAppTest, SpeaksAScriptThroughTheSmilAgentProcessor) {
  fs::copy(testsupport::sourceDir() / "data/home/lang", "lang");
  face = makeFace();
  ASSERT_NE(nullptr, face);
  loadSampleFace(*face);
  placeCamera(*face);
  const Picture rest = renderFrame(*face);
  const std::string script =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<smil-agent><seq system-language=\"en\">"
      "<speech id=\"hi\">Hello, how are you?</speech></seq></smil-agent>\n";
  testing::internal::CaptureStderr();
  face->newTask(task("UPLOAD_SCRIPT", {script, "SMIL-Agent"}));
  EXPECT_TRUE(face->processQueue());
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_TRUE(fs::exists("hi.wav"));
  EXPECT_EQ(1, face->getMode());
  const std::int32_t length = face->getDurationMs();
  EXPECT_GT(length, 500);
  EXPECT_LT(length, 3000);
  EXPECT_NEAR(length, face->getFace()->animProcessor.getTotalMs(), 2);

  // A frame from the middle of the speech shows the mouth moving. The face
  // goes by its sound, which a busy machine may play late: the middle is
  // where the face's animation is.
  const Grael::MorphController::ChannelPtr visemes = Grael::MorphController::getInstance()->findChannel("Viseme");
  ASSERT_NE(nullptr, visemes);
  const wxLongLong begin = wxGetLocalTimeMillis();
  bool taken = false;
  canvas->captureWhen = [&] {
    if (taken || visemes->getElapsed() < static_cast<std::uint32_t>(length / 2)) return false;
    taken = true;
    return true;
  };
  face->newTask(task("RESUME_PLAYBACK"));
  EXPECT_TRUE(face->processQueue());
  const wxLongLong took = wxGetLocalTimeMillis() - begin;
  canvas->captureWhen = nullptr;
  ASSERT_TRUE(taken);
  const Picture speaking = canvas->picture;
  EXPECT_GE(took.GetValue(), length - 50);
  EXPECT_LT(took.GetValue(), length + 30000) << "the playback did not end by itself";
  EXPECT_FALSE(face->isPlaying());
  EXPECT_TRUE(face->isStopped());
  speaking.keep("face-object-speaking");
  int changed = 0;
  for (std::size_t k = 0; k < rest.rgb.size(); ++k) changed += rest.rgb[k] != speaking.rgb[k];
  EXPECT_GT(changed, 300);
}

// The sound of the face object goes to a file through SDL's disk driver,
// faster than it is heard (2 ms for each buffer of about 20 ms) so that the
// whole speech is written well before the animation ends.
class FaceSpeechTest : public FaceAppTest {
 protected:
  void SetUp() override {
    // The disk driver takes its buffers at the pace they would be heard: the
    // face follows the sound's clock, and its frames must keep up with it.
    audiotest::useDiskDriver(dir.file("sound.raw"), 0);
    FaceAppTest::SetUp();
  }
  void TearDown() override {
    FaceAppTest::TearDown();
    audiotest::useDummyDriver();
  }
};

// The error stream without the two lines SDL writes when it opens the disk driver.
std::string withoutDiskDriverNotice(const std::string& text) {
  std::istringstream in(text);
  std::string kept;
  for (std::string line; std::getline(in, line);)
    if (line != "CRITICAL: You are using the SDL disk i/o audio driver!" &&
        line.rfind("CRITICAL:  Writing to file [", 0) != 0)
      kept += line + "\n";
  return kept;
}

// One phoneme of a timing file and the viseme its dictionary gives it.
struct Spoken {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string viseme;
};

// What the player showed just before drawing a frame of the playback.
struct Shown {
  std::int64_t wallMs = 0;
  std::uint32_t visemeMs = 0;  // the viseme channel's clock
  std::string viseme;          // its current target
  std::int32_t soundLeft = 0;  // bytes of the sound not yet played
};

// The sample script through the "SMIL-Agent" processor of the sample list: the
// face object speaks it with espeak-ng, loads its animation and sound, and
// plays them to the end with the mouth following the phonemes.
TEST_F(FaceSpeechTest, PlaysTheSampleScriptWithItsSoundAndItsVisemes) {
  fs::copy(testsupport::sourceDir() / "data/home/lang", "lang");
  auto* speaker = makeFace();
  face = speaker;
  ASSERT_NE(nullptr, face);
  loadSampleFace(*face);
  placeCamera(*face);
  // The first frame drawn also readies the renderer (it takes a while).
  const Picture rest = renderFrame(*face);
  const std::string script = testsupport::readFile((testsupport::sourceDir() / "data/home/sample.smil").string());
  testing::internal::CaptureStderr();
  face->newTask(task("UPLOAD_SCRIPT", {script, "SMIL-Agent"}));
  EXPECT_TRUE(face->processQueue());
  EXPECT_EQ("", withoutDiskDriverNotice(testing::internal::GetCapturedStderr()));
  for (const char* file : {"s2.wav", "s2.pho", "s2.anim"}) EXPECT_TRUE(fs::exists(file)) << file;
  ASSERT_STREQ("disk", SDL_GetCurrentAudioDriver());

  // The animation lasts as long as the speech; its sound is loaded, unplayed.
  const CWave wave("s2.wav");
  ASSERT_GT(wave.samples.size(), 0u);
  EXPECT_EQ(1, face->getMode());
  const std::int32_t length = face->getDurationMs();
  EXPECT_NEAR(length, wave.durationMs, 2);
  EXPECT_EQ(static_cast<std::int32_t>(wave.samples.size()), MirelApp::SDLSound::getRemaining());

  // The phonemes of the speech and their visemes, as the dictionary maps them.
  PhoFileReader reader;
  const std::vector<PhonemeDuration> phonemes = reader.load("s2.pho");
  ASSERT_GT(phonemes.size(), 20u);
  EXPECT_NEAR(length, reader.lastEndMs(), 2);
  PhonemeDictionary dictionaries;
  ASSERT_EQ("en", dictionaries.load("lang/en.dic"));
  const PhonemeDictionary::AliasTable& aliases = dictionaries.getAliases("en");
  std::vector<Spoken> spoken;
  std::uint32_t t = 0;
  for (const PhonemeDuration& p : phonemes) {
    ASSERT_EQ(1u, aliases.count(p.phoneme)) << p.phoneme;
    spoken.push_back({t, t + p.durationMs, aliases.at(p.phoneme)});
    t += p.durationMs;
  }

  Grael::MorphController* controller = Grael::MorphController::getInstance();
  const Grael::MorphController::ChannelPtr visemes = controller->findChannel("Viseme");
  ASSERT_NE(nullptr, visemes);
  std::vector<Shown> shown;
  const wxLongLong begin = wxGetLocalTimeMillis();
  speaker->beforeFrame = [&] {
    if (!speaker->isPlaying()) return;
    const Grael::MorphTarget* current = visemes->getCurrent();
    shown.push_back({(wxGetLocalTimeMillis() - begin).GetValue(), visemes->getElapsed(),
                     current ? current->name : std::string(), MirelApp::SDLSound::getRemaining()});
  };
  // The first frame of the open mouth is kept.
  bool taken = false;
  canvas->captureWhen = [&] {
    if (taken || shown.empty() || shown.back().viseme != "aah") return false;
    taken = true;
    return true;
  };
  testing::internal::CaptureStderr();
  face->newTask(task("RESUME_PLAYBACK"));
  EXPECT_TRUE(face->processQueue());
  const std::int64_t took = (wxGetLocalTimeMillis() - begin).GetValue();
  speaker->beforeFrame = nullptr;
  canvas->captureWhen = nullptr;
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  ASSERT_TRUE(taken);
  canvas->picture.keep("face-object-sample-aah");
  int changed = 0;
  for (std::size_t k = 0; k < rest.rgb.size(); ++k) changed += rest.rgb[k] != canvas->picture.rgb[k];
  EXPECT_GT(changed, 300);

  // It ran to the animation's end by itself and stopped its sound.
  EXPECT_FALSE(face->isPlaying());
  EXPECT_TRUE(face->isStopped());
  EXPECT_LT(took, length + 2000);
  ASSERT_GT(shown.size(), 20u);
  EXPECT_GE(shown.back().visemeMs, static_cast<std::uint32_t>(length));
  EXPECT_EQ(SDL_AUDIO_PAUSED, MirelApp::SDLSound::getDeviceStatus());

  // Frame by frame: the viseme channel keeps the time of the playback and
  // shows the viseme of the phoneme sounding at its clock.
  std::uint32_t previous = 0;
  std::uint32_t largestStep = 0;
  std::vector<bool> seen(spoken.size(), false);
  // The clock is the sound's (the disk driver takes it faster than it would
  // be heard): it never runs ahead of what the device has taken, nor falls
  // behind the last buffer it took by the time the frame before: each frame's
  // update takes the clock at least to the start of the buffer the device
  // plays, however long the frames take on a loaded machine.
  const double bytesPerMs = wave.sampleRate * wave.channelCount * (wave.bitsPerSample / 8) / 1000.0;
  const double bufferMs = MirelApp::SDLSound::getDeviceSamples() * 1000.0 / wave.sampleRate;
  const auto takenMs = [&](const Shown& s) {
    return static_cast<double>(static_cast<std::int32_t>(wave.samples.size()) - s.soundLeft) / bytesPerMs;
  };
  // Once the device has taken all of it, the timer carries the clock on to
  // the animation's end.
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const Shown& s = shown[k];
    if (s.soundLeft > 0) {
      EXPECT_LE(s.visemeMs, takenMs(s) + 1) << "frame " << k;
    }
    if (k > 0 && shown[k - 1].soundLeft > 0) {
      EXPECT_GE(s.visemeMs + bufferMs + 1, takenMs(shown[k - 1])) << "frame " << k;
    }
    largestStep = std::max(largestStep, s.visemeMs - previous);
    previous = s.visemeMs;
    const auto at = std::find_if(spoken.begin(), spoken.end(),
                                 [&](const Spoken& p) { return s.visemeMs > p.start && s.visemeMs <= p.end; });
    if (at == spoken.end()) continue;
    seen[static_cast<std::size_t>(at - spoken.begin())] = true;
    EXPECT_EQ(at->viseme, s.viseme) << "at " << s.visemeMs << " ms, phoneme " << (at - spoken.begin()) << " of "
                                    << at->start << "-" << at->end;
  }
  // Every phoneme longer than the longest frame was on the face.
  std::size_t missed = 0;
  for (std::size_t i = 0; i < spoken.size(); ++i)
    if (!seen[i] && spoken[i].end - spoken[i].start > largestStep) {
      ++missed;
      ADD_FAILURE() << "phoneme " << i << " (" << spoken[i].viseme << ", " << spoken[i].start << "-" << spoken[i].end
                    << " ms) not shown; frames up to " << largestStep << " ms apart";
    }
  EXPECT_EQ(0u, missed);
  EXPECT_GT(std::count(seen.begin(), seen.end(), true), static_cast<std::ptrdiff_t>(spoken.size() / 2));
  // The sound played while the face moved, and was over before the end.
  EXPECT_EQ(0, shown.back().soundLeft);

  // The disk file holds the speech's samples as they are, with silence around
  // them (the device stays open, paused, before and after the playback).
  face->destroy();  // closing the device writes the file out
  face = nullptr;
  MirelApp::SDLSound::waitForClosedDevices();
  const std::string written = testsupport::readFile(dir.file("sound.raw"));
  const std::vector<std::uint8_t>& samples = wave.samples;
  const auto firstSound = std::find_if(samples.begin(), samples.end(), [](std::uint8_t b) { return b != 0; });
  ASSERT_NE(samples.end(), firstSound);
  const std::size_t lead = static_cast<std::size_t>(firstSound - samples.begin());
  const std::size_t firstWritten = written.find_first_not_of('\0');
  ASSERT_NE(std::string::npos, firstWritten);
  ASSERT_GE(firstWritten, lead);
  const std::size_t offset = firstWritten - lead;
  EXPECT_EQ(0u, offset % 2) << "not on a 16-bit sample";
  ASSERT_GE(written.size(), offset + samples.size());
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), written.begin() + static_cast<std::ptrdiff_t>(offset),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  EXPECT_EQ(std::string::npos, written.find_first_not_of('\0', offset + samples.size()));
}

}  // namespace
