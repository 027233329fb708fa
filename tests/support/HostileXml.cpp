/*
 * Builds the hostile XML cases. entityChain writes nested entity declarations. The constructor
 * writes beside the documents the files they would pull in, then composes one case for each way of
 * reaching out or of expanding.
 */
#include "support/HostileXml.h"

namespace testsupport {

// Traced for levels 2: e0 is 10 letters, e1 is ten &e0; (100 letters), and e2 is ten &e1; (1000
// letters).
std::string entityChain(int levels) {
  std::string declarations = "<!ENTITY e0 \"aaaaaaaaaa\">";
  for (int k = 1; k <= levels; ++k) {
    const std::string previous = "&e" + std::to_string(k - 1) + ";";
    std::string value;
    for (int i = 0; i < 10; ++i) value += previous;
    declarations += "<!ENTITY e" + std::to_string(k) + " \"" + value + "\">";
  }
  return declarations;
}

HostileDocuments::HostileDocuments(const std::string& root, const std::string& declarations,
                                   const std::string& served, const Body& body)
    : server_(served) {
  // local.dtd holds the same text the server sends, so a read from the disk and a fetch over the
  // network both see one definition.
  writeFile(dir_.file("local.dtd"), served);
  writeFile(dir_.file("words.txt"), "fetched");
  const std::string doctype = "<!DOCTYPE " + root;
  // Wraps the shared declarations plus one case's own in an internal subset.
  const auto declared = [&](const std::string& more) { return doctype + " [" + declarations + more + "]>"; };
  const std::string plain = body("", "");
  std::string tenLong;
  for (int i = 0; i < 10; ++i) tenLong += "&long;";
  // Long-text case: ten is ten &long; (100000 letters), and the body's ten &ten; give 10^6 letters
  // through only 110 expansions.
  cases_ = {
      {"a document type over the network", doctype + " SYSTEM \"" + server_.url("/ext.dtd") + "\">" + plain},
      {"a public document type over the network",
       doctype + " PUBLIC \"-//Parlex//Tests//EN\" \"" + server_.url("/pub.dtd") + "\">" + plain},
      {"a document type beside the document", doctype + " SYSTEM \"local.dtd\">" + plain},
      {"an external entity over the network",
       declared("<!ENTITY w SYSTEM \"" + server_.url("/w.txt") + "\">") + body("&w;", "")},
      {"an external entity beside the document", declared("<!ENTITY w SYSTEM \"words.txt\">") + body("&w;", "")},
      {"an external parameter entity",
       doctype + " [<!ENTITY % p SYSTEM \"" + server_.url("/p.dtd") + "\"> %p;]>" + plain},
      // 10^6 letters through 111111 expansions.
      {"an entity bomb", declared(entityChain(5)) + body("", "&e5;")},
      // Few expansions, each of a long text: 10^6 letters.
      {"expansions of a long text",
       declared("<!ENTITY long \"" + std::string(10000, 'a') + "\"><!ENTITY ten \"" + tenLong + "\">") +
           body("&ten;&ten;&ten;&ten;&ten;&ten;&ten;&ten;&ten;&ten;", "")},
  };
}

}  // namespace testsupport
