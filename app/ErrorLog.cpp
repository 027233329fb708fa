#include "app/ErrorLog.h"

#include <wx/log.h>
#include <wx/string.h>

#include <iostream>

namespace {

// Failed toolkit assertions are diagnostics like any other: into the error stream.
void assertToErrorStream(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg) {
  std::cerr << file << "(" << line << "): assert \"" << cond << "\" failed in " << func << "(): " << msg
            << std::endl;
}

}  // namespace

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
  logStream_.close();
}

bool ErrorLog::open(const char* fileName) {
  if (redirected_) return logStream_.is_open();
  logStream_.open(fileName, std::ios::out | std::ios::trunc);
  if (logStream_.is_open()) {
    savedErrorBuffer_ = std::cerr.rdbuf(logStream_.rdbuf());
  } else {
    std::cerr << "Cannot open " << fileName << "; diagnostics stay on the previous error stream" << std::endl;
  }
  std::cerr << std::unitbuf;
  // The toolkit's own messages (a missing settings file, say) join the error
  // stream instead of popping up a dialog.
  ownLog_ = new wxLogStream(&std::cerr);
  savedLog_ = wxLog::SetActiveTarget(ownLog_);
  savedAssertHandler_ = wxSetAssertHandler(assertToErrorStream);
  redirected_ = true;
  wxLog::SetTimestamp(wxEmptyString);
  return logStream_.is_open();
}
