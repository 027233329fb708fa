#include "app/ErrorLog.h"

#include <wx/log.h>
#include <wx/string.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace {

// Failed toolkit assertions are diagnostics like any other: into the error stream.
void assertToErrorStream(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg) {
  std::cerr << file << "(" << line << "): assert \"" << cond << "\" failed in " << func << "(): " << msg
            << std::endl;
}

}  // namespace

LogFileBuffer::~LogFileBuffer() { close(); }

bool LogFileBuffer::open(const std::string& fileName) {
  close();
  fileName_ = fileName;
  fd_ = openFile(O_TRUNC);
  setp(buffer_, buffer_ + sizeof buffer_);
  return fd_ >= 0;
}

int LogFileBuffer::openFile(int how) {
  // A named pipe is never waited for: without a reader it is not opened,
  // and its writes never wait for a reader that does not read.
  const int fd = ::open(fileName_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | how, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  pipe_ = fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
  if (!pipe_) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

ssize_t LogFileBuffer::writeSome(const char* text, std::size_t size) {
  if (!pipe_) return ::write(fd_, text, size);
  // A pipe whose reader has gone refuses the write; it does not end the program.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  const ssize_t written = ::write(fd_, text, size);
  const int error = errno;
  if (written < 0 && error == EPIPE && !sigismember(&before, SIGPIPE)) {
    const struct timespec now {};
    sigtimedwait(&pipeSignal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return written;
}

void LogFileBuffer::close() {
  sync();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

LogFileBuffer::int_type LogFileBuffer::overflow(int_type c) {
  sync();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int LogFileBuffer::sync() {
  if (pbase() != pptr()) emit(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(buffer_, buffer_ + sizeof buffer_);
  // The stream never learns of a failed write: it would stay failed, and say
  // nothing more for the rest of the run.
  return 0;
}

bool LogFileBuffer::reopen() {
  fd_ = openFile(O_APPEND);
  if (fd_ < 0) return false;
  // A line cut short by the failure is ended, so that the next one starts a line.
  if (fileMidLine_) {
    if (writeSome("\n", 1) != 1) {
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    fileMidLine_ = false;
  }
  pipeLineCut_ = false;
  return true;
}

void LogFileBuffer::emit(const char* text, std::size_t size) {
  while (size > 0) {
    if (dropping_) {
      const char* end = static_cast<const char*>(std::memchr(text, '\n', size));
      if (!end) return;
      size -= static_cast<std::size_t>(end + 1 - text);
      text = end + 1;
      dropping_ = false;
      continue;
    }
    if (fd_ < 0 && !reopen()) {
      dropping_ = true;
      continue;
    }
    // After a line that a full pipe cut short, the next one starts a line.
    if (pipeLineCut_) {
      const ssize_t ended = writeSome("\n", 1);
      if (ended < 0 && errno == EINTR) continue;
      if (ended != 1) {
        if (errno != EAGAIN) {
          ::close(fd_);
          fd_ = -1;
        }
        dropping_ = true;
        continue;
      }
      pipeLineCut_ = false;
      fileMidLine_ = false;
    }
    const ssize_t written = writeSome(text, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      // A pipe that its reader does not empty: the rest of the line is lost,
      // and lines are written again once it has room.
      pipeLineCut_ = fileMidLine_;
      dropping_ = true;
      continue;
    }
    if (written > 0) {
      fileMidLine_ = text[written - 1] != '\n';
      text += written;
      size -= static_cast<std::size_t>(written);
    }
    if (written <= 0) {
      // Lost: the rest of this line, and the file until the next line opens it again.
      ::close(fd_);
      fd_ = -1;
      dropping_ = true;
    }
  }
}

ErrorLog::~ErrorLog() {
  if (redirected_) {
    // Only what this object installed is put back; a later change stays.
    // (Asking for the active target could create one on demand.)
    wxLog* current = wxLog::SetActiveTarget(nullptr);
    if (current == ownLog_) {
      delete current;
      current = savedLog_;
    }
    wxLog::SetActiveTarget(current);
    wxSetAssertHandler(savedAssertHandler_);
  }
  if (savedErrorBuffer_) {
    std::cerr.flush();
    std::cerr.rdbuf(savedErrorBuffer_);
  }
  logFile_.reset();
}

bool ErrorLog::open(const char* fileName) {
  if (redirected_) return logFile_ != nullptr;
  auto file = std::make_unique<LogFileBuffer>();
  if (file->open(fileName)) {
    logFile_ = std::move(file);
    savedErrorBuffer_ = std::cerr.rdbuf(logFile_.get());
  } else {
    const int error = errno;
    struct stat st {};
    const bool pipe = error == ENXIO && ::stat(fileName, &st) == 0 && S_ISFIFO(st.st_mode);
    std::cerr << "Cannot open " << fileName << " ("
              << (pipe ? "it is a named pipe without a reader" : std::strerror(error))
              << "); diagnostics stay on the previous error stream" << std::endl;
  }
  std::cerr << std::unitbuf;
  // The toolkit's own messages (a missing settings file, say) join the error
  // stream instead of popping up a dialog.
  ownLog_ = new wxLogStream(&std::cerr);
  savedLog_ = wxLog::SetActiveTarget(ownLog_);
  savedAssertHandler_ = wxSetAssertHandler(assertToErrorStream);
  redirected_ = true;
  wxLog::SetTimestamp(wxEmptyString);
  return logFile_ != nullptr;
}
