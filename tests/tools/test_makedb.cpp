// parlex-makedb, the sample conversation it builds, and the database step of
// scripts/prepare-home.

#include "app/Database.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

using testsupport::runProgram;

// The absolute path of a file in the source tree.
std::string source(const std::string& relative) {
  return (testsupport::sourceDir() / relative).string();
}

std::string schemaSql() { return source("data/sql/schema.sql"); }
std::string conversationSql() { return source("data/sql/conversation.sql"); }

// Puts the program path first, runs it with its output in makedb.out, and returns the exit status.
int makeDb(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), PARLEX_MAKEDB);
  return runProgram(args, dir.file("makedb.out"));
}

std::vector<std::string> columnNames(sqlite3* db, const std::string& table) {
  std::vector<std::string> names;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW)
    names.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
  sqlite3_finalize(stmt);
  return names;
}

TEST(MakeDb, BuildsTheSampleDatabaseWithTheTablesInColumnOrder) {
  TempDir dir;
  const std::string out = dir.file("ParlexDatabase.s3db");
  // The arguments are the output file, then the SQL files in the order they run, schema first.
  ASSERT_EQ(makeDb(dir, {out, schemaSql(), conversationSql()}), 0)
      << testsupport::readFile(dir.file("makedb.out"));

  Database db;
  ASSERT_TRUE(db.open(out));
  const std::map<std::string, std::vector<std::string>> tables = {
      {"MESSAGE", {"ID", "GROUP_ID", "TEXT", "SCRIPT"}},
      {"MESSAGE_LINK", {"ID", "PARENT", "CHILD"}},
      {"GROUP_CONTROL", {"ID", "KIND", "ENTRY"}},
      {"CURRENT_STATE", {"INPROGRESS", "RUN_STARTUP_SCRIPT", "CURRENT_MESSAGE_ID"}},
      {"CONFIGURATION", {"ID", "KEY", "VALUE"}},
      {"RESPONSE_HISTORY", {"ID", "DATE", "TYPE"}},
      {"GLUCOSE", {"ID", "GLUCOSE_LEVEL", "DATE", "TIME"}},
      {"EXERCISE", {"ID", "TOTAL_STEPS", "DATE"}},
  };
  // Whole vectors are compared, so the column order must match as well as the names.
  for (const auto& [table, columns] : tables) EXPECT_EQ(columnNames(db.connection, table), columns);
  // Only the database and the tool's output: no temporary file is left.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2);
}

TEST(MakeDb, NeverOverwritesAnExistingFile) {
  TempDir dir;
  const std::string out = dir.file("ParlexDatabase.s3db");
  // A file that is not a database stands in the output path as data that must be kept.
  testsupport::writeFile(out, "the patient's data");
  EXPECT_EQ(makeDb(dir, {out, schemaSql(), conversationSql()}), 1);
  EXPECT_EQ(testsupport::readFile(out), "the patient's data");
  EXPECT_NE(testsupport::readFile(dir.file("makedb.out")).find("not overwritten"),
            std::string::npos);
}

TEST(MakeDb, FailedBuildLeavesNothingBehind) {
  TempDir dir;
  const std::string out = dir.file("ParlexDatabase.s3db");
  const std::string broken = dir.file("broken.sql");
  // The first statement succeeds and the second names a missing table, so the build fails partway,
  // after something was created.
  testsupport::writeFile(broken, "CREATE TABLE A (X INTEGER);\nINSERT INTO NOWHERE VALUES (1);\n");
  EXPECT_EQ(makeDb(dir, {out, schemaSql(), broken}), 1);
  EXPECT_NE(testsupport::readFile(dir.file("makedb.out")).find("no such table: NOWHERE"),
            std::string::npos);
  // A missing SQL file also fails with status 1.
  EXPECT_EQ(makeDb(dir, {out, dir.file("missing.sql")}), 1);
  // The output path alone, with no SQL file, is a usage error.
  EXPECT_EQ(makeDb(dir, {out}), 2);  // usage
  // After all three failures only the test's own two files remain, and nothing is left at the
  // output path.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "broken.sql" || name == "makedb.out") << name;
  }
}

// The sample conversation read through the database layer, as the controller
// and the answer handlers walk it.
class SampleConversation : public ::testing::Test {
 protected:
  // Builds the database once for the whole suite. ASSERT in a static function only returns from
  // it, so a failed build leaves db unopened, and later tests then fail on their own checks.
  static void SetUpTestSuite() {
    dir = new TempDir;
    const std::string out = dir->file("ParlexDatabase.s3db");
    ASSERT_EQ(runProgram({PARLEX_MAKEDB, out, schemaSql(), conversationSql()},
                         dir->file("makedb.out")),
              0);
    ASSERT_TRUE(db.open(out));
  }
  // The connection is closed before the TempDir holding its file is deleted.
  static void TearDownTestSuite() {
    db.close();
    delete dir;
  }

  static sqlite3* connection() { return db.connection; }

  static TempDir* dir;
  static Database db;
};

// dir stays null until SetUpTestSuite creates it.
TempDir* SampleConversation::dir = nullptr;
Database SampleConversation::db;

TEST_F(SampleConversation, FixedRowsStartTheFirstRunScript) {
  auto state = CurrentStateTable::get(connection());
  ASSERT_TRUE(state);
  // A fresh database asks for the startup script, has nothing in progress, and points at a message
  // that exists.
  EXPECT_EQ(state->runStartupScript, 1);
  EXPECT_EQ(state->inProgress, 0);
  EXPECT_TRUE(MessageTable::getById(connection(), state->currentMessageId));
  // Both keys exist with empty values, to be filled in during a run.
  for (const char* key : {"PATIENT_NAME", "PHYSICIAN_NUMBER"}) {
    auto entry = ConfigurationTable::get(connection(), key);
    ASSERT_TRUE(entry) << key;
    EXPECT_EQ(entry->getValue(), "");
  }
  // Entries 6, 8, 9 and 11 each have a group whose kind equals its entry number.
  for (int entry : {6, 8, 9, 11}) {
    auto group = GroupControlTable::getByEntry(connection(), entry);
    ASSERT_TRUE(group) << entry;
    EXPECT_EQ(group->kind, entry);
  }
}

TEST_F(SampleConversation, ReachesEveryGroupKindAndKeepsTheDataLimits) {
  // Walk from the start group and from the first-run name group; a step-count
  // group goes on through its feedback groups (entries 8 and 9).
  std::set<int> seen;
  std::set<int> kinds;
  // The walk starts from group 1 and from the group with entry 6.
  std::vector<int> todo = {1, GroupControlTable::getByEntry(connection(), 6)->id};
  std::map<int, std::vector<int>> statementEdges;  // statement group -> statement groups
  std::string texts;
  while (!todo.empty()) {
    const int id = todo.back();
    todo.pop_back();
    // insert returns false for a group already seen, so a group reached by several links is
    // handled once.
    if (!seen.insert(id).second) continue;
    auto group = GroupControlTable::getById(connection(), id);
    ASSERT_TRUE(group) << "group " << id;
    kinds.insert(group->kind);
    const auto messages = MessageTable::getByGroupId(connection(), id)->getRows();
    ASSERT_FALSE(messages.empty()) << "group " << id;
    // Kind 3 groups have no links. Their continuation is the groups of entries 8 and 9, pushed
    // here so the walk reaches them.
    if (group->kind == 3) {
      todo.push_back(GroupControlTable::getByEntry(connection(), 8)->id);
      todo.push_back(GroupControlTable::getByEntry(connection(), 9)->id);
    }
    if (group->kind == 2) {
      // Time question first, level question second; they lead to different
      // groups, and the time question's group quotes the low readings.
      ASSERT_EQ(messages.size(), 2u);
      auto timeLink = MessageLinkTable::getByParent(connection(), messages[0].id);
      auto levelLink = MessageLinkTable::getByParent(connection(), messages[1].id);
      ASSERT_TRUE(timeLink && levelLink);
      EXPECT_NE(timeLink->child, levelLink->child);
      for (const Message& m : MessageTable::getByGroupId(connection(), timeLink->child)->getRows())
        EXPECT_NE(m.getText().find("(TIMES)"), std::string::npos) << m.getText();
      for (const Message& m : MessageTable::getByGroupId(connection(), levelLink->child)->getRows())
        EXPECT_EQ(m.getText().find("(TIMES)"), std::string::npos) << m.getText();
    }
    for (const Message& m : messages) {
      texts += m.getText() + "\n";
      EXPECT_FALSE(m.getScript().empty());
      auto link = MessageLinkTable::getByParent(connection(), m.id);
      // Only the end and the step-count question are left without a link.
      if (group->kind == 5 || group->kind == 3) {
        EXPECT_FALSE(link) << "message " << m.id;
        continue;
      }
      ASSERT_TRUE(link) << "message " << m.id;
      todo.push_back(link->child);
      auto next = GroupControlTable::getById(connection(), link->child);
      ASSERT_TRUE(next) << "group " << link->child;
      // Kinds 0 and 10 count as statements, and only links between two statement groups are
      // recorded for the circle check.
      const auto statement = [](int kind) { return kind == 0 || kind == 10; };
      if (statement(group->kind) && statement(next->kind))
        statementEdges[id].push_back(next->id);
    }
  }
  // The set must match exactly: kinds 0 to 11 except 7.
  EXPECT_EQ(kinds, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11}));
  for (const char* tag : {"(PATIENT)", "(PHYSICIANNUMBER)", "(TIMES)"})
    EXPECT_NE(texts.find(tag), std::string::npos) << tag;

  // No circle of links through statement groups alone.
  std::map<int, int> state;  // 1 on the path, 2 done
  // Depth-first search over three states: 0 (the map default) for unvisited, 1 for on the current
  // path, 2 for done. With edges 4 to 7 and 7 to 4, circle(4) marks 4 and then 7, reaches 4 still
  // at 1, and returns true.
  std::function<bool(int)> circle = [&](int g) {
    if (state[g] == 1) return true;
    if (state[g] == 2) return false;
    state[g] = 1;
    for (int next : statementEdges[g])
      if (circle(next)) return true;
    state[g] = 2;
    return false;
  };
  for (const auto& [g, edges] : statementEdges) EXPECT_FALSE(circle(g)) << "group " << g;

  // Every group in the file is part of the conversation.
  int groups = 0;
  // Counts ids upward from 1 until the first that is missing, so the ids are taken to be dense.
  // The walk must have seen all of them.
  for (int id = 1; GroupControlTable::getById(connection(), id); ++id) ++groups;
  EXPECT_EQ(static_cast<int>(seen.size()), groups);
}

TEST(PrepareHome, BuildsTheDatabaseOnlyWhenMissing) {
  TempDir dir;
  const std::string home = dir.file("home");
  const std::vector<std::string> command = {"bash", source("scripts/prepare-home"), home,
                                            PARLEX_BINARY_DIR};
  ASSERT_EQ(runProgram(command, dir.file("prepare.out")), 0)
      << testsupport::readFile(dir.file("prepare.out"));
  const std::string file = home + "/ParlexDatabase.s3db";
  {
    Database db;
    ASSERT_TRUE(db.open(file));
    ASSERT_TRUE(CurrentStateTable::get(db.connection));
    // The patient's data from a run of the program.
    ASSERT_TRUE(ConfigurationTable::setValue(db.connection, "PATIENT_NAME", "Ann"));
    // The last argument is read back below as currentMessageId.
    ASSERT_TRUE(CurrentStateTable::set(db.connection, 1, 0, 21));
  }
  // A second preparation must keep the existing database, so the values written above survive.
  ASSERT_EQ(runProgram(command, dir.file("prepare.out")), 0)
      << testsupport::readFile(dir.file("prepare.out"));
  Database db;
  ASSERT_TRUE(db.open(file));
  EXPECT_EQ(ConfigurationTable::get(db.connection, "PATIENT_NAME")->getValue(), "Ann");
  EXPECT_EQ(CurrentStateTable::get(db.connection)->currentMessageId, 21);
}

}  // namespace
