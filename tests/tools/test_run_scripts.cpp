// The scripts that prepare a working directory and start the program
// (scripts/prepare-home, scripts/run), run as a user runs them.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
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

}  // namespace
