#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

bool sameFile(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

bool isRegular(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace

FolderLock::~FolderLock() { release(); }

FolderLock::Result FolderLock::take(const std::string& path) {
  release();
  const std::string file = absolute(path);
  // A holder that ends removes the file; one opened just before that guards
  // nothing, so the lock is taken again on the file that the name then gives.
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Not handed on to the programs this process starts: the lock ends with it.
    // Not waiting on a named pipe in its place, which is no lock file.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = open(file.c_str(), O_RDWR | O_CREAT | kFlags, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = open(file.c_str(), O_RDONLY | kFlags);
    if (fd < 0) return Result::Unavailable;
    if (!isRegular(fd)) {
      // A pipe, a device: left as it is, and deciding nothing.
      close(fd);
      return Result::Unavailable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      const bool ending = error == EWOULDBLOCK && !sameFile(fd, file);  // its holder just removed it
      close(fd);
      if (ending) continue;
      return error == EWOULDBLOCK ? Result::HeldElsewhere : Result::Unavailable;
    }
    if (!sameFile(fd, file)) {
      close(fd);
      continue;
    }
    // A lock file that cannot be written still locks; its holder is then unknown.
    const std::string pid = std::to_string(getpid()) + "\n";
    const bool written = ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
    static_cast<void>(written);
    fd_ = fd;
    path_ = file;
    return Result::Taken;
  }
  return Result::Unavailable;
}

void FolderLock::release() {
  if (fd_ < 0) return;
  // Removed while it is still held, so that no one takes a lock on it in between.
  if (sameFile(fd_, path_)) unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
  path_.clear();
}

long FolderLock::holderOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return 0;
  if (!isRegular(fd)) {
    close(fd);
    return 0;
  }
  char text[32] = {};
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  return end != text && pid > 0 ? pid : 0;
}

}  // namespace platform
