// The files a SMIL-Agent script is turned into (the speech engine's wave and
// phonemes, the joined speech, the animation script) are written as regular
// files only: a named pipe at one of their names fails the script at once,
// with the reason, and is neither waited on nor removed.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "player/script/ScriptProcessorLoader.h"
#include "support/EndlessFiles.h"
#include "tests/player/script/SMILTestSupport.h"

using namespace smiltest;

namespace {

// The SMIL processor of the sample list, with its speech engines.
class ScriptOutputFiles : public InTempDir {
 protected:
  void SetUp() override {
    std::filesystem::copy(testsupport::sourceDir() / "data/home/lang", "lang");
    std::istringstream list(sampleProcessorList());
    ASSERT_TRUE(loader.loadFromStream(list));
    processor = loader.getScriptProcessor("SMIL-Agent");
    ASSERT_NE(processor, nullptr);
  }

  ScriptProcessorLoader loader;
  std::shared_ptr<IScriptProcessor> processor;
};

}  // namespace

TEST_F(ScriptOutputFiles, ANamedPipeAtTheNameOfAnOutputFailsTheScriptAtOnce) {
  namespace fs = std::filesystem;
  writeSilence("rec.wav", 300);
  // s1 is spoken into s1.wav and s1.pho; the speech of the script, joined with
  // the recorded one, goes to rec_1.wav and rec_1.pho (rec.wav itself is never
  // written over), its animation to rec_1.anim.
  const std::string text = script(
      "<seq system-language=\"en\"><speech id=\"s1\">Hello.</speech><speech file=\"rec.wav\"/></seq>");
  const std::vector<std::string> outputs = {"s1.wav", "s1.pho", "rec_1.wav", "rec_1.pho", "rec_1.anim"};
  ASSERT_TRUE(processor->process(text, "TempFile")) << processor->errorString;
  for (const std::string& name : outputs) EXPECT_TRUE(fs::is_regular_file(name)) << name;

  for (const std::string& pipe : outputs) {
    SCOPED_TRACE(pipe);
    for (const std::string& name : outputs) fs::remove(name);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    bool ok = true;
    std::string errors;
    ASSERT_TRUE(testsupport::returnsInTime(
        [&] {
          testing::internal::CaptureStderr();
          ok = processor->process(text, "TempFile");
          errors = testing::internal::GetCapturedStderr();
        },
        {pipe}))
        << "the script waited on the pipe";
    EXPECT_FALSE(ok);
    EXPECT_NE(processor->errorString, "");
    EXPECT_NE(errors.find(pipe + ": it is a named pipe (FIFO), not a regular file"), std::string::npos) << errors;
    EXPECT_EQ(fs::symlink_status(pipe).type(), fs::file_type::fifo);
    // Nothing else of the script is left.
    for (const std::string& name : outputs) EXPECT_TRUE(name == pipe || !fs::exists(name)) << name;
    fs::remove(pipe);
  }
}
