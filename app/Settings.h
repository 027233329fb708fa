#pragma once
// Access to the settings file "parlex.ini" in the working directory.

#include <wx/colour.h>
#include <wx/string.h>

class wxConfigBase;

namespace settings {

extern const char* const kFileName;  // "parlex.ini"

// Reads an integer key of the global configuration; a missing value or one that
// is not a decimal integer (blanks around it are allowed) gives `def`.
long readInt(const wxString& key, long def);
// Reads a text key of the global configuration.
wxString readText(const wxString& key, const wxString& def);

// The two window colours, each component taken as its low byte.
wxColour backgroundColour();
wxColour foregroundColour();

// Installs "parlex.ini" from the working directory as the global configuration.
// A file of that name that cannot be read (one that is no regular file: a
// pipe is not waited on, a device not read) gives every key its default, and
// the reason goes to the error stream.
void installGlobalConfig();

// Writes one colour triple ("BackColor" or "ForeColor") to "parlex.ini",
// leaving every other line of the file as it was. The file is replaced only by
// a whole new one, written beside it (platform::replaceFile): a link stays a
// link to the file that takes the colours, which keeps its permissions. An
// existing file that cannot be read, that is no regular file or that may not
// be written is left alone. Returns false, with the reason on the error
// stream, when nothing was written.
bool writeColour(const wxString& triple, const wxColour& colour);

}  // namespace settings
