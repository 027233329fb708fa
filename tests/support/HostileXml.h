#pragma once
// XML documents that would bring in definitions from elsewhere (a document
// type or an entity over the network or from a file beside them), expand
// their entities far beyond their own size, nest deep or crowd an element
// with attributes, for the tests of the XML readers.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "support/LocalServer.h"
#include "support/TestSupport.h"

namespace testsupport {

// `text` written `n` times.
inline std::string repeated(const std::string& text, std::size_t n) {
  std::string out;
  out.reserve(text.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += text;
  return out;
}

// `count` empty attributes, each after a space: a0="" a1="" ...
inline std::string emptyAttributes(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"\"";
  return text;
}

// An element with `first` and then `count` attributes a0="" a1="" ...
inline std::string crowded(const std::string& name, std::size_t count, const std::string& inside,
                           const std::string& first = "") {
  return "<" + name + (first.empty() ? "" : " " + first) + emptyAttributes(count) + ">" + inside + "</" + name + ">";
}

// Declarations for a document type's internal subset: entity e0 is ten
// letters and each e<k> is ten references to e<k-1>, so "&e<levels>;"
// expands to 10^(levels+1) letters through (10^(levels+1)-1)/9 expansions.
std::string entityChain(int levels);

class HostileDocuments {
 public:
  struct Case {
    std::string what;
    std::string xml;
  };
  // The root element with `text` in its content and `value` in an attribute.
  using Body = std::function<std::string(const std::string& text, const std::string& value)>;

  // Documents of the root element `root`. Those with an internal subset
  // declare `declarations` there; those that reach out would get `served`
  // (from a local server, or from "local.dtd" beside them).
  HostileDocuments(const std::string& root, const std::string& declarations, const std::string& served,
                   const Body& body);

  const std::vector<Case>& cases() const { return cases_; }
  // Where the documents go: "local.dtd" and "words.txt" are there.
  std::string file(const std::string& name) const { return dir_.file(name); }
  // Connections made to the server so far.
  int connections() const { return server_.connections(); }

 private:
  LocalServer server_;
  TempDir dir_;
  std::vector<Case> cases_;
};

}  // namespace testsupport
