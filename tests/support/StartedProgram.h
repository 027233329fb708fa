#pragma once
// A program started without a shell that runs beside the test: its process
// id, whether it still runs, its exit code, and an end to it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

class StartedProgram {
 public:
  // Starts args[0] (a path) in `cwd` with its standard output and error into
  // the file `output`; with the signals `blocked` blocked, as a launcher that
  // blocks them leaves them to what it starts.
  StartedProgram(const std::vector<std::string>& args, const std::string& cwd, const std::string& output,
                 const std::vector<int>& blocked = {}) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (!blocked.empty()) {
      sigset_t mask;
      sigemptyset(&mask);
      for (const int signal : blocked) sigaddset(&mask, signal);
      posix_spawnattr_setsigmask(&attributes, &mask);
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    }
    if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~StartedProgram() { stop(); }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  // Whether it still runs (it has not been waited for yet).
  bool running() {
    if (pid_ <= 0 || ended_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return !ended_;
  }

  // Waits up to `ms` for it to end, running `meanwhile` between looks;
  // true when it has ended.
  bool waitForEnd(int ms, const std::function<void()>& meanwhile = {}) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (running()) {
      if (std::chrono::steady_clock::now() > until) return false;
      if (meanwhile) meanwhile();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // The exit code once it has ended by itself; -1 when a signal ended it.
  int exitCode() const { return exitCode_; }

  // Ends it (TERM, then KILL) unless it has ended already.
  void stop() {
    if (!running()) return;
    kill(pid_, SIGTERM);
    if (waitForEnd(5000)) return;
    kill(pid_, SIGKILL);
    waitForEnd(5000);
  }

 private:
  pid_t pid_ = 0;
  bool ended_ = false;
  int exitCode_ = -1;
};

}  // namespace testsupport
