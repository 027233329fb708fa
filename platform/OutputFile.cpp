#include "platform/OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/DataFile.h"

namespace platform {

namespace {

// What is held before it is written: a few small writes make one.
constexpr std::size_t kHeldBytes = 1 << 16;

std::string cannotWrite(const std::string& name, const std::string& why) { return "cannot write " + name + ": " + why; }

// The file-creation mask of this process, read without changing it.
mode_t creationMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

// The file a name leads to: a link followed to what it names, when it names
// something; the name itself otherwise.
std::string resolved(const std::string& name) {
  char path[PATH_MAX];
  return ::realpath(name.c_str(), path) ? std::string(path) : name;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

OutputFile::~OutputFile() { close(); }

std::string OutputFile::refusal(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) {
    // Nothing of that name (it is made), or a path that opening tells about.
    if (errno == ENOENT || errno == ENOTDIR) return std::string();
    return std::strerror(errno);
  }
  return notRegularFile(st.st_mode);
}

bool OutputFile::fail(const std::string& why) {
  failed_ = true;
  if (error_.empty()) {
    reason_ = why;
    error_ = cannotWrite(name_, why);
  }
  return false;
}

bool OutputFile::open(const std::string& name, Mode mode) {
  close();
  name_ = name;
  path_.clear();
  error_.clear();
  reason_.clear();
  failed_ = false;
  refused_ = false;
  mode_ = mode;
  held_.clear();
  end_ = appended_ = 0;
  const std::string why = refusal(name);
  if (!why.empty()) {
    struct stat st;
    refused_ = ::stat(name.c_str(), &st) == 0;
    return fail(why);
  }
  int fd = -1;
  if (mode == Mode::InPlace) {
    // Without blocking, so that what the name became meanwhile (a pipe) is
    // not waited on before it is seen for what it is. Not emptied: written
    // over, and cut on close.
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      return fail(std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) {
      refused_ = true;
      ::close(fd);
      return fail(notRegularFile(st.st_mode));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Removed through a link, a file that failed is the one that was written.
    path_ = resolved(name);
  } else {
    const std::string target = resolved(name);
    std::string temporary = folderOf(target) + "/." + fileOf(target) + ".XXXXXX";
    fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    // The permissions the file would have had: those of the one it
    // replaces, or those of a new file.
    struct stat st;
    const mode_t permissions = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~creationMask());
    if (::fchmod(fd, permissions) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return fail(std::strerror(error));
    }
    path_ = temporary;
    target_ = target;
  }
  fd_ = fd;
  held_.reserve(kHeldBytes);
  return true;
}

bool OutputFile::writeAll(const char* from, std::size_t bytes) {
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::write(fd_, from + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? std::strerror(errno) : "nothing more could be written");
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool OutputFile::flushHeld() {
  const bool written = writeAll(held_.data(), held_.size());
  held_.clear();
  return written;
}

bool OutputFile::write(const void* data, std::size_t bytes) {
  if (fd_ < 0 || failed_) return false;
  appended_ += bytes;
  end_ = std::max(end_, appended_);
  const char* from = static_cast<const char*>(data);
  if (held_.size() + bytes > kHeldBytes && !flushHeld()) return false;
  // Bytes enough to fill what is held go out as they are.
  if (bytes >= kHeldBytes) return writeAll(from, bytes);
  held_.insert(held_.end(), from, from + bytes);
  return true;
}

bool OutputFile::writeAt(std::uint64_t offset, const void* data, std::size_t bytes) {
  if (fd_ < 0 || failed_ || !flushHeld()) return false;
  // What lies between the end of what was written and the offset reads as
  // zeros, as in a file that was emptied first.
  if (offset > end_ && ::ftruncate(fd_, static_cast<off_t>(end_)) != 0) return fail(std::strerror(errno));
  end_ = std::max<std::uint64_t>(end_, offset + bytes);
  const char* from = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pwrite(fd_, from + done, bytes - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? std::strerror(errno) : "nothing more could be written");
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void OutputFile::closeDescriptor() {
  // Closed whatever the result: a close that fails (EINTR too) has let the
  // descriptor go on this system.
  if (::close(fd_) != 0) fail(std::strerror(errno));
  fd_ = -1;
}

bool OutputFile::close() {
  if (fd_ < 0) return !failed_;
  if (!failed_) flushHeld();
  // What stood past the end of what was written goes.
  if (!failed_ && mode_ == Mode::InPlace && ::ftruncate(fd_, static_cast<off_t>(end_)) != 0)
    fail(std::strerror(errno));
  closeDescriptor();
  if (!failed_ && mode_ == Mode::Replacement && ::rename(path_.c_str(), target_.c_str()) != 0)
    fail(std::strerror(errno));
  if (failed_) ::unlink(path_.c_str());
  held_ = std::vector<char>();
  return !failed_;
}

void OutputFile::discard() {
  if (fd_ < 0) return;
  failed_ = true;
  ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
  held_ = std::vector<char>();
}

OutputFileStream::OutputFileStream() : std::ostream(nullptr), buffer_(file_) {
  rdbuf(&buffer_);
  setstate(std::ios::failbit);
}

OutputFileStream::OutputFileStream(const std::string& name, OutputFile::Mode mode)
    : std::ostream(nullptr), buffer_(file_) {
  rdbuf(&buffer_);
  open(name, mode);
}

OutputFileStream::~OutputFileStream() { close(); }

bool OutputFileStream::open(const std::string& name, OutputFile::Mode mode) {
  if (file_.isOpen()) close();
  clear();
  error_.clear();
  reason_.clear();
  if (file_.open(name, mode)) return true;
  error_ = file_.error();
  reason_ = file_.reason();
  setstate(std::ios::failbit);
  return false;
}

bool OutputFileStream::close() {
  if (!file_.isOpen()) return false;
  bool ok = !fail();
  if (ok) {
    ok = file_.close();
  } else {
    file_.discard();
  }
  if (!ok) {
    reason_ = file_.reason().empty() ? "a line could not be written" : file_.reason();
    error_ = cannotWrite(file_.name(), reason_);
    setstate(std::ios::failbit);
  }
  return ok;
}

OutputFileStream::Buffer::int_type OutputFileStream::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return file_.write(&byte, 1) ? c : traits_type::eof();
}

std::streamsize OutputFileStream::Buffer::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  return file_.write(s, static_cast<std::size_t>(n)) ? n : 0;
}

}  // namespace platform
