#pragma once
// The program's 8-bit texts (the database's, file names, messages) as toolkit
// strings.

#include <wx/string.h>

#include <string>

// UTF-8 text as a toolkit string. Text that is not valid UTF-8 (an older
// database may hold Latin-1 bytes) is read as Latin-1 instead of showing as
// nothing.
wxString toWxString(const std::string& text);
