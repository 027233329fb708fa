#include "platform/ProgramRun.h"

#include <wx/app.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Waits for the child; -1 when it ended by a signal or could not be waited for.
int waitForExit(pid_t pid, bool handleEvents) {
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, handleEvents ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (wxTheApp) wxTheApp->Yield(true);
    wxMilliSleep(2);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
    const std::string seen = candidate[0] == '/' || cwd.empty() ? candidate : cwd + "/" + candidate;
    struct stat info {};
    if (stat(seen.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(seen.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return std::string();
    start = colon + 1;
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

int runProgramAndWait(const std::vector<std::string>& args, const std::string& cwd,
                      const ProgramRunOptions& options) {
  if (args.empty()) return -1;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  if (!options.outputFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = 0;
  int rc = options.searchPath ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                              : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  if (rc == ENOEXEC) {
    // As execvp does: a file that the system cannot run as it is (a shell
    // script without a "#!" line) is run by /bin/sh. The arguments are handed
    // on as they are; no shell parses them.
    const std::string file = options.searchPath ? findOnPath(args[0], cwd) : args[0];
    if (!file.empty()) {
      std::vector<char*> shell{const_cast<char*>("/bin/sh"), const_cast<char*>(file.c_str())};
      shell.insert(shell.end(), argv.begin() + 1, argv.end());
      rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, shell.data(), environ);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  const bool handleEvents = !options.blockEvents && wxTheApp && wxThread::IsMain();
  if (!handleEvents) return waitForExit(pid, false);
  wxWindowDisabler disabled;
  return waitForExit(pid, true);
}

}  // namespace platform
