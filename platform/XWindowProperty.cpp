/*
 * Reads a window's property through XGetWindowProperty, keeping only data of the expected format:
 * a list of 32-bit items, or 8-bit text. A missing property, a failed read or another format
 * yields an empty result.
 */
#include "platform/XWindowProperty.h"

#include <X11/Xatom.h>

namespace platform {
namespace {

// The raw property, with its format; the caller frees the data.
unsigned char* property(Display* display, Window window, const char* name, Atom type, long most, int& format,
                        unsigned long& count) {
  Atom actualType = None;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  format = 0;
  count = 0;
  // `most` counts 32-bit units from offset 0, and the remainder count in `after` goes unread, so a
  // longer property is cut short. Passing False keeps the property on the window.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, most, False, type, &actualType,
                         &format, &count, &after, &data) != Success)
    return nullptr;
  return data;
}

}  // namespace

std::vector<unsigned long> windowProperty32(Display* display, Window window, const char* name, Atom type, long most) {
  std::vector<unsigned long> values;
  int format = 0;
  unsigned long count = 0;
  unsigned char* data = property(display, window, name, type, most, format, count);
  // Xlib hands back 32-bit items as one unsigned long each, even where long is wider, so the items
  // are copied one for one.
  if (data && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

std::string windowPropertyText(Display* display, Window window, const char* name) {
  std::string text;
  int format = 0;
  unsigned long count = 0;
  // 256 units of 32 bits let the text run to 1024 bytes; anything past that is cut off.
  unsigned char* data = property(display, window, name, XA_STRING, 256, format, count);
  if (data && format == 8) text.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return text;
}

}  // namespace platform
