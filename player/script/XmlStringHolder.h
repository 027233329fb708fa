#pragma once
// One string of the XML parser's 16-bit type, or none, for looking up element
// and attribute names and comparing node names. Conversion from program text
// is UTF-8 (platform/Xerces.h); the holder needs no started parser library.

#include <xercesc/util/XercesDefs.hpp>

#include <optional>
#include <string>

class XmlStringHolder {
 public:
  XmlStringHolder() = default;
  explicit XmlStringHolder(const std::string& utf8);
  explicit XmlStringHolder(const char* utf8);
  // A copy of the parser string; null holds none.
  explicit XmlStringHolder(const XMLCh* text);

  // The held string, null when there is none.
  const XMLCh* get() const { return text_ ? text_->c_str() : nullptr; }
  std::size_t length() const { return text_ ? text_->size() : 0; }
  std::string utf8() const;

  // An absent string equals an empty one.
  bool equals(const XmlStringHolder& other) const;
  bool equals(const XMLCh* other) const;
  bool equals(const std::string& utf8) const;
  template <typename T>
  bool operator==(const T& other) const {
    return equals(other);
  }
  template <typename T>
  bool operator!=(const T& other) const {
    return !equals(other);
  }

 private:
  std::optional<std::u16string> text_;
};
