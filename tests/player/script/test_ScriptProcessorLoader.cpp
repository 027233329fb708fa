/*
 * Tests ScriptProcessorLoader, which reads an XML list of script processors into named
 * IScriptProcessor objects with their speech engines, and XmlStringHolder, the string type it
 * reads XML text through. Most tests feed text through loadText, which captures what the loader
 * writes to stderr, and then look engines up through fake. The tests pin down which scripter
 * elements are kept, how missing attributes and duplicates resolve, that further loads append and
 * failed ones add nothing, and that UTF-8 text survives. They also check that the parser recovers
 * from a failed start and that outside definitions and entity bombs are refused.
 */
#include "player/script/ScriptProcessorLoader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/Xerces.h"
#include "player/script/XmlStringHolder.h"
#include "player/script/wxScriptProcessor.h"
#include "support/HostileXml.h"
#include "support/TestSupport.h"
#include "tests/player/speech/FakeEngines.h"

namespace {

using Names = std::vector<std::string>;

// The result of one load together with everything written to stderr during it, so a test can check
// both.
struct Loaded {
  bool ok;
  std::string errors;  // the error stream
};

// Capture covers only the loadFromStream call; GetCapturedStderr ends the capture before the
// result is built.
Loaded loadText(ScriptProcessorLoader& loader, const std::string& xml) {
  std::istringstream in(xml);
  testing::internal::CaptureStderr();
  const bool ok = loader.loadFromStream(in);
  return {ok, testing::internal::GetCapturedStderr()};
}

FakeEngine* fake(const std::shared_ptr<IScriptProcessor>& p, const std::string& lang) {
  const auto it = p->engines.find(lang);
  return it == p->engines.end() ? nullptr : dynamic_cast<FakeEngine*>(it->second.get());
}

// One scripter exercising every attribute: the second output has no filename, one engine sits
// inside an output element, and the last engine has no lang.
const char* const kFullList = R"(<?xml version="1.0" encoding="UTF-8"?>
<processors>
  <scripter name="Festival" type="external" lang="en">
    <executable exename="festival" path="/opt/fest" parameters1="--tts " parameters2=" --quiet" tempfile="no" timeout="45"/>
    <output filename="out.wav"/>
    <output/>
    <output filename="out.pho"><TTSEngine lang="it" engine="test-plain" path="voices/" ini="it.ini"/></output>
    <TTSEngine engine="test-sapi"/>
  </scripter>
</processors>)";

}  // namespace

// Every expected value below comes straight from kFullList.
TEST(ScriptProcessorLoader, ReadsEveryPartOfAProcessor) {
  ScriptProcessorLoader loader;
  const Loaded r = loadText(loader, kFullList);
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_EQ(r.errors, "");
  auto p = loader.getScriptProcessor("Festival");
  ASSERT_TRUE(p);
  EXPECT_NE(dynamic_cast<wxScriptProcessor*>(p.get()), nullptr);
  EXPECT_EQ(p->name, "Festival");
  EXPECT_EQ(p->lang, "en");
  EXPECT_EQ(p->exename, "festival");
  EXPECT_EQ(p->path, "/opt/fest");
  EXPECT_EQ(p->parameters1, "--tts ");
  EXPECT_EQ(p->parameters2, " --quiet");
  EXPECT_EQ(p->tempfile, "no");
  EXPECT_EQ(p->timeout, "45");
  EXPECT_EQ(p->outputs, (Names{"out.wav", "", "out.pho"}));  // elements at any depth are read
  ASSERT_EQ(p->engines.size(), 2u);
  ASSERT_NE(fake(p, "it"), nullptr);
  EXPECT_EQ(fake(p, "it")->path, "voices/");
  EXPECT_EQ(fake(p, "it")->ini, "it.ini");
  ASSERT_NE(fake(p, ""), nullptr);  // no lang: the empty language
  EXPECT_TRUE(fake(p, "")->sapi);
  EXPECT_EQ(p->errorString, "");
}

TEST(ScriptProcessorLoader, ListCases) {
  struct Case {
    const char* what;
    const char* xml;
    bool ok;
    Names names;
    const char* errors;  // what the error stream receives
  };
  // Only type exactly "external" is kept, so "External", a missing type and an empty type are
  // dropped. The two nameless scripters yield a single "" entry. An unknown engine only prints and
  // leaves the load successful, while every parse failure returns false with no names.
  const Case cases[] = {
      {"no scripter at all", "<list><other/></list>", true, {}, ""},
      {"types are exact",
       "<l><scripter name='a' type='external'/><scripter name='b' type='smil'/>"
       "<scripter name='c' type='External'/><scripter name='d'/><scripter name='e' type=''/></l>",
       true, {"a"}, ""},
      {"no name is skipped", "<l><scripter type='external'/><scripter name='' type='external'/></l>", true, {""},
       ""},
      {"duplicate names are kept in order",
       "<l><scripter name='x' type='external' lang='1'/><scripter name='x' type='external' lang='2'/></l>", true,
       {"x", "x"}, ""},
      {"nested scripters are read too",
       "<l><scripter name='outer' type='external'><scripter name='inner' type='external'/></scripter></l>", true,
       {"outer", "inner"}, ""},
      {"unknown engine", "<l><scripter name='u' type='external'><TTSEngine lang='en' engine='Nope'/></scripter></l>",
       true, {"u"}, "Cannot create TTS Engine: Nope\n"},
      {"malformed", "<l><scripter name='m' type='external'></l>", false, {},
       "ScriptProcessorLoader: Parsing error count: 1\n"},
      {"not XML", "hello", false, {}, "ScriptProcessorLoader: Parsing error count: 1\n"},
      {"empty", "", false, {}, "ScriptProcessorLoader: Parsing error count: 1\n"},
  };
  // A fresh loader for each case, because loading into the same loader appends.
  for (const Case& c : cases) {
    ScriptProcessorLoader loader;
    const Loaded r = loadText(loader, c.xml);
    EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.errors;
    EXPECT_EQ(loader.getProcessorNames(), c.names) << c.what;
    // Then the parser's own reason, with where it stands.
    EXPECT_EQ(r.errors.rfind(c.errors, 0), 0u) << c.what << ": " << r.errors;
    if (!c.ok) {
      EXPECT_NE(r.errors.find("(line 1, column "), std::string::npos) << r.errors;
    }
  }
}

// getScriptProcessor returns the first processor of a name, so lang is "first". Within a processor
// the first engine per language wins even when it failed to create: "de" stays held as nullptr,
// and the later test-plain for "de" is not used.
TEST(ScriptProcessorLoader, FirstOfEachNameAndOfEachLanguageWins) {
  ScriptProcessorLoader loader;
  const Loaded r = loadText(loader, R"(<l>
    <scripter name="x" type="external" lang="first">
      <TTSEngine lang="en" engine="test-plain" ini="one"/>
      <TTSEngine lang="en" engine="test-sapi" ini="two"/>
      <TTSEngine lang="de" engine="Missing"/>
      <TTSEngine lang="de" engine="test-plain"/>
    </scripter>
    <scripter name="x" type="external" lang="second"/>
  </l>)");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.errors, "Cannot create TTS Engine: Missing\n");
  auto p = loader.getScriptProcessor("x");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->lang, "first");
  ASSERT_NE(fake(p, "en"), nullptr);
  EXPECT_EQ(fake(p, "en")->ini, "one");
  ASSERT_EQ(p->engines.count("de"), 1u);  // held empty: the unknown engine blocks the language
  EXPECT_EQ(p->engines.at("de"), nullptr);
  // Lookup is case-sensitive, and the empty name matches nothing here.
  EXPECT_FALSE(loader.getScriptProcessor("X"));
  EXPECT_FALSE(loader.getScriptProcessor(""));
}

// An absent attribute leaves whatever value was there before. The second executable only sets
// parameters1, so path keeps "bin" and exename stays "".
TEST(ScriptProcessorLoader, MissingAttributesKeepTheirInitialValues) {
  ScriptProcessorLoader loader;
  ASSERT_TRUE(loadText(loader, "<l><scripter name='p' type='external'><executable path='bin'/>"
                               "<executable parameters1='-a'/></scripter></l>")
                  .ok);
  auto p = loader.getScriptProcessor("p");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->exename, "");
  EXPECT_EQ(p->path, "bin");  // a later executable without path leaves it
  EXPECT_EQ(p->parameters1, "-a");
  EXPECT_EQ(p->lang, "");
  EXPECT_EQ(p->tempfile, "");

  ScriptProcessorLoader plain;
  ASSERT_TRUE(loadText(plain, "<l><scripter name='q' type='external'/></l>").ok);
  // With no executable element at all, path keeps its initial ".".
  EXPECT_EQ(plain.getScriptProcessor("q")->path, ".");
}

// Loading the same file twice gives a, b, a, b. getScriptProcessor("a") still returns the
// first-loaded object, the same pointer as before.
TEST(ScriptProcessorLoader, LoadingAgainAppendsAndAFailedLoadAddsNothing) {
  testsupport::TempDir dir;
  const std::string file = dir.file("scriptProcs.xml");
  testsupport::writeFile(file, "<l><scripter name='a' type='external'/><scripter name='b' type='external'/></l>");
  ScriptProcessorLoader loader;
  ASSERT_TRUE(loader.loadFromFile(file));
  auto first = loader.getScriptProcessor("a");
  ASSERT_TRUE(loader.loadFromFile(file));
  EXPECT_EQ(loader.getProcessorNames(), (Names{"a", "b", "a", "b"}));
  EXPECT_EQ(loader.getScriptProcessor("a"), first);

  // Neither a malformed stream nor a missing file changes the list; the missing-file message
  // starts with the loader's prefix.
  EXPECT_FALSE(loadText(loader, "<l><scripter name='c' type='external'>").ok);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loader.loadFromFile(dir.file("missing.xml")));
  const std::string missing = testing::internal::GetCapturedStderr();
  EXPECT_EQ(missing.rfind("ScriptProcessorLoader: ", 0), 0u) << missing;
  EXPECT_EQ(loader.getProcessorNames(), (Names{"a", "b", "a", "b"}));
}

// A non-ASCII file name and attribute values: the parser decodes &amp; and &lt;, and the accented
// letters come back as the same UTF-8 bytes.
TEST(ScriptProcessorLoader, TextCrossesAsUtf8) {
  testsupport::TempDir dir;
  const std::string file = dir.file("liste \xC3\xA9t\xC3\xA9.xml");
  testsupport::writeFile(file, "<?xml version='1.0' encoding='UTF-8'?><l><scripter name='voce perch\xC3\xA9' "
                               "type='external'><executable parameters1='\xC3\xA8 &amp; &lt;'/></scripter></l>");
  ScriptProcessorLoader loader;
  ASSERT_TRUE(loader.loadFromFile(file));
  auto p = loader.getScriptProcessor("voce perch\xC3\xA9");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->parameters1, "\xC3\xA8 & <");
}

// The forced failure hits the start made while constructing the loader and is reported on stderr.
// The next load still succeeds, and afterwards exactly one active use of the parser library is
// counted.
TEST(ScriptProcessorLoader, AParserThatFailedToStartIsStartedAgainForTheNextLoad) {
  platform::XercesUse::failNextStartForTesting();
  testing::internal::CaptureStderr();
  ScriptProcessorLoader loader;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ScriptProcessorLoader: Cannot start Xerces parser!the parser library was made to fail for a test\n");
  EXPECT_TRUE(loadText(loader, "<l><scripter name='a' type='external'/></l>").ok);
  EXPECT_EQ(loader.getProcessorNames(), (Names{"a"}));
  EXPECT_EQ(platform::XercesUse::activeCount(), 1);
}

// The list is read at start-up: what it would bring in from elsewhere (a
// document type or entity over the network or from another file) or expand
// without end is refused at once with the loader's message, and nothing is
// fetched. A document type of its own still works within the bounds.
TEST(ScriptProcessorLoader, OutsideDefinitionsAndEntityBombsAreRefused) {
  // A document type makes the list validated: its elements are declared.
  const std::string elements =
      "<!ELEMENT list ANY><!ELEMENT scripter ANY><!ELEMENT executable EMPTY>"
      "<!ATTLIST scripter name CDATA #REQUIRED type CDATA #REQUIRED lang CDATA #IMPLIED>";
  // Builds a list with text placed before a scripter P of the given lang, whose executable has no
  // exename.
  const auto list = [](const std::string& text, const std::string& lang) {
    return "<list>" + text + "<scripter name=\"P\" type=\"external\" lang=\"" + lang +
           "\"><executable/></scripter></list>";
  };
  // What is fetched would change the processor's program.
  const testsupport::HostileDocuments hostile(
      "list", elements + "<!ATTLIST executable exename CDATA #IMPLIED>",
      elements + "<!ATTLIST executable exename CDATA \"fetched\"><!ENTITY w \"fetched\">", list);
  const std::string file = hostile.file("scriptProcs.xml");
  // Every hostile case must fail with one parse error followed by the file name and leave no
  // processors. The check after the loop shows that no case opened a connection.
  for (const auto& c : hostile.cases()) {
    testsupport::writeFile(file, c.xml);
    ScriptProcessorLoader loader;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loader.loadFromFile(file)) << c.what;
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.rfind("ScriptProcessorLoader: Parsing error count: 1\nScriptProcessorLoader: " + file + ": ", 0), 0u)
        << c.what << ": " << errors;
    EXPECT_EQ(loader.getProcessorNames(), Names{}) << c.what;
  }
  EXPECT_EQ(hostile.connections(), 0);

  // Its own declarations: a default and entities (1000 letters through 111
  // expansions).
  testsupport::writeFile(file, "<!DOCTYPE list [" + elements + "<!ATTLIST executable exename CDATA \"inner\">" +
                                   testsupport::entityChain(2) + "<!ENTITY w \"word\">]>" + list("", "&w;&e2;"));
  ScriptProcessorLoader loader;
  ASSERT_TRUE(loader.loadFromFile(file));
  const auto p = loader.getScriptProcessor("P");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->exename, "inner");
  EXPECT_EQ(p->lang, "word" + std::string(1000, 'a'));
}

// An absent holder (null pointer, length 0) compares equal to an empty one and to std::string().
// Comparison is case-sensitive. "perch\xC3\xA9" is 7 bytes but 6 UTF-16 units, the last being
// U+00E9. A copy gets its own buffer, a different pointer, yet still compares equal.
TEST(XmlStringHolder, ComparesAndConverts) {
  const XmlStringHolder absent;
  const XmlStringHolder empty("");
  const XmlStringHolder word("scripter");
  EXPECT_EQ(absent.get(), nullptr);
  EXPECT_EQ(absent.length(), 0u);
  EXPECT_TRUE(absent == empty);
  EXPECT_TRUE(absent == std::string());
  EXPECT_TRUE(word == std::string("scripter"));
  EXPECT_TRUE(word != std::string("Scripter"));
  EXPECT_TRUE(word == u"scripter");
  EXPECT_TRUE(XmlStringHolder(u"scripter") == word);
  EXPECT_TRUE(XmlStringHolder(static_cast<const XMLCh*>(nullptr)) == empty);
  const XmlStringHolder accented("perch\xC3\xA9");
  EXPECT_EQ(accented.length(), 6u);
  EXPECT_EQ(accented.get()[5], u'\u00e9');
  EXPECT_EQ(accented.utf8(), "perch\xC3\xA9");
  const XmlStringHolder copy = accented;
  EXPECT_NE(copy.get(), accented.get());
  EXPECT_TRUE(copy == accented);
}
