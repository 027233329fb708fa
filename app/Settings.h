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
void installGlobalConfig();

// Writes one colour triple ("BackColor" or "ForeColor") to "parlex.ini",
// leaving every other line of the file as it was. The file is replaced only by
// a complete new one; an existing file that cannot be read is left alone.
// Returns false, with the reason on the error stream, when nothing was written.
bool writeColour(const wxString& triple, const wxColour& colour);

}  // namespace settings
