#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <sstream>

#include "face/FDPLoader.h"
#include "support/EndlessFiles.h"
#include "support/HostileXml.h"
#include "support/TestSupport.h"

using Grael::Vector3;
using Mirel::FDP;
using Mirel::FDPItem;

namespace {

std::string fixture(const std::string& name) {
  return (testsupport::sourceDir() / "tests" / "face" / "data" / name).string();
}

// A face definition around the given head and the rest of the body.
std::string document(const std::string& head, const std::string& rest = "<source/>") {
  return "<face><head>" + head + "</head>" + rest + "</face>";
}

struct Loaded {
  bool ok = false;
  std::string messages;
  std::shared_ptr<FDP> fdp = std::make_shared<FDP>();
};

Loaded loadText(const std::string& xml, FDPLoader* loader = nullptr) {
  FDPLoader own;
  FDPLoader& l = loader ? *loader : own;
  Loaded r;
  std::istringstream in(xml);
  testing::internal::CaptureStderr();
  r.ok = l.loadFromStream(in, r.fdp);
  r.messages = testing::internal::GetCapturedStderr();
  return r;
}

void expectSameMesh(const MeshInfo& m, const MeshInfo& expected) {
  EXPECT_EQ(m.file, expected.file);
  EXPECT_EQ(m.format, expected.format);
  EXPECT_EQ(m.path, expected.path);
  EXPECT_EQ(m.alias, expected.alias);
  EXPECT_EQ(m.category, expected.category);
  EXPECT_TRUE(m.drawables.empty());
}

MeshInfo mesh(const std::string& file, const std::string& format, const std::string& path, const std::string& alias,
              const std::string& category) {
  MeshInfo m;
  m.file = file;
  m.format = format;
  m.path = path;
  m.alias = alias;
  m.category = category;
  return m;
}

// Everything the fixture face.fdp says, checked on a loader's products.
void expectFixtureFace(const FDPLoader& loader, const FDP& fdp) {
  EXPECT_FLOAT_EQ(fdp.fapu.ES0, 2.0f);
  EXPECT_FLOAT_EQ(fdp.fapu.IRISD0, 0.5f);
  EXPECT_FLOAT_EQ(fdp.fapu.ENS0, 1.0f);
  EXPECT_FLOAT_EQ(fdp.fapu.MNS0, 0.25f);
  EXPECT_FLOAT_EQ(fdp.fapu.MW0, 3.0f);
  EXPECT_EQ(fdp.fapu.AU, 0.00001f);
  EXPECT_EQ(fdp.getTranslation(), Vector3(1.5f, -2.25f, 100.0f));
  EXPECT_EQ(fdp.rotation.getAxis(), Vector3(0, 1, 0));
  EXPECT_EQ(fdp.rotation.angle, 0.5f);

  const std::vector<MeshInfo> rest = loader.getRestMeshes();
  ASSERT_EQ(rest.size(), 2u);
  expectSameMesh(rest[0], mesh("head.wrl", "wrl", "meshes/", "Rest", "Pose"));
  expectSameMesh(rest[1], mesh("eyes.obj", "obj", "", "Rest", "Pose"));
  ASSERT_EQ(loader.aliasMeshes.size(), 3u);
  ASSERT_EQ(loader.aliasMeshes.at("Rest").size(), 2u);
  expectSameMesh(loader.aliasMeshes.at("Rest")[1], rest[1]);
  ASSERT_EQ(loader.aliasMeshes.at("smile").size(), 1u);
  expectSameMesh(loader.aliasMeshes.at("smile")[0], mesh("smile.wrl", "wrl", "keys/", "smile", "Expression"));
  ASSERT_EQ(loader.aliasMeshes.at("rest").size(), 1u);  // lower case: not the rest pose
  expectSameMesh(loader.aliasMeshes.at("rest")[0], mesh("lower.wrl", "", "", "rest", ""));

  // The first binding of a mesh wins; a later LeftEye bind still moves the pivot.
  EXPECT_EQ(loader.getBindings(), (std::map<std::string, std::string>{
                                      {"eyeL", "LeftEye"}, {"eyeL2", "LeftEye"}, {"eyeR", "RightEye"}, {"skin", "None"}}));
  EXPECT_EQ(fdp.getLeftEyePivot(), Vector3(-1, -2, -3));
  EXPECT_EQ(fdp.getRightEyePivot(), Vector3(30.5f, -31, 0));

  // The fdp without a name is passed over.
  ASSERT_EQ(fdp.items.size(), 3u);
  const FDPItem& jaw = *fdp.items[0];
  EXPECT_EQ(jaw.getName(), "2.1");
  EXPECT_TRUE(jaw.hasIndex);
  EXPECT_EQ(jaw.index, 3);
  EXPECT_EQ(jaw.affects, "jaw");
  EXPECT_EQ(jaw.getIndices(), (std::set<std::uint16_t>{10, 11, 12}));
  // fap 3.9 is index 3, -1 is 65535; an unknown type and a missing weight are passed over.
  ASSERT_EQ(jaw.influences.size(), 2u);
  EXPECT_EQ(jaw.influences[0]->getTypeName(), "RaisedCosInfluenceSph");
  EXPECT_EQ(jaw.influences[0]->getCoefficient(), 0.5f);
  EXPECT_EQ(dynamic_cast<const Mirel::RaisedCosInfluence&>(*jaw.influences[0]).fapId, 3);
  EXPECT_EQ(jaw.influences[1]->getTypeName(), "RaisedCosInfluenceWaveY");
  EXPECT_EQ(dynamic_cast<const Mirel::RaisedCosInfluence&>(*jaw.influences[1]).fapId, 65535);
  EXPECT_TRUE(jaw.influences[0]->getWeights().empty());  // not run while loading

  const FDPItem& lip = *fdp.items[1];
  EXPECT_EQ(lip.getName(), "8.1");
  EXPECT_EQ(lip.index, 70000 - 65536);                       // low 16 bits
  EXPECT_EQ(lip.getIndices(), (std::set<std::uint16_t>{10}));  // a line break does not separate
  EXPECT_TRUE(lip.influences.empty());

  const FDPItem& other = *fdp.items[2];
  EXPECT_EQ(other.getName(), "8.2");
  EXPECT_FALSE(other.hasIndex);
  EXPECT_TRUE(other.getIndices().empty());  // a comment beside the text: passed over
  EXPECT_TRUE(other.influences.empty());    // FAPs of NaN, 1e30 and infinity are passed over
}

}  // namespace

TEST(FDPLoaderTest, ReadsEveryPartOfAFaceDefinition) {
  FDPLoader loader;
  auto fdp = std::make_shared<FDP>();
  ASSERT_TRUE(loader.loadFromFile(fixture("face.fdp"), fdp));
  expectFixtureFace(loader, *fdp);
}

TEST(FDPLoaderTest, FileAndStreamGiveTheSameProducts) {
  FDPLoader fromFile;
  FDPLoader fromStream;
  auto a = std::make_shared<FDP>();
  auto b = std::make_shared<FDP>();
  ASSERT_TRUE(fromFile.loadFromFile(fixture("face.fdp"), a));
  std::ifstream in(fixture("face.fdp"), std::ios::binary);
  ASSERT_TRUE(fromStream.loadFromStream(in, b));
  expectFixtureFace(fromStream, *b);
  ASSERT_EQ(a->items.size(), b->items.size());
  for (std::size_t i = 0; i < a->items.size(); ++i) {
    EXPECT_EQ(a->items[i]->name, b->items[i]->name);
    EXPECT_EQ(a->items[i]->index, b->items[i]->index);
    EXPECT_EQ(a->items[i]->indices, b->items[i]->indices);
    EXPECT_EQ(a->items[i]->influences.size(), b->items[i]->influences.size());
  }
  EXPECT_EQ(fromFile.getBindings(), fromStream.getBindings());
  EXPECT_EQ(fromFile.getRestMeshes().size(), fromStream.getRestMeshes().size());
}

TEST(FDPLoaderTest, NumbersAreReadTheSameUnderAGermanLocale) {
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "scripts/setup makes this locale";
  FDPLoader loader;
  auto fdp = std::make_shared<FDP>();
  const bool ok = loader.loadFromFile(fixture("face.fdp"), fdp);
  std::setlocale(LC_NUMERIC, "C");
  ASSERT_TRUE(ok);
  expectFixtureFace(loader, *fdp);
}

TEST(FDPLoaderTest, HeaderValuesAndTheirDefaults) {
  // No file element passes; fapu sets only the units given; translation and
  // rotation count absent attributes as 0; elements nest at any depth.
  Loaded r = loadText(document(
      "<x><fapu MW0=\"1024\"/></x><translation y=\"7\"/><rotation axis_angle=\"2\"/>"));
  ASSERT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(r.fdp->fapu.MW0, 1.0f);
  EXPECT_EQ(r.fdp->fapu.MNS0, 0.0f);
  EXPECT_EQ(r.fdp->fapu.AU, 0.00001f);
  EXPECT_EQ(r.fdp->translation, Vector3(0, 7, 0));
  EXPECT_EQ(r.fdp->rotation.getAxis(), Vector3(0, 0, 0));
  EXPECT_EQ(r.fdp->rotation.angle, 2.0f);
  EXPECT_TRUE(r.fdp->items.empty());  // no fdp elements: a face without feature points

  // Units already set and not named keep their values.
  FDPLoader loader;
  auto preset = std::make_shared<FDP>();
  preset->fapu.MNS0 = 7.0f;
  preset->fapu.ES0 = 3.0f;
  std::istringstream in(document("<fapu MW0=\"1024\" ES0=\"2048\"/>"));
  ASSERT_TRUE(loader.loadFromStream(in, preset));
  EXPECT_EQ(preset->fapu.MW0, 1.0f);
  EXPECT_EQ(preset->fapu.ES0, 2.0f);
  EXPECT_EQ(preset->fapu.MNS0, 7.0f);

  // Without a rotation element the FDP keeps its axis (0, 0, 1); a later
  // element overwrites an earlier one, absent attributes included.
  r = loadText(document("<translation x=\"1\" y=\"2\" z=\"3\"/><translation y=\"5\"/><fapu ES0=\"512\"/>"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.fdp->rotation.getAxis(), Vector3(0, 0, 1));
  EXPECT_EQ(r.fdp->translation, Vector3(0, 5, 0));
  EXPECT_EQ(r.fdp->fapu.ES0, 0.5f);
}

TEST(FDPLoaderTest, StructureAndVersionDecideTheLoad) {
  struct Case {
    std::string xml;
    bool ok;
  };
  const Case cases[] = {
      {document("<file version=\"0.2\"/>"), true},
      {document("<file version=\"0.20\"/>"), false},
      {document("<file version=\" 0.2\"/>"), false},
      {document("<file/>"), false},
      {document("<file version=\"0.2\"/><file version=\"0.3\"/>"), false},
      {"<face><source/></face>", false},
      {"<face><head/><head/><source/></face>", false},
      {"<face><head/></face>", false},
      {"<face><head/><source/><a><source/></a></face>", false},
      {"<face><a><b><source/></b></a><z><head/></z></face>", true},
  };
  for (const Case& c : cases) {
    const Loaded r = loadText(c.xml);
    EXPECT_EQ(r.ok, c.ok) << c.xml;
    EXPECT_EQ(r.messages, "") << c.xml;
  }
}

TEST(FDPLoaderTest, ParseErrorsAreReportedWithTheirPrefix) {
  const std::string dtd =
      "<!DOCTYPE face [<!ELEMENT face (head, source)> <!ELEMENT head EMPTY> <!ELEMENT source EMPTY>]>";
  struct Case {
    std::string xml;
    std::string message;
  };
  const Case cases[] = {
      {"<face><head></face>", "FDPLoader: Parsing error count: 1\n"},
      {"", "FDPLoader: Parsing error count: 1\n"},
      {dtd + "<face><head/><source/><extra/></face>", "FDPLoader: Parsing error count: 2\n"},
  };
  for (const Case& c : cases) {
    const Loaded r = loadText(c.xml);
    EXPECT_FALSE(r.ok) << c.xml;
    // Then the parser's own reason, with where it stands.
    EXPECT_EQ(r.messages.rfind(c.message, 0), 0u) << c.xml << ": " << r.messages;
    EXPECT_NE(r.messages.find("(line 1, column "), std::string::npos) << r.messages;
  }
  // A document that keeps its internal grammar loads.
  const Loaded valid = loadText(dtd + "<face><head/><source/></face>");
  EXPECT_TRUE(valid.ok) << valid.messages;

  FDPLoader loader;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loader.loadFromFile("/nonexistent/face.fdp", std::make_shared<FDP>()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "FDPLoader: cannot read /nonexistent/face.fdp: No such file or directory\n");
  // Nothing to fill: refused before parsing.
  EXPECT_FALSE(loader.loadFromFile(fixture("face.fdp"), nullptr));
}

// What a face definition would bring in from elsewhere (a document type or
// entity over the network or from another file) or expand without end is
// refused at once with the loader's message, and nothing is fetched. A
// document type of its own still works within the bounds.
TEST(FDPLoaderTest, OutsideDefinitionsAndEntityBombsAreRefused) {
  // A document type makes the file validated: its elements are declared, with
  // the version that makes a file element without one acceptable.
  const std::string declarations =
      "<!ELEMENT face ANY><!ELEMENT head ANY><!ELEMENT source ANY><!ELEMENT fdp ANY><!ELEMENT file EMPTY>"
      "<!ATTLIST fdp name CDATA #REQUIRED><!ATTLIST file version CDATA \"0.2\">";
  const auto face = [](const std::string& text, const std::string& name) {
    return "<face><head>" + text + "<file/></head><source/><fdp name=\"" + name + "\"/></face>";
  };
  const testsupport::HostileDocuments hostile("face", declarations, declarations + "<!ENTITY w \"fetched\">",
                                              [&](const std::string& text, const std::string& name) {
                                                return face(text, name.empty() ? "1.1" : name);
                                              });
  const std::string file = hostile.file("face.fdp");
  for (const auto& c : hostile.cases()) {
    testsupport::writeFile(file, c.xml);
    FDPLoader loader;
    auto fdp = std::make_shared<FDP>();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loader.loadFromFile(file, fdp)) << c.what;
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.rfind("FDPLoader: Parsing error count: 1\nFDPLoader: " + file + ": ", 0), 0u)
        << c.what << ": " << errors;
    EXPECT_NE(errors.find("(line 1, column "), std::string::npos) << c.what << ": " << errors;
    EXPECT_TRUE(fdp->items.empty()) << c.what;
  }
  EXPECT_EQ(hostile.connections(), 0);

  // Its own declarations: the default version and entities (1000 letters
  // through 111 expansions).
  testsupport::writeFile(file, "<!DOCTYPE face [" + declarations + testsupport::entityChain(2) + "]>" + face("", "&e2;"));
  FDPLoader loader;
  auto fdp = std::make_shared<FDP>();
  ASSERT_TRUE(loader.loadFromFile(file, fdp));
  ASSERT_EQ(fdp->items.size(), 1u);
  EXPECT_EQ(fdp->items[0]->getName(), std::string(1000, 'a'));
}

TEST(FDPLoaderTest, EveryDocumentClearsTheProductsButNotTheFaceDefinition) {
  FDPLoader loader;
  auto fdp = std::make_shared<FDP>();
  ASSERT_TRUE(loader.loadFromFile(fixture("face.fdp"), fdp));
  ASSERT_TRUE(loader.loadFromFile(fixture("face.fdp"), fdp));
  EXPECT_EQ(fdp->items.size(), 6u);
  EXPECT_EQ(loader.getRestMeshes().size(), 2u);
  EXPECT_EQ(loader.aliasMeshes.at("Rest").size(), 2u);

  // A failing document keeps what was read before the failure.
  const Loaded r = loadText(
      "<face><head><translation x=\"4\"/><file version=\"1\"/></head><source/>"
      "<fdp name=\"1.1\"/></face>",
      &loader);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.fdp->translation, Vector3(4, 0, 0));
  EXPECT_TRUE(loader.getRestMeshes().empty());
  EXPECT_TRUE(r.fdp->items.empty());
}

TEST(FDPLoaderTest, PathsAreUtf8WhateverTheLocale) {
  testsupport::TempDir dir;
  const std::string path = dir.file("Gesicht-\xc3\xbc\xc3\x9f.fdp");
  testsupport::writeFile(path, testsupport::readFile(fixture("face.fdp")));
  FDPLoader loader;
  auto fdp = std::make_shared<FDP>();
  ASSERT_TRUE(loader.loadFromFile(path, fdp));
  EXPECT_EQ(fdp->items.size(), 3u);
}

TEST(FDPLoaderTest, TextIsUtf8) {
  const Loaded r = loadText(document("", "<source><entity alias=\"L\xc3\xa4" "cheln\"><mesh file=\"m\xc3\xbc.wrl\"/>"
                                         "</entity></source><fdp name=\"\xc3\xa9\"/>"));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.fdp->items.size(), 1u);
  EXPECT_EQ(r.fdp->items[0]->name, "\xc3\xa9");
}

TEST(FDPLoaderTest, ALibraryThatCannotStartFailsEveryLoad) {
  ASSERT_EQ(platform::XercesUse::activeCount(), 0);
  platform::XercesUse::failNextStartForTesting();
  testing::internal::CaptureStderr();
  {
    FDPLoader loader;
    EXPECT_EQ(platform::XercesUse::activeCount(), 0);
    auto fdp = std::make_shared<FDP>();
    EXPECT_FALSE(loader.loadFromFile(fixture("face.fdp"), fdp));
    std::istringstream in(document(""));
    EXPECT_FALSE(loader.loadFromStream(in, fdp));
    EXPECT_TRUE(fdp->items.empty());
  }
  const std::string messages = testing::internal::GetCapturedStderr();
  const std::string line = "FDPLoader: Cannot start Xerces parser!";
  std::size_t count = 0;
  for (std::size_t at = messages.find(line); at != std::string::npos; at = messages.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 3u) << messages;  // at construction and at each load
  // Nothing was stopped on its behalf: a later loader starts the library and works.
  EXPECT_EQ(platform::XercesUse::activeCount(), 0);
  FDPLoader later;
  EXPECT_EQ(platform::XercesUse::activeCount(), 1);
  EXPECT_TRUE(later.loadFromFile(fixture("face.fdp"), std::make_shared<FDP>()));
}

TEST(FDPLoaderTest, LoadersShareTheStartedLibrary) {
  auto first = std::make_unique<FDPLoader>();
  FDPLoader second;
  EXPECT_EQ(platform::XercesUse::activeCount(), 2);
  first.reset();  // the second keeps the library running
  EXPECT_EQ(platform::XercesUse::activeCount(), 1);
  EXPECT_TRUE(second.loadFromFile(fixture("face.fdp"), std::make_shared<FDP>()));
}

namespace {

using testsupport::crowded;
using testsupport::repeated;

// A face definition of `items` feature points, each with its vertices and one
// influence.
std::string manyItems(std::size_t items) {
  std::string body;
  for (std::size_t i = 0; i < items; ++i)
    body += "<fdp name=\"" + std::to_string(i) + "\" index=\"" + std::to_string(i) +
            "\" affects=\"skin\"><indices>1 2 3</indices>"
            "<influence weight=\"0.5\" fap=\"3\" type=\"RaisedCosInfluenceSph\"/></fdp>\n";
  return document("<file version=\"0.2\"/>", "<source/>" + body);
}

}  // namespace

TEST(FDPLoaderTest, FilesThatNeverEndAreRefusedAtOnce) {
  testsupport::TempDir dir;
  testsupport::expectEachRefusedAtOnce(testsupport::endlessFiles(dir.path().string(), "face"), "FDPLoader",
                                       [](const std::string& path) {
                                         FDPLoader loader;
                                         auto fdp = std::make_shared<FDP>();
                                         const bool loaded = loader.loadFromFile(path, fdp);
                                         return loaded || !fdp->items.empty();
                                       });

  // A file larger than a face definition may be is not read.
  const std::string big = dir.file("big.fdp");
  testsupport::writeSparseFile(big, document("<file version=\"0.2\"/>") + "<!--", FDPLoader::kMaxFileBytes + 1);
  FDPLoader loader;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loader.loadFromFile(big, std::make_shared<FDP>()));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find(big), std::string::npos) << errors;
  EXPECT_NE(errors.find("more than the " + std::to_string(FDPLoader::kMaxFileBytes)), std::string::npos) << errors;
}

// Every feature point is read once however many there are; a document nested
// without end, or an element of very many attributes, is refused as soon as
// the reader meets it.
TEST(FDPLoaderTest, LargeDocumentsLoadAndCrowdedOnesAreRefused) {
  const Loaded many = loadText(manyItems(4000));
  ASSERT_TRUE(many.ok) << many.messages;
  ASSERT_EQ(many.fdp->items.size(), 4000u);
  EXPECT_EQ(many.fdp->items[3999]->getName(), "3999");
  EXPECT_EQ(many.fdp->items[3999]->influences.size(), 1u);

  const struct {
    const char* what;
    std::string xml;
    const char* message;
  } cases[] = {
      {"20,000 feature points inside one another",
       document("", "<source/>" + repeated("<fdp name=\"n\">", 20000) + repeated("</fdp>", 20000)),
       "nested deeper than"},
      {"a feature point of 200,000 attributes",
       document("", "<source/><fdp name=\"n\"" + testsupport::emptyAttributes(200000) + "/>"),
       "more than 256 attributes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded r;
    ASSERT_TRUE(testsupport::returnsInTime([&] { r = loadText(c.xml); }, {}));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.messages.find(std::string("FDPLoader: ")), std::string::npos) << r.messages;
    EXPECT_NE(r.messages.find(c.message), std::string::npos) << r.messages;
    EXPECT_TRUE(r.fdp->items.empty());
  }
}

// What a document costs in memory follows its nodes (some hundred bytes each,
// however few bytes of the file they take: 60 MB of <x a=""/> took 3.4 GB):
// a document of more nodes than a face definition may hold is refused as the
// reader counts past the bound, with the reason; one of as many is read.
TEST(FDPLoaderTest, DocumentsOfMoreNodesThanTheirBoundAreRefused) {
  // The face, head, file (with its attribute) and source elements: 5 nodes.
  const std::size_t own = 5;
  const auto face = [](const std::string& rest) { return document("<file version=\"0.2\"/>", "<source/>" + rest); };
  const Loaded fits = loadText(face(repeated("<x/>", FDPLoader::kMaxNodes - own)));
  EXPECT_TRUE(fits.ok) << fits.messages;

  const std::string bound = "more than " + std::to_string(FDPLoader::kMaxNodes) + " nodes";
  const struct {
    const char* what;
    std::string xml;
  } cases[] = {
      {"one empty element too many", face(repeated("<x/>", FDPLoader::kMaxNodes - own + 1))},
      {"elements of one attribute", face(repeated("<x a=\"\"/>", FDPLoader::kMaxNodes / 2))},
      {"elements of 250 attributes", face(repeated(crowded("x", 250, ""), FDPLoader::kMaxNodes / 250))},
      {"text between elements", face(repeated("<x/>t", FDPLoader::kMaxNodes / 2))},
      {"comments", face(repeated("<!---->", FDPLoader::kMaxNodes))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded r;
    ASSERT_TRUE(testsupport::returnsInTime([&] { r = loadText(c.xml); }, {}));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.messages.find("FDPLoader: it holds " + bound), std::string::npos) << r.messages;
  }
}

TEST(FDPLoaderTest, ARefusedDocumentSaysWhyWithLineAndColumn) {
  const struct {
    const char* what;
    std::string xml;
    const char* reason;
  } cases[] = {
      {"a tag that is not closed", "<face>\n<head></face>", "expected end of tag 'head' (line 2, column 9)"},
      {"an element its document type does not declare",
       "<!DOCTYPE face [<!ELEMENT face ANY>]>\n<face><head/>\n<source/></face>",
       "no declaration found for element 'head' (line 2, column 12)"},
      {"an entity bomb", "<!DOCTYPE face [" + testsupport::entityChain(5) + "]><face>&e5;</face>",
       "parser has encountered more than '1000' entity expansions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded r = loadText(c.xml);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages.rfind("FDPLoader: Parsing error count: ", 0), 0u) << r.messages;
    EXPECT_NE(r.messages.find(std::string("\nFDPLoader: ") + c.reason), std::string::npos) << r.messages;
  }
  // From a file, the file is named, and the face base object keeps the reason in its log.
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("face.fdp"), "<face>\n<head></face>");
  FDPLoader loader;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loader.loadFromFile(dir.file("face.fdp"), std::make_shared<FDP>()));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("FDPLoader: " + dir.file("face.fdp") + ": expected end of tag 'head' (line 2, column 9)"),
            std::string::npos)
      << errors;
  EXPECT_EQ(loader.lastError(), dir.file("face.fdp") + ": expected end of tag 'head' (line 2, column 9)");
}
