/*
 * Holds an optional UTF-16 copy of a name for Xerces calls. Absent and empty strings differ in
 * get() but compare equal.
 */
#include "player/script/XmlStringHolder.h"

#include "platform/Xerces.h"

XmlStringHolder::XmlStringHolder(const std::string& utf8) : text_(platform::fromUtf8(utf8)) {}

XmlStringHolder::XmlStringHolder(const char* utf8) {
  // A null pointer leaves the holder empty, so get() returns null rather than an empty string.
  if (utf8) text_ = platform::fromUtf8(utf8);
}

XmlStringHolder::XmlStringHolder(const XMLCh* text) {
  if (text) text_ = std::u16string(text);
}

std::string XmlStringHolder::utf8() const { return platform::toUtf8(get()); }

bool XmlStringHolder::equals(const XMLCh* other) const {
  const XMLCh* mine = get();
  // Substituting an empty literal for null makes an absent string equal an empty one.
  if (!mine) mine = u"";
  if (!other) other = u"";
  return std::u16string_view(mine) == std::u16string_view(other);
}

bool XmlStringHolder::equals(const XmlStringHolder& other) const { return equals(other.get()); }

bool XmlStringHolder::equals(const std::string& utf8) const { return equals(XmlStringHolder(utf8)); }
