#include "app/Database.h"

#include "app/DatabaseBeside.h"
#include "platform/DataFile.h"
#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

int readInteger(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  // The blanks atoi skips in the "C" locale.
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  long long value = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value >= limit) {
      value = limit;
      // The remaining digits cannot bring it back into range.
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

int readInteger(const std::string& text) { return readInteger(text.c_str()); }

Message::Message(int id, int groupId, std::string text, std::string script)
    : id(id), groupId(groupId), text(std::move(text)), script(std::move(script)) {}

ConfigurationEntry::ConfigurationEntry(int id, std::string key, std::string value)
    : id(id), key(std::move(key)), value(std::move(value)) {}

std::string plainReason(const DatabaseFailure& failure) {
  const int primary = failure.code & 0xff;
  const int error = failure.systemError;
  const bool osFailure = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN;
  if (primary == SQLITE_FULL || (osFailure && (error == ENOSPC || error == EDQUOT))) return "the disk is full";
  // SQLite's error number is not always the one of the call that failed (it
  // tries another way to open a journal it cannot make, say): ask the file
  // and its folder themselves, as the process is (its effective ids).
  if (failure.writing && !failure.file.empty() && (osFailure || primary == SQLITE_READONLY)) {
    if (::faccessat(AT_FDCWD, failure.file.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
      return "the database file cannot be written";
    const std::string folder = std::filesystem::path(failure.file).parent_path().string();
    if (!folder.empty() && ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0)
      return "the folder of the database cannot be written";
  }
  if (failure.code == SQLITE_READONLY_DIRECTORY ||
      (primary == SQLITE_CANTOPEN && (error == EACCES || error == EPERM || error == EROFS)))
    return "the folder of the database cannot be written";
  if (primary == SQLITE_READONLY || (osFailure && (error == EACCES || error == EPERM || error == EROFS)))
    return "the database file cannot be written";
  if (primary == SQLITE_CORRUPT) return "the database file is damaged";
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return "another program is using the file";
  if (primary == SQLITE_IOERR) return "the disk cannot be read or written";
  if (primary == SQLITE_NOMEM) return "there is not enough memory";
  if (!failure.message.empty()) return failure.message;
  return sqlite3_errstr(failure.code);
}

namespace {

// The open transactions of this thread, innermost first (see Transaction::previous_).
thread_local Transaction* innermostTransaction = nullptr;

DatabaseFailure failureOf(sqlite3* connection, const std::string& what, bool writing = false) {
  DatabaseFailure failure;
  failure.what = what;
  failure.writing = writing;
  if (connection == nullptr) {
    failure.code = SQLITE_MISUSE;
    failure.message = "the database is not open";
    return failure;
  }
  failure.code = sqlite3_extended_errcode(connection);
  failure.systemError = sqlite3_system_errno(connection);
  failure.message = sqlite3_errmsg(connection);
  const char* file = sqlite3_db_filename(connection, "main");
  if (file) failure.file = file;
  return failure;
}

// Writes the failure to the error stream and fails the transaction open on the connection with it.
void report(sqlite3* connection, const DatabaseFailure& failure) {
  std::cerr << "Database: " << failure.what << ": " << failure.message << std::endl;
  Transaction::record(connection, failure);
}

void reportError(sqlite3* connection, const std::string& what, bool writing = false) {
  report(connection, failureOf(connection, what, writing));
}

// Whether the layer leaves the connection alone: the transaction open on it has
// failed, so nothing more is read or written in it.
bool refused(sqlite3* connection) {
  const Transaction* transaction = Transaction::on(connection);
  return transaction != nullptr && transaction->failed();
}

// One prepared statement, finalised with the object.
class Statement {
 public:
  Statement(sqlite3* connection, const char* sql, std::string what)
      : connection_(connection), what_(std::move(what)) {
    if (connection_ == nullptr) {
      reportError(nullptr, what_);
      return;
    }
    if (refused(connection_)) return;
    if (sqlite3_prepare_v2(connection_, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      reportError(connection_, what_);
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }

  bool bind(int index, int value) {
    return check(stmt_ && sqlite3_bind_int(stmt_, index, value) == SQLITE_OK);
  }
  bool bind(int index, const std::string& value) {
    return check(stmt_ && sqlite3_bind_text(stmt_, index, value.data(),
                                            static_cast<int>(value.size()),
                                            SQLITE_TRANSIENT) == SQLITE_OK);
  }

  // Runs a statement that returns no rows.
  bool run() {
    writing_ = true;
    return ok() && check(sqlite3_step(stmt_) == SQLITE_DONE);
  }

  // Steps to the next row: 1 a row, 0 the end, -1 an error (reported).
  int next() {
    if (!ok()) return -1;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return 1;
    if (rc == SQLITE_DONE) return 0;
    reportError(connection_, what_);
    return -1;
  }

  // The first `count` cells of the current row as text; false when the row has
  // fewer columns or one of them is NULL.
  bool cells(int count, std::vector<std::string>& out) const {
    if (sqlite3_column_count(stmt_) < count) return false;
    out.clear();
    for (int i = 0; i < count; ++i) {
      if (sqlite3_column_type(stmt_, i) == SQLITE_NULL) return false;
      const unsigned char* text = sqlite3_column_text(stmt_, i);
      if (text == nullptr) return false;
      out.emplace_back(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
    }
    return true;
  }

 private:
  // A statement that was never prepared has been reported (or refused) already.
  bool check(bool success) {
    if (!success && stmt_) reportError(connection_, what_, writing_);
    return success;
  }

  sqlite3* connection_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string what_;
  bool writing_ = false;
};

// The cells of the first row of a prepared query; false when there is none.
bool firstRow(Statement& statement, int count, std::vector<std::string>& cells) {
  return statement.next() == 1 && statement.cells(count, cells);
}

// Every row of a prepared query as a list of records made from its first
// `count` cells; rows with a NULL cell are left out, and the list is empty when
// the query fails.
template <typename Row, typename Make>
std::unique_ptr<QueryResult> allRows(Statement& statement, int count, Make make) {
  std::vector<Row> rows;
  std::vector<std::string> cells;
  int rc;
  while ((rc = statement.next()) == 1) {
    if (statement.cells(count, cells)) rows.push_back(make(cells));
  }
  if (rc < 0) rows.clear();
  return std::make_unique<QueryResult>(std::move(rows));
}

// A MESSAGE row, or a GLUCOSE row in the same layout.
Message messageFrom(const std::vector<std::string>& cells) {
  return Message(readInteger(cells[0]), readInteger(cells[1]), cells[2], cells[3]);
}

std::unique_ptr<QueryResult> messageRows(Statement& statement) {
  return allRows<Message>(statement, 4, messageFrom);
}

std::unique_ptr<GroupControl> groupControlBy(sqlite3* connection, const char* sql, int value,
                                             const char* what) {
  Statement statement(connection, sql, what);
  std::vector<std::string> cells;
  if (!statement.bind(1, value) || !firstRow(statement, 2, cells)) return nullptr;
  auto group = std::make_unique<GroupControl>();
  group->id = readInteger(cells[0]);
  group->kind = readInteger(cells[1]);
  return group;
}

std::unique_ptr<MessageLink> messageLinkBy(sqlite3* connection, const char* sql, int value, const char* what) {
  Statement statement(connection, sql, what);
  std::vector<std::string> cells;
  if (!statement.bind(1, value) || !firstRow(statement, 3, cells)) return nullptr;
  auto link = std::make_unique<MessageLink>();
  link->id = readInteger(cells[0]);
  link->parent = readInteger(cells[1]);
  link->child = readInteger(cells[2]);
  return link;
}

bool exec(sqlite3* connection, const char* sql) {
  return sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The tables the program reads and writes.
const char* const kTables[] = {"MESSAGE",       "MESSAGE_LINK",     "GROUP_CONTROL", "CURRENT_STATE",
                               "CONFIGURATION", "RESPONSE_HISTORY", "GLUCOSE",       "EXERCISE"};

// Why the open database holds no conversation ("it holds no tables", or the
// tables it lacks); empty when every table is there.
std::string missingTables(sqlite3* connection) {
  Statement statement(connection, "SELECT name FROM sqlite_master WHERE type = 'table'", "listing the tables");
  std::vector<std::string> present;
  std::vector<std::string> cells;
  while (statement.next() == 1)
    if (statement.cells(1, cells)) present.push_back(cells[0]);
  if (present.empty()) return "it holds no tables";
  std::string missing;
  for (const char* table : kTables) {
    if (std::find(present.begin(), present.end(), table) != present.end()) continue;
    missing += missing.empty() ? "it holds no table " : ", ";
    missing += table;
  }
  return missing;
}

}  // namespace

Transaction::Transaction(sqlite3* connection, Kind kind)
    : connection_(connection), joined_(on(connection)), previous_(innermostTransaction) {
  innermostTransaction = this;
  if (joined_) return;
  const char* what = "beginning a transaction";
  if (connection_ == nullptr) {
    reportError(nullptr, what);
    return;
  }
  // A writing transaction takes the file at once, so that it never has to
  // give up halfway because another program began writing meanwhile.
  if (sqlite3_exec(connection_, kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr) ==
      SQLITE_OK)
    open_ = true;
  else
    reportError(connection_, what);
}

Transaction::~Transaction() {
  if (open_) end("ROLLBACK");
  innermostTransaction = previous_;
}

bool Transaction::commit() {
  if (joined_) return !joined_->failed();
  if (!open_) return false;
  if (!failed_) {
    if (sqlite3_exec(connection_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
      open_ = false;
      return true;
    }
    reportError(connection_, "storing the transaction", true);
  }
  end("ROLLBACK");
  return false;
}

void Transaction::end(const char* sql) {
  open_ = false;
  // SQLite has undone the transaction itself after some failures (a full
  // disk, an I/O error).
  if (sqlite3_get_autocommit(connection_) != 0) return;
  if (sqlite3_exec(connection_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    std::cerr << "Database: ending a transaction: " << sqlite3_errmsg(connection_) << std::endl;
}

bool Transaction::failed() const { return joined_ ? joined_->failed() : failed_; }

const DatabaseFailure& Transaction::failure() const { return joined_ ? joined_->failure() : failure_; }

Transaction* Transaction::on(sqlite3* connection) {
  for (Transaction* t = innermostTransaction; t; t = t->previous_)
    if (t->connection_ == connection && !t->joined_) return t;
  return nullptr;
}

void Transaction::record(sqlite3* connection, const DatabaseFailure& failure) {
  Transaction* transaction = on(connection);
  if (!transaction || transaction->failed_) return;
  transaction->failed_ = true;
  transaction->failure_ = failure;
}

namespace {
int busyTimeoutMs = 5000;

// Why a file name leads to no file, from stat's error number.
std::string missingFileReason(int error) {
  if (error == ENOENT || error == ENOTDIR) return "no such file";
  if (error == ELOOP) return "the name is a loop of symbolic links";
  std::string reason = std::strerror(error);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

// Why an open failed, from SQLite's failure: as an answer would say it, but of
// the file being opened.
std::string openFailureReason(const DatabaseFailure& failure) {
  if ((failure.code & 0xff) == SQLITE_CORRUPT) return "the file is damaged";
  return plainReason(failure);
}

// SQLite's quick check of every page of the file: "ok" when it is sound, else
// the first problem. Fails (SQLITE_BUSY, SQLITE_CORRUPT ...) when the check
// itself cannot run.
int quickCheck(sqlite3* handle, std::string& result) {
  sqlite3_stmt* check = nullptr;
  int rc = sqlite3_prepare_v2(handle, "PRAGMA quick_check(1)", -1, &check, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(check);
    if (rc == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(check, 0);
      result = text ? reinterpret_cast<const char*>(text) : "";
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(check);
  return rc;
}

// The database file as SQLite holds it open: read through SQLite's own handle
// of it, so that no other descriptor of the file is opened and closed (which
// would take away the locks that the process holds on it).
class OpenFile {
 public:
  explicit OpenFile(sqlite3* handle) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file &&
        file->pMethods)
      file_ = file;
  }
  explicit OpenFile(sqlite3_file* file) : file_(file && file->pMethods ? file : nullptr) {}
  bool ok() const { return file_ != nullptr; }
  sqlite3_file* file() const { return file_; }

  // The first 100 bytes, as far as they tell what lies beside the file.
  beside::DatabaseHeader header() const {
    unsigned char bytes[100];
    return read(0, bytes, sizeof bytes) ? beside::readHeader(bytes, sizeof bytes) : beside::DatabaseHeader{};
  }

  std::uint64_t size() const {
    sqlite3_int64 size = 0;
    return file_->pMethods->xFileSize(file_, &size) == SQLITE_OK && size > 0 ? static_cast<std::uint64_t>(size) : 0;
  }
  // `count` bytes from `offset`; false when the file holds fewer.
  bool read(std::uint64_t offset, void* to, std::size_t count) const {
    return file_->pMethods->xRead(file_, to, static_cast<int>(count), static_cast<sqlite3_int64>(offset)) ==
           SQLITE_OK;
  }
  // The whole file; false when it cannot all be read.
  bool readAll(std::string& bytes) const {
    const std::uint64_t total = size();
    bytes.assign(total, '\0');
    constexpr std::size_t kPiece = 1 << 20;
    for (std::uint64_t at = 0; at < total; at += kPiece) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, total - at));
      if (!read(at, bytes.data() + at, count)) return false;
    }
    return true;
  }

  // The sector size that SQLite writes into this file's journals.
  int journalSectorSize() const {
    if ((file_->pMethods->xDeviceCharacteristics(file_) & SQLITE_IOCAP_POWERSAFE_OVERWRITE) != 0) return 512;
    const int size = file_->pMethods->xSectorSize(file_);
    return size < 32 ? 512 : std::min(size, 65536);
  }

  // Takes the file for this connection alone, as SQLite's own locks do: no
  // other program reads or writes it, nor plays back or reads what lies beside
  // it, until release(). False when another one has it open for now.
  bool holdAlone() {
    if (file_->pMethods->xLock(file_, SQLITE_LOCK_SHARED) != SQLITE_OK) return false;
    held_ = true;
    if (file_->pMethods->xLock(file_, SQLITE_LOCK_EXCLUSIVE) == SQLITE_OK) return true;
    release();
    return false;
  }
  void release() {
    if (held_) file_->pMethods->xUnlock(file_, SQLITE_LOCK_NONE);
    held_ = false;
  }

 private:
  sqlite3_file* file_ = nullptr;
  bool held_ = false;
};

// Whether the file is as long as its header says: a whole number of pages,
// and no fewer pages than the header counts (a count that is valid: not 0,
// and written by a version that keeps it, which then copies the change
// counter at 24 to 92). A cut that falls inside the last page may pass SQLite's
// own checks, which read the missing bytes as zeros. Empty when the size is
// sound, else why it is not. A database file is whole pages in WAL mode too;
// but while a write-ahead log holds pages (`logBeside`), its header may count
// pages that the log holds and that go into the file later.
std::string sizeMismatch(const OpenFile& file, bool logBeside) {
  unsigned char header[100];
  const std::uint64_t size = file.size();
  if (size < sizeof header || !file.read(0, header, sizeof header))
    return "it is shorter than the header of a database";
  const auto number = [&](int at) {
    return (std::uint32_t{header[at]} << 24) | (std::uint32_t{header[at + 1]} << 16) |
           (std::uint32_t{header[at + 2]} << 8) | std::uint32_t{header[at + 3]};
  };
  const std::uint32_t field = (std::uint32_t{header[16]} << 8) | header[17];
  const std::uint64_t pageSize = field == 1 ? 65536 : field;
  if (pageSize < 512 || size % pageSize != 0)
    return "its size of " + std::to_string(size) + " bytes is no whole number of pages of " +
           std::to_string(pageSize) + " bytes";
  const std::uint32_t pages = number(28);
  if (!logBeside && pages != 0 && number(24) == number(92) && size < pages * pageSize)
    return "it has " + std::to_string(size / pageSize) + " pages, and its header counts " + std::to_string(pages);
  return std::string();
}

// Why the open database may not be used: it may only be read, SQLite's check
// of its pages or its size finds it damaged ("the file is damaged", with what
// was found in `damage`), or it holds no conversation. Empty when it may be
// used; `rc` is set when a check cannot run.
std::string unfit(sqlite3* handle, bool checkSize, bool logBeside, int& rc, std::string& damage) {
  rc = SQLITE_OK;
  // A file that may not be written is opened read-only without a word, and
  // then every answer would fail to be stored: refuse it like a missing file.
  if (sqlite3_db_readonly(handle, "main") != 0) return "the file is read-only";
  // A damaged page is found at once, not when the readings on it are needed.
  // The check only reads.
  std::string check;
  rc = quickCheck(handle, check);
  if (rc != SQLITE_OK) return std::string();
  if (check != "ok") {
    damage = check;
    return "the file is damaged";
  }
  if (checkSize) {
    const OpenFile file(handle);
    const std::string cut = file.ok() ? sizeMismatch(file, logBeside) : std::string();
    if (!cut.empty()) {
      damage = cut;
      return "the file is damaged";
    }
  }
  // An empty file is an empty database to SQLite: a conversation that stops
  // before its first word. Refuse it like a damaged file.
  return missingTables(handle);
}

// A folder beside the database that keeps files as they were: a copy of the
// database, and what lay beside it and did not belong. Made when first needed.
class KeptFolder {
 public:
  const std::string& path() const { return path_; }

  // Makes the folder beside the database; false, with why, when it cannot be made.
  bool make(const std::string& databaseFile, std::string& error) {
    if (!path_.empty()) return true;
    const std::filesystem::path database(databaseFile);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
    const std::string base = (database.parent_path() / (database.filename().string() + " kept " + stamp)).string();
    for (int n = 1; n < 100; ++n) {
      const std::string candidate = n == 1 ? base : base + " " + std::to_string(n);
      if (::mkdir(candidate.c_str(), 0700) == 0) {
        path_ = candidate;
        return true;
      }
      if (errno != EEXIST) break;
    }
    error = std::strerror(errno);
    return false;
  }

  // Makes the folder beside the database `databaseFile` and keeps in it a
  // copy of the database's `bytes` (nothing when it is made already); false,
  // with why, when it cannot.
  bool keep(const std::string& databaseFile, const std::string& bytes, std::string& error) {
    if (!path_.empty()) return true;
    if (!make(databaseFile, error)) {
      error = "no folder can be made beside it to keep it in (" + error + ")";
      return false;
    }
    if (write(databaseFile, bytes, error)) return true;
    error = "a copy of the database cannot be kept in \"" + path_ + "\" (" + error + ")";
    return false;
  }

  // The file in the folder under the name it has beside the database.
  std::string inside(const std::string& name) const {
    return (std::filesystem::path(path_) / std::filesystem::path(name).filename()).string();
  }

  // Writes `bytes` into the folder as `name`, whole and on the disk.
  bool write(const std::string& name, const std::string& bytes, std::string& error) {
    platform::WholeFile file;
    std::error_code failure;
    const std::string as = std::filesystem::path(name).filename().string();
    if (file.begin(path_, as, 0600, failure) && file.write(bytes, failure) && file.commit(as, false, failure))
      return true;
    error = failure.message();
    return false;
  }

  // Moves the file (whatever it is: a file, a link, a folder, a pipe) into the folder.
  bool move(const std::string& file, std::string& error) {
    if (std::rename(file.c_str(), inside(file).c_str()) == 0) return true;
    error = std::strerror(errno);
    return false;
  }

  // Removes the folder and what it holds: nothing had to be kept.
  void discard() {
    if (path_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    path_.clear();
  }

 private:
  std::string path_;
};

// Why what lies at `path`, beside the database under the name that ends in
// `suffix`, does not belong to it; empty when it does, and when nothing lies
// there that SQLite would read (`present` false then).
std::string misfitBeside(const OpenFile& database, const beside::DatabaseHeader& header, const std::string& path,
                         const char* suffix, bool& present) {
  const bool journal = std::strcmp(suffix, beside::kJournal) == 0;
  const beside::Found found = beside::look(path, journal);
  present = true;
  if (found.kind == beside::Kind::NoFile) return "it is " + found.what;
  if (found.kind == beside::Kind::File && journal)
    return beside::journalMisfit(path, header, database.size(), database.journalSectorSize());
  if (found.kind == beside::Kind::File && std::strcmp(suffix, beside::kLog) == 0)
    return beside::logMisfit(path, header);
  present = false;
  return std::string();
}

void tellSetAside(const std::string& name, const std::string& database, const std::string& reason,
                  const std::string& folder) {
  std::cerr << "Database: \"" << name << "\" beside \"" << database << "\" does not belong to it (" << reason
            << "): moved into \"" << folder << "\"" << std::endl;
}

// The open databases, by the name of their file as SQLite gives it, with the
// file as SQLite holds it open: SQLite reads a journal beside the file, or a
// log, whenever it starts reading the file anew (before every answer), not only
// at the open. What comes to lie there meanwhile is looked at then, as at the
// open, through a file system over SQLite's own that every connection of the
// layer goes through.
std::mutex watchedMutex;
std::map<std::string, sqlite3_file*>& watched() {
  static std::map<std::string, sqlite3_file*> databases;
  return databases;
}

// What lies at `name` beside an open database, which SQLite asks about before
// it reads it: set aside when it does not belong. False when it does not
// belong and cannot be set aside (SQLite must not read it then).
bool lookBesideOpenDatabase(const char* name, int& exists) {
  const std::string path = name;
  std::lock_guard<std::mutex> lock(watchedMutex);
  for (const char* suffix : {beside::kJournal, beside::kLog}) {
    const std::size_t length = std::strlen(suffix);
    if (path.size() <= length || path.compare(path.size() - length, length, suffix) != 0) continue;
    const std::string database = path.substr(0, path.size() - length);
    const auto found = watched().find(database);
    if (found == watched().end()) continue;
    const OpenFile file(found->second);
    const beside::DatabaseHeader header = file.header();
    if (!file.ok() || !header.valid) return true;
    bool present = false;
    const std::string misfit = misfitBeside(file, header, path, suffix, present);
    if (misfit.empty()) return true;
    const std::string shownName = std::filesystem::path(path).filename().string();
    KeptFolder kept;
    std::string bytes;
    std::string error = "the database cannot be read";
    if (!file.readAll(bytes) || !kept.keep(database, bytes, error) || !kept.move(path, error)) {
      std::cerr << "Database: \"" << shownName << "\" beside \"" << database << "\" does not belong to it ("
                << misfit << "), and it cannot be set aside: " << error << std::endl;
      return false;
    }
    tellSetAside(shownName, database, misfit, kept.path());
    exists = 0;
    return true;
  }
  return true;
}

// A file system that forwards to SQLite's own (`real`), and looks at what lies
// beside an open database whenever SQLite asks whether it is there.
struct BesideVfs {
  sqlite3_vfs vfs;  // first: SQLite hands it back to the calls below
  sqlite3_vfs* real;
  char name[32];
};

sqlite3_vfs* realOf(sqlite3_vfs* vfs) { return reinterpret_cast<BesideVfs*>(vfs)->real; }

int besideAccess(sqlite3_vfs* vfs, const char* name, int flags, int* exists) {
  sqlite3_vfs* real = realOf(vfs);
  const int rc = real->xAccess(real, name, flags, exists);
  if (rc != SQLITE_OK || flags != SQLITE_ACCESS_EXISTS || name == nullptr || *exists == 0) return rc;
  return lookBesideOpenDatabase(name, *exists) ? SQLITE_OK : SQLITE_IOERR_ACCESS;
}

// The file system over `real` (made and registered once for each); its name.
const char* besideVfsOver(sqlite3_vfs* real) {
  static std::mutex made;
  static std::vector<std::unique_ptr<BesideVfs>> systems;
  std::lock_guard<std::mutex> lock(made);
  if (real == nullptr || real->xAccess == besideAccess) return real ? real->zName : nullptr;
  for (const auto& system : systems)
    if (system->real == real) return system->name;
  auto system = std::make_unique<BesideVfs>();
  system->real = real;
  std::snprintf(system->name, sizeof system->name, "parlex-beside-%zu", systems.size() + 1);
  sqlite3_vfs& vfs = system->vfs;
  vfs.iVersion = 2;
  vfs.szOsFile = real->szOsFile;
  vfs.mxPathname = real->mxPathname;
  vfs.zName = system->name;
  vfs.xOpen = [](sqlite3_vfs* v, const char* name, sqlite3_file* file, int flags, int* out) {
    return realOf(v)->xOpen(realOf(v), name, file, flags, out);
  };
  vfs.xDelete = [](sqlite3_vfs* v, const char* name, int sync) { return realOf(v)->xDelete(realOf(v), name, sync); };
  vfs.xAccess = besideAccess;
  vfs.xFullPathname = [](sqlite3_vfs* v, const char* name, int size, char* out) {
    return realOf(v)->xFullPathname(realOf(v), name, size, out);
  };
  vfs.xDlOpen = [](sqlite3_vfs* v, const char* name) { return realOf(v)->xDlOpen(realOf(v), name); };
  vfs.xDlError = [](sqlite3_vfs* v, int size, char* out) { realOf(v)->xDlError(realOf(v), size, out); };
  vfs.xDlSym = [](sqlite3_vfs* v, void* library, const char* symbol) {
    return realOf(v)->xDlSym(realOf(v), library, symbol);
  };
  vfs.xDlClose = [](sqlite3_vfs* v, void* library) { realOf(v)->xDlClose(realOf(v), library); };
  vfs.xRandomness = [](sqlite3_vfs* v, int size, char* out) { return realOf(v)->xRandomness(realOf(v), size, out); };
  vfs.xSleep = [](sqlite3_vfs* v, int microseconds) { return realOf(v)->xSleep(realOf(v), microseconds); };
  vfs.xCurrentTime = [](sqlite3_vfs* v, double* now) { return realOf(v)->xCurrentTime(realOf(v), now); };
  vfs.xGetLastError = [](sqlite3_vfs* v, int size, char* out) {
    return realOf(v)->xGetLastError ? realOf(v)->xGetLastError(realOf(v), size, out) : 0;
  };
  vfs.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* now) {
    sqlite3_vfs* r = realOf(v);
    if (r->iVersion >= 2 && r->xCurrentTimeInt64) return r->xCurrentTimeInt64(r, now);
    double days = 0;
    const int rc = r->xCurrentTime(r, &days);
    *now = static_cast<sqlite3_int64>(days * 86400000.0);
    return rc;
  };
  if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) return real->zName;
  systems.push_back(std::move(system));
  return systems.back()->name;
}

}  // namespace

int Database::setBusyTimeout(int milliseconds) {
  const int previous = busyTimeoutMs;
  busyTimeoutMs = milliseconds;
  return previous;
}

Database::~Database() { close(); }

bool Database::open(const std::string& file) {
  close();
  openError_.clear();
  setAside_.clear();
  keptFolder_.clear();
  // What lay beside the database and did not belong to it, with a copy of the
  // database as it was; made when first needed.
  KeptFolder kept;
  // `detail` (SQLite's words, say) goes to the error stream after the reason.
  // Copies that were kept only to be put back go.
  const auto fail = [&](const std::string& reason, const std::string& detail = std::string()) {
    openError_ = reason;
    std::cerr << "Database: cannot open \"" << file << "\": " << reason;
    if (!detail.empty() && detail != reason) std::cerr << " (" << detail << ")";
    std::cerr << std::endl;
    if (setAside_.empty()) {
      kept.discard();
      keptFolder_.clear();
    }
    return false;
  };
  // SQLite would open a new temporary database for an empty name.
  if (file.empty()) return fail("no file name");
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) return fail(missingFileReason(errno));
  if (S_ISDIR(info.st_mode)) return fail("it is a folder, not a file");

  // The database's own name as SQLite resolves it (through links): what lies
  // beside it is named after it.
  std::string resolved = file;
  const auto besideName = [&](const std::string& suffix) {
    return std::filesystem::path(resolved).filename().string() + suffix;
  };
  // The database as it was before SQLite read anything beside it into it.
  std::string asItWas;
  // Keeps a copy of the database as it was; false, with why, when it cannot.
  const auto keepCopy = [&](std::string& error) {
    const bool keeping = kept.keep(resolved, asItWas, error);
    keptFolder_ = kept.path();
    return keeping;
  };
  const auto noteSetAside = [&](const std::string& suffix, const std::string& reason) {
    setAside_.push_back({besideName(suffix), reason});
    tellSetAside(besideName(suffix), file, reason, kept.path());
  };
  // Moves what lies beside the database under `suffix` into the kept folder.
  const auto setAside = [&](const std::string& suffix, const std::string& reason) {
    std::string error;
    if (!keepCopy(error) || !kept.move(resolved + suffix, error))
      return fail("the file \"" + besideName(suffix) + "\" beside it does not belong to it (" + reason +
                  "), and it cannot be set aside: " + error);
    noteSetAside(suffix, reason);
    return true;
  };

  // Once at first, and once more after what lay beside the database was read
  // into it, turned out not to belong to it, and was set aside.
  for (int pass = 1;; ++pass) {
    sqlite3* handle = nullptr;
    // Read-write without the create flag: a missing file is an error.
    int rc = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE, besideVfsOver(sqlite3_vfs_find(nullptr)));
    const auto failWithSqlite = [&](int code) {
      const DatabaseFailure failure =
          handle ? failureOf(handle, "opening") : DatabaseFailure{code, 0, sqlite3_errstr(code), "opening"};
      sqlite3_close(handle);
      return fail(openFailureReason(failure), failure.message);
    };
    const auto refuse = [&](const std::string& reason, const std::string& detail = std::string()) {
      sqlite3_close(handle);
      return fail(reason, detail);
    };
    if (rc != SQLITE_OK) return failWithSqlite(rc);
    // Until the database has been found sound, closing the connection copies
    // nothing from a log beside it into the file.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Another program's lock on the file is waited for, as long as this.
    sqlite3_busy_timeout(handle, busyTimeoutMs);
    const char* name = sqlite3_db_filename(handle, "main");
    if (name && *name) resolved = name;
    OpenFile opened(handle);
    if (!opened.ok()) return refuse("the file cannot be read");
    // SQLite would delete a log beside an empty file.
    if (opened.size() == 0) return refuse("it holds no tables");

    // Before SQLite reads the file, and with it what lies beside it, the file
    // is looked at alone, and what lies beside it under SQLite's names, while
    // no other program can change either. Nothing of this is done while
    // another program has the file open: what lies beside it is that program's.
    std::string played;  // what SQLite will read into the database: a journal or a log
    beside::Entries alone;
    bool aloneKnown = false;
    bool sizeChecked = false;
    // Looks while the file is held: "" when the open goes on, else why it fails.
    std::string refusal;
    std::string refusalDetail;
    bool failed = false;
    const auto inspect = [&] {
      const beside::DatabaseHeader header = opened.header();
      if (!header.valid) return;  // SQLite says what it is
      std::vector<std::pair<const char*, std::string>> misfits;  // suffix, why
      for (const char* suffix : {beside::kJournal, beside::kLog, beside::kIndex}) {
        bool present = false;
        const std::string misfit = misfitBeside(opened, header, resolved + suffix, suffix, present);
        if (!present) continue;
        if (!misfit.empty())
          misfits.emplace_back(suffix, misfit);
        else if (played.empty())  // a log is read only once a journal has been played back
          played = suffix;
      }
      // The size of the file alone, unless a journal puts it right: a database
      // file is whole pages, whether a log lies beside it or not. A file cut
      // short is left as it is, with all that lies beside it.
      if (played != beside::kJournal) {
        refusalDetail = sizeMismatch(opened, played == beside::kLog);
        if (!refusalDetail.empty()) {
          refusal = "the file is damaged";
          return;
        }
        sizeChecked = true;
      }
      if (misfits.empty() && played.empty()) return;
      if (!opened.readAll(asItWas)) {
        refusal = "the file cannot be read";
        return;
      }
      for (const auto& [suffix, reason] : misfits)
        if (!setAside(suffix, reason)) {
          failed = true;
          return;
        }
      if (played.empty()) return;
      // What SQLite reads into the database is kept as it was too, so that the
      // database can be put back when it turns out not to belong.
      std::string error;
      std::string copy;
      platform::DataFile read(resolved + played, platform::kAnySize);
      if (!keepCopy(error) || !read.readAll(copy) || !kept.write(besideName(played), copy, error)) {
        refusal = "a copy of it and of \"" + besideName(played) + "\" beside it cannot be kept: " +
                  (error.empty() ? read.error() : error);
        return;
      }
      aloneKnown = beside::entriesOfTheFileAlone(asItWas, alone);
    };
    if (opened.holdAlone()) {
      inspect();
      opened.release();
    }
    if (failed) {
      sqlite3_close(handle);
      return false;
    }
    if (!refusal.empty()) return refuse(refusal, refusalDetail);
    const bool logBeside = beside::look(resolved + beside::kLog, false).kind == beside::Kind::File;

    // SQLite reads the file's header only when it is first needed; read it now
    // so that a file that is no database fails here. A hot journal is played
    // back into the file now, and a log beside it read.
    rc = sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    std::string damage;
    std::string unfitness;
    if (rc == SQLITE_OK) unfitness = unfit(handle, !sizeChecked, logBeside, rc, damage);
    // What was read into the database from beside it leaves it sound, with
    // the conversation's tables and all the readings, step counts and answers
    // that the file alone held; a write of this program cut short adds one at
    // most, which a journal takes away.
    std::string notBelonging;
    if (!played.empty() && pass == 1) {
      const bool journal = played == beside::kJournal;
      const std::string how = journal ? "played back into the database, it " : "read with the database, it ";
      const int primary = rc & 0xff;
      if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        notBelonging = how + "leaves it damaged (" + std::string(sqlite3_errmsg(handle)) + ")";
      } else if (rc == SQLITE_OK && unfitness == "the file is damaged") {
        notBelonging = how + "leaves it damaged (" + damage + ")";
      } else if (rc == SQLITE_OK && unfitness.rfind("it holds no table", 0) == 0) {
        notBelonging = how + "leaves a database that " + unfitness.substr(3);
      } else if (rc == SQLITE_OK && unfitness.empty() && aloneKnown) {
        beside::Entries after;
        const int taken = beside::readEntries(handle, after) ? beside::missing(alone, after) : 0;
        if (taken > (journal ? 1 : 0)) notBelonging = how + "takes away " + beside::entriesTaken(taken);
      }
    }
    if (!notBelonging.empty()) {
      sqlite3_close(handle);
      std::string error;
      if (played == beside::kJournal) {
        // SQLite has played the journal back and deleted it: the database goes
        // back to what it was, and the journal stays kept as it was.
        // Written beside it under a name of its own and renamed into it: what
        // else lies beside the database is not touched.
        std::error_code failure;
        if (!platform::replaceFile(resolved, asItWas, failure)) {
          setAside_.push_back({besideName(played), notBelonging});
          return fail("the file \"" + besideName(played) + "\" beside it did not belong to it (" + notBelonging +
                      "), and the database cannot be put back as it was (" + failure.message() + ")");
        }
      } else if (!kept.move(resolved + played, error)) {
        return fail("the file \"" + besideName(played) + "\" beside it does not belong to it (" + notBelonging +
                    "), and it cannot be set aside: " + error);
      }
      noteSetAside(played, notBelonging);
      continue;
    }
    if (rc != SQLITE_OK) return failWithSqlite(rc);
    if (!unfitness.empty()) return refuse(unfitness, damage);
    // Sound: from now on closing the connection copies a log into the file as
    // SQLite always does. What was kept only to be put back is not needed.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    if (setAside_.empty()) {
      kept.discard();
      keptFolder_.clear();
    }
    connection = handle;
    {
      std::lock_guard<std::mutex> lock(watchedMutex);
      watched()[resolved] = opened.file();
    }
    return true;
  }
}

int Database::close() {
  if (connection == nullptr) return SQLITE_OK;
  const char* name = sqlite3_db_filename(connection, "main");
  const std::string file = name ? name : "";
  {
    std::lock_guard<std::mutex> lock(watchedMutex);
    const auto found = watched().find(file);
    if (found != watched().end() && found->second == OpenFile(connection).file()) watched().erase(found);
  }
  const int rc = sqlite3_close(connection);
  if (rc == SQLITE_OK) connection = nullptr;
  return rc;
}

std::unique_ptr<Message> MessageTable::getById(sqlite3* connection, int id) {
  Statement statement(connection, "SELECT * FROM MESSAGE WHERE ID = ?1 ORDER BY rowid",
                      "reading message");
  std::vector<std::string> cells;
  if (!statement.bind(1, id) || !firstRow(statement, 4, cells)) return nullptr;
  return std::make_unique<Message>(messageFrom(cells));
}

std::unique_ptr<QueryResult> MessageTable::getByGroupId(sqlite3* connection, int groupId) {
  Statement statement(connection, "SELECT * FROM MESSAGE WHERE GROUP_ID = ?1 ORDER BY rowid",
                      "reading the messages of a group");
  if (!statement.bind(1, groupId)) return std::make_unique<QueryResult>();
  return messageRows(statement);
}

std::unique_ptr<MessageLink> MessageLinkTable::getByParent(sqlite3* connection, int messageId) {
  return messageLinkBy(connection, "SELECT * FROM MESSAGE_LINK WHERE PARENT = ?1 ORDER BY rowid", messageId,
                       "reading message link");
}

std::unique_ptr<MessageLink> MessageLinkTable::getByChild(sqlite3* connection, int groupId) {
  return messageLinkBy(connection, "SELECT * FROM MESSAGE_LINK WHERE CHILD = ?1 ORDER BY rowid", groupId,
                       "reading the link to a message group");
}

std::unique_ptr<GroupControl> GroupControlTable::getById(sqlite3* connection, int id) {
  return groupControlBy(connection, "SELECT * FROM GROUP_CONTROL WHERE ID = ?1 ORDER BY rowid",
                        id, "reading message group");
}

std::unique_ptr<GroupControl> GroupControlTable::getByEntry(sqlite3* connection, int entry) {
  return groupControlBy(connection,
                        "SELECT * FROM GROUP_CONTROL WHERE ENTRY = ?1 ORDER BY rowid", entry,
                        "reading message group by entry");
}

std::unique_ptr<CurrentState> CurrentStateTable::get(sqlite3* connection) {
  Statement statement(connection, "SELECT * FROM CURRENT_STATE ORDER BY rowid",
                      "reading the current state");
  std::vector<std::string> cells;
  if (!firstRow(statement, 3, cells)) return nullptr;
  auto state = std::make_unique<CurrentState>();
  state->inProgress = readInteger(cells[0]);
  state->runStartupScript = readInteger(cells[1]);
  state->currentMessageId = readInteger(cells[2]);
  return state;
}

bool CurrentStateTable::set(sqlite3* connection, int inProgress, int runStartupScript,
                            int currentMessageId) {
  const char* what = "recording the current state";
  if (connection == nullptr) {
    reportError(nullptr, what);
    return false;
  }
  if (refused(connection)) return false;
  const bool outermost = sqlite3_get_autocommit(connection) != 0;
  if (!exec(connection, "SAVEPOINT current_state_set")) {
    reportError(connection, what, true);
    return false;
  }
  bool stored = false;
  {
    Statement clear(connection, "DELETE FROM CURRENT_STATE", what);
    Statement insert(connection,
                     "INSERT INTO CURRENT_STATE (INPROGRESS, RUN_STARTUP_SCRIPT, "
                     "CURRENT_MESSAGE_ID) VALUES(?1,?2,?3)",
                     what);
    stored = clear.run() && insert.bind(1, inProgress) && insert.bind(2, runStartupScript) &&
             insert.bind(3, currentMessageId) && insert.run();
  }
  if (stored) {
    if (exec(connection, "RELEASE current_state_set")) return true;
    reportError(connection, what, true);
  }
  // Undo the delete: the previous rows stay.
  exec(connection, "ROLLBACK TO current_state_set");
  exec(connection, "RELEASE current_state_set");
  if (outermost && sqlite3_get_autocommit(connection) == 0) exec(connection, "ROLLBACK");
  return false;
}

std::unique_ptr<ConfigurationEntry> ConfigurationTable::get(sqlite3* connection,
                                                            const std::string& key) {
  Statement statement(connection, "SELECT * FROM CONFIGURATION WHERE KEY = ?1 ORDER BY rowid",
                      "reading setting " + key);
  std::vector<std::string> cells;
  if (!statement.bind(1, key) || !firstRow(statement, 3, cells)) return nullptr;
  return std::make_unique<ConfigurationEntry>(readInteger(cells[0]), cells[1], cells[2]);
}

bool ConfigurationTable::setValue(sqlite3* connection, const std::string& key,
                                  const std::string& value) {
  Statement statement(connection, "UPDATE CONFIGURATION SET VALUE = ?1 WHERE KEY = ?2",
                      "storing setting " + key);
  return statement.bind(1, value) && statement.bind(2, key) && statement.run();
}

bool ResponseHistoryTable::insert(sqlite3* connection, const std::string& label) {
  Statement statement(connection,
                      "INSERT INTO RESPONSE_HISTORY (DATE, TYPE) "
                      "VALUES(date('now','localtime'), ?1)",
                      "storing the answer");
  return statement.bind(1, label) && statement.run();
}

bool GlucoseTable::insert(sqlite3* connection, int level, const std::string& time) {
  // time() gives NULL for a text that is no time of day; such a reading is refused
  // rather than stored without its time.
  Statement statement(connection,
                      "INSERT INTO GLUCOSE (GLUCOSE_LEVEL, DATE, TIME) "
                      "SELECT ?1, date('now','localtime'), time(?2) WHERE time(?2) IS NOT NULL",
                      "storing the glucose reading");
  if (!statement.bind(1, level) || !statement.bind(2, time) || !statement.run()) return false;
  if (sqlite3_changes(connection) != 1) {
    report(connection,
           {SQLITE_CONSTRAINT, 0, "\"" + time + "\" is no time of day", "storing the glucose reading", true});
    return false;
  }
  return true;
}

std::unique_ptr<QueryResult> GlucoseTable::getAll(sqlite3* connection) {
  Statement statement(connection, "SELECT * FROM GLUCOSE ORDER BY rowid",
                      "reading the glucose readings");
  return messageRows(statement);
}

bool ExerciseTable::insert(sqlite3* connection, int totalSteps) {
  Statement statement(connection,
                      "INSERT INTO EXERCISE (TOTAL_STEPS, DATE) "
                      "VALUES(?1, date('now','localtime'))",
                      "storing the step count");
  return statement.bind(1, totalSteps) && statement.run();
}

std::unique_ptr<QueryResult> ExerciseTable::getAll(sqlite3* connection) {
  Statement statement(connection, "SELECT * FROM EXERCISE ORDER BY rowid",
                      "reading the step counts");
  return allRows<ExerciseEntry>(statement, 3, [](const std::vector<std::string>& cells) {
    return ExerciseEntry{readInteger(cells[0]), readInteger(cells[1]), cells[2]};
  });
}
