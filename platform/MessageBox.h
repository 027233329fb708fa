#pragma once
// User-facing message boxes go through one hook so that nothing in the program
// (or in a test) can block on a modal dialog it did not ask for. The application
// points the hook at the toolkit's message box at start-up. Every message is
// also written to the standard error stream (the program's log), with its
// caption; until a hook is installed, and in tests, that is all that is done.

#include <functional>
#include <string>

namespace platform {

// Style and result flags are the toolkit's (wxOK, wxICON_ERROR, wxCENTRE ...).
using MessageBoxHook =
    std::function<int(const std::string& message, const std::string& caption, long style)>;

// Installs a hook; an empty hook restores the error-stream default.
// Returns the hook that was installed before.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

// Shows a message through the current hook and returns its answer (wxOK by default).
int messageBox(const std::string& message, const std::string& caption, long style);

}  // namespace platform
