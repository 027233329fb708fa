#pragma once
// Helpers shared by every test executable.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Changes the working directory for the lifetime of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir);
  ~ScopedCwd();

 private:
  std::filesystem::path previous_;
};

// Records every message box shown while it lives; answers each with `answer`.
class MessageBoxRecorder {
 public:
  struct Box {
    std::string message;
    std::string caption;
    long style;
  };
  explicit MessageBoxRecorder(int answer = 0x0004 /* wxOK */);
  ~MessageBoxRecorder();

  const std::vector<Box>& boxes() const { return boxes_; }

 private:
  std::vector<Box> boxes_;
  int answer_;
};

std::string readFile(const std::string& path);
// The names of what stands in the folder, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);
void writeFile(const std::string& path, const std::string& content);
// Writes `content` as a program its owner may run (a script with its "#!" line).
void writeProgram(const std::string& path, const std::string& content);

// Sets the environment every test process runs with (no sound device, no
// desktop application opened by exports, X11 for the toolkit). Called by the
// test mains before anything else.
void setTestEnvironment();

// The source tree's root (for data files used by tests).
std::filesystem::path sourceDir();

// The text of data/sql/<name>: the schema or the sample conversation.
std::string sqlSource(const std::string& name);

// Runs an SQL script on a side connection to the database file (created when
// missing), the way another tool would change it. Returns SQLite's message, or
// an empty text on success.
std::string runSql(const std::string& file, const std::string& sql);

// Runs a program (no shell) in `cwd` (the current folder when empty), with its
// standard output and error into the file `output`. Returns its exit code, or
// -1 when it could not be started or did not exit by itself.
int runProgram(const std::vector<std::string>& args, const std::string& output, const std::string& cwd = "");

// The process of that id has ended: it is gone or a zombie that nobody has
// reaped yet (a zombie runs nothing).
bool processEnded(int pid);
// Waits up to `ms` milliseconds for processEnded; its last answer.
bool waitUntilEnded(int pid, int ms);
// The process id that a program wrote into the file (0 when none is there).
int readPid(const std::string& file);
// The process whose id the file holds has ended, waiting up to 10 s for it
// (a test failure when the file holds none).
bool pidFileEnded(const std::string& file);

// Shell scripts for the tests of program runs. Run in a folder, each leaves
// the ids of its processes there: "bg.pid" a child left in the background
// (sleep 60) and "fg.pid" the script's own.
// This one then sleeps for `seconds`; `first` is put before all that.
std::string sleepingScript(int seconds, const std::string& first = "");
// This one also leaves "stubborn.pid", a second child that ignores the
// request to end, and exits at once.
std::string leavingScript();
// Lines that start a daemon and wait until it runs: a process started by a
// child that has then ended, in a session (and so a process group) of its
// own, holding no output; its id is in "daemon.pid".
std::string daemonLines();

}  // namespace testsupport
