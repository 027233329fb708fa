#pragma once
// Sends the standard error stream, and the toolkit's log and failed assertions
// with it, into a log file for as long as the object lives; the destructor puts
// back what was there before.

#include <wx/debug.h>

#include <sys/types.h>

#include <memory>
#include <streambuf>
#include <string>

class wxLog;

// The log file under the error stream: written through after every output
// operation. A write that fails (a full disk, a file taken away) loses the rest
// of its line, and the file is opened again, for appending, at the next line;
// the error stream itself never fails for it. A named pipe in the file's place
// is never waited for: without a reader it is not opened, a reader that does
// not read loses the lines that the pipe has no room for, and one that has
// gone does not end the program.
class LogFileBuffer : public std::streambuf {
 public:
  LogFileBuffer() = default;
  ~LogFileBuffer() override;
  LogFileBuffer(const LogFileBuffer&) = delete;
  LogFileBuffer& operator=(const LogFileBuffer&) = delete;

  // Creates or truncates the file; false, with errno set, when it cannot be.
  bool open(const std::string& fileName);
  void close();

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Writes the text, line by line, as far as the file takes it.
  void emit(const char* text, std::size_t size);
  bool reopen();
  // Opens the file for writing (with `how`: O_TRUNC or O_APPEND), without waiting.
  int openFile(int how);
  ssize_t writeSome(const char* text, std::size_t size);

  std::string fileName_;
  int fd_ = -1;
  bool pipe_ = false;         // the file is a named pipe
  bool dropping_ = false;     // the rest of a line whose write failed is left out
  bool fileMidLine_ = false;  // the file ends inside a line
  bool pipeLineCut_ = false;  // a full pipe cut the line it ends with
  char buffer_[1024];
};

class ErrorLog {
 public:
  ErrorLog() = default;
  ~ErrorLog();
  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  // Sends the error stream into `fileName`, truncated, flushed after every
  // output (see LogFileBuffer). When the file cannot be created the previous
  // stream stays (and says so, with the reason). Only the first call
  // redirects. Returns whether the file is open.
  bool open(const char* fileName);

 private:
  std::streambuf* savedErrorBuffer_ = nullptr;
  std::unique_ptr<LogFileBuffer> logFile_;
  bool redirected_ = false;
  wxLog* savedLog_ = nullptr;
  wxLog* ownLog_ = nullptr;
  wxAssertHandler_t savedAssertHandler_ = nullptr;
};
