#include "app/ErrorLog.h"

#include <wx/log.h>
#include <wx/string.h>

#include <fcntl.h>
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
  fd_ = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  setp(buffer_, buffer_ + sizeof buffer_);
  return fd_ >= 0;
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
  fd_ = ::open(fileName_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) return false;
  // A line cut short by the failure is ended, so that the next one starts a line.
  if (fileMidLine_) {
    if (::write(fd_, "\n", 1) != 1) {
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    fileMidLine_ = false;
  }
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
    const ssize_t written = ::write(fd_, text, size);
    if (written < 0 && errno == EINTR) continue;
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
    std::cerr << "Cannot open " << fileName << " (" << std::strerror(error)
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
