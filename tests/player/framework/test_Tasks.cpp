/*
 * Tests the task record and the base task handler. RecordingHandler overrides every hook to log a
 * call string such as "fap(a.fap)" and to refuse any task whose name is in its refuse list. Each
 * test builds tasks with makeTask, hands them over with newTask, processQueue, processTask or
 * dispatchTask, then checks the logged calls, the queue order, the current task and the dispatch
 * depth. The onEvents and onResume hooks let a test run nested dispatches from inside a hook.
 */
#include "player/framework/Task.h"
#include "player/framework/TaskHandlerBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using MirelApp::TaskHandlerBase;

namespace {

// Builds the task by name first, so a name outside the table leaves it empty. The parameters
// vector is taken by value, so its strings can be moved into the task.
Task makeTask(const std::string& name, std::vector<std::string> parameters = {}, std::uint16_t client = 0,
              std::int32_t id = 0) {
  Task task(name, client, id);
  for (std::string& p : parameters) task.parameters.push_back(std::move(p));
  return task;
}

// Front to back, so tests can compare the queue's order as well as its contents.
std::vector<std::string> queuedNames(const TaskHandlerBase& handler) {
  std::vector<std::string> names;
  for (const Task& t : handler.getQueue()) names.push_back(t.name);
  return names;
}

// Records every handler call as "name(arg,arg)"; refuses the task names in
// `refuse`; runs `onEvents` from processEvents as an event handler would.
class RecordingHandler : public TaskHandlerBase {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> refuse;
  std::function<void()> onEvents;
  std::function<void()> onResume;
  int eventCalls = 0;

  // Keyed by the task's table name, not by the hook, so refuse = {"LOAD_FAP"} makes onLoadFAP
  // report a refusal.
  bool verdict(const std::string& name) const {
    for (const std::string& r : refuse)
      if (r == name) return false;
    return true;
  }
  void record(const std::string& call) { calls.push_back(call); }

  void onRenderFrame() override { record("render"); }
  void onAdvanceFrame() override { record("advance"); }
  // onResume runs after the call is recorded and before the verdict, so a test can nest dispatches
  // while a resume is in progress.
  bool onResumePlayback() override {
    record("resume");
    if (onResume) onResume();
    return verdict("RESUME_PLAYBACK");
  }
  void onStopPlayback() override { record("stop"); }
  void onKillApp() override { record("kill"); }
  void onRewindPlayback() override { record("rewind"); }
  bool onLoadFDP(const std::string& f, const std::string& p) override {
    record("fdp(" + f + "," + p + ")");
    return verdict("LOAD_FDP");
  }
  bool onLoadFAP(const std::string& f) override {
    record("fap(" + f + ")");
    return verdict("LOAD_FAP");
  }
  bool onLoadPHO(const std::string& f, const std::string& l) override {
    record("pho(" + f + "," + l + ")");
    return verdict("LOAD_PHO");
  }
  bool onLoadAnim(const std::string& f) override {
    record("anim(" + f + ")");
    return verdict("LOAD_ANIM");
  }
  bool onLoadWAV(const std::string& f) override {
    record("wav(" + f + ")");
    return verdict("LOAD_WAV");
  }
  bool onUploadFAP(const std::string& c) override {
    record("upfap(" + c + ")");
    return verdict("UPLOAD_FAP");
  }
  bool onUploadPHO(const std::string& c, const std::string& l, const std::string& f) override {
    record("uppho(" + c + "," + l + "," + f + ")");
    return verdict("UPLOAD_PHO");
  }
  bool onUploadAnim(const std::string& c) override {
    record("upanim(" + c + ")");
    return verdict("UPLOAD_ANIM");
  }
  bool onUploadScript(const std::string& s, const std::string& p) override {
    record("upscript(" + s + "," + p + ")");
    return verdict("UPLOAD_SCRIPT");
  }
  // The throw after 10000 calls turns an event loop that never ends into a test failure instead of
  // a hang. The method always returns true, so callers that pump events go on to processQueue.
  bool processEvents() override {
    ++eventCalls;
    if (eventCalls > 10000) throw std::runtime_error("processEvents called without end");
    if (onEvents) onEvents();
    return true;
  }
};

}  // namespace

TEST(TaskTest, TableHoldsTheSixteenNamesWithTheirCounts) {
  const std::vector<std::pair<std::string, int>> expected = {
      {"RESUME_PLAYBACK", 0}, {"STOP_PLAYBACK", 0}, {"REWIND_PLAYBACK", 0}, {"RENDER_FRAME", 0},
      {"ADVANCE_FRAME", 0},   {"KILL_APP", 0},      {"LOAD_FAP", 1},        {"LOAD_PHO", 2},
      {"LOAD_WAV", 1},        {"LOAD_ANIM", 1},     {"LOAD_FDP", 2},        {"UPLOAD_FAP", 1},
      {"UPLOAD_WAV", 2},      {"UPLOAD_PHO", 3},    {"UPLOAD_ANIM", 1},     {"UPLOAD_SCRIPT", 2}};
  // Equal sizes, together with one match for each of the sixteen names, prove that the table holds
  // no other names.
  EXPECT_EQ(Task::parameterCounts.size(), expected.size());
  for (const auto& [name, count] : expected) {
    ASSERT_EQ(Task::parameterCounts.count(name), 1u) << name;
    EXPECT_EQ(Task::parameterCounts.at(name), count) << name;
    EXPECT_EQ(Task(name).name, name);
  }
}

TEST(TaskTest, NamesOutsideTheTableAreNotStored) {
  // Matching is exact: case, a trailing space and the empty string all fail it.
  for (const char* name : {"load_fap", "Load_Fap", "INVALID_TASK", "LOAD_FAP ", ""}) {
    EXPECT_EQ(Task(name, 3, 4).name, "") << name;
  }
  Task task("LOAD_WAV", 1, 2);
  // An unknown name leaves the old name in place, and neither call touches clientId, id or
  // parameters.
  task.setNameIfKnown("render_frame");
  EXPECT_EQ(task.name, "LOAD_WAV");
  task.setNameIfKnown("RENDER_FRAME");
  EXPECT_EQ(task.name, "RENDER_FRAME");
  EXPECT_EQ(task.clientId, 1);
  EXPECT_EQ(task.id, 2);
  EXPECT_TRUE(task.parameters.empty());
}

TEST(TaskTest, MissingParameterReadsEmptyWithOneDiagnosticLine) {
  const Task task = makeTask("LOAD_FDP", {"face.fdp"});
  // Reading index 1 of a one-parameter task gives an empty string and one line on stderr, and it
  // does not grow the vector.
  testing::internal::CaptureStderr();
  const std::string second = task.getParameter(1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(second, "");
  EXPECT_EQ(task.getParameter(0), "face.fdp");
  // The text before the suffix is the standard library's own.
  const std::string suffix = " for Task::getParameter call with id: 1\n";
  ASSERT_GT(err.size(), suffix.size());
  EXPECT_EQ(err.substr(err.size() - suffix.size()), suffix) << err;
  // The only newline is the final character, so exactly one line was written.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line only: " << err;
  EXPECT_EQ(task.parameters.size(), 1u);
}

TEST(TaskTest, CopiesAndExtraParametersKeepEverything) {
  // LOAD_FAP takes one parameter in the table, but the two extra ones survive both copying and
  // assignment.
  const Task task = makeTask("LOAD_FAP", {"a.fap", "extra", "more"}, 7, -3);
  Task copy = task;
  EXPECT_EQ(copy.name, "LOAD_FAP");
  EXPECT_EQ(copy.parameters, task.parameters);
  EXPECT_EQ(copy.clientId, 7);
  EXPECT_EQ(copy.id, -3);
  Task assigned;
  assigned = task;
  EXPECT_EQ(assigned.parameters.size(), 3u);
  EXPECT_EQ(assigned.getParameter(2), "more");
}

TEST(TaskTest, NotificationsCopyTheTask) {
  const Task task = makeTask("LOAD_ANIM", {"x.anim"}, 5, 9);
  // The notification takes client, task id and name from the task, and the status from the
  // constant: kDone is 3.
  const TaskNotification done(task, TaskNotification::kDone);
  EXPECT_EQ(done.clientId, 5);
  EXPECT_EQ(done.taskId, 9);
  EXPECT_EQ(done.name, "LOAD_ANIM");
  EXPECT_EQ(done.status, 3);
  // Built from a name alone, the status is 0.
  const TaskNotification bare("RENDER_FRAME", 2, 11);
  EXPECT_EQ(bare.clientId, 2);
  EXPECT_EQ(bare.taskId, 11);
  EXPECT_EQ(bare.name, "RENDER_FRAME");
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(TaskNotification::kStarted, 2);
  EXPECT_EQ(TaskNotification::kFailed, 7);
}

TEST(TaskHandlerTest, NewHandlerHasAnEmptyCurrentTask) {
  RecordingHandler handler;
  EXPECT_EQ(handler.getCurrent().name, "");
  EXPECT_EQ(handler.getCurrent().clientId, 0);
  EXPECT_EQ(handler.getCurrent().id, 0);
  EXPECT_TRUE(handler.getQueue().empty());
  EXPECT_FALSE(handler.isDispatching());
}

TEST(TaskHandlerTest, EveryTaskReachesItsHandlerWithItsParameters) {
  struct Case {
    std::string name;
    std::vector<std::string> parameters;
    std::string call;
  };
  const std::vector<Case> cases = {
      {"RESUME_PLAYBACK", {}, "resume"},
      {"STOP_PLAYBACK", {}, "stop"},
      {"REWIND_PLAYBACK", {}, "rewind"},
      {"KILL_APP", {}, "kill"},
      {"RENDER_FRAME", {}, "render"},
      {"ADVANCE_FRAME", {}, "advance"},
      {"LOAD_FDP", {"f.fdp", "Faces/f/"}, "fdp(f.fdp,Faces/f/)"},
      {"LOAD_FAP", {"a.fap", "ignored"}, "fap(a.fap)"},
      {"LOAD_PHO", {"p.pho", "english"}, "pho(p.pho,english)"},
      {"LOAD_WAV", {"w.wav"}, "wav(w.wav)"},
      {"LOAD_ANIM", {"x.anim"}, "anim(x.anim)"},
      {"UPLOAD_FAP", {"fap text"}, "upfap(fap text)"},
      {"UPLOAD_PHO", {"pho text", "english", "out.pho"}, "uppho(pho text,english,out.pho)"},
      {"UPLOAD_ANIM", {"anim text"}, "upanim(anim text)"},
      {"UPLOAD_SCRIPT", {"<smil/>", "SMIL-Agent"}, "upscript(<smil/>,SMIL-Agent)"},
  };
  for (const Case& c : cases) {
    RecordingHandler handler;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(handler.dispatchTask(makeTask(c.name, c.parameters))) << c.name;
    // With every parameter present, dispatch writes nothing to stderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_EQ(handler.calls, std::vector<std::string>{c.call}) << c.name;
    EXPECT_FALSE(handler.isDispatching());
  }
  // Handlers without a result cannot refuse.
  RecordingHandler refusing;
  // Hooks that return nothing are dispatched as accepted even when listed here; only LOAD_WAV's
  // hook can report the refusal.
  refusing.refuse = {"STOP_PLAYBACK", "RENDER_FRAME", "LOAD_WAV"};
  EXPECT_TRUE(refusing.dispatchTask(makeTask("STOP_PLAYBACK")));
  EXPECT_TRUE(refusing.dispatchTask(makeTask("RENDER_FRAME")));
  EXPECT_FALSE(refusing.dispatchTask(makeTask("LOAD_WAV", {"w"})));
}

TEST(TaskHandlerTest, MissingParametersReachTheHandlerEmpty) {
  RecordingHandler handler;
  testing::internal::CaptureStderr();
  // UPLOAD_PHO needs three parameters. The two missing ones reach the hook as empty strings, and
  // each gets its own diagnostic line with its index.
  EXPECT_TRUE(handler.dispatchTask(makeTask("UPLOAD_PHO", {"text"})));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(handler.calls, std::vector<std::string>{"uppho(text,,)"});
  EXPECT_NE(err.find(" for Task::getParameter call with id: 1\n"), std::string::npos) << err;
  EXPECT_NE(err.find(" for Task::getParameter call with id: 2\n"), std::string::npos) << err;
}

TEST(TaskHandlerTest, InvalidAndUnhandledTasksAreReportedAndDropped) {
  struct Case {
    std::string name;  // set directly: a task built by name cannot hold an unknown one
    std::string line;
  };
  for (const Case& c : {Case{"", "Invalid task: \n"}, Case{"NOT_A_TASK", "Invalid task: NOT_A_TASK\n"},
                        Case{"load_fap", "Invalid task: load_fap\n"},
                        Case{"UPLOAD_WAV", "Unhandled task : UPLOAD_WAV\n"}}) {
    RecordingHandler handler;
    // UPLOAD_WAV is in the table but has no hook in the handler, so it reaches the "Unhandled"
    // line rather than the "Invalid" one.
    Task task = makeTask("UPLOAD_WAV", {"a", "b"});
    task.name = c.name;
    handler.newTask(task);
    testing::internal::CaptureStderr();
    // Returns true because a task was taken from the queue, even though nothing ran.
    EXPECT_TRUE(handler.processQueue());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_TRUE(handler.getQueue().empty()) << "dropped, not queued again: " << c.name;
  }
}

TEST(TaskHandlerTest, QueueRunsFrontFirstAndSendsRefusedTasksToTheBack) {
  RecordingHandler handler;
  // An empty queue returns false and leaves the empty current task.
  EXPECT_FALSE(handler.processQueue());
  EXPECT_EQ(handler.getCurrent().name, "");

  handler.refuse = {"LOAD_FAP"};
  handler.newTask(makeTask("LOAD_FAP", {"a.fap"}, 1, 10));
  handler.newTask(makeTask("LOAD_ANIM", {"b.anim"}, 1, 11));
  // LOAD_FAP is refused and moved behind LOAD_ANIM with its parameter and id intact, yet it stays
  // the current task.
  EXPECT_TRUE(handler.processQueue());
  EXPECT_EQ(queuedNames(handler), (std::vector<std::string>{"LOAD_ANIM", "LOAD_FAP"}));
  EXPECT_EQ(handler.getQueue().back().getParameter(0), "a.fap");
  EXPECT_EQ(handler.getQueue().back().id, 10);
  EXPECT_EQ(handler.getCurrent().name, "LOAD_FAP");

  EXPECT_TRUE(handler.processQueue());
  EXPECT_EQ(handler.getCurrent().id, 11);
  EXPECT_EQ(queuedNames(handler), std::vector<std::string>{"LOAD_FAP"});
  // Once the refusal is lifted, the third pass runs it, giving three calls in all.
  handler.refuse.clear();
  EXPECT_TRUE(handler.processQueue());
  EXPECT_TRUE(handler.getQueue().empty());
  EXPECT_EQ(handler.calls, (std::vector<std::string>{"fap(a.fap)", "anim(b.anim)", "fap(a.fap)"}));

  // An empty queue leaves the current task as it was.
  EXPECT_FALSE(handler.processQueue());
  EXPECT_EQ(handler.getCurrent().id, 10);
}

TEST(TaskHandlerTest, ProcessTaskKeepsOrRestoresTheCurrentTask) {
  RecordingHandler handler;
  handler.newTask(makeTask("RENDER_FRAME", {}, 2, 1));
  ASSERT_TRUE(handler.processQueue());

  handler.refuse = {"LOAD_WAV"};
  // A refused task goes to the queue, and the current task falls back to RENDER_FRAME, id 1.
  handler.processTask(makeTask("LOAD_WAV", {"w.wav"}, 2, 2));
  EXPECT_EQ(handler.getCurrent().name, "RENDER_FRAME");
  EXPECT_EQ(handler.getCurrent().id, 1);
  EXPECT_EQ(queuedNames(handler), std::vector<std::string>{"LOAD_WAV"});

  handler.processTask(makeTask("LOAD_FAP", {"a.fap"}, 2, 3));
  EXPECT_EQ(handler.getCurrent().name, "LOAD_FAP");
  EXPECT_EQ(handler.getCurrent().id, 3);
  // processTask does not pump events itself.
  EXPECT_EQ(handler.eventCalls, 0);
  EXPECT_EQ(handler.calls, (std::vector<std::string>{"render", "wav(w.wav)", "fap(a.fap)"}));
}

// An event handler that runs while a playback-like handler pumps events gives
// an immediate task: it must not wait for the running dispatch, which cannot
// end before it returns.
TEST(TaskHandlerTest, NestedImmediateTaskIsQueuedAndReturnsAtOnce) {
  RecordingHandler handler;
  bool playing = false;
  handler.refuse = {"LOAD_FAP"};
  int depthInside = 0;
  std::string currentAfterNested;
  // Only the first event pass gives the task, so it is handed over once while RESUME_PLAYBACK is
  // still being dispatched.
  handler.onEvents = [&] {
    if (handler.eventCalls == 1) {
      handler.processTask(makeTask("LOAD_FAP", {"late.fap"}, 4, 2));
      currentAfterNested = handler.getCurrent().name;
      // Read after the nested processTask has returned, so it shows the outer dispatch only.
      depthInside = handler.getDispatchDepth();
    }
  };
  // Three frames stand in for a playback loop: each pumps events and then offers the queue.
  handler.onResume = [&] {
    playing = true;
    for (int frame = 0; frame < 3; ++frame) {
      if (handler.processEvents()) handler.processQueue();
    }
    playing = false;
  };
  // A nested task that waited for the dispatch above it would never return:
  // the checks below are reached only because it did.
  ASSERT_NO_THROW(handler.processTask(makeTask("RESUME_PLAYBACK", {}, 4, 1)));

  // One event pass per frame.
  EXPECT_EQ(handler.eventCalls, 3);
  EXPECT_EQ(currentAfterNested, "RESUME_PLAYBACK");
  EXPECT_EQ(depthInside, 1);
  EXPECT_EQ(handler.getDispatchDepth(), 0);
  // The loop offered it once per remaining frame while playing; it waits at
  // the back of the queue until the loop has ended.
  EXPECT_EQ(queuedNames(handler), std::vector<std::string>{"LOAD_FAP"});
  // Every offer of the still-refused LOAD_FAP adds one call, and it stays queued after each.
  EXPECT_EQ(handler.calls, (std::vector<std::string>{"resume", "fap(late.fap)", "fap(late.fap)", "fap(late.fap)"}));
  ASSERT_FALSE(playing);
  // Once the loop has ended and the refusal is lifted, the queued task runs and becomes current
  // with id 2.
  handler.refuse.clear();
  EXPECT_TRUE(handler.processQueue());
  EXPECT_TRUE(handler.getQueue().empty());
  EXPECT_EQ(handler.getCurrent().id, 2);
}

TEST(TaskHandlerTest, DispatchDepthCountsNestingAndSurvivesAThrowingHandler) {
  RecordingHandler handler;
  std::vector<int> depths;
  // Trace: the outer dispatch records depth 1, then queues and runs a second resume that records 2
  // and throws. The throw leaves processQueue, so the push after it never runs and depths stays
  // {1, 2}.
  handler.onResume = [&] {
    depths.push_back(handler.getDispatchDepth());
    if (depths.size() == 1) {
      handler.newTask(makeTask("RESUME_PLAYBACK"));
      handler.processQueue();
      depths.push_back(handler.getDispatchDepth());
    } else if (depths.size() == 2) {
      throw std::runtime_error("handler failed");
    }
  };
  // The exception passes through both dispatch levels to the caller.
  EXPECT_THROW(handler.dispatchTask(makeTask("RESUME_PLAYBACK")), std::runtime_error);
  EXPECT_EQ(depths, (std::vector<int>{1, 2}));
  // Depth is back at 0 even though both levels were left by the exception.
  EXPECT_EQ(handler.getDispatchDepth(), 0);
  EXPECT_FALSE(handler.isDispatching());
}
