/*
 * Keeps one process-wide message-box hook in a function-local static; each message goes to
 * standard error first, then to the hook, or is answered wxOK without one.
 */
#include "platform/MessageBox.h"

#include <wx/defs.h>

#include <iostream>
#include <utility>

namespace platform {
namespace {

MessageBoxHook& currentHook() {
  static MessageBoxHook hook;
  return hook;
}

}  // namespace

MessageBoxHook setMessageBoxHook(MessageBoxHook hook) {
  MessageBoxHook previous = std::move(currentHook());
  currentHook() = std::move(hook);
  return previous;
}

int messageBox(const std::string& message, const std::string& caption, long style) {
  // The log has what every box says.
  std::cerr << caption << ": " << message << std::endl;
  const MessageBoxHook& hook = currentHook();
  // An empty hook, whether installed or never set, falls through here.
  if (hook) return hook(message, caption, style);
  return wxOK;
}

}  // namespace platform
