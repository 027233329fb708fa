#pragma once
// The task queue of the face application object and the dispatch of a task
// to its handler. GUI thread only; re-entered through processEvents while a
// handler pumps events.

#include "player/framework/Task.h"

#include <deque>
#include <string>

namespace MirelApp {

class TaskHandlerBase {
 public:
  TaskHandlerBase();
  TaskHandlerBase(const TaskHandlerBase&) = delete;
  TaskHandlerBase& operator=(const TaskHandlerBase&) = delete;

  // Appends a copy of the task to the back of the queue.
  virtual void newTask(const Task& task);
  // Runs the task now; a refused task goes to the back of the queue and the
  // current task is put back. Entered from inside a running dispatch (an event
  // handler run while a handler pumps events), it queues the task instead and
  // returns: the running dispatch cannot end before this call returns.
  virtual void processTask(const Task& task);
  // Runs the front task; a refused one goes to the back. False when the queue
  // is empty.
  virtual bool processQueue();

  // Handlers: true consumes the task, false refuses it (it is queued again).
  virtual void onRenderFrame() {}
  virtual void onAdvanceFrame() {}
  virtual bool onResumePlayback() { return true; }
  virtual void onStopPlayback() {}
  virtual void onKillApp() {}
  virtual void onRewindPlayback() {}
  virtual bool onLoadFDP(const std::string& file, const std::string& path);
  virtual bool onLoadFAP(const std::string& file);
  virtual bool onLoadPHO(const std::string& file, const std::string& language);
  virtual bool onLoadAnim(const std::string& file);
  virtual bool onLoadWAV(const std::string& file);
  virtual bool onUploadFAP(const std::string& content);
  virtual bool onUploadPHO(const std::string& content, const std::string& language, const std::string& file);
  virtual bool onUploadAnim(const std::string& content);
  virtual bool onUploadScript(const std::string& script, const std::string& processorName);
  // Lets the GUI event loop run once; true when it ran.
  virtual bool processEvents() = 0;

  virtual ~TaskHandlerBase() = default;

  // Calls the handler that the task's name names, with its parameters; writes
  // "Invalid task: " for a name outside the table and "Unhandled task : " for
  // one without a handler (both consume the task). The handler's result.
  bool dispatchTask(const Task& task);

  // How many dispatches are running on the call stack (0 outside any).
  int getDispatchDepth() const { return dispatchDepth; }
  bool isDispatching() const { return dispatchDepth > 0; }
  // The task being dispatched, or the last one dispatched.
  const Task& getCurrent() const { return current; }
  const std::deque<Task>& getQueue() const { return queue; }

 protected:
  // Counts nested dispatches, so that an inner one ending does not make the
  // object look idle while an outer one still runs.
  int dispatchDepth = 0;
  std::deque<Task> queue;
  Task current;
};

}  // namespace MirelApp
