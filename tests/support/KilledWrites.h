#pragma once
// Writers killed at a chosen point, in a process of their own (a death test),
// for tests of what a kill leaves on the disk: at the first write that would
// take a file past a number of bytes, or at a step of platform::WholeFile.

#include "platform/WholeFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/TestSupport.h"

namespace testsupport {

// Runs `write` in this process, which is killed (SIGKILL) at the first write
// that would take any of its files past `bytes` bytes (the write is then
// refused: the file holds at most `bytes` bytes), else right after `write`
// returns. The process's standard output and error go nowhere: they may be
// files that count. For EXPECT_EXIT(..., testing::KilledBySignal(SIGKILL), "").
[[noreturn]] void runKilledAtByte(std::uint64_t bytes, const std::function<void()>& write);

// The same, killed when a file written through platform::WholeFile reaches `step`.
[[noreturn]] void runKilledAtStep(platform::WholeFile::Step step, const std::function<void()>& write);

// The working directory of a test whose death tests run in processes of their
// own that run the test again from its start (death_test_style "threadsafe"):
// made by the test's process, which names it in the environment variable
// `variable`, and found again there by the others, which see what the earlier
// ones left.
class SharedCaseFolder {
 public:
  explicit SharedCaseFolder(const char* variable);
  ~SharedCaseFolder();
  SharedCaseFolder(const SharedCaseFolder&) = delete;
  SharedCaseFolder& operator=(const SharedCaseFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Whether this is the test's own process (not one of its death tests').
  bool isTestProcess() const { return temp_.has_value(); }

 private:
  const char* variable_;
  std::optional<TempDir> temp_;
  std::filesystem::path path_;
  std::optional<ScopedCwd> cwd_;
};

// Whether a file holds a whole zip package (a workbook): it ends with the
// record that ends a package.
bool isWholeZip(const std::string& path);

}  // namespace testsupport
