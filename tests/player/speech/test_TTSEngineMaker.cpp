/*
 * Tests the registry of text-to-speech engine makers. getEngineNames lists every registered name
 * and create builds an engine from a name, a path and an ini file, giving the engine a visitor
 * whose exact type depends on the engine. An unknown name gives null and a line on stderr, and a
 * second maker of a taken name leaves the first in the registry. A created engine reports the
 * marks and duration of what it synthesizes.
 */
#include "player/speech/TTSEngineMaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/TestSupport.h"
#include "tests/player/speech/FakeEngines.h"

namespace {

// Takes a fresh copy of the name list on each call and searches it linearly, so it is true only if
// some entry equals name exactly.
bool registered(const std::string& name) {
  const std::vector<std::string> names = TTSEngineMaker::getEngineNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The engines built into the program. Each must be found by name in this
// statically linked program without the test referring to its maker.
const std::vector<std::string> kBuiltinEngines = {"SAPI51", "it_flite"};

}  // namespace

TEST(TTSEngineMaker, EveryBuiltinEngineIsFound) {
  for (const std::string& name : kBuiltinEngines) EXPECT_TRUE(registered(name)) << name;
}

TEST(TTSEngineMaker, CreatesByNameFromPathAndIni) {
  ASSERT_TRUE(registered("test-plain"));
  auto engine = TTSEngineMaker::create("test-plain", "some/path/", "voice.ini");
  ASSERT_TRUE(engine);
  auto* fake = dynamic_cast<FakeEngine*>(engine.get());
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fake->path, "some/path/");
  EXPECT_EQ(fake->ini, "voice.ini");
  ASSERT_TRUE(fake->visitor);
  const auto& visitor = *fake->visitor;
  // Comparing typeid values demands this exact type, which dynamic_cast would not.
  EXPECT_EQ(typeid(visitor), typeid(VisitorSpeech));

  auto sapi = TTSEngineMaker::create("test-sapi", "", "");
  ASSERT_TRUE(sapi && sapi->visitor);
  const auto& sapiVisitor = *sapi->visitor;
  EXPECT_EQ(typeid(sapiVisitor), typeid(VisitorSAPISpeech));

  const std::vector<std::string> names = TTSEngineMaker::getEngineNames();
  // The names must come back in sorted order.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(TTSEngineMaker, UnknownNameGivesNullAndTheMessage) {
  testing::internal::CaptureStderr();
  auto engine = TTSEngineMaker::create("no such engine", "", "");
  // The message must match exactly, trailing newline included.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot create TTS Engine: no such engine\n");
  EXPECT_FALSE(engine);
}

// Other tries to register "test-plain" a second time. create must still build the FakeEngine, and
// the registry entry must not point at other.
TEST(TTSEngineMaker, FirstMakerOfANameStays) {
  struct Other : TTSEngineMaker {
    Other() : TTSEngineMaker("test-plain") {}
    ITTSEngine* makeEngine(const std::string&, const std::string&) override { return nullptr; }
  } other;  // not entered: its name is taken
  auto engine = TTSEngineMaker::create("test-plain", "", "");
  EXPECT_NE(dynamic_cast<FakeEngine*>(engine.get()), nullptr);
  EXPECT_NE(TTSEngineMaker::registry().at("test-plain"), &other);
}

// A VisitorSpeech is built and the shared static text is set before create, so the test can check
// that creating an engine empties that text. The working folder is a temporary one because
// synthesizing writes files.
TEST(TTSEngineMaker, EngineKeepsMarksAndCreatingOneClearsTheVisitorsText) {
  const testsupport::TempDir dir;  // for the files it speaks into
  const testsupport::ScopedCwd cwd{dir.path()};
  VisitorSpeech building;
  VisitorSpeech::text = "half a sentence";
  auto engine = TTSEngineMaker::create("test-plain", "", "");
  EXPECT_EQ(VisitorSpeech::getText(), "");

  const MarkTimeMap marks = engine->synthesize("Hello world", "s1");
  EXPECT_EQ(engine->durationMs, 1100u);
  EXPECT_EQ(marks, engine->getMarks());
  EXPECT_EQ(marks.at("s1m1"), 250.0f);

  // Checks that a second emplace with an existing key leaves the first time, 10, in place.
  MarkTimeMap map;
  map.emplace("s1m1", 10.0f);
  map.emplace("s1m1", 20.0f);
  EXPECT_EQ(map.at("s1m1"), 10.0f);
}
