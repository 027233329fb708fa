/*
 * Owns one Xerces character string. Every constructor and copy replicates its source, and every
 * replacement of the buffer frees the old one through release. append and erase build a new buffer
 * from the parser's memory manager and swap it in only when the allocation succeeded, so a false
 * return leaves the text as it was. The platform helpers handle UTF-8 conversion in both
 * directions.
 */
#include "face/XMLChString.h"

#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <functional>
#include <new>

#include "platform/Xerces.h"

using xercesc::XMLString;

namespace {

// A parser-allocated buffer of `chars` characters, or null when none could be had.
XMLCh* allocate(std::size_t chars) {
  // Both exceptions become null, which append and erase turn into a false return with the text
  // unchanged.
  try {
    return static_cast<XMLCh*>(xercesc::XMLPlatformUtils::fgMemoryManager->allocate(chars * sizeof(XMLCh)));
  } catch (const xercesc::OutOfMemoryException&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

XMLChString::XMLChString(const std::string& utf8)
    : text_(XMLString::replicate(platform::fromUtf8(utf8).c_str())) {}

XMLChString::XMLChString(const char* utf8) : XMLChString(std::string(utf8 ? utf8 : "")) {}

XMLChString::XMLChString(const XMLCh* text) : text_(XMLString::replicate(text)) {}

XMLChString::XMLChString(const XMLChString& other) : text_(XMLString::replicate(other.text_)) {}

XMLChString& XMLChString::operator=(const XMLChString& other) {
  if (this != &other) {
    // The copy is made before release, so the old text is still held if replicate throws.
    XMLCh* copy = XMLString::replicate(other.text_);
    release();
    text_ = copy;
  }
  return *this;
}

XMLChString::~XMLChString() { release(); }

void XMLChString::release() {
  if (text_) XMLString::release(&text_);
  text_ = nullptr;
}

void XMLChString::adopt(XMLCh* text) {
  // Re-adopting the held pointer returns early; releasing first would leave text_ pointing at
  // freed memory.
  if (text == text_) return;
  release();
  text_ = text;
}

std::size_t XMLChString::length() const { return XMLString::stringLen(text_); }

bool XMLChString::equals(const std::string& utf8) const {
  return XMLString::equals(text_, platform::fromUtf8(utf8).c_str());
}

bool XMLChString::equals(const XMLCh* other) const { return XMLString::equals(text_, other); }

bool XMLChString::append(const XMLCh* tail) {
  const std::size_t own = length();
  const std::size_t more = XMLString::stringLen(tail);
  // For example, "ab" + "c" needs 2 + 1 + 1 = 4 characters, terminator included.
  XMLCh* joined = allocate(own + more + 1);
  if (!joined) return false;
  for (std::size_t i = 0; i < own; ++i) joined[i] = text_[i];
  for (std::size_t i = 0; i < more; ++i) joined[own + i] = tail[i];
  joined[own + more] = 0;
  release();
  text_ = joined;
  return true;
}

bool XMLChString::erase(const XMLCh* first, const XMLCh* last) {
  // std::less gives a total order even for pointers outside text_, where the built-in < gives no
  // specified result.
  const std::less<const XMLCh*> before;
  const XMLCh* start = text_;
  const XMLCh* stop = end();
  // The range must lie in order within [text_, end()]; an empty range succeeds without
  // reallocating.
  if (before(last, first) || before(first, start) || before(stop, last)) return false;
  if (first == last) return true;
  const std::size_t from = static_cast<std::size_t>(first - start);
  const std::size_t to = static_cast<std::size_t>(last - start);
  const std::size_t len = length();
  // For example, "hello" with first at index 1 and last at 3 gives from 1, to 3, a buffer of 5 - 2
  // + 1 = 4 characters, and "hlo".
  XMLCh* rebuilt = allocate(len - (to - from) + 1);
  if (!rebuilt) return false;
  std::size_t k = 0;
  for (std::size_t i = 0; i < from; ++i) rebuilt[k++] = text_[i];
  for (std::size_t i = to; i < len; ++i) rebuilt[k++] = text_[i];
  rebuilt[k] = 0;
  release();
  text_ = rebuilt;
  return true;
}

std::string XMLChString::toUtf8() const { return platform::toUtf8(text_); }
