#pragma once
// What the XML readers share over Xerces-C: the counted start and stop of the
// parser library, and text conversion between the parser's 16-bit strings and
// UTF-8. Every reader holds an `XercesUse` for as long as it holds parser
// objects or strings; the library is started by the first and stopped by the
// last, and never stopped on behalf of a start that failed.

#include <xercesc/util/XercesDefs.hpp>

#include <string>

namespace platform {

class XercesUse {
 public:
  XercesUse();
  ~XercesUse();
  XercesUse(const XercesUse&) = delete;
  XercesUse& operator=(const XercesUse&) = delete;

  // The library started for this holder; when false, no parser call may be made.
  bool ok() const { return ok_; }
  // The parser library's own text of why it failed to start (empty when it started).
  const std::string& error() const { return error_; }

  // For tests: the next start that would initialise the library fails as if
  // the library had refused to start.
  static void failNextStartForTesting();
  // Number of holders that keep the library started.
  static int activeCount();

 private:
  bool ok_ = false;
  std::string error_;
};

// UTF-8 text of a parser string (null gives an empty text), and the parser
// string of UTF-8 text (malformed bytes become U+FFFD). Neither needs the
// library started.
std::string toUtf8(const XMLCh* text);
std::u16string fromUtf8(const std::string& text);

}  // namespace platform
