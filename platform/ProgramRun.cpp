#include "platform/ProgramRun.h"

#include <wx/app.h>
#include <wx/thread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/DataFile.h"

extern char** environ;

namespace platform {
namespace {

// The path of `file` as a program started in `cwd` sees it.
std::string seenFrom(const std::string& cwd, const std::string& file) {
  return file[0] == '/' || cwd.empty() ? file : cwd + "/" + file;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The file that a search of the program path (PATH) finds for `name`, as
// the program started in `cwd` would find it: the first entry holding a file
// that may be run. A name with a "/" is no search. Empty when none is found.
std::string findOnPath(const std::string& name, const std::string& cwd) {
  if (name.find('/') != std::string::npos) return name;
  const char* const variable = std::getenv("PATH");
  const std::string path = variable ? variable : "/bin:/usr/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = path.find(':', start);
    const std::string entry = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    const std::string candidate = (entry.empty() ? "." : entry) + "/" + name;
    const std::string seen = seenFrom(cwd, candidate);
    struct stat info {};
    if (stat(seen.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(seen.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return std::string();
    start = colon + 1;
  }
}

using Clock = std::chrono::steady_clock;

// Between the request to end (SIGTERM) and the force (SIGKILL).
constexpr int kGraceMs = 1000;
// How long the output pipes are read after the run has been ended, for a
// holder outside the run that keeps them open.
constexpr int kLastReadMs = 200;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Control characters shown as escapes (a carriage return as \r).
std::string visible(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      static const char digits[] = "0123456789abcdef";
      shown += "\\x";
      shown += digits[u >> 4];
      shown += digits[u & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

// What the child reports back when it cannot start the program.
struct StartReport {
  int stage;
  int error;
};
enum Stage { kStageFolder = 1, kStageInput, kStageOutput, kStageProgram };

// A pipe whose ends are closed on exec and lie above the standard streams.
struct Pipe {
  int read = -1;
  int write = -1;

  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    closeWrite();
    if (read >= 0) ::close(read);
  }
  bool open() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    read = aboveStandardStreams(ends[0]);
    write = aboveStandardStreams(ends[1]);
    return read >= 0 && write >= 0;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  // The read end, no longer closed with this object, reading without waiting.
  int takeRead() {
    const int fd = read;
    read = -1;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
  }
  static int aboveStandardStreams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
  }
};

struct ChildPlan {
  const char* file = nullptr;
  char* const* argv = nullptr;
  char* const* shellArgv = nullptr;
  const char* cwd = nullptr;
  const char* outputFile = nullptr;
  int outWrite = -1;
  int errWrite = -1;
  int report = -1;
  // The process that starts the child (the keeper).
  pid_t parent = 0;
};

// --- In a child between fork and exec: system calls only. ---

[[noreturn]] void reportAndExit(int fd, int stage) {
  const StartReport report{stage, errno};
  const ssize_t written = ::write(fd, &report, sizeof report);
  (void)written;
  _exit(127);
}

// `from` becomes the descriptor `to`, kept open across exec.
bool moveTo(int from, int to) {
  if (from == to) return fcntl(to, F_SETFD, 0) == 0;
  return dup2(from, to) == to;
}

// Every signal back to its default action, none blocked: what this process
// ignores or blocks is its own business.
void defaultSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void startChild(const ChildPlan& plan) {
  setpgid(0, 0);
  // Killed when the keeper goes, however it goes.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != plan.parent) _exit(127);
  defaultSignals();
  const int input = ::open("/dev/null", O_RDONLY);
  if (input < 0 || !moveTo(input, 0)) reportAndExit(plan.report, kStageInput);
  if (plan.outWrite >= 0 && (!moveTo(plan.outWrite, 1) || !moveTo(plan.errWrite, 2)))
    reportAndExit(plan.report, kStageOutput);
  if (plan.cwd && chdir(plan.cwd) != 0) reportAndExit(plan.report, kStageFolder);
  if (plan.outputFile) {
    // Without waiting: a named pipe that nobody reads is refused (ENXIO),
    // not waited on for ever; the program then writes as usual.
    const int output =
        ::open(plan.outputFile, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (output < 0 || fcntl(output, F_SETFL, fcntl(output, F_GETFL) & ~O_NONBLOCK) != 0 || !moveTo(output, 1) ||
        dup2(1, 2) != 2)
      reportAndExit(plan.report, kStageOutput);
  }
  execve(plan.file, plan.argv, environ);
  // As execvp does: a file that the system cannot run as it is (a shell
  // script without a "#!" line) is run by /bin/sh. The arguments are handed
  // on as they are; no shell parses them.
  if (errno == ENOEXEC) execve("/bin/sh", plan.shellArgv, environ);
  reportAndExit(plan.report, kStageProgram);
}

// Sends `sig` to the program's group and to every child of the keeper: what
// the program left behind that outlived its parent has come to the keeper,
// whatever group or session it went into.
void signalRun(pid_t group, int sig) {
  killpg(group, sig);
  const int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[4096];
  long pid = 0;
  bool inNumber = false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] >= '0' && buffer[i] <= '9') {
        pid = pid * 10 + (buffer[i] - '0');
        inNumber = true;
      } else {
        if (inNumber && pid > 0) kill(static_cast<pid_t>(pid), sig);
        pid = 0;
        inNumber = false;
      }
    }
  }
  if (inNumber && pid > 0) kill(static_cast<pid_t>(pid), sig);
  ::close(fd);
}

// A descriptor that can be read once the process has ended; -1 when the
// system has none.
int exitDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// The keeper: a child of this process that starts the program and stays its
// parent. It is a child subreaper, so every process that the program starts
// and that outlives its own parent comes to it, a daemon that has left the
// program's group and session as well; it reaps them as they end. It tells
// this process how the program ended (the wait status on `status`), and when
// this process closes the lifeline, or goes, however it goes, it ends the
// program's group and every process that has come to it: a request to end
// first, the force a moment later for what is still there; then it ends.
[[noreturn]] void keepRun(ChildPlan plan, int lifeline, int status) {
  defaultSignals();
  // Only the end of the run or of this process ends it.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) sigaction(sig, &ignore, nullptr);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (getppid() != plan.parent) _exit(127);  // the starter has gone already
  plan.parent = getpid();
  const pid_t program = fork();
  if (program == 0) startChild(plan);
  if (program < 0) reportAndExit(plan.report, kStageProgram);
  // Set on both sides, so that the group exists whichever runs first.
  setpgid(program, program);
  if (!moveTo(lifeline, 0) || !moveTo(status, 1)) _exit(1);
  close_range(2, ~0U, 0);
  const int exited = exitDescriptor(program);
  bool told = false;
  const auto reaped = [&](pid_t pid, int wait) {
    if (pid != program || told) return;
    told = true;
    const ssize_t written = ::write(1, &wait, sizeof wait);
    (void)written;
  };
  int wait = 0;
  pid_t pid = 0;
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {told ? -1 : exited, POLLIN, 0}};
    poll(fds, 2, 100);
    while ((pid = waitpid(-1, &wait, WNOHANG)) > 0) reaped(pid, wait);
    if (fds[0].revents == 0) continue;
    char byte;
    const ssize_t n = ::read(0, &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
  }
  signalRun(program, SIGTERM);
  signalRun(program, SIGCONT);  // a stopped process takes the request too
  const Clock::time_point force = Clock::now() + std::chrono::milliseconds(kGraceMs);
  for (;;) {
    pid = waitpid(-1, &wait, WNOHANG);
    if (pid > 0) {
      reaped(pid, wait);
      continue;
    }
    if (pid < 0 && errno == ECHILD) _exit(0);  // nothing is left
    if (Clock::now() >= force) break;
    poll(nullptr, 0, 10);
  }
  for (;;) {
    signalRun(program, SIGKILL);
    pid = waitpid(-1, &wait, 0);
    if (pid > 0) reaped(pid, wait);
    else if (errno == ECHILD) break;
  }
  _exit(0);
}

// --- Back in this process. ---

// True when the child reported a failed start (before it would have run the program).
bool readReport(int fd, StartReport& report) {
  for (;;) {
    const ssize_t n = ::read(fd, &report, sizeof report);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(sizeof report);
  }
}

// The interpreter that a "#!" line names (empty without one): up to the
// first blank, as the system reads it, so a carriage return belongs to it.
std::string interpreterOf(const std::string& path) {
  // The system reads no more of the line than this.
  char head[256];
  const DataFile file(path, kAnySize);
  std::string line(head, file.readAt(0, head, sizeof head));
  line.erase(std::min(line.find('\n'), line.size()));
  if (line.rfind("#!", 0) != 0) return std::string();
  std::size_t start = 2;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  const std::size_t end = line.find_first_of(" \t", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string describeStartFailure(const StartReport& report, const std::string& file, const std::string& cwd,
                                 const std::string& outputFile) {
  const std::string reason = std::strerror(report.error);
  switch (report.stage) {
    case kStageFolder:
      return "the folder " + quoted(cwd) + ": " + reason;
    case kStageInput:
      return "\"/dev/null\": " + reason;
    case kStageOutput: {
      if (outputFile.empty()) return "the output pipes: " + reason;
      struct stat info {};
      const bool unreadPipe = report.error == ENXIO && stat(seenFrom(cwd, outputFile).c_str(), &info) == 0 &&
                              S_ISFIFO(info.st_mode);
      return quoted(outputFile) + ": " + reason + (unreadPipe ? " (a named pipe that nothing reads)" : "");
    }
    default:
      break;
  }
  const std::string seen = seenFrom(cwd, file);
  struct stat info {};
  if (report.error == ENOENT && stat(seen.c_str(), &info) == 0) {
    // The file is there: what it needs to run is not.
    const std::string interpreter = interpreterOf(seen);
    if (interpreter.empty()) return quoted(file) + ": " + reason + " (the file is there; a program that it needs is not)";
    std::string text = quoted(file) + ": bad interpreter " + quoted(visible(interpreter)) + ": " + reason;
    if (interpreter.back() == '\r')
      text += " (the \"#!\" line ends in a carriage return: the file has DOS line ends)";
    return text;
  }
  return quoted(file) + ": " + reason;
}

void trimTail(CapturedOutput& output, std::size_t keep) {
  if (output.tail.size() > keep) output.tail.erase(0, output.tail.size() - keep);
}

// One output stream of the program, read into its tail.
struct Stream {
  int fd;
  CapturedOutput* into;

  // Reads what the pipe holds, up to `budget` bytes; closes it at its end.
  void drain(std::size_t budget) {
    char buffer[65536];
    while (fd >= 0 && budget > 0) {
      const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, budget));
      if (n > 0) {
        into->total += static_cast<std::uint64_t>(n);
        into->tail.append(buffer, static_cast<std::size_t>(n));
        if (into->tail.size() > 2 * kKeptOutputBytes) trimTail(*into, kKeptOutputBytes);
        budget -= static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        return;
      } else {
        close();
      }
    }
  }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// A bounded share of each stream, so that a program that writes without end
// still lets the events and the clock through.
void drainAll(std::vector<Stream>& streams) {
  for (Stream& s : streams) s.drain(std::size_t{4} << 20);
}

// Waits until any of the descriptors (`fd` too, when not -1) can be read, or
// `ms` milliseconds.
void waitForInput(int fd, const std::vector<Stream>& streams, int ms) {
  pollfd fds[3];
  nfds_t n = 0;
  if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
  for (const Stream& s : streams)
    if (s.fd >= 0 && n < 3) fds[n++] = {s.fd, POLLIN, 0};
  poll(fds, n, ms);
}

// Runs until the keeper tells how the program ended (`wait`, its wait status;
// `known` false when the keeper went without telling), the time limit passes
// or a stop is asked for; reads its output meanwhile.
ProgramResult::Ending waitForEnd(int status, const ProgramRunOptions& options, bool handleEvents,
                                 std::vector<Stream>& streams, int& wait, bool& known) {
  const Clock::time_point start = Clock::now();
  known = false;
  for (;;) {
    drainAll(streams);
    const ssize_t n = ::read(status, &wait, sizeof wait);
    if (n == static_cast<ssize_t>(sizeof wait)) {
      known = true;
      return ProgramResult::Ending::Exited;
    }
    if (n >= 0 || (errno != EINTR && errno != EAGAIN)) return ProgramResult::Ending::Exited;
    const std::int64_t elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (options.timeLimitMs > 0 && elapsedMs >= options.timeLimitMs) return ProgramResult::Ending::TimedOut;
    if (options.stopRequested && options.stopRequested()) return ProgramResult::Ending::Stopped;
    if (handleEvents) wxTheApp->Yield(true);
    std::int64_t waitMs = handleEvents ? 2 : 100;
    if (options.timeLimitMs > 0) waitMs = std::max<std::int64_t>(1, std::min(waitMs, options.timeLimitMs - elapsedMs));
    waitForInput(status, streams, static_cast<int>(waitMs));
  }
}

// Ends the run: the keeper, told by the closed lifeline, ends what the
// program left running and then itself; meanwhile and after it, the output is
// read to its end. That takes up to a second (kGraceMs) when something does
// not give way to the request to end, and events are handled all that while
// as they are while the program runs (`handleEvents`): the windows stay
// usable. The run is over, everything it left ended, once this returns.
void endRun(pid_t keeper, Pipe& lifeline, std::vector<Stream>& streams, bool handleEvents) {
  const int waitMs = handleEvents ? 2 : 10;
  lifeline.closeWrite();
  for (;;) {
    drainAll(streams);
    const pid_t ended = waitpid(keeper, nullptr, WNOHANG);
    if (ended == keeper || (ended < 0 && errno != EINTR)) break;
    if (handleEvents) wxTheApp->Yield(true);
    waitForInput(-1, streams, waitMs);
  }
  // What the group wrote is in the pipes; a holder outside the run (a
  // program started elsewhere that took the pipe on) is not waited for long.
  const Clock::time_point last = Clock::now() + std::chrono::milliseconds(kLastReadMs);
  for (;;) {
    drainAll(streams);
    const bool open = std::any_of(streams.begin(), streams.end(), [](const Stream& s) { return s.fd >= 0; });
    if (!open || Clock::now() >= last) break;
    if (handleEvents) wxTheApp->Yield(true);
    waitForInput(-1, streams, waitMs);
  }
}

}  // namespace

CommandWords splitCommandWords(const std::string& text) {
  CommandWords result;
  std::string word;
  bool inWord = false;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (isBlank(c)) {
      if (inWord) result.words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    if (c == '\\' && i + 1 < n && text[i + 1] == '\n') {
      ++i;  // a continued line
      continue;
    }
    inWord = true;
    if (c == '\\') {
      word += i + 1 < n ? text[++i] : '\\';
    } else if (c == '\'') {
      const std::size_t close = text.find('\'', i + 1);
      const std::size_t end = close == std::string::npos ? n : close;
      word.append(text, i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      for (++i; i < n && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < n && std::strchr("$`\"\\\n", text[i + 1])) {
          if (text[i + 1] != '\n') word += text[i + 1];
          ++i;
        } else {
          word += text[i];
        }
      }
    } else {
      word += c;
    }
  }
  if (inWord) result.words.push_back(word);
  result.openAtEnd = inWord;
  result.openAtStart = !text.empty() && !isBlank(text[0]) && !result.words.empty();
  return result;
}

ProgramResult runProgram(const std::vector<std::string>& args, const std::string& cwd,
                         const ProgramRunOptions& options) {
  ProgramResult result;
  if (args.empty()) {
    result.startError = "no program was named";
    return result;
  }
  const std::string file = options.searchPath ? findOnPath(args[0], cwd) : args[0];
  if (file.empty()) {
    result.startError = quoted(args[0]) + ": " + std::strerror(ENOENT) + " (looked for on the program search path)";
    return result;
  }
  // Everything the child needs is made here: between fork and exec it may
  // only make system calls.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> shellArgv{const_cast<char*>("/bin/sh"), const_cast<char*>(file.c_str())};
  shellArgv.insert(shellArgv.end(), argv.begin() + 1, argv.end());

  const bool capture = options.captureOutput && options.outputFile.empty();
  Pipe report;
  Pipe lifeline;
  Pipe status;
  Pipe out;
  Pipe err;
  if (!report.open() || !lifeline.open() || !status.open() || (capture && (!out.open() || !err.open()))) {
    result.startError = std::string("cannot make a pipe: ") + std::strerror(errno);
    return result;
  }
  ChildPlan plan;
  plan.file = file.c_str();
  plan.argv = argv.data();
  plan.shellArgv = shellArgv.data();
  plan.cwd = cwd.empty() ? nullptr : cwd.c_str();
  plan.outputFile = options.outputFile.empty() ? nullptr : options.outputFile.c_str();
  plan.outWrite = capture ? out.write : -1;
  plan.errWrite = capture ? err.write : -1;
  plan.report = report.write;
  plan.parent = getpid();

  const pid_t keeper = fork();
  if (keeper < 0) {
    result.startError = std::string("cannot start a process: ") + std::strerror(errno);
    return result;
  }
  if (keeper == 0) keepRun(plan, lifeline.read, status.write);
  lifeline.closeRead();
  report.closeWrite();
  status.closeWrite();
  out.closeWrite();
  err.closeWrite();

  std::vector<Stream> streams;
  const bool handleEvents = !options.blockEvents && wxTheApp && wxThread::IsMain();
  StartReport failed{};
  if (readReport(report.read, failed)) {
    endRun(keeper, lifeline, streams, handleEvents);
    result.startError = describeStartFailure(failed, file, cwd, options.outputFile);
    return result;
  }

  if (capture) {
    streams.push_back({out.takeRead(), &result.output});
    streams.push_back({err.takeRead(), &result.errors});
  }
  const int statusRead = status.takeRead();
  int wait = 0;
  bool known = false;
  result.ending = waitForEnd(statusRead, options, handleEvents, streams, wait, known);
  ::close(statusRead);
  endRun(keeper, lifeline, streams, handleEvents);
  if (result.ending == ProgramResult::Ending::Exited) {
    if (known && WIFEXITED(wait)) {
      result.exitCode = WEXITSTATUS(wait);
    } else {
      // Without word from the keeper how it ended is not known.
      result.ending = ProgramResult::Ending::Signalled;
      result.signal = known && WIFSIGNALED(wait) ? WTERMSIG(wait) : 0;
    }
  }
  for (Stream& stream : streams) {
    stream.close();
    trimTail(*stream.into, kKeptOutputBytes);
  }
  return result;
}

int runProgramAndWait(const std::vector<std::string>& args, const std::string& cwd,
                      const ProgramRunOptions& options) {
  const ProgramResult result = runProgram(args, cwd, options);
  return result.ending == ProgramResult::Ending::Exited ? result.exitCode : -1;
}

}  // namespace platform
