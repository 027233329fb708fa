#pragma once
// Sends the standard error stream, and the toolkit's log and failed assertions
// with it, into a log file for as long as the object lives; the destructor puts
// back what was there before.

#include <wx/debug.h>

#include <fstream>
#include <streambuf>

class wxLog;

class ErrorLog {
 public:
  ErrorLog() = default;
  ~ErrorLog();
  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  // Sends the error stream into `fileName`, truncated, flushed after every
  // output. When the file cannot be opened the previous stream stays (and says
  // so). Only the first call redirects. Returns whether the file is open.
  bool open(const char* fileName);

 private:
  std::streambuf* savedErrorBuffer_ = nullptr;
  std::ofstream logStream_;
  bool redirected_ = false;
  wxLog* savedLog_ = nullptr;
  wxLog* ownLog_ = nullptr;
  wxAssertHandler_t savedAssertHandler_ = nullptr;
};
