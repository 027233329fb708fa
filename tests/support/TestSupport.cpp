#include "support/TestSupport.h"

#include "platform/MessageBox.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "parlex-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

ScopedCwd::ScopedCwd(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

MessageBoxRecorder::MessageBoxRecorder(int answer) : answer_(answer) {
  platform::setMessageBoxHook([this](const std::string& m, const std::string& c, long s) {
    boxes_.push_back({m, c, s});
    return answer_;
  });
}

MessageBoxRecorder::~MessageBoxRecorder() { platform::setMessageBoxHook({}); }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

void setTestEnvironment() {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("PARLEX_EXPORT_NO_OPEN", "1", 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
}

std::filesystem::path sourceDir() { return PARLEX_SOURCE_DIR; }

}  // namespace testsupport
