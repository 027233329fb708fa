/*
 * Carries out the shared test helpers: temporary folders and working directories that undo
 * themselves, a recorder that stands in for message boxes, file and SQL helpers, program runs
 * through the platform layer, and checks on process ends read from /proc. The process checks build
 * on each other: readPid reads an id, waitUntilEnded polls processEnded, and pidFileEnded joins
 * both with a 10-second limit. The script builders write shell text whose .pid files those checks
 * then read.
 */
#include "support/TestSupport.h"

#include "platform/MessageBox.h"
#include "platform/ProgramRun.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir() {
  // mkdtemp fills in the trailing six Xs in place, so the buffer must be writable and the Xs must
  // stay last.
  std::string templ = (std::filesystem::temp_directory_path() / "parlex-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner rights are added back first so that remove_all can enter folders a test made unreadable;
  // every error goes into ec, so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// The old folder is taken in the initializer, before the change; if the change throws, the
// constructor fails and no destructor runs.
ScopedCwd::ScopedCwd(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

MessageBoxRecorder::MessageBoxRecorder(int answer) : answer_(answer) {
  // The hook holds this, so each box goes to this object while the hook is set, and each is
  // answered with answer_.
  platform::setMessageBoxHook([this](const std::string& m, const std::string& c, long s) {
    boxes_.push_back({m, c, s});
    return answer_;
  });
}

// An empty hook drops the captured this before the object goes away.
MessageBoxRecorder::~MessageBoxRecorder() { platform::setMessageBoxHook({}); }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // Copies the whole stream byte for byte; a file that cannot be opened gives an empty text.
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so sorting makes the list comparable; names only, without
  // their folder.
  std::sort(names.begin(), names.end());
  return names;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

void writeProgram(const std::string& path, const std::string& content) {
  writeFile(path, content);
  // Replaces the bits, so the file ends up rwx for its owner and nothing for group or others.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

void setTestEnvironment() {
  // Overwrite 1 replaces whatever value the caller's environment held.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("PARLEX_EXPORT_NO_OPEN", "1", 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("GTK_OVERLAY_SCROLLING", "0", 1);  // as the program sets it
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
}

std::filesystem::path sourceDir() { return PARLEX_SOURCE_DIR; }

std::string sqlSource(const std::string& name) { return readFile((sourceDir() / "data" / "sql" / name).string()); }

std::string runSql(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    // The handle may be set even when opening fails, so its message is preferred, and it is closed
    // in either case.
    const std::string error = db ? sqlite3_errmsg(db) : "cannot open " + file;
    sqlite3_close(db);
    return error;
  }
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // The message is allocated by SQLite and freed below; when none is given, the text for the
  // result code is used.
  std::string error = rc == SQLITE_OK ? "" : (message ? message : sqlite3_errstr(rc));
  sqlite3_free(message);
  sqlite3_close(db);
  return error;
}

int runProgram(const std::vector<std::string>& args, const std::string& output, const std::string& cwd) {
  platform::ProgramRunOptions options;
  // Lets args[0] be a bare name found on PATH.
  options.searchPath = true;
  options.outputFile = output;
  return platform::runProgramAndWait(args, cwd, options);
}

bool processEnded(int pid) {
  if (pid <= 0) return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  try {
    stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return true;  // it went while its file was read
  }
  // pid (name) state ...: the name may hold blanks and brackets.
  const std::size_t close = stat.rfind(')');
  // 'Z' (zombie) and 'X' count as ended, as does a stat too short to hold a state letter.
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

bool waitUntilEnded(int pid, int ms) {
  // waited counts 10 ms sleeps, not time spent reading, so the real wait can run past ms; the
  // final call gives the answer.
  for (int waited = 0; waited < ms && !processEnded(pid); waited += 10) usleep(10000);
  return processEnded(pid);
}

int readPid(const std::string& file) {
  std::ifstream in(file);
  int pid = 0;
  in >> pid;
  return pid;
}

bool pidFileEnded(const std::string& file) {
  const int pid = readPid(file);
  // The test goes on: with pid 0, processEnded is false, so the full 10 s passes and the result is
  // false.
  if (pid <= 0) ADD_FAILURE() << "no process id in " << file;
  return waitUntilEnded(pid, 10000);
}

std::string sleepingScript(int seconds, const std::string& first) {
  // $! is the last background child and $$ the script's own shell; `first` is joined directly, so
  // it must end with its own newline.
  return "#!/bin/sh\n" + first +
         "sleep 60 &\n"
         "echo $! > bg.pid\n"
         "echo $$ > fg.pid\n"
         "sleep " +
         std::to_string(seconds) + "\n";
}

std::string leavingScript() {
  return "#!/bin/sh\n"
         "sleep 60 &\n"
         "echo $! > bg.pid\n"
         "(trap '' TERM; sleep 60) &\n"
         "echo $! > stubborn.pid\n"
         "exit 0\n";
}

std::string daemonLines() {
  // The outer subshell ends at once, leaving the setsid shell with no parent; the id goes to a
  // .new file and is moved into place, so the -s loop never sees a partly written file; exec keeps
  // $$ as the sleep's id.
  return "(setsid sh -c 'echo $$ > daemon.pid.new; mv daemon.pid.new daemon.pid; exec sleep 60' </dev/null "
         ">/dev/null 2>&1 &)\n"
         "while [ ! -s daemon.pid ]; do sleep 0.01; done\n";
}

}  // namespace testsupport
