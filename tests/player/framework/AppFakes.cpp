/*
 * Test doubles: a clock that moves only by sleeps, advances and a tick per reading, a sound and a
 * script processor that record their calls, and a TestApp that records notifications, charges each
 * frame's drawing to the clock and bounds the event loop.
 */
#include "AppFakes.h"

#include <sstream>
#include <stdexcept>

namespace apptest {

std::uint32_t FakeTimer::start() {
  ++starts;
  startMark = now;
  lastMark = now;
  return 0;
}

void FakeTimer::sleep(std::uint32_t ms) {
  sleeps.push_back(ms);
  now += ms;
}

// Each reading first adds tick: after start at 1000 with tick 5, two readings without reset return
// 5, then 10.
std::uint32_t FakeTimer::getElapsedTime(bool reset) {
  now += tick;
  const std::uint32_t elapsed = now - lastMark;
  if (reset) lastMark = now;
  return elapsed;
}

std::uint32_t FakeTimer::getTotalElapsedTime(bool reset) {
  now += tick;
  if (reset) lastMark = now;
  return now - startMark;
}

bool FakeSound::loadWave(const std::string& file) {
  calls.push_back("load:" + file);
  return true;
}

bool FakeProcessor::process(const std::string& script, const std::string& outName) {
  scripts.push_back(script + "|" + outName);
  if (onProcess) onProcess();
  return result;
}

TestApp::TestApp() = default;
TestApp::~TestApp() = default;

std::shared_ptr<IScriptProcessor> TestApp::getScriptProcessor(const std::string& name) {
  const auto it = processors.find(name);
  return it == processors.end() ? nullptr : it->second;
}

void TestApp::endFrame() {
  ++frames;
  clock->advance(drawCostMs);
}

bool TestApp::processEvents() {
  if (++events > maxEvents) throw std::runtime_error("the event loop was pumped without end");
  if (onEvents) onEvents();
  return eventsRan;
}

std::vector<std::string> TestApp::takeStatuses() {
  std::vector<std::string> statuses;
  for (const TaskNotification& n : notes) statuses.push_back(n.name + ":" + std::to_string(n.status));
  notes.clear();
  return statuses;
}

void TestApp::post(const std::string& name, const std::vector<std::string>& parameters) {
  Task task(name, client, nextId++);
  for (const std::string& p : parameters) task.parameters.push_back(p);
  newTask(task);
}

void TestApp::run(const std::string& name, const std::vector<std::string>& parameters) {
  post(name, parameters);
  runQueue();
}

void TestApp::runQueue() {
  // The guard of 1000 passes ends a queue that keeps refilling itself instead of hanging the test.
  for (int guard = 0; guard < 1000 && processQueue(); ++guard) {
  }
}

std::string fapText(int fps, int frames) {
  std::ostringstream out;
  out << "2.1 test " << fps << " " << frames << "\n";
  for (int f = 0; f < frames; ++f) {
    // Each frame is a line of 68 values with only the 48th set to 1, then the frame number and 100
    // times it.
    for (int k = 0; k < 68; ++k) out << (k == 47 ? "1 " : "0 ");
    out << "\n" << f << " " << f * 100 << "\n";
  }
  return out.str();
}

}  // namespace apptest
