#pragma once
// What lies beside a database file under the names that SQLite gives the files
// it keeps there: the rollback journal ("-journal"), which SQLite plays back
// into the file when it finds it hot, the write-ahead log ("-wal"), whose
// pages SQLite reads as the file's newest and copies into it, and the log's
// index ("-shm"), which the first connection makes anew. Each is read as
// SQLite reads it, to tell whether it belongs to the file before SQLite can
// read it into the file.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

struct sqlite3;

namespace beside {

// The names of the files SQLite keeps beside a database.
extern const char* const kJournal;  // "-journal"
extern const char* const kLog;      // "-wal"
extern const char* const kIndex;    // "-shm"

// The first 100 bytes of a database file, as far as they matter here.
struct DatabaseHeader {
  // "SQLite format 3" and a valid page size; else nothing below holds.
  bool valid = false;
  std::uint32_t pageSize = 0;
  // The file is in WAL mode: its newest pages may be in a log beside it.
  bool keepsALog = false;
  std::uint32_t changeCounter = 0;
};
DatabaseHeader readHeader(const unsigned char* bytes, std::size_t size);

// How a file beside the database stands.
enum class Kind {
  None,      // there is none (or it holds nothing that SQLite reads)
  File,      // a file that SQLite would read
  NoFile,    // a link, a folder, a pipe ...: SQLite refuses it, or waits for ever
};
struct Found {
  Kind kind = Kind::None;
  std::string what;  // for NoFile: what it is instead ("a link to \"x\"", "a folder" ...)
};
// What lies at `path` (lstat: a link is a link). A journal whose first byte is
// zero, and an empty journal or log, hold nothing that SQLite reads: None.
Found look(const std::string& path, bool journal);

// Why the hot rollback journal `journal` does not belong to the database with
// this header and size in bytes, read as SQLite would play it; empty when it
// may be played. `sectorSize` is the sector size that SQLite writes into the
// journals of this database. A journal fits when it begins with the journal's
// mark, was written for pages and sectors of the database's sizes and for a
// database no larger than the file (a write of this program only ever adds
// pages), names no super-journal (this program writes one database at a time,
// and SQLite would open and delete the file that it names), and, when it holds
// the first page as it was, was written for the database as it stands (the
// database's change counter is the one of that page, or one more).
std::string journalMisfit(const std::string& journal, const DatabaseHeader& database, std::uint64_t databaseSize,
                          int sectorSize);

// Why the write-ahead log `log` does not belong to the database with this
// header; empty when it may be read. A log fits a database in WAL mode when it
// begins with a valid log header written for pages of the database's size.
std::string logMisfit(const std::string& log, const DatabaseHeader& database);

// The rows of the tables that only grow (the readings, the step counts and the
// chosen answers), each with the number of times it occurs.
using Entries = std::map<std::string, int>;
// The entries of the open database; false when they cannot all be read.
bool readEntries(sqlite3* connection, Entries& entries);
// How many of the rows of `from` are not in `in`.
int missing(const Entries& from, const Entries& in);

// The entries of a database file's bytes as the file alone holds them, without
// anything that lies beside it; false when the bytes are no sound database.
bool entriesOfTheFileAlone(std::string bytes, Entries& entries);

// Text of a count of rows: "1 of the readings, step counts and answers" ...
std::string entriesTaken(int count);

}  // namespace beside
