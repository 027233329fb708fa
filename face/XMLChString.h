#pragma once
// Holder of one parser string (16-bit, zero-terminated, possibly null), freed
// through the parser's string release when the holder goes. The parser library
// must be started (platform::XercesUse) for as long as any holder lives: never
// keep one in a static or in a member that outlives the library's user.

#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>
#include <string>

class XMLChString {
 public:
  XMLChString() = default;
  // The parser string of UTF-8 text.
  explicit XMLChString(const std::string& utf8);
  explicit XMLChString(const char* utf8);
  // A copy of a parser string (null stays null).
  explicit XMLChString(const XMLCh* text);
  XMLChString(const XMLChString& other);
  XMLChString& operator=(const XMLChString& other);
  ~XMLChString();

  // Takes over a raw parser string (one the parser allocated) without copying it.
  void adopt(XMLCh* text);

  const XMLCh* get() const { return text_; }
  // Number of characters; 0 for a null or empty string.
  std::size_t length() const;
  // The character at an index, or a pointer to it; the index must be below length().
  XMLCh charAt(std::size_t index) const { return text_[index]; }
  const XMLCh* pointerAt(std::size_t index) const { return text_ + index; }
  // The terminating zero (the string's own pointer when null or empty).
  const XMLCh* end() const { return text_ + length(); }

  // Same characters; a null string equals an empty one.
  bool equals(const std::string& utf8) const;
  bool equals(const XMLChString& other) const { return equals(other.text_); }
  bool equals(const XMLCh* other) const;
  bool differs(const std::string& utf8) const { return !equals(utf8); }
  bool differs(const XMLChString& other) const { return !equals(other); }
  bool differs(const XMLCh* other) const { return !equals(other); }

  // Appends a parser string; false when no buffer could be had for the result.
  bool append(const XMLCh* tail);
  // Removes the characters from `first` up to `last` (not included): false
  // when last lies before first, first before the string or last past its end.
  bool erase(const XMLCh* first, const XMLCh* last);

  // The UTF-8 text of the string.
  std::string toUtf8() const;

 private:
  void release();
  XMLCh* text_ = nullptr;
};
