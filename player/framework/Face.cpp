#include "player/framework/Face.h"

#include "face/FAPFile.h"
#include "face/FaceBase.h"
#include "player/framework/DicTraverser.h"
#include "player/framework/SDLSound.h"
#include "player/framework/Timer.h"

#include <wx/app.h>
#include <wx/dir.h>
#include <wx/glcanvas.h>

#include <GL/gl.h>

namespace MirelApp {

namespace {

// The language folder, relative to the working directory.
const char* const kLanguageFolder = "./lang/";

}  // namespace

Face::Entry::~Entry() {
  if (--face_.entries == 0 && face_.closing) delete &face_;
}

Face::Face(wxGLCanvas* canvas) : ApplicationBase(), view(canvas), loader() {}

Face::~Face() = default;

void Face::destroy() {
  if (entries == 0) {
    delete this;
    return;
  }
  closing = true;
  view = nullptr;
  // A playback stops after its frame; a script processor's program is ended.
  endRunningTask();
  queue.clear();
  renderList.getDrawables().clear();
  if (sound) sound->close();
  // The face's meshes, textures and keyframes are process-wide: they go now,
  // before the owner loads the next face, not when this object finally goes.
  face.reset();
}

void Face::newTask(const Task& task) {
  if (closing) return;
  Entry entry(*this);
  ApplicationBase::newTask(task);
}

void Face::processTask(const Task& task) {
  if (closing) return;
  Entry entry(*this);
  ApplicationBase::processTask(task);
}

bool Face::processQueue() {
  if (closing || queue.empty()) return false;
  Entry entry(*this);
  return ApplicationBase::processQueue();
}

void Face::onRenderFrame() {
  // A canvas that is not realised and shown has no drawable to make current
  // or to swap.
  if (!view || !view->IsShownOnScreen()) return;
  ApplicationBase::onRenderFrame();
}

bool Face::processEvents() { return wxTheApp && wxTheApp->Yield(true); }

bool Face::initScriptProcessors() { return loader.loadFromFile(kScriptProcessorList); }

std::shared_ptr<IScriptProcessor> Face::getScriptProcessor(const std::string& name) {
  return loader.getScriptProcessor(name);
}

std::shared_ptr<Grael::ITimer> Face::createTimer() { return std::make_shared<Timer>(); }

std::shared_ptr<ISound> Face::createSound() { return std::make_shared<SDLSound>(); }

std::shared_ptr<Mirel::FaceBase> Face::createFace() { return std::make_shared<Mirel::FaceBase>(); }

std::shared_ptr<Grael::IRenderer> Face::createRenderer() { return std::make_shared<Grael::RendererGL>(); }

std::shared_ptr<Mirel::IFapStream> Face::createFapStream() { return std::make_shared<Mirel::FAPFile>(); }

void Face::beginFrame() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
}

void Face::endFrame() {
  glPopMatrix();
  if (view && view->IsShownOnScreen()) view->SwapBuffers();
}

bool Face::init() {
  if (!ApplicationBase::init()) return false;
  // Walking a folder that is not there trips the toolkit.
  if (!wxDir::Exists(kLanguageFolder)) return true;
  wxDir folder(kLanguageFolder);
  if (!folder.IsOpened()) return true;
  DicTraverser traverser;
  folder.Traverse(traverser, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
  for (const std::string& file : traverser.getFiles()) face->animProcessor.dictionary.load(file);
  return true;
}

}  // namespace MirelApp
