// The scripts that prepare a working directory and start the program
// (scripts/prepare-home, scripts/run), run as a user runs them.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/Unprivileged.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

const std::string kPrepareHome = (testsupport::sourceDir() / "scripts/prepare-home").string();

// Runs a command with its output in `out`; as "nobody" when `unprivileged`
// and this process is root (file permissions do not bind root).
int run(std::vector<std::string> command, const std::string& out, bool unprivileged = false) {
  if (unprivileged && geteuid() == 0)
    command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return testsupport::runProgram(command, out);
}

int prepare(const std::string& home, const std::string& out, bool unprivileged = false) {
  return run({"bash", kPrepareHome, home, PARLEX_BINARY_DIR}, out, unprivileged);
}

// The names of the tables of a database file; empty when it is none.
std::vector<std::string> tablesOf(const std::string& file) {
  std::vector<std::string> names;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &stmt,
                           nullptr) == SQLITE_OK)
      while (sqlite3_step(stmt) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return names;
}

// A home that already holds the two clips, so that preparing it makes none.
std::string homeWithClips(const TempDir& dir) {
  const std::string home = dir.file("home");
  fs::create_directories(home);
  testsupport::writeFile(home + "/Ivola Intro.avi", "intro");
  testsupport::writeFile(home + "/Ivola End.avi", "end");
  return home;
}

// An empty database file holds nothing to lose: it is built again. A database
// with anything in it is kept as it is.
TEST(PrepareHome, EmptyDatabaseFileIsBuiltAgainOthersAreKept) {
  TempDir dir;
  const std::string home = homeWithClips(dir);
  const std::string db = home + "/ParlexDatabase.s3db";
  testsupport::writeFile(db, "");
  ASSERT_EQ(prepare(home, dir.file("out.txt")), 0) << testsupport::readFile(dir.file("out.txt"));
  const std::vector<std::string> tables = tablesOf(db);
  EXPECT_EQ(tables, (std::vector<std::string>{"CONFIGURATION", "CURRENT_STATE", "EXERCISE", "GLUCOSE", "GROUP_CONTROL",
                                              "MESSAGE", "MESSAGE_LINK", "RESPONSE_HISTORY"}));

  testsupport::writeFile(db, "the patient's own file");
  ASSERT_EQ(prepare(home, dir.file("out.txt")), 0) << testsupport::readFile(dir.file("out.txt"));
  EXPECT_EQ(testsupport::readFile(db), "the patient's own file");
}

// Makes every file and folder under `root` read-only (or writable again).
void setWritable(const fs::path& root, bool writable) {
  const auto change = [&](const fs::path& p) {
    fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    writable ? fs::perm_options::add : fs::perm_options::remove);
  };
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_symlink()) change(e.path());
  change(root);
}

// A home that cannot be written but holds everything is prepared without a
// word; one that needs a newer synthesiser says what is wrong and changes nothing.
TEST(PrepareHome, ReadOnlyHome) {
  TempDir dir;
  const std::string home = homeWithClips(dir);
  ASSERT_EQ(prepare(home, dir.file("out.txt")), 0) << testsupport::readFile(dir.file("out.txt"));
  apptest::openUp(dir.path());
  setWritable(home, false);

  EXPECT_EQ(prepare(home, dir.file("out.txt"), true), 0) << testsupport::readFile(dir.file("out.txt"));
  EXPECT_EQ(testsupport::readFile(dir.file("out.txt")), "");

  setWritable(home, true);
  testsupport::writeFile(home + "/bin/it_flite", "an older synthesiser");
  setWritable(home, false);
  EXPECT_NE(prepare(home, dir.file("out.txt"), true), 0);
  const std::string out = testsupport::readFile(dir.file("out.txt"));
  EXPECT_NE(out.find("The working directory " + home + " cannot be written"), std::string::npos) << out;
  EXPECT_EQ(testsupport::readFile(home + "/bin/it_flite"), "an older synthesiser");
  setWritable(home, true);
}

// Stand-ins for cmake and ctest that only write down how they were called,
// one line per call, so that the scripts can be run without a build. `more`
// gives a tool shell lines to run after that (and further tools).
class FakeBuildTools {
 public:
  explicit FakeBuildTools(const std::map<std::string, std::string>& more = {}) {
    fs::create_directories(bin_);
    std::map<std::string, std::string> tools = {{"cmake", ""}, {"ctest", ""}};
    for (const auto& [tool, lines] : more) tools[tool] = lines;
    for (const auto& [tool, lines] : tools) {
      const std::string file = (bin_ / tool).string();
      testsupport::writeFile(file, "#!/bin/sh\necho \"" + tool + " $*\" >> '" + log() + "'\n" + lines);
      fs::permissions(file, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
  }
  std::string path() const { return "PATH=" + bin_.string() + ":" + std::getenv("PATH"); }
  std::string log() const { return dir_.file("calls.txt"); }
  // The lines of the calls that contain `word`.
  std::vector<std::string> calls(const std::string& word) const {
    std::vector<std::string> found;
    std::istringstream in(testsupport::readFile(log()));
    for (std::string line; std::getline(in, line);)
      if (line.find(word) != std::string::npos) found.push_back(line);
    return found;
  }

 private:
  TempDir dir_;
  fs::path bin_ = dir_.path() / "bin";
};

const std::string kRun = (testsupport::sourceDir() / "scripts/run").string();

// A relative PARLEX_HOME is the folder of that name where the command is
// given, never one in the source tree (which a new clone would lose).
TEST(RunScript, RelativeHomeIsTakenFromWhereTheCommandIsGiven) {
  TempDir dir;
  const std::string name = "home-" + std::to_string(getpid());
  const fs::path expected = fs::canonical(dir.path()) / name;
  fs::create_directories(expected);
  testsupport::writeFile((expected / "Ivola Intro.avi").string(), "intro");
  testsupport::writeFile((expected / "Ivola End.avi").string(), "end");
  FakeBuildTools tools;
  const int status = testsupport::runProgram({"env", tools.path(), "PARLEX_HOME=" + name,
                                              std::string("PARLEX_BUILD_DIR=") + PARLEX_BINARY_DIR, "bash", kRun,
                                              "--prepare"},
                                             dir.file("out.txt"), dir.path().string());
  const std::string out = testsupport::readFile(dir.file("out.txt"));
  const fs::path inSource = testsupport::sourceDir() / name;
  const bool landedInSource = fs::exists(inSource);
  fs::remove_all(inSource);
  EXPECT_FALSE(landedInSource);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(fs::is_regular_file(expected / "ParlexDatabase.s3db")) << out;
  EXPECT_NE(out.find("Prepared " + expected.string() + "\n"), std::string::npos) << out;
}

// The first run builds what running the program needs and nothing else (the
// tests alone are half the objects of the tree), with as many jobs as
// PARLEX_BUILD_JOBS allows; scripts/test takes the same bound.
TEST(RunScript, BuildsOnlyTheProgramAndTheToolsOfItsHomeWithBoundedJobs) {
  TempDir dir;
  FakeBuildTools tools;
  ASSERT_EQ(testsupport::runProgram({"env", tools.path(), "PARLEX_HOME=" + dir.file("home"),
                                     std::string("PARLEX_BUILD_DIR=") + PARLEX_BINARY_DIR, "PARLEX_BUILD_JOBS=2",
                                     "bash", kRun, "--prepare"},
                                    dir.file("out.txt")),
            0)
      << testsupport::readFile(dir.file("out.txt"));
  const std::vector<std::string> builds = tools.calls("--build");
  ASSERT_EQ(builds.size(), 1u);
  const std::string& build = builds[0];
  EXPECT_NE(build.find(" -j2 "), std::string::npos) << build;
  const std::string::size_type at = build.find("--target ");
  ASSERT_NE(at, std::string::npos) << build << ": a build of everything";

  // What those targets compile, as the build tool would run it from scratch.
  std::vector<std::string> dryRun = {"make", "-C", PARLEX_BINARY_DIR, "-n", "-B"};
  std::istringstream targets(build.substr(at + 9));
  for (std::string t; targets >> t;) dryRun.push_back(t);
  if (!fs::exists(fs::path(PARLEX_BINARY_DIR) / "Makefile")) GTEST_SKIP() << "the build does not use make";
  ASSERT_EQ(testsupport::runProgram(dryRun, dir.file("dry.txt")), 0) << testsupport::readFile(dir.file("dry.txt"));
  const std::string commands = testsupport::readFile(dir.file("dry.txt"));
  const std::string src = testsupport::sourceDir().string();
  EXPECT_NE(commands.find(" -c " + src + "/app/main.cpp"), std::string::npos);
  for (const char* folder : {"/tests/", "/bench/", "/fuzz/"})
    EXPECT_EQ(commands.find(" -c " + src + folder), std::string::npos) << folder;

  FakeBuildTools testTools;
  ASSERT_EQ(testsupport::runProgram({"env", testTools.path(), "PARLEX_BUILD_JOBS=2", "PARLEX_SKIP_SANITIZE=1",
                                     "PARLEX_FUZZ_SECONDS=0", "bash",
                                     (testsupport::sourceDir() / "scripts/test").string()},
                                    dir.file("test.txt")),
            0)
      << testsupport::readFile(dir.file("test.txt"));
  ASSERT_EQ(testTools.calls("--build").size(), 1u);
  EXPECT_NE(testTools.calls("--build")[0].find(" -j2"), std::string::npos) << testTools.calls("--build")[0];
  ASSERT_EQ(testTools.calls("ctest").size(), 1u);
  EXPECT_NE(testTools.calls("ctest")[0].find(" -j2"), std::string::npos) << testTools.calls("ctest")[0];
}

// The lines of `text`.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Preparing a new working directory says each step as it starts, in order.
TEST(RunScript, SaysEachStepOfThePreparationAsItStarts) {
  TempDir dir;
  // A clip maker that only makes the file it is told to.
  FakeBuildTools tools(std::map<std::string, std::string>{{"gst-launch-1.0", "for a in \"$@\"; do case \"$a\" in location=*) : > \"${a#location=}\";; esac; done\n"}});
  const std::string home = dir.file("home");
  ASSERT_EQ(testsupport::runProgram({"env", tools.path(), "PARLEX_HOME=" + home,
                                     std::string("PARLEX_BUILD_DIR=") + PARLEX_BINARY_DIR, "bash", kRun, "--prepare"},
                                    dir.file("out.txt")),
            0)
      << testsupport::readFile(dir.file("out.txt"));
  const std::string out = testsupport::readFile(dir.file("out.txt"));
  const std::vector<std::string> steps = {"Building Parlex",          "Preparing the working directory " + home,
                                          "Installing the synthesiser", "Making the sample face",
                                          "Building the conversation database", "Making the intro and end clips",
                                          "Prepared " + home};
  std::size_t at = 0;
  for (const std::string& step : steps) {
    const std::size_t found = out.find(step, at);
    EXPECT_NE(found, std::string::npos) << "\"" << step << "\" is not said (in this order) in:\n" << out;
    if (found != std::string::npos) at = found + step.size();
  }
  EXPECT_TRUE(fs::exists(home + "/Ivola Intro.avi"));
}

// scripts/test ends with one line that sums up every part it ran, and its
// exit status is that of all of them.
TEST(TestScript, EndsWithOneLineThatSumsUpEveryPart) {
  std::vector<std::string> targets;
  for (const auto& entry : fs::directory_iterator(testsupport::sourceDir() / "fuzz")) {
    const std::string name = entry.path().stem().string();
    if (entry.path().extension() == ".cpp" && name.rfind("fuzz_", 0) == 0) targets.push_back(name);
  }
  ASSERT_GE(targets.size(), 2u);
  const std::string n = std::to_string(targets.size());
  struct Case {
    const char* name;
    bool failing;
    int status;
    std::string summary;
  };
  const Case cases[] = {
      {"all pass", false, 0, "Summary: tests: 12 passed, 0 failed; sanitizer tests: 10 passed, 0 failed; fuzz: " + n +
                                 " passed, 0 failed"},
      {"some fail", true, 1, "Summary: tests: 12 passed, 0 failed; sanitizer tests: 9 passed, 1 failed; fuzz: " +
                                 std::to_string(targets.size() - 1) + " passed, 1 failed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string build = dir.file("build");
    // The sanitizer tree has the tests to build; the fuzz tree gets targets
    // that report how many inputs they ran, the first of them a finding
    // when failing. The tests of the sanitizer tree fail one when failing.
    const std::string fail = c.failing ? "1" : "0";
    FakeBuildTools tools(std::map<std::string, std::string>{
        {"cmake",
          "case \" $* \" in *\" help \"*) echo '... engine_tests';; esac\n"
          "prev=; for a in \"$@\"; do [ \"$prev\" = --build ] && tree=$a; prev=$a; done\n"
          "case \" $* \" in *\" fuzz_all \"*) mkdir -p \"$tree/fuzz\"; first=" + fail +
              "\n  for src in '" + (testsupport::sourceDir() / "fuzz").string() +
              "'/fuzz_*.cpp; do f=\"$tree/fuzz/$(basename \"$src\" .cpp)\"\n"
              "    printf '#!/bin/sh\\necho stat::number_of_executed_units: 7\\nexit %s\\n' $first > \"$f\"; chmod +x \"$f\"; "
              "first=0; done;; esac\n"},
         {"ctest",
          "case \"$*\" in *-sanitize*) if [ " + fail +
              " = 1 ]; then echo '90% tests passed, 1 tests failed out of 10'; exit 8; fi\n"
              "  echo '100% tests passed, 0 tests failed out of 10';; *) echo '100% tests passed, 0 tests failed out of "
              "12';; esac\n"}});
    const int status = testsupport::runProgram(
        // Every part runs, whatever the environment of this test says.
        {"env", "-u", "PARLEX_SKIP_SANITIZE", "-u", "PARLEX_CLANG", "-u", "PARLEX_FUZZ_KEEP", tools.path(),
         "PARLEX_BUILD_DIR=" + build, "PARLEX_BUILD_JOBS=2", "PARLEX_FUZZ_SECONDS=1",
         "PARLEX_WM=none", "bash", (testsupport::sourceDir() / "scripts/test").string()},
        dir.file("out.txt"));
    const std::string out = testsupport::readFile(dir.file("out.txt"));
    const std::vector<std::string> lines = linesOf(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.summary) << out;
    EXPECT_EQ(status != 0, c.status != 0) << out;
  }
}

// scripts/with-display runs the command on a display of its own, so that the
// tests' windows never open on the desktop it is started from; asked to, it
// uses $DISPLAY.
TEST(WithDisplay, UsesADisplayOfItsOwnUnlessAskedToUseDisplay) {
  TempDir dir;
  const std::string script = (testsupport::sourceDir() / "scripts/with-display").string();
  const std::vector<std::string> show = {"bash", script, "sh", "-c", "echo \"$DISPLAY\""};
  // Runs it with the variables unset and set that `env` names, in that order.
  const auto run = [&](std::vector<std::string> env) {
    env.insert(env.begin(), "env");
    env.push_back("PARLEX_WM=none");
    env.insert(env.end(), show.begin(), show.end());
    const int status = testsupport::runProgram(env, dir.file("out.txt"));
    return std::make_pair(status, testsupport::readFile(dir.file("out.txt")));
  };
  const auto own = run({"-u", "PARLEX_USE_DISPLAY", "DISPLAY=:4242"});
  EXPECT_EQ(own.first, 0) << own.second;
  EXPECT_NE(own.second, ":4242\n");
  EXPECT_EQ(own.second.rfind(":", 0), 0u) << own.second;

  const auto asked = run({"DISPLAY=:4242", "PARLEX_USE_DISPLAY=1"});
  EXPECT_EQ(asked.first, 0) << asked.second;
  EXPECT_EQ(asked.second, ":4242\n");

  const auto none = run({"-u", "DISPLAY", "PARLEX_USE_DISPLAY=1"});
  EXPECT_NE(none.first, 0);
  EXPECT_NE(none.second.find("DISPLAY"), std::string::npos) << none.second;
}

}  // namespace
