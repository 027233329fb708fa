// The bounds of the script-processor list and of SMIL-Agent scripts as the
// XML reader takes them: files that never end, lists nested deep, elements of
// very many attributes, documents that are too large; and the reader's own
// reason, with its line and column, for a document it refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Utf.h"
#include "player/script/ScriptProcessorLoader.h"
#include "player/script/SMILManager.h"
#include "support/EndlessFiles.h"
#include "support/HostileXml.h"
#include "support/TestSupport.h"
#include "tests/player/script/SMILTestSupport.h"

namespace {

using Names = std::vector<std::string>;

using testsupport::crowded;
using testsupport::repeated;

// UTF-8 text as a UTF-16 document, little-endian after its byte-order mark.
std::string utf16le(const std::string& text) {
  std::string out = "\xFF\xFE";
  for (const char16_t unit : platform::utf8ToUtf16(text)) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

struct Loaded {
  bool ok = false;
  std::string errors;
};

Loaded loadList(ScriptProcessorLoader& loader, const std::string& text) {
  std::istringstream in(text);
  testing::internal::CaptureStderr();
  Loaded r;
  r.ok = loader.loadFromStream(in);
  r.errors = testing::internal::GetCapturedStderr();
  return r;
}

// A document the reader refuses, and words of why.
struct Refused {
  const char* what;
  std::string text;
  const char* why;
};

const char* const kProcessor = "<scripter name=\"P\" type=\"external\"><executable exename=\"run\"/></scripter>";

}  // namespace

TEST(ScriptProcessorListFiles, FilesThatNeverEndAreRefusedAtOnce) {
  testsupport::TempDir dir;
  testsupport::expectEachRefusedAtOnce(testsupport::endlessFiles(dir.path().string(), "scriptProcs"),
                                       "ScriptProcessorLoader", [](const std::string& path) {
                                         ScriptProcessorLoader loader;
                                         return loader.loadFromFile(path) || !loader.getProcessorNames().empty();
                                       });
}

// Every scripter walks all that is inside it: a list nested without end would
// take time that grows with the square of its size. It is refused as soon as
// the reader meets the nesting; a long flat list loads.
TEST(ScriptProcessorListFiles, DeepNestsAndCrowdedElementsAreRefused) {
  const std::string open = "<scripter name=\"N\" type=\"external\">";
  const Refused cases[] = {
      {"20,000 scripters inside one another",
       "<list>" + repeated(open, 20000) + repeated("</scripter>", 20000) + "</list>", "nested deeper than"},
      {"a scripter of 50,000 attributes", "<list>" + crowded("scripter", 50000, "") + "</list>",
       "more than 256 attributes"},
      // Read as its characters, not its bytes: the bullet's low byte is a quote.
      {"a scripter of 50,000 attributes in UTF-16",
       utf16le("<list>" + crowded("scripter", 50000, "", "lang=\"\u2022\"") + "</list>"),
       "a tag holds more than 256 attributes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptProcessorLoader loader;
    Loaded r;
    ASSERT_TRUE(testsupport::returnsInTime([&] { r = loadList(loader, c.text); }, {}));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.errors.find(std::string("ScriptProcessorLoader: ")), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find(c.why), std::string::npos) << r.errors;
    EXPECT_EQ(loader.getProcessorNames(), Names{});
  }

  // As deep as the list may be, and a long list: they load.
  ScriptProcessorLoader loader;
  // The groups, the scripter and its executable.
  const std::string deep = repeated("<group>", ScriptProcessorLoader::kMaxDepth - 2) + kProcessor +
                           repeated("</group>", ScriptProcessorLoader::kMaxDepth - 2);
  const Loaded r = loadList(loader, deep);
  EXPECT_TRUE(r.ok) << r.errors;
  EXPECT_EQ(loader.getProcessorNames(), Names{"P"});
  ScriptProcessorLoader many;
  EXPECT_TRUE(loadList(many, "<list>" + repeated(kProcessor, 4000) + "</list>").ok);
  EXPECT_EQ(many.getProcessorNames().size(), 4000u);
}

TEST(ScriptProcessorListFiles, AListLargerThanItsBoundIsRefusedBeforeParsing) {
  testsupport::TempDir dir;
  const std::string file = dir.file("scriptProcs.xml");
  testsupport::writeSparseFile(file, "<list>" + std::string(kProcessor) + "<!--",
                               ScriptProcessorLoader::kMaxFileBytes + 1);
  ScriptProcessorLoader loader;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loader.loadFromFile(file));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find(file), std::string::npos) << errors;
  EXPECT_NE(errors.find("more than the " + std::to_string(ScriptProcessorLoader::kMaxFileBytes)), std::string::npos)
      << errors;
  // From a stream the same.
  const Loaded r = loadList(loader, "<list>" + std::string(ScriptProcessorLoader::kMaxFileBytes, ' ') + "</list>");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.errors.find("more than the " + std::to_string(ScriptProcessorLoader::kMaxFileBytes)),
            std::string::npos)
      << r.errors;
  EXPECT_EQ(loader.getProcessorNames(), Names{});
}

TEST(ScriptProcessorListFiles, ARefusedListSaysWhyWithLineAndColumn) {
  const Refused cases[] = {
      {"an element its document type does not declare",
       "<!DOCTYPE list [<!ELEMENT list ANY>]>\n<list>\n  " + std::string(kProcessor) + "</list>",
       "no declaration found for element 'scripter' (line 3, column 12)"},
      {"a tag that is not closed", "<list>\n<scripter name=\"P\" type=\"SMIL\"></list>",
       "expected end of tag 'scripter' (line 2, column 34)"},
      {"an entity bomb", "<!DOCTYPE list [" + testsupport::entityChain(5) + "]><list lang=\"&e5;\"/>",
       "entity expansions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptProcessorLoader loader;
    const Loaded r = loadList(loader, c.text);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errors.rfind("ScriptProcessorLoader: Parsing error count: ", 0), 0u) << r.errors;
    EXPECT_NE(r.errors.find(c.why), std::string::npos) << r.errors;
  }
  // From a file, the file is named.
  testsupport::TempDir dir;
  const std::string file = dir.file("scriptProcs.xml");
  testsupport::writeFile(file, "<list>\n<scripter name=\"P\" type=\"SMIL\"></list>");
  ScriptProcessorLoader loader;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loader.loadFromFile(file));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("ScriptProcessorLoader: " + file + ": expected end of tag 'scripter' (line 2, column 34)"),
            std::string::npos)
      << errors;
}

namespace {

class SMILScriptLimits : public smiltest::InTempDir {
 protected:
  std::shared_ptr<ITTSEngine> plain = smiltest::engine("test-plain");
};

}  // namespace

// One speech of 200,000 empty attributes (2.1 MB) took the parser 13.6 s and
// was then accepted: it is refused as soon as the reader sees it.
TEST_F(SMILScriptLimits, AnElementOfVeryManyAttributesIsRefused) {
  const std::string text = smiltest::script(crowded("speech", 200000, "Hello"));
  ASSERT_GT(text.size(), 2000000u);
  SMILManager manager({{"", plain}});
  smiltest::Parsed run;
  ASSERT_TRUE(testsupport::returnsInTime([&] { run = smiltest::parse(manager, text); }, {}));
  EXPECT_EQ(run.base, "");
  const std::string errors = manager.getErrors(false);
  EXPECT_NE(errors.find("more than 256 attributes"), std::string::npos) << errors;
  EXPECT_NE(run.errors.find("more than 256 attributes"), std::string::npos) << run.errors;
  EXPECT_TRUE(smiltest::fake(plain).calls.empty()) << "nothing is spoken";

  // As many as an element may have: the script is read.
  SMILManager fits({{"", plain}});
  EXPECT_NE(smiltest::parse(fits, smiltest::script(crowded("speech", 255, "Hello", "id=\"s\""))).base, "");
}

// 4 MB of empty groups took 9.5 s and 1.3 GB: a script of more nodes than a
// script may hold is refused as the reader counts past the bound, with the
// reason, before anything is spoken; one of as many is read.
TEST_F(SMILScriptLimits, AScriptOfMoreNodesThanItsBoundIsRefused) {
  // The root element, the line ends around the blocks and the speech (its
  // id and its text) are 6 nodes.
  SMILManager fits({{"", plain}});
  EXPECT_NE(smiltest::parse(fits, smiltest::script("<speech id=\"s\">Hello</speech>" +
                                                   repeated("<par/>", SMILManager::kMaxNodes - 6)))
                .base,
            "");
  const std::size_t spoken = smiltest::fake(plain).calls.size();

  const std::string bound = "more than " + std::to_string(SMILManager::kMaxNodes) + " nodes";
  const Refused cases[] = {
      {"one empty group too many",
       smiltest::script("<speech id=\"s\">Hello</speech>" + repeated("<par/>", SMILManager::kMaxNodes - 5)), ""},
      {"groups of an attribute", smiltest::script(repeated("<par id=\"\"/>", SMILManager::kMaxNodes / 2)), ""},
      {"marks in a speech",
       smiltest::script("<speech id=\"s\">" + repeated("a<mark/>", SMILManager::kMaxNodes / 2) + "</speech>"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SMILManager manager({{"", plain}});
    smiltest::Parsed run;
    ASSERT_TRUE(testsupport::returnsInTime([&] { run = smiltest::parse(manager, c.text); }, {}));
    EXPECT_EQ(run.base, "");
    EXPECT_NE(manager.getErrors(false).find("it holds " + bound), std::string::npos) << manager.getErrors(false);
    EXPECT_NE(run.errors.find("SMILManager: it holds " + bound), std::string::npos) << run.errors;
    EXPECT_EQ(spoken, smiltest::fake(plain).calls.size()) << "nothing is spoken";
  }
}

TEST_F(SMILScriptLimits, AScriptLargerThanItsBoundIsRefusedBeforeParsing) {
  const std::string text = smiltest::script("<speech id=\"s\">Hello</speech><!--" +
                                            std::string(SMILManager::kMaxScriptBytes, ' ') + "-->");
  SMILManager manager({{"", plain}});
  const smiltest::Parsed run = smiltest::parse(manager, text);
  EXPECT_EQ(run.base, "");
  const std::string bound = "more than the " + std::to_string(SMILManager::kMaxScriptBytes);
  EXPECT_NE(manager.getErrors(false).find(bound), std::string::npos) << manager.getErrors(false);
  EXPECT_NE(run.errors.find(bound), std::string::npos) << run.errors;
  EXPECT_TRUE(smiltest::fake(plain).calls.empty()) << "nothing is spoken";
}

TEST_F(SMILScriptLimits, ARefusedScriptSaysWhyWithLineAndColumn) {
  const Refused cases[] = {
      {"an element its document type does not declare",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE smil-agent [<!ELEMENT smil-agent ANY>]>\n<smil-agent>\n"
       "  <speech id=\"s\">Hello</speech>\n</smil-agent>",
       "no declaration found for element 'speech' (line 4, column 10)"},
      {"a tag that is not closed", smiltest::script("<speech id=\"s\">Hello</smil-agent>"),
       "expected end of tag 'speech' (line 3, column 23)"},
      {"an entity bomb",
       "<!DOCTYPE smil-agent [<!ELEMENT smil-agent ANY><!ELEMENT speech ANY>" + testsupport::entityChain(5) +
           "]><smil-agent><speech>&e5;</speech></smil-agent>",
       "parser has encountered more than '1000' entity expansions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SMILManager manager({{"", plain}});
    const smiltest::Parsed run = smiltest::parse(manager, c.text);
    EXPECT_EQ(run.base, "");
    const std::string errors = manager.getErrors(false);
    EXPECT_NE(errors.find("A syntactical error occured while trying to parse SMIL-Agent script (XML parse error)."),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find(c.why), std::string::npos) << errors;
    EXPECT_NE(run.errors.find(std::string("\nSMILManager: ") + c.why), std::string::npos) << run.errors;
  }
}
