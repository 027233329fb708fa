/*
 * Judges, from raw bytes, whether what lies beside a database belongs to it, and counts the rows
 * the patient entered so that two states of the database can be compared. readHeader takes the
 * page size, log mode and change counter from the database's first 100 bytes. journalMisfit and
 * logMisfit test a journal or log against that header and return a reason in plain words, empty
 * when it fits. look classifies a path without following links. readEntries turns each row of the
 * growing tables into a counted key, missing compares two such counts, and entriesOfTheFileAlone
 * counts the rows of a private in-memory copy of the file's bytes, read without any log.
 */
#include "app/DatabaseBeside.h"

#include "platform/DataFile.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace beside {

// Suffixes that SQLite adds to the database's name for its rollback journal, its write-ahead log
// and that log's shared-memory index.
const char* const kJournal = "-journal";
const char* const kLog = "-wal";
const char* const kIndex = "-shm";

namespace {

// Reads four bytes as a big-endian number: 00 00 02 00 reads 512.
std::uint32_t bigEndian(const unsigned char* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
         std::uint32_t{at[3]};
}

// Clearing the lowest set bit leaves zero only when there is a single bit: 4096 & 4095 is 0, but
// 4608 & 4607 is not.
bool powerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The mark at the start of every header of a rollback journal, and at the end
// of the record of a super-journal's name.
const unsigned char kJournalMark[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

// The page that holds SQLite's lock bytes is never written, so never journaled.
constexpr std::uint64_t kLockByte = 0x40000000;

// Gives the count with its noun for the messages: "1 page", "3 pages".
std::string pages(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " page" : " pages"); }

// The checksum of a journaled page: the header's nonce and every 200th byte
// counted from the page's end.
std::uint32_t pageChecksum(std::uint32_t nonce, const std::vector<unsigned char>& page) {
  // Bytes are summed from size-200 downwards while the offset stays above zero, so byte 0 is never
  // summed: a 1024-byte page adds the bytes at 824, 624, 424, 224 and 24.
  std::uint32_t sum = nonce;
  for (long i = static_cast<long>(page.size()) - 200; i > 0; i -= 200) sum += page[static_cast<std::size_t>(i)];
  return sum;
}

// The name of the super-journal that the journal's end names; empty when none.
std::string superJournal(const platform::DataFile& journal) {
  const std::uint64_t size = journal.size();
  unsigned char tail[16];
  // The 16-byte tail holds the name's length at its start and the mark at its end; with room for 4
  // bytes ahead of the name and at least one name byte, the journal needs at least 21 bytes.
  if (size < 16 + 4 + 1 || journal.readAt(size - 16, tail, sizeof tail) != sizeof tail) return std::string();
  if (std::memcmp(tail + 8, kJournalMark, sizeof kJournalMark) != 0) return std::string();
  const std::uint32_t length = bigEndian(tail);
  // A zero length, one above 65536, or one that leaves fewer than 4 bytes before the name means
  // that no name is recorded.
  if (length == 0 || length + 16 + 4 > size || length > 65536) return std::string();
  std::string name(length, '\0');
  if (journal.readAt(size - 16 - length, name.data(), length) != length) return std::string();
  // SQLite reads the name up to its first zero.
  name.resize(std::strlen(name.c_str()));
  // A name made only of zeros still reports "?", so the journal still counts as naming a
  // super-journal.
  return name.empty() ? std::string(1, '?') : name;
}

// The first page of the database as it was, as the journal would play it
// back; empty when the journal would play back no such page.
std::vector<unsigned char> firstPageAsItWas(const platform::DataFile& journal, std::uint32_t pageSize,
                                            std::uint32_t sectorSize) {
  const std::uint64_t size = journal.size();
  // Each record is a 4-byte page number, the page, and a 4-byte checksum.
  const std::uint64_t record = std::uint64_t{pageSize} + 8;
  // Page number of the page that holds the lock byte: with 4096-byte pages it is 0x40000000 / 4096
  // + 1 = 262145.
  const std::uint64_t lockPage = kLockByte / pageSize + 1;
  std::vector<unsigned char> page(pageSize);
  for (std::uint64_t header = 0; header + 28 <= size;) {
    unsigned char fields[28];
    if (journal.readAt(header, fields, sizeof fields) != sizeof fields ||
        std::memcmp(fields, kJournalMark, sizeof kJournalMark) != 0)
      break;
    std::uint64_t records = bigEndian(fields + 8);
    const std::uint32_t nonce = bigEndian(fields + 12);
    // A segment's records start one sector after its header.
    const std::uint64_t first = header + sectorSize;
    // Written without syncs: records up to the end of the file, and no more headers.
    const bool toTheEnd = records == 0xffffffffu;
    // A count of all ones is replaced by the number of records that fit: 5000 bytes after `first`
    // with 1032-byte records gives 4.
    if (toTheEnd) records = first < size ? (size - first) / record : 0;
    // A hot journal's segment of no records plays back nothing.
    if (records == 0) break;
    for (std::uint64_t i = 0; i < records; ++i) {
      const std::uint64_t at = first + i * record;
      unsigned char number[4];
      unsigned char sum[4];
      if (journal.readAt(at, number, 4) != 4 || journal.readAt(at + 4, page.data(), pageSize) != pageSize ||
          journal.readAt(at + 4 + pageSize, sum, 4) != 4)
        return {};
      const std::uint32_t pageNumber = bigEndian(number);
      // Where SQLite's playback ends.
      if (pageNumber == 0 || pageNumber == lockPage || pageChecksum(nonce, page) != bigEndian(sum)) return {};
      if (pageNumber == 1) return page;
    }
    if (toTheEnd) break;
    const std::uint64_t end = first + records * record;
    // The next header starts at the next sector boundary: with 512-byte sectors and records ending
    // at byte 3608, it starts at 4096.
    header = (end + sectorSize - 1) / sectorSize * sectorSize;
  }
  return {};
}

}  // namespace

DatabaseHeader readHeader(const unsigned char* bytes, std::size_t size) {
  DatabaseHeader header;
  static const char kFormat[] = "SQLite format 3";
  // sizeof includes the terminating zero, so 16 bytes are compared.
  if (size < 100 || std::memcmp(bytes, kFormat, sizeof kFormat) != 0) return header;
  const std::uint32_t field = (std::uint32_t{bytes[16]} << 8) | bytes[17];
  // A stored 1 stands for 65536, which does not fit in the two bytes.
  header.pageSize = field == 1 ? 65536 : field;
  if (header.pageSize < 512 || !powerOfTwo(header.pageSize)) return header;
  header.valid = true;
  // Both version bytes set to 2 mark a database that is in write-ahead-log mode.
  header.keepsALog = bytes[18] == 2 && bytes[19] == 2;
  header.changeCounter = bigEndian(bytes + 24);
  return header;
}

Found look(const std::string& path, bool journal) {
  struct stat info;
  // lstat looks at a link itself rather than at its target; a missing path, like an empty file,
  // gives a default Found.
  if (::lstat(path.c_str(), &info) != 0) return {};
  if (S_ISREG(info.st_mode)) {
    if (info.st_size == 0) return {};
    // For a path other than a journal it is enough to be a non-empty regular file.
    if (!journal) return {Kind::File, std::string()};
    // SQLite takes a journal whose first byte is zero for one that holds nothing.
    platform::DataFile file(path, platform::kAnySize);
    unsigned char first = 0;
    if (file.readAt(0, &first, 1) == 1 && first == 0) return {};
    return {Kind::File, std::string()};
  }
  std::string what = "something other than a file";
  // A link's target is shown as it is read; when it cannot be read, the shown target is empty.
  if (S_ISLNK(info.st_mode)) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(path, error).string();
    what = "a link to \"" + target + "\"";
  } else if (S_ISDIR(info.st_mode)) {
    what = "a folder";
  } else if (S_ISFIFO(info.st_mode)) {
    what = "a pipe";
  } else if (S_ISSOCK(info.st_mode)) {
    what = "a socket";
  } else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
    what = "a device";
  }
  // Anything that is not a regular file is NoFile, with a reason that says what it is.
  return {Kind::NoFile, what + ", not a file of the database's"};
}

std::string journalMisfit(const std::string& journal, const DatabaseHeader& database, std::uint64_t databaseSize,
                          int sectorSize) {
  const platform::DataFile file(journal, platform::kAnySize);
  if (!file.isOpen()) return "it cannot be read (" + file.error() + ")";
  unsigned char fields[28];
  if (file.readAt(0, fields, sizeof fields) != sizeof fields ||
      std::memcmp(fields, kJournalMark, sizeof kJournalMark) != 0)
    return "it is no journal of a database";
  // Header fields after the mark: the record count at 8, the nonce at 12, the original page count
  // at 16, the sector size at 20 and the page size at 24.
  const std::uint32_t originalPages = bigEndian(fields + 16);
  const std::uint32_t sector = bigEndian(fields + 20);
  const std::uint32_t pageSize = bigEndian(fields + 24);
  if (pageSize < 512 || pageSize > 65536 || !powerOfTwo(pageSize) || sector < 32 || sector > 65536 ||
      !powerOfTwo(sector))
    return "it is no journal of a database";
  if (pageSize != database.pageSize)
    return "it is the journal of a database of pages of " + std::to_string(pageSize) +
           " bytes, and this one has pages of " + std::to_string(database.pageSize) + " bytes";
  // The sector size must equal the one the caller gives for this database's journals.
  if (static_cast<int>(sector) != sectorSize)
    return "it was written for disk sectors of " + std::to_string(sector) + " bytes, and the journals of this " +
           "database are written for sectors of " + std::to_string(sectorSize) + " bytes";
  const std::uint64_t filePages = databaseSize / database.pageSize;
  // The file must still hold at least as many whole pages as the journal says the database had: a
  // journal of 10 pages is refused for a file of 8.
  if (originalPages > filePages)
    return "it is the journal of a database of " + pages(originalPages) + ", and this one has " +
           std::to_string(filePages);
  const std::string super = superJournal(file);
  if (!super.empty()) return "it is part of a write of several databases, which the file \"" + super + "\" lists";
  const std::vector<unsigned char> first = firstPageAsItWas(file, pageSize, sector);
  // When the journal plays back no first page, no change counter can be compared and the journal
  // fits.
  if (first.size() >= 100) {
    const DatabaseHeader was = readHeader(first.data(), first.size());
    if (!was.valid || was.pageSize != database.pageSize)
      return "the first page it holds is no first page of this database";
    // The counter may equal the journaled one or be one more, as after a write that had already
    // stored its first page: a journal at change 41 fits a database at change 41 or 42, but not at
    // 43.
    if (database.changeCounter != was.changeCounter && database.changeCounter != was.changeCounter + 1)
      return "it was written for the database as it stood at its change " + std::to_string(was.changeCounter) +
             ", and the database stands at change " + std::to_string(database.changeCounter);
  }
  return std::string();
}

std::string logMisfit(const std::string& log, const DatabaseHeader& database) {
  // A log can only belong to a database that is in write-ahead-log mode.
  if (!database.keepsALog) return "the database keeps no write-ahead log";
  const platform::DataFile file(log, platform::kAnySize);
  if (!file.isOpen()) return "it cannot be read (" + file.error() + ")";
  unsigned char header[32];
  const char* const none = "it is no write-ahead log of a database";
  if (file.readAt(0, header, sizeof header) != sizeof header) return none;
  const std::uint32_t mark = bigEndian(header);
  // The mask lets either value of the mark's last bit pass.
  if ((mark & 0xfffffffeu) != 0x377f0682u || bigEndian(header + 4) != 3007000) return none;
  // The header's checksum, over its first 24 bytes as 32-bit words of the
  // byte order that the mark's last bit names.
  const bool bigEndianWords = (mark & 1) != 0;
  std::uint32_t s0 = 0;
  std::uint32_t s1 = 0;
  // Three rounds over six words, each sum feeding the other; the results must match the two words
  // at offsets 24 and 28.
  for (int at = 0; at < 24; at += 8) {
    const auto word = [&](int offset) {
      const unsigned char* b = header + offset;
      return bigEndianWords ? bigEndian(b)
                            : (std::uint32_t{b[3]} << 24) | (std::uint32_t{b[2]} << 16) |
                                  (std::uint32_t{b[1]} << 8) | std::uint32_t{b[0]};
    };
    s0 += word(at) + s1;
    s1 += word(at + 4) + s0;
  }
  if (s0 != bigEndian(header + 24) || s1 != bigEndian(header + 28)) return none;
  const std::uint32_t pageSize = bigEndian(header + 8);
  if (pageSize != database.pageSize)
    return "it is the log of a database of pages of " + std::to_string(pageSize) +
           " bytes, and this one has pages of " + std::to_string(database.pageSize) + " bytes";
  return std::string();
}

namespace {

// The tables whose rows are only ever added: what the patient entered.
const char* const kGrowingTables[] = {"GLUCOSE", "EXERCISE", "RESPONSE_HISTORY"};

// A statement that fails to prepare reads as a missing table; the name is bound, never pasted into
// the SQL.
bool hasTable(sqlite3* connection, const char* table) {
  sqlite3_stmt* statement = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(connection, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &statement,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_text(statement, 1, table, -1, SQLITE_STATIC);
    found = sqlite3_step(statement) == SQLITE_ROW;
  }
  sqlite3_finalize(statement);
  return found;
}

}  // namespace

bool readEntries(sqlite3* connection, Entries& entries) {
  entries.clear();
  for (const char* table : kGrowingTables) {
    // A missing table holds no entries and is no failure.
    if (!hasTable(connection, table)) continue;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, (std::string("SELECT * FROM ") + table).c_str(), -1, &statement, nullptr) !=
        SQLITE_OK)
      return false;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      // Key: the table name, then for each column a 0x1f separator and the cell's text, or 0x1e
      // for NULL, so that NULL and empty text differ and equal rows in two tables do not collide.
      std::string row = table;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        row += '\x1f';
        const unsigned char* cell = sqlite3_column_text(statement, i);
        if (cell)
          row.append(reinterpret_cast<const char*>(cell), static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
        else
          row += "\x1e";
      }
      // Identical rows are counted rather than merged, so a reading entered twice counts 2.
      ++entries[row];
    }
    sqlite3_finalize(statement);
    // A step error fails the read; `entries` then holds only the rows read before it.
    if (rc != SQLITE_DONE) return false;
  }
  return true;
}

// Counts the rows of `from` that `in` holds fewer times: A twice in `from` and once in `in`, plus
// B only in `in`, gives 1.
int missing(const Entries& from, const Entries& in) {
  int count = 0;
  for (const auto& [row, times] : from) {
    const auto found = in.find(row);
    const int there = found == in.end() ? 0 : found->second;
    if (times > there) count += times - there;
  }
  return count;
}

// The bytes are taken by value, so the change to the header below does not touch the caller's
// bytes.
bool entriesOfTheFileAlone(std::string bytes, Entries& entries) {
  const DatabaseHeader header =
      readHeader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // Only a valid header and a whole number of pages are accepted: 10000 bytes of 4096-byte pages
  // are refused.
  if (!header.valid || bytes.size() % header.pageSize != 0) return false;
  // Read as a file without a log: its own pages, nothing else.
  bytes[18] = 1;
  bytes[19] = 1;
  sqlite3* connection = nullptr;
  // The handle is closed on failure too, since the open can leave one behind.
  if (sqlite3_open_v2(":memory:", &connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(connection);
    return false;
  }
  // With FREEONCLOSE, SQLite frees the buffer at close, so the bytes are copied into memory from
  // SQLite's own allocator.
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
  bool sound = copy != nullptr;
  if (sound) {
    std::memcpy(copy, bytes.data(), bytes.size());
    const auto size = static_cast<sqlite3_int64>(bytes.size());
    sound = sqlite3_deserialize(connection, "main", copy, size, size,
                                SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) == SQLITE_OK;
  }
  if (sound) {
    sqlite3_stmt* check = nullptr;
    // quick_check(1) stops at its first problem; the database counts as sound only when that first
    // row reads exactly "ok".
    sound = sqlite3_prepare_v2(connection, "PRAGMA quick_check(1)", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW &&
            std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok") == 0;
    sqlite3_finalize(check);
  }
  if (sound) sound = readEntries(connection, entries);
  // Closing the connection also frees the copy.
  sqlite3_close(connection);
  return sound;
}

// Builds the wording for a count: 2 gives "2 of the readings, step counts and answers that it
// holds".
std::string entriesTaken(int count) {
  return std::to_string(count) + " of the readings, step counts and answers that it holds";
}

}  // namespace beside
