#include "player/script/wxScriptProcessor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/app.h>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// A folder holding a copy of the argument-recording program.
class ExternalProcessor : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(PARLEX_PRINT_ARGS, folder.path() / "print args");
    processor.path = folder.path().string();
    processor.exename = "print args";
  }

  // The arguments the program received (after its own name).
  Args received() const {
    const std::string raw = testsupport::readFile(folder.file("args.out"));
    Args args;
    std::size_t start = 0;
    for (std::size_t zero; (zero = raw.find('\0', start)) != std::string::npos; start = zero + 1)
      args.push_back(raw.substr(start, zero - start));
    return args;
  }
  // The program's working directory and its parent's, while it ran.
  std::pair<std::string, std::string> directories() const {
    const std::string text = testsupport::readFile(folder.file("cwd.out"));
    const std::size_t nl = text.find('\n');
    return {text.substr(0, nl), text.substr(nl + 1, text.size() - nl - 2)};
  }

  testsupport::TempDir folder;
  wxScriptProcessor processor{"external"};
};

const std::string kHostile =
    "say \"quoted\" and 'single' $(touch made-by-dollar) `touch made-by-backtick` back\\slash \\\" ; "
    "touch made-by-semicolon | cat > made-by-pipe\nperch\xC3\xA9 \xC3\xA8 cos\xC3\xAC";

std::string fourLines(const std::string& exename) {
  return "You have encountered an external error, not created by Mirel!\n"
         "The error comes from the script processor \"" +
         exename +
         "\"\n"
         "So, please make sure\n"
         "\t- you have installed your script processor properly.";
}

}  // namespace

TEST_F(ExternalProcessor, ScriptArrivesByteForByteAsOneArgumentAndNothingElseRuns) {
  const std::string lang = getenv("LANG") ? getenv("LANG") : "";
  setenv("LANG", "C", 1);
  setenv("LC_ALL", "C", 1);
  std::setlocale(LC_ALL, "C");
  processor.parameters1 = "--text ";
  processor.parameters2 = " --end";
  const bool ok = processor.process(kHostile, "TempFile");
  unsetenv("LC_ALL");
  setenv("LANG", lang.c_str(), 1);
  ASSERT_TRUE(ok) << processor.errorString;
  EXPECT_EQ(processor.errorString, "");
  EXPECT_EQ(received(), (Args{"--text", kHostile, "--end"}));
  for (const fs::path& dir : {folder.path(), fs::current_path()})
    for (const char* made : {"made-by-dollar", "made-by-backtick", "made-by-semicolon", "made-by-pipe"})
      EXPECT_FALSE(fs::exists(dir / made)) << dir / made;
  EXPECT_FALSE(fs::exists(folder.file("TempFile.xml")));
}

TEST_F(ExternalProcessor, ScriptIsGluedToATouchingParameterWordAndSeparateAfterABlank) {
  struct Case {
    const char* parameters1;
    const char* parameters2;
    Args expected;
  };
  const Case cases[] = {
      {"", "", {"S T"}},
      {"--text=", "", {"--text=S T"}},
      {"-a 'b c' --x=\"y z\"", ".suffix more", {"-a", "b c", "--x=y zS T.suffix", "more"}},
      {"  -v\t", "\t-q  ", {"-v", "S T", "-q"}},
      {"\"$HOME\" '`id`' \\; ", " ;ls", {"$HOME", "`id`", ";", "S T", ";ls"}},
      {"''", "''", {"S T"}},
  };
  for (const Case& c : cases) {
    processor.parameters1 = c.parameters1;
    processor.parameters2 = c.parameters2;
    ASSERT_TRUE(processor.process("S T", "TempFile")) << processor.errorString;
    EXPECT_EQ(received(), c.expected) << c.parameters1 << "|" << c.parameters2;
  }
}

TEST_F(ExternalProcessor, TempFileModePassesTheFileWrittenInThePath) {
  processor.tempfile = "no";  // any text selects the file
  processor.parameters1 = "--cat";
  processor.parameters2 = "--end";
  ASSERT_TRUE(processor.process(kHostile, "TempFile")) << processor.errorString;
  EXPECT_EQ(received(), (Args{"--cat", "TempFile.xml", "--end"}));
  EXPECT_EQ(testsupport::readFile(folder.file("TempFile.xml")), kHostile);
  EXPECT_EQ(testsupport::readFile(folder.file("cat.out")), kHostile);

  ASSERT_TRUE(processor.process("shorter", "TempFile"));  // overwritten
  EXPECT_EQ(testsupport::readFile(folder.file("cat.out")), "shorter");
}

TEST_F(ExternalProcessor, ATempFileThatCannotBeWrittenFailsWithoutRunning) {
  processor.tempfile = "yes";
  fs::create_directory(folder.path() / "TempFile.xml");
  EXPECT_FALSE(processor.process("script", "TempFile"));
  EXPECT_EQ(processor.errorString, "Cannot write the script file " + folder.file("TempFile.xml") +
                                       " for the script processor \"print args\"");
  EXPECT_FALSE(fs::exists(folder.file("args.out")));
}

TEST_F(ExternalProcessor, FailuresGiveTheFourLineText) {
  processor.parameters1 = "--exit 3 ";
  EXPECT_FALSE(processor.process("script", "TempFile"));
  EXPECT_EQ(processor.errorString, fourLines("print args"));

  processor.parameters1 = "--exit 0 ";
  EXPECT_TRUE(processor.process("script", "TempFile"));
  EXPECT_EQ(processor.errorString, "");  // emptied by each run

  processor.exename = "missing program";
  EXPECT_FALSE(processor.process("script", "TempFile"));
  EXPECT_EQ(processor.errorString, fourLines("missing program"));

  processor.exename = "print args";
  processor.path = folder.file("no such folder");
  EXPECT_FALSE(processor.process("script", "TempFile"));
  EXPECT_EQ(processor.errorString, fourLines("print args"));
}

TEST_F(ExternalProcessor, WorkingDirectoryStaysTheSameBeforeDuringAndAfter) {
  const fs::path before = fs::current_path();
  ASSERT_TRUE(processor.process("script", "TempFile"));
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_EQ(directories(), std::make_pair(folder.path().string(), before.string()));

  processor.parameters1 = "--exit 3 ";
  EXPECT_FALSE(processor.process("script", "TempFile"));
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_EQ(directories().second, before.string());
}

// The program waits until the event handler has run (it leaves a file), so
// the handler runs while the program runs however busy the machine is.
TEST_F(ExternalProcessor, EventsAreHandledWhileTheProgramRuns) {
  bool running = false;
  bool handledDuringRun = false;
  fs::path cwdInHandler;
  wxTheApp->CallAfter([&] {
    handledDuringRun = running;
    cwdInHandler = fs::current_path();
    testsupport::writeFile(folder.file("handled"), "");
  });
  processor.parameters1 = "--wait-for handled ";
  const fs::path before = fs::current_path();
  running = true;
  const bool ok = processor.process("script", "TempFile");
  running = false;
  ASSERT_TRUE(ok) << "the program saw no event handled while it ran";
  EXPECT_TRUE(handledDuringRun);
  EXPECT_EQ(cwdInHandler, before);
}

TEST_F(ExternalProcessor, RelativePathIsResolvedOnceFromTheWorkingDirectory) {
  testsupport::TempDir top;
  fs::create_directory(top.path() / "procs");
  fs::copy_file(PARLEX_PRINT_ARGS, top.path() / "procs" / "prog");
  testsupport::ScopedCwd cwd(top.path());
  processor.path = "procs";
  processor.exename = "prog";
  ASSERT_TRUE(processor.process("script", "TempFile")) << processor.errorString;
  EXPECT_EQ(testsupport::readFile(top.file("procs/cwd.out")).substr(0, top.file("procs").size() + 1),
            top.file("procs") + "\n");

  fs::copy_file(PARLEX_PRINT_ARGS, top.path() / "prog");
  processor.path = ".";
  processor.tempfile = "1";
  ASSERT_TRUE(processor.process("script", "Out"));
  EXPECT_TRUE(fs::exists(top.path() / "Out.xml"));
  EXPECT_TRUE(fs::exists(top.path() / "args.out"));
}
