/*
 * Helpers for tests of readers and writers that could block or never finish on files that are not
 * regular. endlessFiles makes a FIFO, a link to /dev/urandom and a folder, and it also lists
 * /dev/zero; fifosOf picks out the FIFOs among them. returnsInTime runs work on a thread; if it
 * hangs, opening those FIFOs releases it, and otherwise the process exits. expectEachRefusedAtOnce
 * combines these. FileSizeLimit, writeSparseFile and peakResidentBytes support tests of failed
 * writes and of memory use.
 */
#include "support/EndlessFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

std::vector<EndlessFile> endlessFiles(const std::string& folder, const std::string& name) {
  const std::string base = (std::filesystem::path(folder) / name).string();
  // Entries 0, 2 and 3 are created below by index, so the order matters; /dev/zero already exists.
  // mkfifo fails on an existing path, so calling twice with the same folder and name throws.
  std::vector<EndlessFile> files = {
      {"a FIFO without a writer", base + ".pipe", "named pipe"},
      {"/dev/zero", "/dev/zero", "character device"},
      {"a link to /dev/urandom", base + ".random", "character device"},
      {"a folder", base + ".folder", "folder"},
  };
  if (::mkfifo(files[0].path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + files[0].path);
  std::filesystem::create_symlink("/dev/urandom", files[2].path);
  std::filesystem::create_directory(files[3].path);
  return files;
}

std::vector<std::string> fifosOf(const std::vector<EndlessFile>& files) {
  std::vector<std::string> fifos;
  for (const EndlessFile& f : files) {
    struct stat st;
    // lstat does not follow links, so the link to /dev/urandom is not counted as a FIFO.
    if (::lstat(f.path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) fifos.push_back(f.path);
  }
  return fifos;
}

namespace {

// Shared through a shared_ptr, so the worker's copy keeps this state alive whichever side finishes
// first.
struct Done {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
};

// The predicate guards against spurious wakeups; on timeout the result is the current value of
// done.
bool waitFor(Done& d, double seconds) {
  std::unique_lock<std::mutex> lock(d.mutex);
  return d.changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return d.done; });
}

}  // namespace

// Returns true if work finishes within seconds, and false if it only finishes after the FIFOs were
// opened. After a second wait with no result, the process ends with status 3.
bool returnsInTime(const std::function<void()>& work, const std::vector<std::string>& fifos, double seconds) {
  const auto done = std::make_shared<Done>();
  std::thread worker([work, done] {
    work();
    std::lock_guard<std::mutex> lock(done->mutex);
    done->done = true;
    done->changed.notify_all();
  });
  if (waitFor(*done, seconds)) {
    worker.join();
    return true;
  }
  // A reader waiting for a writer, or a writer waiting for a reader: one
  // comes and goes (opened both ways, which never waits), so the reader sees
  // the end of the input and the writer a pipe that nobody reads (an error,
  // not the signal that would end this program).
  std::signal(SIGPIPE, SIG_IGN);
  for (const std::string& fifo : fifos) {
    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  if (waitFor(*done, seconds)) {
    worker.join();
    return false;
  }
  std::fprintf(stderr, "a read did not return within %.0f s and cannot be ended: the test fails here\n",
               2 * seconds);
  std::fflush(stderr);
  // _Exit skips destructors: the blocked worker is still joinable, and destroying it would call
  // std::terminate.
  std::_Exit(3);
}

// For each file, read must return false in time, and its stderr must name who, the path and the
// kind.
void expectEachRefusedAtOnce(const std::vector<EndlessFile>& files, const std::string& who,
                             const std::function<bool(const std::string& path)>& read) {
  for (const EndlessFile& file : files) {
    SCOPED_TRACE(file.what);
    bool readIt = true;
    std::string errors;
    ASSERT_TRUE(returnsInTime(
        [&] {
          testing::internal::CaptureStderr();
          readIt = read(file.path);
          errors = testing::internal::GetCapturedStderr();
        },
        fifosOf(files)));
    EXPECT_FALSE(readIt);
    EXPECT_NE(errors.find(who + ": "), std::string::npos) << errors;
    EXPECT_NE(errors.find(file.path), std::string::npos) << errors;
    EXPECT_NE(errors.find(file.kind), std::string::npos) << errors;
  }
}

// Only the soft limit changes, so the hard limit stays. With SIGXFSZ ignored, a write past the
// limit fails with EFBIG instead of ending the process.
FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
  struct rlimit limit {};
  getrlimit(RLIMIT_FSIZE, &limit);
  previous_ = limit.rlim_cur;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) ADD_FAILURE() << "cannot limit the size of files";
}

// Restores the saved soft limit, then the saved SIGXFSZ handler.
FileSizeLimit::~FileSizeLimit() {
  struct rlimit limit {};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(previous_);
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previousHandler_);
}

// ftruncate extends the file to size after head, leaving a hole that reads as zeros and takes no
// disk blocks. The descriptor is closed whether or not the writes succeeded.
void writeSparseFile(const std::string& path, const std::string& head, unsigned long long size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  const bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                  ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

// ru_maxrss is in kilobytes on Linux, hence the factor of 1024. It is a peak that never falls, so
// callers compare values taken before and after.
unsigned long long peakResidentBytes() {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<unsigned long long>(usage.ru_maxrss) * 1024ull;
}

}  // namespace testsupport
