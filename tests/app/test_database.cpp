// The conversation database layer against real database files made from the
// schema in data/sql (no mock).

#include "app/Database.h"

#include "DatabaseFaults.h"
#include "Unprivileged.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::TempDir;

using testsupport::sqlSource;

// Runs SQL on a side connection (the way another tool would change the file).
void runSql(const std::string& file, const std::string& sql) { ASSERT_EQ(testsupport::runSql(file, sql), ""); }

using faults::column;

std::string today(const std::string& file) {
  return column(file, "SELECT date('now','localtime')").at(0);
}

// A database made from the schema alone, with the two settings and a state row.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file = dir.file("ParlexDatabase.s3db");
    runSql(file, sqlSource("schema.sql"));
    runSql(file,
           "INSERT INTO CONFIGURATION (KEY, VALUE) VALUES ('PATIENT_NAME', ''), "
           "('PHYSICIAN_NUMBER', '');"
           "INSERT INTO CURRENT_STATE VALUES (0, 1, 1);");
    ASSERT_TRUE(db.open(file));
  }

  TempDir dir;
  std::string file;
  Database db;
};

TEST(DatabaseOpen, MissingFileFailsAndCreatesNothing) {
  TempDir dir;
  testsupport::ScopedCwd cwd(dir.path());
  Database db;
  EXPECT_FALSE(db.open());
  EXPECT_EQ(db.connection, nullptr);
  EXPECT_FALSE(db.open(dir.file("other.s3db")));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(db.open(""));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(DatabaseOpen, FileThatIsNoDatabaseFails) {
  TempDir dir;
  const std::string file = dir.file("ParlexDatabase.s3db");
  testsupport::writeFile(file, std::string(4096, 'x'));
  Database db;
  EXPECT_FALSE(db.open(file));
  EXPECT_EQ(db.connection, nullptr);
  EXPECT_EQ(testsupport::readFile(file), std::string(4096, 'x'));
}

// A file without the conversation's tables (an empty file is an empty SQLite
// database) holds no conversation: it is refused, named and left as it is.
TEST(DatabaseOpen, FileWithoutTheConversationTablesFails) {
  struct Case {
    const char* sql;  // run on a new file; null: a file of 0 bytes
    const char* reason;
  } cases[] = {
      {nullptr, "it holds no tables"},
      {"CREATE TABLE OTHER (A INTEGER);", "it holds no table MESSAGE, MESSAGE_LINK, GROUP_CONTROL, CURRENT_STATE, "
                                          "CONFIGURATION, RESPONSE_HISTORY, GLUCOSE, EXERCISE"},
      {"CREATE TABLE MESSAGE (A); CREATE TABLE MESSAGE_LINK (A); CREATE TABLE GROUP_CONTROL (A);"
       "CREATE TABLE CURRENT_STATE (A); CREATE TABLE CONFIGURATION (A); CREATE TABLE RESPONSE_HISTORY (A);",
       "it holds no table GLUCOSE, EXERCISE"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string file = dir.file("ParlexDatabase.s3db");
    if (c.sql) runSql(file, c.sql);
    else testsupport::writeFile(file, "");
    const std::string before = testsupport::readFile(file);
    Database db;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(db.open(file)) << c.reason;
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(db.connection, nullptr);
    EXPECT_EQ(db.openError(), c.reason);
    EXPECT_NE(errors.find(file), std::string::npos) << errors;
    EXPECT_EQ(testsupport::readFile(file), before) << "nothing is written into it";
  }
}

// A bad sector in the middle of the readings: the file opens as a database and
// its tables are all there, but reading the readings fails. It is refused at
// once, and not a byte of it changes.
TEST(DatabaseOpen, FileWithADamagedPageIsRefusedAndLeftAsItIs) {
  TempDir dir;
  const std::string file = dir.file("ParlexDatabase.s3db");
  runSql(file, sqlSource("schema.sql") + sqlSource("conversation.sql"));
  ASSERT_EQ(faults::addReadings(file, 3001, 120, "07:00:00"), "");
  ASSERT_NE(faults::damageTablePage(file, "GLUCOSE"), 0);
  const std::string before = testsupport::readFile(file);
  Database db;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(db.open(file));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(db.connection, nullptr);
  EXPECT_EQ(db.openError(), "the file is damaged");
  EXPECT_NE(errors.find("cannot open \"" + file + "\": the file is damaged"), std::string::npos) << errors;
  EXPECT_EQ(testsupport::readFile(file), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
      << "nothing but the file is left";
}

namespace sizes {

// Big-endian 32-bit numbers of a database header.
std::uint32_t headerNumber(const std::string& file, int at) {
  const std::string bytes = testsupport::readFile(file).substr(static_cast<std::size_t>(at), 4);
  std::uint32_t value = 0;
  for (const char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}
void setHeaderNumber(const std::string& file, int at, std::uint32_t value) {
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(at);
  for (int shift = 24; shift >= 0; shift -= 8) out.put(static_cast<char>((value >> shift) & 0xff));
}
// 3000 readings of a day after those of the file.
const std::string kMoreReadings =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
    "INSERT INTO GLUCOSE (GLUCOSE_LEVEL, DATE, TIME) SELECT 99, '2026-12-02', '08:00:00' FROM n";

void resize(const std::string& file, long long by) {
  std::filesystem::resize_file(file, static_cast<std::uintmax_t>(
                                         static_cast<long long>(std::filesystem::file_size(file)) + by));
}

// The file as a crash leaves it: a transaction that added 3000 readings had
// begun writing them into the file when the program ended, `torn` bytes short
// of its last page; its journal holds what the file held before.
void crashInTheMiddleOfAWrite(const std::string& file, long long torn) {
  const std::string side = file + ".side";
  std::filesystem::copy_file(file, side);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(side.c_str(), &db), SQLITE_OK);
  // A cache of one page: the new pages go into the file before the commit.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA cache_size = 1; BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, kMoreReadings.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_TRUE(std::filesystem::exists(side + "-journal"));
  std::filesystem::copy_file(side, file, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(side + "-journal", file + "-journal");
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  std::filesystem::remove(side);
  resize(file, -torn);
}

// The file as a program that writes ahead into a log leaves it: 3000 readings
// in the log, not yet in the file, whose header (written by a copy of pages
// from the log that had begun) already counts the pages the log holds.
void readingsInTheLog(const std::string& file) {
  ASSERT_EQ(testsupport::runSql(file, "PRAGMA journal_mode = WAL"), "");
  const std::string side = file + ".side";
  std::filesystem::copy_file(file, side);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(side.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, ("PRAGMA wal_autocheckpoint = 0;" + kMoreReadings).c_str(), nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::string pages;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &stmt, nullptr);
  if (sqlite3_step(stmt) == SQLITE_ROW) pages = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  std::filesystem::copy_file(side, file, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(side + "-wal", file + "-wal");
  sqlite3_close(db);  // checkpoints its own file, not the copies
  std::filesystem::remove(side);
  ASSERT_GT(std::stoul(pages), std::filesystem::file_size(file) / 4096);
  setHeaderNumber(file, 28, static_cast<std::uint32_t>(std::stoul(pages)));
}

}  // namespace sizes

// A file whose size does not agree with its header lost its end or gained
// bytes that belong to no page; where the cut falls inside the last page,
// SQLite reads the missing bytes as zeros and finds nothing wrong. It is
// refused and left as it is. A sound file whose header is old, whose last
// write was cut short by a crash (its journal puts it right), or whose newest
// pages are in its log, opens with all it holds.
TEST(DatabaseOpen, FileWhoseSizeDisagreesWithItsHeaderIsRefusedAndLeftAsItIs) {
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> change;
    const char* damage;  // null: the file opens
    const char* readings;  // the count of readings then
  } cases[] = {
      {"one byte short", [](const std::string& f) { sizes::resize(f, -1); },
       "its size of 159743 bytes is no whole number of pages of 4096 bytes", nullptr},
      {"a byte more", [](const std::string& f) { sizes::resize(f, 1); },
       "its size of 159745 bytes is no whole number of pages of 4096 bytes", nullptr},
      {"a page more in the header",
       [](const std::string& f) { sizes::setHeaderNumber(f, 28, sizes::headerNumber(f, 28) + 1); },
       "", nullptr},
      {"an old header that keeps no page count",
       [](const std::string& f) {
         sizes::setHeaderNumber(f, 92, sizes::headerNumber(f, 24) - 1);
         sizes::setHeaderNumber(f, 28, 4000);
       },
       nullptr, "3000"},
      {"a crash in the middle of a write", [](const std::string& f) { sizes::crashInTheMiddleOfAWrite(f, 1); },
       nullptr, "3000"},
      {"pages in the log", [](const std::string& f) { sizes::readingsInTheLog(f); }, nullptr, "6000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.file("ParlexDatabase.s3db");
    runSql(file, sqlSource("schema.sql") + sqlSource("conversation.sql"));
    ASSERT_EQ(faults::addReadings(file, 3000, 120, "07:00:00"), "");
    ASSERT_EQ(testsupport::runSql(file, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                                        "INSERT INTO EXERCISE (TOTAL_STEPS, DATE) SELECT 5000, '2026-11-05' FROM n"),
              "");
    ASSERT_EQ(std::filesystem::file_size(file), 159744u) << "the file of the report";
    c.change(file);
    const std::string before = testsupport::readFile(file);
    Database db;
    testing::internal::CaptureStderr();
    const bool opened = db.open(file);
    const std::string errors = testing::internal::GetCapturedStderr();
    if (!c.damage) {
      EXPECT_TRUE(opened) << errors;
      EXPECT_EQ(GlucoseTable::getAll(db.connection)->getRows().size(), std::stoul(c.readings));
      EXPECT_EQ(ExerciseTable::getAll(db.connection)->getRows<ExerciseEntry>().back().date, "2026-11-05");
      continue;
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(db.connection, nullptr);
    EXPECT_EQ(db.openError(), "the file is damaged");
    EXPECT_NE(errors.find("cannot open \"" + file + "\": the file is damaged"), std::string::npos) << errors;
    if (*c.damage) {
      EXPECT_NE(errors.find(c.damage), std::string::npos) << errors;
    }
    EXPECT_TRUE(testsupport::readFile(file) == before) << "not a byte changes";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
        << "nothing but the file is left";
  }
}

namespace beside {

namespace fs = std::filesystem;

// The patient's database of the report: the sample conversation and 40
// readings, 61,440 bytes.
void patientDatabase(const std::string& file) {
  runSql(file, sqlSource("schema.sql") + sqlSource("conversation.sql"));
  ASSERT_EQ(faults::addReadings(file, 40, 120, "07:00:00"), "");
}

// A folder with the patient's database, and another to work in.
struct Folders {
  Folders() { patientDatabase(file); }
  TempDir dir;
  TempDir work;
  const std::string file = dir.file("ParlexDatabase.s3db");
};

// Opens the file, with what the open writes to the error stream in `errors`.
bool openTelling(Database& db, const std::string& file, std::string& errors) {
  testing::internal::CaptureStderr();
  const bool opened = db.open(file);
  errors = testing::internal::GetCapturedStderr();
  return opened;
}

std::string readings(const std::string& file) {
  return faults::firstCell(file, "SELECT count(*) || ' ' || group_concat(GLUCOSE_LEVEL || DATE, ',') FROM GLUCOSE");
}

// The files in `dir`, each with its kind ("link", "pipe", "folder") or its bytes.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const fs::file_status status = fs::symlink_status(entry.path());
    std::string kind;
    if (fs::is_symlink(status)) kind = "link";
    else if (fs::is_fifo(status)) kind = "pipe";
    else if (fs::is_directory(status)) kind = "folder";
    else kind = std::to_string(fs::file_size(entry.path()));
    files.push_back(entry.path().filename().string() + " " + kind);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The hot journal of a write to another database, killed at its commit: a
// database with a table T of `rows` rows of 100 characters, made by `make`,
// whose write `sql` is killed. Returns its journal's path.
std::string journalOfAKilledWrite(const fs::path& dir, const std::string& make, const std::string& sql,
                                  const std::string& before = "") {
  const std::string other = (dir / "other.s3db").string();
  EXPECT_EQ(testsupport::runSql(other, make), "");
  EXPECT_TRUE(faults::KilledWriter::run(other, sql, before));
  EXPECT_TRUE(fs::exists(other + "-journal"));
  return other + "-journal";
}

// The hot journal of a write to a smaller database that stands at the same
// change as `patient`: it fits by its header, so it is played back into the
// patient's file, and only then found out. Returns its journal's path.
std::string journalAtTheSameChange(const fs::path& work, const std::string& patient) {
  const std::string other = (work / "other.s3db").string();
  EXPECT_EQ(testsupport::runSql(other, "CREATE TABLE T (A); INSERT INTO T VALUES (1);"), "");
  for (int i = 0; i < 100 && sizes::headerNumber(other, 24) < sizes::headerNumber(patient, 24); ++i)
    EXPECT_EQ(testsupport::runSql(other, "INSERT INTO T VALUES (1)"), "");
  EXPECT_EQ(sizes::headerNumber(other, 24), sizes::headerNumber(patient, 24));
  EXPECT_TRUE(faults::KilledWriter::run(other, "INSERT INTO T VALUES (2)"));
  return other + "-journal";
}

// Puts something of `kind` at `name`: a file of someone's ("file"), a link to
// "other.txt" beside it ("link"), a folder or a named pipe ("pipe").
void putInTheWay(const std::string& kind, const std::string& name) {
  if (kind == "file") testsupport::writeFile(name, "a text of someone's\n");
  if (kind == "link") fs::create_symlink("other.txt", name);
  if (kind == "folder") fs::create_directory(name);
  if (kind == "pipe") {
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
  }
}

// Bytes that are no database file, journal or log.
std::string randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
  return bytes;
}

const std::string kTableOfRows =
    "CREATE TABLE T (A INTEGER PRIMARY KEY, B TEXT);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
    "INSERT INTO T (B) SELECT hex(randomblob(50)) FROM n;";

}  // namespace beside

// The hot journal of another database's write, put beside the file under its
// journal's name, would be played into the file by SQLite before any check
// runs: the database grows by the other's pages and is damaged (rowids out of
// order), is cut down to the other database, or, from an older copy of this
// very database, loses the readings entered since the copy while every check
// still passes. None of it is played into the file: the journal is moved,
// with a copy of the database as it was, into a folder beside it, the file
// keeps every byte, and it opens with all it holds.
TEST(DatabaseBeside, JournalOfAnotherDatabaseIsNotPlayedIntoTheFile) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    // Makes the foreign journal in `work` (the patient's file is given to
    // change it after a copy was taken); returns its path.
    std::function<std::string(const fs::path& work, const std::string& patient)> journal;
  } cases[] = {
      {"of a larger database (the report's)",
       [](const fs::path& work, const std::string&) {
         return beside::journalOfAKilledWrite(work, beside::kTableOfRows, "UPDATE T SET B = hex(randomblob(60))");
       }},
      {"of a smaller database",
       [](const fs::path& work, const std::string&) {
         return beside::journalOfAKilledWrite(work, "CREATE TABLE T (A); INSERT INTO T VALUES (1);",
                                              "INSERT INTO T VALUES (2)");
       }},
      {"of a smaller database at the same change",  // fits by its header: played back, and then found out
       beside::journalAtTheSameChange},
      {"of pages of 1024 bytes",
       [](const fs::path& work, const std::string&) {
         return beside::journalOfAKilledWrite(work, "PRAGMA page_size = 1024;" + beside::kTableOfRows,
                                              "DELETE FROM T WHERE A < 100");
       }},
      {"of an older copy of this database",
       [](const fs::path& work, const std::string& patient) {
         const std::string copy = (work / "other.s3db").string();
         fs::copy_file(patient, copy);
         // The readings entered since the copy, in one write.
         EXPECT_EQ(faults::addReadings(patient, 200, 500, "08:00:00"), "");
         EXPECT_TRUE(faults::KilledWriter::run(copy, sizes::kMoreReadings));
         return copy + "-journal";
       }},
      {"of a write of several databases",
       [](const fs::path& work, const std::string&) {
         const std::string second = (work / "second.s3db").string();
         EXPECT_EQ(testsupport::runSql(second, "CREATE TABLE U (A); INSERT INTO U VALUES (1);"), "");
         const std::string journal =
             beside::journalOfAKilledWrite(work, "CREATE TABLE T (A); INSERT INTO T VALUES (1);",
                                           "INSERT INTO T VALUES (2); INSERT INTO second.U VALUES (3);",
                                           "ATTACH '" + second + "' AS second");
         // The writes' journals are gone: the super-journal that names them
         // is one that SQLite deletes once it has played a journal naming it.
         fs::remove(second + "-journal");
         return journal;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const beside::Folders folders;
    const TempDir& dir = folders.dir;
    const std::string& file = folders.file;
    const std::string journal = c.journal(folders.work.path(), file);
    ASSERT_TRUE(fs::exists(journal));
    std::vector<std::string> superJournals;
    for (const auto& entry : fs::directory_iterator(folders.work.path()))
      if (entry.path().string().find("-mj") != std::string::npos) superJournals.push_back(entry.path().string());
    const std::string journalBytes = testsupport::readFile(journal);
    fs::copy_file(journal, file + "-journal");
    fs::remove(journal);
    const std::string before = testsupport::readFile(file);
    Database db;
    std::string errors;
    ASSERT_TRUE(beside::openTelling(db, file, errors)) << db.openError() << "\n" << errors;
    EXPECT_TRUE(testsupport::readFile(file) == before) << "not a byte of the file changes";
    EXPECT_EQ(GlucoseTable::getAll(db.connection)->getRows().size(),
              std::string(c.name).find("older copy") != std::string::npos ? 240u : 40u);
    ASSERT_EQ(db.setAside().size(), 1u);
    EXPECT_EQ(db.setAside()[0].name, "ParlexDatabase.s3db-journal");
    EXPECT_FALSE(db.setAside()[0].reason.empty());
    EXPECT_NE(errors.find(db.setAside()[0].reason), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(file + "-journal"));
    const fs::path kept = db.keptFolder();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.parent_path(), dir.path());
    EXPECT_TRUE(testsupport::readFile((kept / "ParlexDatabase.s3db").string()) == before);
    EXPECT_TRUE(testsupport::readFile((kept / "ParlexDatabase.s3db-journal").string()) == journalBytes);
    for (const std::string& named : superJournals)
      EXPECT_TRUE(fs::exists(named)) << "the file the journal names is left alone: " << named;
  }
}

// A journal that is found out only after SQLite has played it back: the
// database is put back as it was, written beside its name and renamed into
// it. Whatever lies beside the database under a name of the writer's own
// choosing stays as it is: a file of someone's, a link to one, a pipe (which
// an open to write would wait on for ever, and whose reader would get the
// database).
TEST(DatabaseBeside, DatabasePutBackAfterAJournalThatDidNotBelongLeavesWhatLiesBesideItAlone) {
  namespace fs = std::filesystem;
  for (const char* kind : {"file", "link", "pipe"}) {
    SCOPED_TRACE(kind);
    const beside::Folders folders;
    const std::string& file = folders.file;
    const std::string journal = beside::journalAtTheSameChange(folders.work.path(), file);
    fs::copy_file(journal, file + "-journal");
    const std::string before = testsupport::readFile(file);
    const std::string other = folders.dir.file("other.txt");
    testsupport::writeFile(other, "a text of someone's\n");
    // The names a writer beside the database might take.
    const std::vector<std::string> names = {file + ".part", file + ".tmp", file + "~", file + ".new"};
    for (const std::string& name : names) beside::putInTheWay(kind, name);
    // A writer that opens one of the pipes waits for a reader: it gets one,
    // which takes what comes and is found out.
    std::atomic<bool> done{false};
    std::atomic<bool> written{false};
    std::thread reader([&] {
      for (int i = 0; i < 200 && !done; ++i) {
        for (const std::string& name : names) {
          if (std::string(kind) != "pipe") continue;
          const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
          if (fd < 0) continue;
          char bytes[4096];
          for (int j = 0; j < 20; ++j) {
            if (::read(fd, bytes, sizeof bytes) > 0) written = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    Database db;
    std::string errors;
    const bool opened = beside::openTelling(db, file, errors);
    done = true;
    reader.join();
    ASSERT_TRUE(opened) << db.openError() << "\n" << errors;
    EXPECT_FALSE(written) << "the database went into a pipe beside it";
    ASSERT_EQ(db.setAside().size(), 1u);
    EXPECT_EQ(db.setAside()[0].name, "ParlexDatabase.s3db-journal");
    EXPECT_EQ(GlucoseTable::getAll(db.connection)->getRows().size(), 40u);
    db.close();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << "the database is a file of its own";
    EXPECT_TRUE(testsupport::readFile(file) == before) << "the database is put back as it was";
    EXPECT_TRUE(testsupport::readFile(other) == "a text of someone's\n") << "the file a link leads to is not written";
    for (const std::string& name : names) {
      const fs::file_status status = fs::symlink_status(name);
      if (std::string(kind) == "file") {
        EXPECT_TRUE(testsupport::readFile(name) == "a text of someone's\n") << name;
      }
      if (std::string(kind) == "link") {
        EXPECT_TRUE(fs::is_symlink(status)) << name;
      }
      if (std::string(kind) == "pipe") {
        EXPECT_TRUE(fs::is_fifo(status)) << name;
      }
    }
  }
}

// What comes to lie beside the database while it is open (a journal of
// another database's killed write, a log beside a file that keeps none, a
// folder under the journal's name) is looked at before SQLite reads it at the
// next answer, as at the open: it is moved, with a copy of the database as it
// stood, into a folder beside the database, and the answer goes into the file,
// which keeps all it held. Without the look, SQLite plays such a journal into
// the file at the next answer, and every reading is lost.
TEST(DatabaseBeside, FileThatComesBesideTheOpenDatabaseIsLookedAtBeforeSQLiteReadsIt) {
  namespace fs = std::filesystem;
  struct Case {
    const char* suffix;
    std::function<void(const fs::path& work, const std::string& name)> make;
  } cases[] = {
      {"-journal",
       [](const fs::path& work, const std::string& name) {
         fs::copy_file(beside::journalOfAKilledWrite(work, beside::kTableOfRows, "UPDATE T SET B = hex(randomblob(60))"),
                       name);
       }},
      {"-wal", [](const fs::path&, const std::string& name) { testsupport::writeFile(name, beside::randomBytes(5000)); }},
      {"-journal", [](const fs::path&, const std::string& name) { fs::create_directory(name); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    const beside::Folders folders;
    const std::string& file = folders.file;
    Database db;
    std::string errors;
    ASSERT_TRUE(beside::openTelling(db, file, errors)) << errors;
    const std::string before = testsupport::readFile(file);
    const std::string name = file + c.suffix;
    c.make(folders.work.path(), name);
    const bool isFile = fs::is_regular_file(fs::symlink_status(name));
    const std::string bytes = isFile ? testsupport::readFile(name) : std::string();
    testing::internal::CaptureStderr();
    const bool stored = GlucoseTable::insert(db.connection, 130, "09:15");
    const auto readings = GlucoseTable::getAll(db.connection)->getRows();
    errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(stored) << errors;
    EXPECT_EQ(readings.size(), 41u) << errors;
    EXPECT_FALSE(fs::exists(fs::symlink_status(name))) << "it is set aside";
    EXPECT_NE(errors.find("\"ParlexDatabase.s3db" + std::string(c.suffix) + "\" beside"), std::string::npos) << errors;
    db.close();
    EXPECT_EQ(faults::firstCell(file, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(faults::firstCell(file, "SELECT count(*) FROM GLUCOSE"), "41");
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(folders.dir.path()))
      if (entry.path().filename().string().rfind("ParlexDatabase.s3db kept ", 0) == 0) kept.push_back(entry.path());
    if (kept.size() != 1u) {
      ADD_FAILURE() << kept.size() << " folders keep what was set aside";
      continue;
    }
    EXPECT_TRUE(testsupport::readFile((kept[0] / "ParlexDatabase.s3db").string()) == before);
    const fs::path setAside = kept[0] / ("ParlexDatabase.s3db" + std::string(c.suffix));
    EXPECT_TRUE(fs::exists(fs::symlink_status(setAside)));
    if (isFile) {
      EXPECT_TRUE(testsupport::readFile(setAside.string()) == bytes);
    }
  }

  // The journal of another program's write to this very database, killed
  // meanwhile, belongs to it: it is rolled back as SQLite always does.
  const beside::Folders folders;
  Database db;
  std::string errors;
  ASSERT_TRUE(beside::openTelling(db, folders.file, errors)) << errors;
  ASSERT_TRUE(faults::KilledWriter::run(folders.file, sizes::kMoreReadings));
  ASSERT_TRUE(fs::exists(folders.file + "-journal"));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(GlucoseTable::insert(db.connection, 130, "09:15"));
  EXPECT_EQ(GlucoseTable::getAll(db.connection)->getRows().size(), 41u);
  errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors, "");
  db.close();
  EXPECT_EQ(beside::listing(folders.dir.path()), std::vector<std::string>{"ParlexDatabase.s3db 61440"});
}

// A write of this program killed mid-answer leaves the journal of the
// database's own write: it is rolled back as before, whether the write had
// begun to reach the file or not, and nothing is kept or left beside it.
TEST(DatabaseBeside, JournalOfTheDatabasesOwnWriteIsRolledBack) {
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    std::string sql;
  } cases[] = {
      {"an answer", "INSERT INTO GLUCOSE (GLUCOSE_LEVEL, DATE, TIME) VALUES (77, '2026-12-03', '09:00:00');"
                    "DELETE FROM CURRENT_STATE; INSERT INTO CURRENT_STATE VALUES (1, 0, 21);"},
      {"3000 readings at once", sizes::kMoreReadings},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.file("ParlexDatabase.s3db");
    beside::patientDatabase(file);
    const std::string held = beside::readings(file);
    const std::string state = faults::firstCell(file, "SELECT group_concat(CURRENT_MESSAGE_ID) FROM CURRENT_STATE");
    ASSERT_TRUE(faults::KilledWriter::run(file, c.sql));
    ASSERT_TRUE(fs::exists(file + "-journal"));
    Database db;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(db.open(file)) << db.openError();
    testing::internal::GetCapturedStderr();
    db.close();
    EXPECT_EQ(beside::readings(file), held);
    EXPECT_EQ(faults::firstCell(file, "SELECT group_concat(CURRENT_MESSAGE_ID) FROM CURRENT_STATE"), state);
    EXPECT_TRUE(db.setAside().empty());
    EXPECT_TRUE(db.keptFolder().empty());
    EXPECT_EQ(beside::listing(dir.path()), std::vector<std::string>{"ParlexDatabase.s3db 61440"});
  }
}

// A write-ahead log beside a file that keeps none (SQLite would then write
// every answer into that log alone), a log of another database (whose pages
// SQLite would read as the file's, and copy into it when the connection
// closes, though every check has failed), of an older copy of it, or of pages
// of another size: the log is moved, with a copy of the database as it was,
// into a folder beside it; the file keeps every byte, and opens with all it
// holds. A log of the file's own is read as before.
TEST(DatabaseBeside, LogThatDoesNotBelongIsSetAside) {
  namespace fs = std::filesystem;
  // The log of a write on `other` (a log file kept on while it is written).
  const auto logOf = [](const std::string& other, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, ("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;" + sql).c_str(), nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    const std::string log = testsupport::readFile(other + "-wal");
    sqlite3_close(db);
    return log;
  };
  // The log of a write on another database, made after `pragma`.
  const auto logOfAnother = [&](const fs::path& work, const std::string& pragma) {
    const std::string other = (work / "other.s3db").string();
    EXPECT_EQ(testsupport::runSql(other, pragma + beside::kTableOfRows), "");
    return logOf(other, "UPDATE T SET B = 'x' WHERE A < 50");
  };
  struct Case {
    const char* name;
    bool fileKeepsALog;
    std::function<std::string(const fs::path& work, const std::string& patient)> log;
    bool belongs;
  } cases[] = {
      {"random bytes beside a file that keeps no log", false,
       [](const fs::path&, const std::string&) { return beside::randomBytes(5000); }, false},
      {"the log of another database beside a file that keeps no log", false,
       [&](const fs::path& work, const std::string&) { return logOfAnother(work, ""); }, false},
      {"the log of another database", true,
       [&](const fs::path& work, const std::string&) { return logOfAnother(work, ""); }, false},
      {"the log of an older copy", true,
       [&](const fs::path& work, const std::string& patient) {
         const std::string copy = (work / "other.s3db").string();
         fs::copy_file(patient, copy);
         EXPECT_EQ(faults::addReadings(patient, 200, 500, "08:00:00"), "");
         return logOf(copy, "UPDATE GLUCOSE SET GLUCOSE_LEVEL = 121 WHERE rowid = 3");
       },
       false},
      {"a log of pages of 1024 bytes", true,
       [&](const fs::path& work, const std::string&) { return logOfAnother(work, "PRAGMA page_size = 1024;"); },
       false},
      {"the file's own log", true,
       [&](const fs::path& work, const std::string& patient) {
         const std::string copy = (work / "copy.s3db").string();
         fs::copy_file(patient, copy);
         const std::string log = logOf(copy, "INSERT INTO GLUCOSE (GLUCOSE_LEVEL, DATE, TIME) VALUES (66, 'd', 't')");
         return log;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const beside::Folders folders;
    const std::string& file = folders.file;
    if (c.fileKeepsALog) runSql(file, "PRAGMA journal_mode = WAL");
    const std::string log = c.log(folders.work.path(), file);
    testsupport::writeFile(file + "-wal", log);
    const std::string before = testsupport::readFile(file);
    Database db;
    std::string errors;
    ASSERT_TRUE(beside::openTelling(db, file, errors)) << db.openError() << "\n" << errors;
    const std::size_t count = GlucoseTable::getAll(db.connection)->getRows().size();
    if (c.belongs) {
      EXPECT_EQ(count, 41u);
      EXPECT_TRUE(db.setAside().empty());
      EXPECT_TRUE(db.keptFolder().empty());
      continue;
    }
    EXPECT_EQ(count, std::string(c.name).find("older copy") != std::string::npos ? 240u : 40u);
    ASSERT_EQ(db.setAside().size(), 1u);
    EXPECT_EQ(db.setAside()[0].name, "ParlexDatabase.s3db-wal");
    EXPECT_NE(errors.find(db.setAside()[0].reason), std::string::npos) << errors;
    const fs::path kept = db.keptFolder();
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(testsupport::readFile((kept / "ParlexDatabase.s3db").string()) == before);
    EXPECT_TRUE(testsupport::readFile((kept / "ParlexDatabase.s3db-wal").string()) == log);
    // An answer goes into the file.
    EXPECT_TRUE(GlucoseTable::insert(db.connection, 130, "09:15"));
    db.close();
    EXPECT_EQ(faults::firstCell(file, "SELECT count(*) FROM GLUCOSE"),
              std::string(c.name).find("older copy") != std::string::npos ? "241" : "41");
    if (!c.fileKeepsALog) {
      EXPECT_FALSE(fs::exists(file + "-wal")) << "the file keeps no log";
    }
  }
}

// A database file is whole pages whether a log lies beside it or not: one cut
// short by a byte is refused as damaged, and it, the log and what else lies
// beside it stay as they are (SQLite makes no index of the log). An empty file
// with a log beside it is refused before SQLite, which deletes such a log, can
// touch it.
TEST(DatabaseBeside, FileCutShortOrEmptyWithALogBesideIsRefusedAndAllIsLeftAsItIs) {
  namespace fs = std::filesystem;
  const std::string random = beside::randomBytes(5000);
  const struct {
    const char* name;
    bool keepsALog;
    long long cut;  // bytes cut from the end; -1: all of them
    const char* reason;
  } cases[] = {
      {"one byte short, random bytes beside", false, 1, "the file is damaged"},
      {"one byte short, a file that keeps a log", true, 1, "the file is damaged"},
      {"empty", false, -1, "it holds no tables"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.file("ParlexDatabase.s3db");
    beside::patientDatabase(file);
    if (c.keepsALog) runSql(file, "PRAGMA journal_mode = WAL");
    if (c.cut < 0) {
      fs::resize_file(file, 0);
    } else {
      sizes::resize(file, -c.cut);
    }
    testsupport::writeFile(file + "-wal", random);
    const std::vector<std::string> files = beside::listing(dir.path());
    const std::string before = testsupport::readFile(file);
    Database db;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(db.open(file));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(db.openError(), c.reason) << errors;
    EXPECT_EQ(db.connection, nullptr);
    EXPECT_TRUE(testsupport::readFile(file) == before);
    EXPECT_TRUE(testsupport::readFile(file + "-wal") == random);
    EXPECT_EQ(beside::listing(dir.path()), files) << "nothing is made or taken away";
  }
}

// A link, a folder or a pipe under the name of a file that SQLite keeps beside
// the database: SQLite refuses a link (every write then fails), and waits for
// ever on a pipe. Each is moved into a folder beside the database, where it
// keeps what it is (a link's file is not touched), and the file opens and
// takes an answer.
TEST(DatabaseBeside, LinkFolderOrPipeUnderTheNameOfAFileBesideIsSetAside) {
  namespace fs = std::filesystem;
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    for (const char* kind : {"link", "folder", "pipe"}) {
      SCOPED_TRACE(std::string(suffix) + " " + kind);
      TempDir dir;
      const std::string file = dir.file("ParlexDatabase.s3db");
      beside::patientDatabase(file);
      if (std::string(suffix) != "-journal") runSql(file, "PRAGMA journal_mode = WAL");
      const std::string other = dir.file("other.txt");
      testsupport::writeFile(other, "a text of someone's\n");
      const std::string name = file + suffix;
      beside::putInTheWay(kind, name);
      // Something that opens the pipe for reading would wait for a writer:
      // it gets one, and is found out.
      std::atomic<bool> done{false};
      std::atomic<bool> readerWaited{false};
      std::thread writer([&] {
        for (int i = 0; i < 600 && !done; ++i) {
          const int fd = std::string(kind) == "pipe" ? ::open(name.c_str(), O_WRONLY | O_NONBLOCK) : -1;
          if (fd >= 0) {
            // The name may be SQLite's own journal by now.
            struct stat opened;
            if (::fstat(fd, &opened) == 0 && S_ISFIFO(opened.st_mode)) readerWaited = true;
            ::close(fd);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      });
      Database db;
      testing::internal::CaptureStderr();
      const bool opened = db.open(file);
      const bool answered = opened && GlucoseTable::insert(db.connection, 130, "09:15");
      const std::string errors = testing::internal::GetCapturedStderr();
      done = true;
      writer.join();
      EXPECT_FALSE(readerWaited) << "SQLite waited on the pipe";
      EXPECT_TRUE(opened) << db.openError() << errors;
      EXPECT_TRUE(answered) << errors;
      EXPECT_EQ(testsupport::readFile(other), "a text of someone's\n");
      ASSERT_EQ(db.setAside().size(), 1u);
      EXPECT_EQ(db.setAside()[0].name, std::string("ParlexDatabase.s3db") + suffix);
      const fs::path kept = fs::path(db.keptFolder()) / (std::string("ParlexDatabase.s3db") + suffix);
      EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
      db.close();
      EXPECT_EQ(faults::firstCell(file, "SELECT count(*) FROM GLUCOSE"), "41");
    }
  }
}

// The index that SQLite keeps of a log, "-shm", is made anew by the first
// connection: one of another database's, beside the file, changes nothing.
TEST(DatabaseBeside, IndexOfAnotherDatabasesLogIsMadeAnew) {
  namespace fs = std::filesystem;
  TempDir dir;
  TempDir work;
  const std::string file = dir.file("ParlexDatabase.s3db");
  beside::patientDatabase(file);
  runSql(file, "PRAGMA journal_mode = WAL");
  // The file's own log of one more reading, as a program that ended left it.
  const auto logged = [](const std::string& db, const std::string& sql, const std::string& out) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(handle, ("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;" + sql).c_str(), nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    for (const char* suffix : {"-wal", "-shm"}) fs::copy_file(db + suffix, out + suffix);
    sqlite3_close(handle);
  };
  const std::string copy = (work.path() / "copy.s3db").string();
  fs::copy_file(file, copy);
  logged(copy, "INSERT INTO GLUCOSE (GLUCOSE_LEVEL, DATE, TIME) VALUES (66, 'd', 't')", file);
  const std::string other = (work.path() / "other.s3db").string();
  runSql(other, beside::kTableOfRows);
  logged(other, "UPDATE T SET B = 'x'", (work.path() / "index").string());
  fs::copy_file((work.path() / "index-shm").string(), file + "-shm", fs::copy_options::overwrite_existing);
  Database db;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(db.open(file)) << db.openError();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(GlucoseTable::getAll(db.connection)->getRows().back().groupId, 66);
  EXPECT_EQ(GlucoseTable::getAll(db.connection)->getRows().size(), 41u);
  EXPECT_TRUE(db.setAside().empty());
}

// A name that leads nowhere is named for what it is.
TEST(DatabaseOpen, NameThatIsALoopOfLinksOrLeadsNowhereSaysSo) {
  TempDir dir;
  const std::string loop = dir.file("ParlexDatabase.s3db");
  std::filesystem::create_symlink("other.s3db", loop);
  std::filesystem::create_symlink("ParlexDatabase.s3db", dir.file("other.s3db"));
  std::filesystem::create_symlink("gone.s3db", dir.file("dangling.s3db"));
  const struct {
    std::string file;
    const char* reason;
  } cases[] = {{loop, "the name is a loop of symbolic links"},
               {dir.path().string(), "it is a folder, not a file"},
               {dir.file("dangling.s3db"), "no such file"},
               {dir.file("missing.s3db"), "no such file"}};
  for (const auto& c : cases) {
    Database db;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(db.open(c.file));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(db.openError(), c.reason) << c.file;
    EXPECT_NE(errors.find("\"" + c.file + "\": " + c.reason), std::string::npos) << errors;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("gone.s3db")));
}

// Another program that holds the file locked for a moment is waited for; one
// that holds it longer than the wait makes the operation fail, and the next
// one goes through once it has let go.
TEST(DatabaseBusy, OpenWaitsForAShortLockAndFailsOnALongOne) {
  TempDir dir;
  const std::string file = dir.file("ParlexDatabase.s3db");
  runSql(file, sqlSource("schema.sql"));
  {
    faults::ScopedBusyTimeout wait(60000);
    faults::LockHolder other(file);
    ASSERT_TRUE(other.locked());
    other.releaseAfter(100);
    Database db;
    EXPECT_TRUE(db.open(file)) << db.openError();
  }
  faults::ScopedBusyTimeout wait(20);
  faults::LockHolder other(file);
  ASSERT_TRUE(other.locked());
  Database db;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(db.open(file));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(db.openError(), "another program is using the file");
  other.release();
  EXPECT_TRUE(db.open(file));
}

TEST(DatabaseBusy, WritesWaitForAShortLockAndFailOnALongOne) {
  TempDir dir;
  const std::string file = dir.file("ParlexDatabase.s3db");
  runSql(file, sqlSource("schema.sql") + "INSERT INTO CURRENT_STATE VALUES (0, 1, 1);");
  {
    faults::ScopedBusyTimeout wait(60000);
    Database db;
    ASSERT_TRUE(db.open(file));
    faults::LockHolder other(file);
    ASSERT_TRUE(other.locked());
    other.releaseAfter(100);
    EXPECT_TRUE(GlucoseTable::insert(db.connection, 120, "07:30"));
    EXPECT_TRUE(CurrentStateTable::set(db.connection, 1, 0, 7));
  }
  faults::ScopedBusyTimeout wait(20);
  Database db;
  ASSERT_TRUE(db.open(file));
  faults::LockHolder other(file);
  ASSERT_TRUE(other.locked());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(GlucoseTable::insert(db.connection, 130, "08:30"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("database is locked"), std::string::npos);
  other.release();
  EXPECT_TRUE(GlucoseTable::insert(db.connection, 140, "09:30"));
  EXPECT_EQ(column(file, "SELECT GLUCOSE_LEVEL FROM GLUCOSE"), (std::vector<std::string>{"120", "140"}));
  EXPECT_EQ(CurrentStateTable::get(db.connection)->currentMessageId, 7);
}

TEST(DatabaseOpen, DefaultNameInWorkingDirectory) {
  TempDir dir;
  runSql(dir.file("ParlexDatabase.s3db"), sqlSource("schema.sql"));
  testsupport::ScopedCwd cwd(dir.path());
  Database db;
  ASSERT_TRUE(db.open());
  EXPECT_NE(db.connection, nullptr);
  EXPECT_EQ(db.close(), SQLITE_OK);
  EXPECT_EQ(db.connection, nullptr);
  EXPECT_EQ(db.close(), SQLITE_OK);
}

TEST(ReadInteger, ReadsLikeAtoiWithoutOverflow) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"12abc", 12},       {"x", 0},           {"", 0},
      {"  \t42", 42},      {"-5", -5},         {"+7", 7},
      {"- 5", 0},          {"007", 7},         {"3.9", 3},
      {"2147483647", INT_MAX},                 {"99999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},                {"-99999999999999999999", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(readInteger(std::string(c.text)), c.value) << c.text;
  EXPECT_EQ(readInteger(static_cast<const char*>(nullptr)), 0);
}

TEST_F(DatabaseTest, CurrentStateSetLeavesExactlyOneRow) {
  runSql(file, "INSERT INTO CURRENT_STATE VALUES (1, 0, 5), (1, 1, 6);");
  ASSERT_EQ(column(file, "SELECT count(*) FROM CURRENT_STATE"), std::vector<std::string>{"3"});

  ASSERT_TRUE(CurrentStateTable::set(db.connection, 1, 0, 17));
  EXPECT_EQ(column(file, "SELECT INPROGRESS || ',' || RUN_STARTUP_SCRIPT || ',' || "
                         "CURRENT_MESSAGE_ID FROM CURRENT_STATE"),
            std::vector<std::string>{"1,0,17"});
  ASSERT_TRUE(CurrentStateTable::set(db.connection, 0, 0, -3));
  auto state = CurrentStateTable::get(db.connection);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->inProgress, 0);
  EXPECT_EQ(state->runStartupScript, 0);
  EXPECT_EQ(state->currentMessageId, -3);
  EXPECT_EQ(column(file, "SELECT count(*) FROM CURRENT_STATE"), std::vector<std::string>{"1"});
}

TEST_F(DatabaseTest, CurrentStateKeepsOldRowWhenInsertFails) {
  runSql(file,
         "CREATE TRIGGER refuse BEFORE INSERT ON CURRENT_STATE "
         "BEGIN SELECT RAISE(ABORT, 'state refused'); END;");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CurrentStateTable::set(db.connection, 1, 0, 9));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("state refused"), std::string::npos);
  auto state = CurrentStateTable::get(db.connection);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->inProgress, 0);
  EXPECT_EQ(state->runStartupScript, 1);
  EXPECT_EQ(state->currentMessageId, 1);
  EXPECT_EQ(column(file, "SELECT count(*) FROM CURRENT_STATE"), std::vector<std::string>{"1"});
  // No transaction is left open: the next write goes through once allowed.
  runSql(file, "DROP TRIGGER refuse;");
  EXPECT_TRUE(CurrentStateTable::set(db.connection, 1, 0, 9));
  EXPECT_EQ(CurrentStateTable::get(db.connection)->currentMessageId, 9);
}

// Inside a transaction the layer's writes are stored together: a failure in
// the second undoes the first, and after it the layer leaves the connection
// alone (no further reads, writes or reports) until the transaction ends.
TEST_F(DatabaseTest, TransactionStoresItsWritesTogetherOrNotAtAll) {
  runSql(file,
         "CREATE TRIGGER refuse BEFORE INSERT ON CURRENT_STATE "
         "BEGIN SELECT RAISE(ABORT, 'state refused'); END;");
  {
    Transaction transaction(db.connection, Transaction::Kind::Write);
    EXPECT_TRUE(GlucoseTable::insert(db.connection, 120, "07:30"));
    EXPECT_FALSE(transaction.failed());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CurrentStateTable::set(db.connection, 1, 0, 9));
    EXPECT_TRUE(transaction.failed());
    EXPECT_FALSE(ExerciseTable::insert(db.connection, 5000));
    EXPECT_FALSE(CurrentStateTable::get(db.connection));
    EXPECT_TRUE(GlucoseTable::getAll(db.connection)->getRows().empty());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "Database: recording the current state: state refused\n");
    EXPECT_EQ(transaction.failure().message, "state refused");
    EXPECT_EQ(transaction.failure().what, "recording the current state");
    EXPECT_EQ(plainReason(transaction.failure()), "state refused");
    EXPECT_FALSE(transaction.commit());
  }
  EXPECT_TRUE(column(file, "SELECT * FROM GLUCOSE").empty());
  EXPECT_TRUE(column(file, "SELECT * FROM EXERCISE").empty());
  EXPECT_EQ(CurrentStateTable::get(db.connection)->currentMessageId, 1);
  EXPECT_NE(sqlite3_get_autocommit(db.connection), 0) << "no transaction is left open";

  runSql(file, "DROP TRIGGER refuse;");
  {
    Transaction transaction(db.connection, Transaction::Kind::Write);
    EXPECT_TRUE(GlucoseTable::insert(db.connection, 130, "08:30"));
    EXPECT_TRUE(CurrentStateTable::set(db.connection, 1, 0, 9));
    // Not stored yet: another program sees the file as it was.
    EXPECT_TRUE(column(file, "SELECT * FROM GLUCOSE").empty());
    EXPECT_TRUE(transaction.commit());
  }
  EXPECT_EQ(column(file, "SELECT GLUCOSE_LEVEL FROM GLUCOSE"), std::vector<std::string>{"130"});
  {
    Transaction transaction(db.connection, Transaction::Kind::Write);
    EXPECT_TRUE(ExerciseTable::insert(db.connection, 7000));
  }  // never committed: undone
  EXPECT_TRUE(column(file, "SELECT * FROM EXERCISE").empty());
  EXPECT_EQ(Transaction::on(db.connection), nullptr);
}

TEST_F(DatabaseTest, TransactionBegunInsideAnotherJoinsIt) {
  runSql(file, "CREATE TRIGGER refuse BEFORE INSERT ON EXERCISE BEGIN SELECT RAISE(ABORT, 'no steps'); END;");
  Transaction outer(db.connection, Transaction::Kind::Write);
  EXPECT_TRUE(GlucoseTable::insert(db.connection, 120, "07:30"));
  {
    Transaction inner(db.connection, Transaction::Kind::Write);
    EXPECT_EQ(Transaction::on(db.connection), &outer);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ExerciseTable::insert(db.connection, 5000));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(inner.failed());
    EXPECT_FALSE(inner.commit());
  }
  EXPECT_TRUE(outer.failed());
  EXPECT_EQ(outer.failure().message, "no steps");
  EXPECT_FALSE(outer.commit());
  EXPECT_TRUE(column(file, "SELECT * FROM GLUCOSE").empty());
}

// A read that fails is a failure of the transaction, not an empty table.
TEST_F(DatabaseTest, ReadThatFailsInsideATransactionIsAFailure) {
  db.close();
  ASSERT_EQ(faults::addReadings(file, 3001, 120, "07:00:00"), "");
  ASSERT_TRUE(db.open(file));
  ASSERT_NE(faults::damageTablePage(file, "GLUCOSE"), 0);
  testing::internal::CaptureStderr();
  {
    Transaction reading(db.connection, Transaction::Kind::Read);
    EXPECT_TRUE(GlucoseTable::getAll(db.connection)->getRows().empty());
    EXPECT_TRUE(reading.failed());
    EXPECT_EQ(reading.failure().code & 0xff, SQLITE_CORRUPT);
    EXPECT_EQ(plainReason(reading.failure()), "the database file is damaged");
    EXPECT_FALSE(reading.commit());
  }
  // Outside a transaction the same read still gives the rows it can: none.
  EXPECT_TRUE(GlucoseTable::getAll(db.connection)->getRows().empty());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("malformed"), std::string::npos);
}

TEST(DatabaseFullDisk, WriteOnAFullDiskIsNamedAsSuchAndGoesThroughOnceThereIsRoom) {
  TempDir dir;
  const std::string file = dir.file("ParlexDatabase.s3db");
  runSql(file, sqlSource("schema.sql"));
  faults::FullDisk disk;
  Database db;
  ASSERT_TRUE(db.open(file));
  disk.setFull(true);
  testing::internal::CaptureStderr();
  {
    Transaction transaction(db.connection, Transaction::Kind::Write);
    EXPECT_FALSE(GlucoseTable::insert(db.connection, 120, "07:30"));
    EXPECT_EQ(plainReason(transaction.failure()), "the disk is full");
    EXPECT_FALSE(transaction.commit());
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("database or disk is full"), std::string::npos);
  disk.setFull(false);
  EXPECT_TRUE(GlucoseTable::insert(db.connection, 130, "08:30"));
  EXPECT_EQ(column(file, "SELECT GLUCOSE_LEVEL FROM GLUCOSE"), std::vector<std::string>{"130"});
  db.close();
}

TEST(DatabaseFailures, PlainReasonsOfTheCommonFaults) {
  const struct {
    DatabaseFailure failure;
    const char* reason;
  } cases[] = {
      {{SQLITE_FULL, 0, "database or disk is full", ""}, "the disk is full"},
      {{SQLITE_IOERR_WRITE, ENOSPC, "disk I/O error", ""}, "the disk is full"},
      {{SQLITE_READONLY_DIRECTORY, 0, "attempt to write a readonly database", ""},
       "the folder of the database cannot be written"},
      {{SQLITE_CANTOPEN, EACCES, "unable to open database file", ""}, "the folder of the database cannot be written"},
      {{SQLITE_READONLY, 0, "attempt to write a readonly database", ""}, "the database file cannot be written"},
      {{SQLITE_IOERR_WRITE, EROFS, "disk I/O error", ""}, "the database file cannot be written"},
      {{SQLITE_CORRUPT, 0, "database disk image is malformed", ""}, "the database file is damaged"},
      {{SQLITE_BUSY, 0, "database is locked", ""}, "another program is using the file"},
      {{SQLITE_IOERR_READ, EIO, "disk I/O error", ""}, "the disk cannot be read or written"},
      {{SQLITE_CONSTRAINT_TRIGGER, 0, "state refused", ""}, "state refused"},
      {{SQLITE_ERROR, 0, "", ""}, "SQL logic error"},
  };
  for (const auto& c : cases) EXPECT_EQ(plainReason(c.failure), c.reason) << c.failure.message;
}

// A folder in which SQLite cannot make its journal.
TEST_F(DatabaseTest, WriteInAFolderThatCannotBeWrittenIsNamedAsSuch) {
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0555));
  testing::internal::CaptureStderr();
  {
    apptest::AsUnprivilegedUser user;
    ASSERT_TRUE(user.ok()) << "needs a user whom file permissions bind";
    Transaction transaction(db.connection, Transaction::Kind::Write);
    EXPECT_FALSE(ExerciseTable::insert(db.connection, 5000));
    EXPECT_EQ(plainReason(transaction.failure()), "the folder of the database cannot be written");
  }
  testing::internal::GetCapturedStderr();
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
  EXPECT_TRUE(column(file, "SELECT * FROM EXERCISE").empty());
}

TEST_F(DatabaseTest, WritesToReadOnlyDatabaseFailAndChangeNothing) {
  ASSERT_EQ(sqlite3_exec(db.connection, "PRAGMA query_only = ON", nullptr, nullptr, nullptr),
            SQLITE_OK);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CurrentStateTable::set(db.connection, 1, 0, 9));
  EXPECT_FALSE(GlucoseTable::insert(db.connection, 120, "07:30"));
  EXPECT_FALSE(ExerciseTable::insert(db.connection, 5000));
  EXPECT_FALSE(ResponseHistoryTable::insert(db.connection, "Great"));
  EXPECT_FALSE(ConfigurationTable::setValue(db.connection, "PATIENT_NAME", "Ann"));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("readonly"), std::string::npos) << errors;

  EXPECT_EQ(CurrentStateTable::get(db.connection)->currentMessageId, 1);
  EXPECT_TRUE(GlucoseTable::getAll(db.connection)->getRows().empty());
  EXPECT_TRUE(ExerciseTable::getAll(db.connection)->getRows<ExerciseEntry>().empty());
  EXPECT_EQ(ConfigurationTable::get(db.connection, "PATIENT_NAME")->getValue(), "");
}

TEST_F(DatabaseTest, FileThatCanOnlyBeReadIsNotOpened) {
  // SQLite would open it read-only, and every write would then fail.
  db.close();
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  apptest::openUp(dir.path());
  const std::string before = testsupport::readFile(file);
  testing::internal::CaptureStderr();
  {
    apptest::AsUnprivilegedUser user;
    ASSERT_TRUE(user.ok()) << "needs a user whom file permissions bind";
    EXPECT_FALSE(db.open(file));
  }
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(db.connection, nullptr);
  EXPECT_NE(db.openError().find("read-only"), std::string::npos) << db.openError();
  EXPECT_NE(errors.find(db.openError()), std::string::npos) << errors;
  EXPECT_EQ(testsupport::readFile(file), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
      << "nothing but the file is left";
}

TEST_F(DatabaseTest, EnteredTextRoundTripsAsData) {
  const std::string name = "O'Brien; DROP TABLE MESSAGE;--";
  const std::string number = "555-0100 \"x\" ' OR '1'='1";
  const std::string label = "Don't know'); DELETE FROM GLUCOSE;--";
  runSql(file, "INSERT INTO MESSAGE VALUES (1, 1, 'a', 'b');");
  ASSERT_TRUE(GlucoseTable::insert(db.connection, 99, "07:05"));

  ASSERT_TRUE(ConfigurationTable::setValue(db.connection, "PATIENT_NAME", name));
  ASSERT_TRUE(ConfigurationTable::setValue(db.connection, "PHYSICIAN_NUMBER", number));
  ASSERT_TRUE(ResponseHistoryTable::insert(db.connection, label));

  EXPECT_EQ(ConfigurationTable::get(db.connection, "PATIENT_NAME")->getValue(), name);
  EXPECT_EQ(ConfigurationTable::get(db.connection, "PHYSICIAN_NUMBER")->getValue(), number);
  EXPECT_EQ(column(file, "SELECT TYPE FROM RESPONSE_HISTORY"), std::vector<std::string>{label});
  EXPECT_EQ(column(file, "SELECT DATE FROM RESPONSE_HISTORY"),
            std::vector<std::string>{today(file)});
  // The tables are intact.
  EXPECT_TRUE(MessageTable::getById(db.connection, 1));
  EXPECT_EQ(GlucoseTable::getAll(db.connection)->getRows().size(), 1u);
  EXPECT_EQ(column(file, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"),
            std::vector<std::string>{"8"});
  // A key is data too.
  EXPECT_FALSE(ConfigurationTable::get(db.connection, "x' OR '1'='1"));
}

TEST_F(DatabaseTest, SetValueOfMissingKeyChangesNothing) {
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ConfigurationTable::setValue(db.connection, "NO_SUCH_KEY", "v"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(column(file, "SELECT count(*) FROM CONFIGURATION"), std::vector<std::string>{"2"});
  EXPECT_FALSE(ConfigurationTable::get(db.connection, "NO_SUCH_KEY"));
}

TEST_F(DatabaseTest, UnicodeTextIsKeptAsUtf8) {
  const std::string name = "Zo\xc3\xab M\xc3\xbcller \xe6\x9d\x8e";
  ASSERT_TRUE(ConfigurationTable::setValue(db.connection, "PATIENT_NAME", name));
  EXPECT_EQ(ConfigurationTable::get(db.connection, "PATIENT_NAME")->getValue(), name);
}

TEST_F(DatabaseTest, GlucoseRowsInInsertionOrderWithNormalisedTime) {
  EXPECT_TRUE(GlucoseTable::getAll(db.connection)->getRows().empty());
  ASSERT_TRUE(GlucoseTable::insert(db.connection, 140, "12:30"));
  ASSERT_TRUE(GlucoseTable::insert(db.connection, 85, "07:05"));
  ASSERT_TRUE(GlucoseTable::insert(db.connection, 101, "00:30"));
  ASSERT_TRUE(GlucoseTable::insert(db.connection, 99, "23:59"));

  const auto result = GlucoseTable::getAll(db.connection);
  // Glucose readings come as messages, never as step counts.
  EXPECT_TRUE(result->getRows<ExerciseEntry>().empty());
  const auto rows = result->getRows();
  ASSERT_EQ(rows.size(), 4u);
  const int levels[] = {140, 85, 101, 99};
  const char* times[] = {"12:30:00", "07:05:00", "00:30:00", "23:59:00"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].groupId, levels[i]);
    EXPECT_EQ(rows[i].getScript(), times[i]);
    EXPECT_EQ(rows[i].getText(), today(file));
    if (i > 0) {
      EXPECT_GT(rows[i].id, rows[i - 1].id);
    }
  }
}

TEST_F(DatabaseTest, GlucoseReadingWithoutTimeOfDayIsRefused) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(GlucoseTable::insert(db.connection, 120, "25:61"));
  EXPECT_FALSE(GlucoseTable::insert(db.connection, 120, "noon"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("noon"), std::string::npos);
  EXPECT_TRUE(GlucoseTable::getAll(db.connection)->getRows().empty());
}

// Sets the local time zone for the lifetime of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) previous_ = old, hadPrevious_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadPrevious_)
      setenv("TZ", previous_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string previous_;
  bool hadPrevious_ = false;
};

std::string localDate() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

TEST_F(DatabaseTest, EntriesCarryTheLocalDay) {
  // 26 hours apart: the two local days always differ, and at least one of them
  // differs from the UTC day.
  std::vector<std::string> days;
  for (const char* tz : {"XST-14", "YST+12"}) {
    ScopedTimeZone zone(tz);
    const std::string day = localDate();
    days.push_back(day);
    ASSERT_TRUE(GlucoseTable::insert(db.connection, 120, "21:30"));
    ASSERT_TRUE(ExerciseTable::insert(db.connection, 8000));
    ASSERT_TRUE(ResponseHistoryTable::insert(db.connection, "Okay"));
    EXPECT_EQ(GlucoseTable::getAll(db.connection)->getRows().back().getText(), day) << tz;
    EXPECT_EQ(ExerciseTable::getAll(db.connection)->getRows<ExerciseEntry>().back().date, day) << tz;
    EXPECT_EQ(column(file, "SELECT DATE FROM RESPONSE_HISTORY ORDER BY ID DESC LIMIT 1").at(0),
              day)
        << tz;
  }
  EXPECT_NE(days[0], days[1]);
}

TEST_F(DatabaseTest, ExerciseRowsInInsertionOrder) {
  EXPECT_TRUE(ExerciseTable::getAll(db.connection)->getRows<ExerciseEntry>().empty());
  ASSERT_TRUE(ExerciseTable::insert(db.connection, 7500));
  ASSERT_TRUE(ExerciseTable::insert(db.connection, -5));
  ASSERT_TRUE(ExerciseTable::insert(db.connection, 10000));
  auto result = ExerciseTable::getAll(db.connection);
  EXPECT_TRUE(result->getRows().empty());
  const auto rows = result->getRows<ExerciseEntry>();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].totalSteps, 7500);
  EXPECT_EQ(rows[1].totalSteps, -5);
  EXPECT_EQ(rows[2].totalSteps, 10000);
  EXPECT_EQ(rows[1].date, today(file));
  EXPECT_LT(rows[0].id, rows[1].id);
}

TEST_F(DatabaseTest, QueriesReadByPositionInTableOrder) {
  runSql(file,
         "INSERT INTO GROUP_CONTROL VALUES (1, 0, NULL), (2, 2, NULL), (3, 6, 6);"
         "INSERT INTO MESSAGE VALUES (10, 2, 'time?', 's10'), (11, 2, 'level?', 's11'),"
         "  (12, 3, 'name?', 's12');"
         "INSERT INTO MESSAGE_LINK VALUES (1, 10, 3), (2, 10, 1), (3, 11, 1);");

  auto message = MessageTable::getById(db.connection, 11);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->id, 11);
  EXPECT_EQ(message->groupId, 2);
  EXPECT_EQ(message->getText(), "level?");
  EXPECT_EQ(message->getScript(), "s11");

  const auto group = MessageTable::getByGroupId(db.connection, 2)->getRows();
  ASSERT_EQ(group.size(), 2u);
  EXPECT_EQ(group[0].getText(), "time?");
  EXPECT_EQ(group[1].getText(), "level?");

  auto link = MessageLinkTable::getByParent(db.connection, 10);  // the first link counts
  ASSERT_TRUE(link);
  EXPECT_EQ(link->id, 1);
  EXPECT_EQ(link->parent, 10);
  EXPECT_EQ(link->child, 3);

  auto byId = GroupControlTable::getById(db.connection, 2);
  ASSERT_TRUE(byId);
  EXPECT_EQ(byId->id, 2);
  EXPECT_EQ(byId->kind, 2);
  auto byEntry = GroupControlTable::getByEntry(db.connection, 6);
  ASSERT_TRUE(byEntry);
  EXPECT_EQ(byEntry->id, 3);
  EXPECT_EQ(byEntry->kind, 6);

  auto setting = ConfigurationTable::get(db.connection, "PHYSICIAN_NUMBER");
  ASSERT_TRUE(setting);
  EXPECT_EQ(setting->id, 2);
  EXPECT_EQ(setting->key, "PHYSICIAN_NUMBER");
}

TEST_F(DatabaseTest, NoRowGivesNone) {
  EXPECT_FALSE(MessageTable::getById(db.connection, 1));
  EXPECT_TRUE(MessageTable::getByGroupId(db.connection, 1)->getRows().empty());
  EXPECT_FALSE(MessageLinkTable::getByParent(db.connection, 1));
  EXPECT_FALSE(GroupControlTable::getById(db.connection, 1));
  EXPECT_FALSE(GroupControlTable::getByEntry(db.connection, 6));
  runSql(file, "DELETE FROM CURRENT_STATE;");
  EXPECT_FALSE(CurrentStateTable::get(db.connection));
}

TEST_F(DatabaseTest, IntegerCellsReadLikeAtoi) {
  // A file written by another tool may hold text in integer columns.
  runSql(file,
         "INSERT INTO GROUP_CONTROL VALUES (1, '12abc', NULL), (2, 'x', NULL);"
         "DELETE FROM CURRENT_STATE; INSERT INTO CURRENT_STATE VALUES (' 1', '0z', '99999999999');");
  EXPECT_EQ(GroupControlTable::getById(db.connection, 1)->kind, 12);
  EXPECT_EQ(GroupControlTable::getById(db.connection, 2)->kind, 0);
  auto state = CurrentStateTable::get(db.connection);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->inProgress, 1);
  EXPECT_EQ(state->runStartupScript, 0);
  EXPECT_EQ(state->currentMessageId, INT_MAX);
}

TEST(DatabaseNull, NullCellsGiveNone) {
  // A file without the schema's NOT NULL constraints.
  TempDir dir;
  const std::string file = dir.file("ParlexDatabase.s3db");
  runSql(file,
         "CREATE TABLE MESSAGE (ID INTEGER PRIMARY KEY, GROUP_ID INTEGER, TEXT TEXT, SCRIPT TEXT);"
         "CREATE TABLE CURRENT_STATE (INPROGRESS INTEGER, RUN_STARTUP_SCRIPT INTEGER,"
         "  CURRENT_MESSAGE_ID INTEGER);"
         "CREATE TABLE GLUCOSE (ID INTEGER PRIMARY KEY, GLUCOSE_LEVEL INTEGER, DATE TEXT, TIME TEXT);"
         "INSERT INTO MESSAGE VALUES (1, 1, NULL, 's'), (2, 1, 'b', 's');"
         "INSERT INTO CURRENT_STATE VALUES (1, 0, NULL);"
         "INSERT INTO GLUCOSE VALUES (1, 90, '2026-01-01', NULL);"
         "CREATE TABLE MESSAGE_LINK (A); CREATE TABLE GROUP_CONTROL (A); CREATE TABLE CONFIGURATION (A);"
         "CREATE TABLE RESPONSE_HISTORY (A); CREATE TABLE EXERCISE (A);");
  Database db;
  ASSERT_TRUE(db.open(file));
  EXPECT_FALSE(MessageTable::getById(db.connection, 1));
  EXPECT_TRUE(MessageTable::getById(db.connection, 2));
  const auto rows = MessageTable::getByGroupId(db.connection, 1)->getRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, 2);
  EXPECT_FALSE(CurrentStateTable::get(db.connection));
  EXPECT_TRUE(GlucoseTable::getAll(db.connection)->getRows().empty());
}

TEST(DatabaseClosed, NoConnectionGivesNoneAndFailure) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(MessageTable::getById(nullptr, 1));
  EXPECT_TRUE(MessageTable::getByGroupId(nullptr, 1)->getRows().empty());
  EXPECT_TRUE(GlucoseTable::getAll(nullptr)->getRows().empty());
  EXPECT_FALSE(CurrentStateTable::get(nullptr));
  EXPECT_FALSE(CurrentStateTable::set(nullptr, 1, 0, 1));
  EXPECT_FALSE(GlucoseTable::insert(nullptr, 100, "07:00"));
  EXPECT_FALSE(ExerciseTable::insert(nullptr, 100));
  testing::internal::GetCapturedStderr();
}

TEST(DatabaseMissingTables, QueriesOnTablesDroppedAfterTheOpenGiveNone) {
  TempDir dir;
  const std::string file = dir.file("ParlexDatabase.s3db");
  runSql(file, sqlSource("schema.sql"));
  Database db;
  ASSERT_TRUE(db.open(file));
  // Another program takes the tables away while the connection is open.
  runSql(file, "DROP TABLE CURRENT_STATE; DROP TABLE EXERCISE;");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CurrentStateTable::get(db.connection));
  EXPECT_TRUE(ExerciseTable::getAll(db.connection)->getRows<ExerciseEntry>().empty());
  EXPECT_FALSE(ExerciseTable::insert(db.connection, 5));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no such table"), std::string::npos);
}

}  // namespace
