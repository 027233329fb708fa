/*
 * Queues tasks and sends each one to the handler that its name picks. processTask runs a task at
 * once and processQueue runs the front one; both send a refused task to the back of the queue.
 * dispatchTask counts the dispatches on the stack through a guard, and processTask reads that
 * count to queue a task instead of dispatching it when it is called from inside a running
 * dispatch.
 */
#include "player/framework/TaskHandlerBase.h"

#include <iostream>

namespace MirelApp {

namespace {

// Keeps the dispatch depth right when a handler throws.
class DepthGuard {
 public:
  // Increments on entry and decrements in the destructor, so a throwing handler still leaves the
  // count as it was.
  explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& depth_;
};

}  // namespace

// "INVALID_TASK" is not a key of the task table, so setNameIfKnown leaves the name of the starting
// current task empty.
TaskHandlerBase::TaskHandlerBase() : current("INVALID_TASK", 0, 0) {}

void TaskHandlerBase::newTask(const Task& task) { queue.push_back(task); }

void TaskHandlerBase::processTask(const Task& task) {
  if (dispatchDepth > 0) {
    // A dispatch further up this call stack is pumping events: waiting for it
    // to end would never finish. The task waits in the queue, which that
    // dispatch or the next idle event runs; `current` stays the caller's.
    queue.push_back(task);
    return;
  }
  // Kept so that a refused task does not stay current.
  const Task previous = current;
  current = task;
  if (!dispatchTask(task)) {
    queue.push_back(task);
    current = previous;
  }
}

bool TaskHandlerBase::processQueue() {
  if (queue.empty()) return false;
  // current is set before the pop and stays set even when the task is refused; the return is true
  // in that case too.
  current = queue.front();
  const Task task = queue.front();
  queue.pop_front();
  if (!dispatchTask(task)) queue.push_back(task);
  return true;
}

bool TaskHandlerBase::dispatchTask(const Task& task) {
  DepthGuard guard(dispatchDepth);
  const std::string& name = task.name;
  // A name outside the table is consumed rather than queued again, which would retry it forever.
  if (Task::parameterCounts.count(name) == 0) {
    std::cerr << "Invalid task: " << name << std::endl;
    return true;
  }
  if (name == "RESUME_PLAYBACK") return onResumePlayback();
  if (name == "STOP_PLAYBACK") {
    onStopPlayback();
    return true;
  }
  if (name == "REWIND_PLAYBACK") {
    onRewindPlayback();
    return true;
  }
  if (name == "KILL_APP") {
    onKillApp();
    return true;
  }
  if (name == "LOAD_FDP") return onLoadFDP(task.getParameter(0), task.getParameter(1));
  if (name == "LOAD_FAP") return onLoadFAP(task.getParameter(0));
  if (name == "LOAD_PHO") return onLoadPHO(task.getParameter(0), task.getParameter(1));
  if (name == "LOAD_WAV") return onLoadWAV(task.getParameter(0));
  if (name == "LOAD_ANIM") return onLoadAnim(task.getParameter(0));
  if (name == "UPLOAD_FAP") return onUploadFAP(task.getParameter(0));
  if (name == "UPLOAD_PHO") return onUploadPHO(task.getParameter(0), task.getParameter(1), task.getParameter(2));
  if (name == "UPLOAD_ANIM") return onUploadAnim(task.getParameter(0));
  if (name == "UPLOAD_SCRIPT") return onUploadScript(task.getParameter(0), task.getParameter(1));
  if (name == "RENDER_FRAME") {
    onRenderFrame();
    return true;
  }
  if (name == "ADVANCE_FRAME") {
    onAdvanceFrame();
    return true;
  }
  // Reached by UPLOAD_WAV, which is in the table but has no branch here.
  std::cerr << "Unhandled task : " << name << std::endl;
  return true;
}

// The default handlers consume their task.
bool TaskHandlerBase::onLoadFDP(const std::string&, const std::string&) { return true; }
bool TaskHandlerBase::onLoadFAP(const std::string&) { return true; }
bool TaskHandlerBase::onLoadPHO(const std::string&, const std::string&) { return true; }
bool TaskHandlerBase::onLoadAnim(const std::string&) { return true; }
bool TaskHandlerBase::onLoadWAV(const std::string&) { return true; }
bool TaskHandlerBase::onUploadFAP(const std::string&) { return true; }
bool TaskHandlerBase::onUploadPHO(const std::string&, const std::string&, const std::string&) { return true; }
bool TaskHandlerBase::onUploadAnim(const std::string&) { return true; }
bool TaskHandlerBase::onUploadScript(const std::string&, const std::string&) { return true; }

}  // namespace MirelApp
