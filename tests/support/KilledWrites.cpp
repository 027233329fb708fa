/*
 * Ends the current process at a chosen point, for death tests. silence sends the output away. Then
 * either a file-size limit, with SIGXFSZ turned into SIGKILL, or a WholeFile step hook is put in
 * place, and runThenKill runs the writer and kills the process when it returns. SharedCaseFolder
 * lets a threadsafe death test's reruns share one working folder through an environment variable.
 */
#include "support/KilledWrites.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {

void silence() {
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // When /dev/null cannot be opened, the output stays where it was.
  if (nowhere < 0) return;
  dup2(nowhere, STDOUT_FILENO);
  dup2(nowhere, STDERR_FILENO);
  close(nowhere);
}

// SIGKILL cannot be caught, so the process ends by that signal, which is what
// KilledBySignal(SIGKILL) expects.
void killNow(int) { kill(getpid(), SIGKILL); }

[[noreturn]] void runThenKill(const std::function<void()>& write) {
  write();
  killNow(0);
  std::abort();  // never reached
}

// The step the hook compares against, set before the hook is installed.
platform::WholeFile::Step killStep;

void killAtStep(platform::WholeFile::Step step) {
  if (step == killStep) killNow(0);
}

}  // namespace

void runKilledAtByte(std::uint64_t bytes, const std::function<void()>& write) {
  silence();
  struct sigaction action {};
  action.sa_handler = killNow;
  // Without a handler, SIGXFSZ would end the process by a signal of its own; the handler turns it
  // into SIGKILL.
  sigaction(SIGXFSZ, &action, nullptr);
  struct rlimit limit {};
  getrlimit(RLIMIT_FSIZE, &limit);
  // Only the soft limit is lowered. With bytes 100, a write that would take a file past 100 bytes
  // raises SIGXFSZ.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
  runThenKill(write);
}

void runKilledAtStep(platform::WholeFile::Step step, const std::function<void()>& write) {
  silence();
  killStep = step;
  platform::WholeFile::setStepHook(killAtStep);
  runThenKill(write);
}

SharedCaseFolder::SharedCaseFolder(const char* variable) : variable_(variable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Set: this is a rerun, and it reuses the test process's folder. Unset: this is the test
  // process, which makes the folder and exports it.
  if (const char* dir = std::getenv(variable)) {
    path_ = dir;
  } else {
    temp_.emplace();
    path_ = temp_->path();
    setenv(variable, path_.c_str(), 1);
  }
  cwd_.emplace(path_);
}

SharedCaseFolder::~SharedCaseFolder() {
  // The working directory is restored before the variable goes; temp_ removes the folder
  // afterwards, as members are destroyed.
  cwd_.reset();
  if (temp_) unsetenv(variable_);
}

bool isWholeZip(const std::string& path) {
  const std::string bytes = readFile(path);
  // No comment follows the end record in the packages written here.
  return bytes.size() >= 22 && bytes.compare(bytes.size() - 22, 4, "PK\x05\x06") == 0;
}

}  // namespace testsupport
