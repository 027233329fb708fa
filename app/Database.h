#pragma once
// The conversation database "ParlexDatabase.s3db": the connection holder, one
// stateless accessor class per table, the row records and the list that list
// queries return.
//
// Conventions of the layer:
// - Every table is read with a select of all columns in table order (row id
//   order) and its values are taken by column position.
// - Integer cells are read from their text the way atoi reads a number (leading
//   blanks, an optional sign, the digits that follow; no digits reads 0), with
//   values beyond the 32-bit range clamped instead of overflowing.
// - Single-row queries return a new record, or null when there is none (no
//   matching row, the query failed, or a cell that is read holds NULL).
// - List queries always return a new QueryResult; it is empty when nothing
//   matches or the query fails. Rows with a NULL cell that is read are left out.
// - Writes return true on success; on failure they change nothing and write
//   SQLite's message to the error stream.
// - Inside a Transaction a failed read is remembered as a failure just as a
//   failed write is, so that no caller takes it for "no rows".
// - Every value is handed to SQLite as a bound parameter, never as SQL text.
// - Texts are UTF-8.

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;

// Reads an integer from text as atoi does, clamped to the range of int.
int readInteger(const char* text);
int readInteger(const std::string& text);

// A MESSAGE row. The same record carries a GLUCOSE row: `id` holds the row id,
// `groupId` the GLUCOSE_LEVEL, `text` the DATE and `script` the TIME.
class Message {
 public:
  Message() = default;
  Message(int id, int groupId, std::string text, std::string script);

  std::string getText() const { return text; }
  std::string getScript() const { return script; }

  int id = 0;
  int groupId = 0;
  std::string text;
  std::string script;
};

// A MESSAGE_LINK row: the message `parent` leads on to the group `child`.
struct MessageLink {
  int id = 0;
  int parent = 0;
  int child = 0;
};

// The first two columns of a GROUP_CONTROL row.
struct GroupControl {
  int id = 0;
  int kind = 0;
};

// The one CURRENT_STATE row.
struct CurrentState {
  int inProgress = 0;
  int runStartupScript = 0;
  int currentMessageId = 0;
};

// A CONFIGURATION row.
class ConfigurationEntry {
 public:
  ConfigurationEntry() = default;
  ConfigurationEntry(int id, std::string key, std::string value);

  std::string getValue() const { return value; }

  int id = 0;
  std::string key;
  std::string value;
};

// An EXERCISE row.
struct ExerciseEntry {
  int id = 0;
  int totalSteps = 0;
  std::string date;
};

// The rows of one list query in table order: Message records (MESSAGE and
// GLUCOSE queries) or ExerciseEntry records (EXERCISE query).
class QueryResult {
 public:
  QueryResult() = default;
  explicit QueryResult(std::vector<Message> rows) : rows_(std::move(rows)) {}
  explicit QueryResult(std::vector<ExerciseEntry> rows) : rows_(std::move(rows)) {}

  // Copies of the rows: getRows() for messages and glucose readings,
  // getRows<ExerciseEntry>() for step counts. Asked for the other kind, a
  // result has no rows.
  template <typename Row = Message>
  std::vector<Row> getRows() const {
    const auto* rows = std::get_if<std::vector<Row>>(&rows_);
    return rows ? *rows : std::vector<Row>();
  }

 private:
  std::variant<std::vector<Message>, std::vector<ExerciseEntry>> rows_;
};

// Holds the connection. The file is opened read-write and never created.
class Database {
 public:
  static constexpr const char* defaultFile = "ParlexDatabase.s3db";

  Database() = default;
  ~Database();  // closes a connection that is still open
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens an existing database file (relative to the working directory unless
  // absolute) for reading and writing. False when the file is missing, is no
  // SQLite database, is no whole number of pages, fails SQLite's quick check
  // of its pages, lacks the conversation's tables, can only be read, or
  // another program keeps it locked for longer than the busy timeout; then no
  // handle is left open and nothing has been created or written.
  //
  // What lies beside the file under the names SQLite gives its own files is
  // looked at before SQLite can read it into the file (see DatabaseBeside.h):
  // at the open, and, while the file is open, whenever SQLite would read a
  // journal or a log beside it again (before every answer); what comes to lie
  // there meanwhile and does not belong is set aside as at the open, and the
  // error stream says so.
  // What does not belong to the database (a journal or log of another
  // database, one that names a super-journal, a link, folder or pipe ...) is
  // moved into a folder beside the database ("ParlexDatabase.s3db kept
  // <date> <time>"), with a copy of the database as it was: setAside() and
  // keptFolder() say what and where. A hot journal or a log that fits is read
  // into the database as SQLite always does, with a copy of both kept until
  // the database is found sound with it; when it is not, or it would take
  // away readings, step counts or answers that the file alone holds (more
  // than one, for a journal: a write of this program that was cut short adds
  // one at most), the database is put back as it was and the journal or log
  // set aside. A database cut short is refused with everything beside it left
  // as it is.
  bool open(const std::string& file = defaultFile);
  // Why the last open failed, in plain words ("no such file", "the file is
  // damaged" ...); empty after a successful open.
  const std::string& openError() const { return openError_; }
  // Closes the connection; returns SQLite's result code (SQLITE_OK when there
  // was nothing to close).
  int close();

  // A file that lay beside the database under a name that SQLite gives its
  // own files, and that the open moved away before SQLite could read it into
  // the database, because it does not belong to the database.
  struct SetAside {
    std::string name;    // its name ("ParlexDatabase.s3db-journal")
    std::string reason;  // why it does not belong, in plain words
  };
  // What the last open set aside (empty when nothing).
  const std::vector<SetAside>& setAside() const { return setAside_; }
  // The folder beside the database that keeps what was set aside, with a copy
  // of the database as it was before; empty when nothing was set aside.
  const std::string& keptFolder() const { return keptFolder_; }

  // Sets how long a connection opened from now on waits for a lock that
  // another program holds on the file before the operation fails, in
  // milliseconds; returns the previous setting.
  static int setBusyTimeout(int milliseconds);

  sqlite3* connection = nullptr;

 private:
  std::string openError_;
  std::vector<SetAside> setAside_;
  std::string keptFolder_;
};

// A failed operation of the layer: SQLite's extended result code, the
// operating system's error number behind it (0 when none), SQLite's words and
// what the layer was doing.
struct DatabaseFailure {
  DatabaseFailure() = default;
  DatabaseFailure(int code, int systemError, std::string message, std::string what, bool writing = false)
      : code(code), systemError(systemError), message(std::move(message)), what(std::move(what)), writing(writing) {}

  int code = 0;
  int systemError = 0;
  std::string message;
  std::string what;
  // The layer was writing (storing what was entered, or the place in the
  // conversation) when it failed, rather than reading.
  bool writing = false;
  // The database file, as SQLite names it (empty when unknown).
  std::string file;
};

// What went wrong, in plain words for the patient: "the disk is full", "the
// folder of the database cannot be written", "the database file is damaged",
// "another program is using the file" ..., else SQLite's own words. Where
// SQLite reports only that it could not open or write a file for a write, the file
// and its folder are asked whether they may be written (which also says so
// for a file or folder marked unchangeable, "chattr +i").
std::string plainReason(const DatabaseFailure& failure);

// One transaction on a connection: what the layer reads and writes on it while
// the object lives is stored together or not at all. The first failure of any
// operation on the connection, read or write, is remembered; after it the
// layer's operations on the connection do nothing (reads give none, writes
// false), and commit() undoes everything. A transaction that is not committed
// is undone when the object goes. A transaction begun while another one on the
// same connection is open joins it.
class Transaction {
 public:
  enum class Kind {
    Read,   // reads only: one consistent view of the file
    Write,  // takes the file for writing at once, waiting for other programs as long as the busy timeout
  };
  Transaction(sqlite3* connection, Kind kind);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Stores what the transaction wrote, or, after a failure or when the store
  // itself fails, undoes it. True when it was stored.
  bool commit();
  bool failed() const;
  // The first failure; empty when there was none.
  const DatabaseFailure& failure() const;

  // The open transaction on the connection that began with the database (not
  // one that joined it), or null.
  static Transaction* on(sqlite3* connection);
  // Remembers a failure in the transaction open on the connection, if any.
  static void record(sqlite3* connection, const DatabaseFailure& failure);

 private:
  void end(const char* sql);

  sqlite3* connection_;
  Transaction* joined_ = nullptr;  // the transaction this one joined
  Transaction* previous_;          // the innermost transaction before this one
  bool open_ = false;
  bool failed_ = false;
  DatabaseFailure failure_;
};

class MessageTable {
 public:
  static std::unique_ptr<Message> getById(sqlite3* connection, int id);
  static std::unique_ptr<QueryResult> getByGroupId(sqlite3* connection, int groupId);
};

class MessageLinkTable {
 public:
  // The first link whose PARENT is the message id.
  static std::unique_ptr<MessageLink> getByParent(sqlite3* connection, int messageId);
  // The first link that leads to the group: its PARENT is a message that
  // leads there (the question of a choice group).
  static std::unique_ptr<MessageLink> getByChild(sqlite3* connection, int groupId);
};

class GroupControlTable {
 public:
  static std::unique_ptr<GroupControl> getById(sqlite3* connection, int id);
  // The first group with the entry number (6 name, 8 and 9 step-count feedback,
  // 11 physician number).
  static std::unique_ptr<GroupControl> getByEntry(sqlite3* connection, int entry);
};

class CurrentStateTable {
 public:
  static std::unique_ptr<CurrentState> get(sqlite3* connection);
  // Replaces the whole table by one row, in one transaction: when it fails the
  // previous rows stay as they were.
  static bool set(sqlite3* connection, int inProgress, int runStartupScript,
                  int currentMessageId);
};

class ConfigurationTable {
 public:
  static std::unique_ptr<ConfigurationEntry> get(sqlite3* connection, const std::string& key);
  // Sets VALUE of the rows with the key. A key without a row changes nothing
  // and is no failure.
  static bool setValue(sqlite3* connection, const std::string& key, const std::string& value);
};

class ResponseHistoryTable {
 public:
  // Appends the chosen answer's label with today's local date.
  static bool insert(sqlite3* connection, const std::string& label);
};

class GlucoseTable {
 public:
  // Appends a reading with today's local date; `time` is HH:MM (24-hour) and is
  // stored as SQLite's time function normalises it (HH:MM:SS). A text that is
  // no time of day is refused.
  static bool insert(sqlite3* connection, int level, const std::string& time);
  // All readings, oldest first, as Message records (see Message).
  static std::unique_ptr<QueryResult> getAll(sqlite3* connection);
};

class ExerciseTable {
 public:
  // Appends a step count with today's local date.
  static bool insert(sqlite3* connection, int totalSteps);
  static std::unique_ptr<QueryResult> getAll(sqlite3* connection);
};
