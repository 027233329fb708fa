#pragma once
// The face application object of this program: the application base with
// the stop-watch timer, SDL sound, the face base object, the OpenGL renderer
// and the FAP file stream; it reads the script-processor list
// ("scriptProcs.xml") and every phoneme dictionary under "./lang/", draws each
// frame on the OpenGL canvas it is given and pumps the toolkit's events while
// it plays.
//
// Use by the window that owns it:
//   auto* face = new MirelApp::Face(canvas);   // the canvas's context current
//   if (!face->init()) { face->destroy(); face = nullptr; }
//   face->newTask(task);       // four tasks run at once, the others wait
//   face->processQueue();      // on idle: one waiting task
//   face->destroy();           // never delete: see destroy()
// Drawing needs the canvas's context current (the owner makes it current
// before each call) and the canvas shown on screen; until then frames are
// skipped.

#include "player/framework/ApplicationBase.h"
#include "player/script/ScriptProcessorLoader.h"

#include <memory>
#include <string>

class wxGLCanvas;

namespace MirelApp {

class Face : public ApplicationBase {
 public:
  // The script-processor list that init() reads, relative to the working directory.
  static constexpr const char* kScriptProcessorList = "scriptProcs.xml";

  // The canvas is not owned; it must outlive the object or call destroy()
  // before it goes.
  explicit Face(wxGLCanvas* view);

  // Deletes the object. Called while one of its own calls runs further up the
  // stack (an event handler run by a playback loop or by a script processor
  // that pumps events), it cannot be deleted at once: it lets go of the canvas
  // at once (nothing is drawn on it any more), stops the playback or ends the
  // running script processor's program, closes its
  // sound, unloads its face now (so that a face loaded next is not unloaded
  // later by this one), takes no further task, and deletes itself when the
  // outermost call into it returns. The pointer must not be used afterwards.
  void destroy();
  // destroy() was called and the deletion waits for a call to return.
  bool isClosing() const { return closing; }
  wxGLCanvas* getView() const { return view; }

  void newTask(const Task& task) override;
  void processTask(const Task& task) override;
  // Runs the front task; false when the queue is empty, the object is closing,
  // or another task is running (outside a playback loop).
  bool processQueue() override;
  // Skipped while the canvas is gone or not shown.
  void onRenderFrame() override;
  // Handles the pending window events; false at once when a yield is
  // already running.
  bool processEvents() override;
  bool initScriptProcessors() override;
  std::shared_ptr<IScriptProcessor> getScriptProcessor(const std::string& name) override;
  std::shared_ptr<Grael::ITimer> createTimer() override;
  std::shared_ptr<ISound> createSound() override;
  std::shared_ptr<Mirel::FaceBase> createFace() override;
  // Harmless without a current context (no extension is then used).
  std::shared_ptr<Grael::IRenderer> createRenderer() override;
  std::shared_ptr<Mirel::IFapStream> createFapStream() override;
  // No task notifications are delivered.
  void sendNotification(const TaskNotification&) override {}
  // Clears colour and depth, pushes the model-view matrix.
  void beginFrame() override;
  // Pops the model-view matrix, swaps the canvas's buffers.
  void endFrame() override;
  // The components, the script-processor list, then the dictionaries; false
  // (and no dictionary loaded) when the list cannot be read.
  bool init() override;

 protected:
  // Through destroy() only.
  ~Face() override;

 private:
  // Counts the calls into this object on the stack; the last one to return
  // carries out a deletion that had to wait.
  class Entry {
   public:
    explicit Entry(Face& face) : face_(face) { ++face_.entries; }
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    Face& face_;
  };

  wxGLCanvas* view;
  ScriptProcessorLoader loader;
  int entries = 0;
  bool closing = false;
};

}  // namespace MirelApp
