#pragma once
// Named requests to the face application object and the status records sent
// back about them.

#include <cstdint>
#include <deque>
#include <map>
#include <string>

// A named request: load a face, load or upload an animation, phonemes, a wave
// or a script, render a frame, start, stop or rewind playback. A value type:
// queues hold copies.
class Task {
 public:
  // The task table: every known task name with the number of parameters it
  // takes. Only a name's presence is ever tested; the counts are data.
  static const std::map<std::string, int> parameterCounts;

  // An empty parameter list; the name is stored only when it is in the table.
  explicit Task(const std::string& name = std::string(), std::uint16_t clientId = 0, std::int32_t id = 0);

  // Stores `name` only when it is a key of the task table (compared exactly,
  // case included); otherwise the name stays as it was.
  void setNameIfKnown(const std::string& name);

  // A copy of the parameter at `index`; past the end, the empty string and a
  // diagnostic line on the error stream.
  std::string getParameter(unsigned index) const;

  std::string name;
  // The arguments in order; clients append to the back after construction.
  std::deque<std::string> parameters;
  // The posting client; 0 means that no notification is sent.
  std::uint16_t clientId = 0;
  // The client's number for the task.
  std::int32_t id = 0;
};

// The status of a task sent back to a client whose id is not 0.
struct TaskNotification {
  static constexpr std::int32_t kStarted = 2;
  static constexpr std::int32_t kDone = 3;
  static constexpr std::int32_t kFailed = 7;

  TaskNotification(const Task& task, std::int32_t status);
  TaskNotification(const std::string& name, std::uint16_t clientId, std::int32_t taskId);

  std::uint16_t clientId = 0;
  std::int32_t taskId = 0;
  std::string name;
  std::int32_t status = 0;
};
