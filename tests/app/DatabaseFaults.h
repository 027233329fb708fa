#pragma once
// Faults of the disk and of other programs, made on purpose under a database
// file: a damaged page, a full disk, a lock that another program holds.

#include "app/Database.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace faults {

// One column of every row of a query on a side connection, as text ("NULL" for NULL).
inline std::vector<std::string> column(const std::string& file, const std::string& sql) {
  std::vector<std::string> values;
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      values.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return values;
}

// The first cell of a query on a side connection ("" when there is no row).
inline std::string firstCell(const std::string& file, const std::string& sql) {
  const std::vector<std::string> cells = column(file, sql);
  return cells.empty() ? std::string() : cells.front();
}

// Adds `count` glucose readings of `level` at `time` to the file.
inline std::string addReadings(const std::string& file, int count, int level, const char* time) {
  return testsupport::runSql(file, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                       std::to_string(count) +
                                       ") INSERT INTO GLUCOSE (GLUCOSE_LEVEL, DATE, TIME) SELECT " +
                                       std::to_string(level) + ", '2026-12-01', '" + time + "' FROM n");
}

// Damages one page of the table's rows in the middle of the table, as a bad
// sector would, and tells connections that are open on the file that it has
// changed. Returns the page number, or 0 when the file has no such page.
inline int damageTablePage(const std::string& file, const std::string& table) {
  const int pageSize = std::stoi(firstCell(file, "PRAGMA page_size"));
  // The leaves of the table's tree; its root page where the table has one page only.
  std::string page = firstCell(file, "SELECT pageno FROM dbstat WHERE name = '" + table +
                                         "' AND pagetype = 'leaf' ORDER BY pageno LIMIT 1 OFFSET "
                                         "(SELECT count(*) / 2 FROM dbstat WHERE name = '" +
                                         table + "' AND pagetype = 'leaf')");
  if (page.empty()) page = firstCell(file, "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'");
  if (page.empty() || page == "1") return 0;
  const int number = std::stoi(page);
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(number - 1) * pageSize);
  const std::string garbage(16, '\xff');
  out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  // The file change counter (bytes 24-27) and its copy (92-95), big-endian:
  // a connection that has pages of the file in its cache reads them again.
  unsigned char counter[4];
  out.seekg(24);
  out.read(reinterpret_cast<char*>(counter), 4);
  for (int i = 3; i >= 0 && ++counter[i] == 0; --i) {
  }
  for (std::streamoff at : {24, 92}) {
    out.seekp(at);
    out.write(reinterpret_cast<const char*>(counter), 4);
  }
  return out.good() ? number : 0;
}

// A file opened through a test's own file system that stands over SQLite's
// default one: every call goes on to the real file, which follows it in
// memory; a write goes on only once `Write` lets it (returns SQLITE_OK), and
// fails with what `Write` returns otherwise.
struct ShimFile {
  sqlite3_file base;
  sqlite3_file* real;
  void* owner;    // the test's file system
  bool database;  // the main database file
};

template <int (*Write)(ShimFile* file)>
struct Shim {
  // The size of a file of the file system over `real`.
  static int fileSize(const sqlite3_vfs* real) { return static_cast<int>(sizeof(ShimFile)) + real->szOsFile; }

  static int open(sqlite3_vfs* real, void* owner, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    auto* file = reinterpret_cast<ShimFile*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->owner = owner;
    file->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const int rc = real->xOpen(real, name, file->real, flags, outFlags);
    f->pMethods = file->real->pMethods ? &methods() : nullptr;
    return rc;
  }

 private:
  static sqlite3_file* of(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }

  static const sqlite3_io_methods& methods() {
    static const sqlite3_io_methods kMethods = {
      1,
      [](sqlite3_file* f) { return of(f)->pMethods->xClose(of(f)); },
      [](sqlite3_file* f, void* out, int size, sqlite3_int64 at) {
        return of(f)->pMethods->xRead(of(f), out, size, at);
      },
      [](sqlite3_file* f, const void* data, int size, sqlite3_int64 at) {
        const int allowed = Write(reinterpret_cast<ShimFile*>(f));
        return allowed != SQLITE_OK ? allowed : of(f)->pMethods->xWrite(of(f), data, size, at);
      },
      [](sqlite3_file* f, sqlite3_int64 size) { return of(f)->pMethods->xTruncate(of(f), size); },
      [](sqlite3_file* f, int flags) { return of(f)->pMethods->xSync(of(f), flags); },
      [](sqlite3_file* f, sqlite3_int64* size) { return of(f)->pMethods->xFileSize(of(f), size); },
      [](sqlite3_file* f, int lock) { return of(f)->pMethods->xLock(of(f), lock); },
      [](sqlite3_file* f, int lock) { return of(f)->pMethods->xUnlock(of(f), lock); },
      [](sqlite3_file* f, int* out) { return of(f)->pMethods->xCheckReservedLock(of(f), out); },
      [](sqlite3_file* f, int op, void* arg) { return of(f)->pMethods->xFileControl(of(f), op, arg); },
      [](sqlite3_file* f) { return of(f)->pMethods->xSectorSize(of(f)); },
      [](sqlite3_file* f) { return of(f)->pMethods->xDeviceCharacteristics(of(f)); },
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return kMethods;
  }
};

// A writer killed at its commit: runs `sql` as one write transaction on `file`
// in a child process, which is killed (SIGKILL) the moment it begins writing
// the transaction into the database file. What it leaves is what a crash
// leaves: the file as it was, and beside it the hot journal of the write,
// whole and synced (and, for a write of several databases, the super-journal
// that names their journals). `before` runs first, outside the transaction
// (an ATTACH, say). True when the child was killed there.
class KilledWriter {
 public:
  static bool run(const std::string& file, const std::string& sql, const std::string& before = "") {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) ::_exit(inChild(file, sql, before));
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  static bool& armed() {
    static bool value = false;
    return value;
  }
  static int write(ShimFile* file) {
    if (armed() && file->database) ::raise(SIGKILL);
    return SQLITE_OK;
  }
  using Files = Shim<&KilledWriter::write>;

  static int inChild(const std::string& file, const std::string& sql, const std::string& before) {
    static sqlite3_vfs* const real = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs vfs = *real;
    vfs.iVersion = 1;
    vfs.zName = "parlex-test-killed-writer";
    vfs.szOsFile = Files::fileSize(real);
    vfs.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
      return Files::open(real, nullptr, name, f, flags, outFlags);
    };
    sqlite3_vfs_register(&vfs, 1);
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return 2;
    if (!before.empty() && sqlite3_exec(db, before.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return 3;
    if (sqlite3_exec(db, ("BEGIN IMMEDIATE;" + sql).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return 4;
    armed() = true;
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return 5;  // not killed: the commit wrote nothing into a database file
  }
};

// A disk that can be made full: while it lives, every database opened with
// SQLite's default file system goes through it, and while it is set full every
// write to a database file or its journal fails as a full disk fails. Close the
// connections opened through it before it goes.
class FullDisk {
 public:
  FullDisk() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.iVersion = 1;
    vfs_.szOsFile = Files::fileSize(real_);
    vfs_.zName = "parlex-test-full-disk";
    vfs_.pAppData = this;
    vfs_.xOpen = [](sqlite3_vfs* v, const char* name, sqlite3_file* file, int flags, int* outFlags) {
      return Files::open(real(v), v->pAppData, name, file, flags, outFlags);
    };
    vfs_.xDelete = [](sqlite3_vfs* v, const char* name, int sync) { return real(v)->xDelete(real(v), name, sync); };
    vfs_.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* out) {
      return real(v)->xAccess(real(v), name, flags, out);
    };
    vfs_.xFullPathname = [](sqlite3_vfs* v, const char* name, int size, char* out) {
      return real(v)->xFullPathname(real(v), name, size, out);
    };
    vfs_.xDlOpen = [](sqlite3_vfs* v, const char* name) { return real(v)->xDlOpen(real(v), name); };
    vfs_.xDlError = [](sqlite3_vfs* v, int size, char* out) { real(v)->xDlError(real(v), size, out); };
    vfs_.xDlSym = [](sqlite3_vfs* v, void* lib, const char* name) { return real(v)->xDlSym(real(v), lib, name); };
    vfs_.xDlClose = [](sqlite3_vfs* v, void* lib) { real(v)->xDlClose(real(v), lib); };
    vfs_.xRandomness = [](sqlite3_vfs* v, int size, char* out) { return real(v)->xRandomness(real(v), size, out); };
    vfs_.xSleep = [](sqlite3_vfs* v, int micro) { return real(v)->xSleep(real(v), micro); };
    vfs_.xCurrentTime = [](sqlite3_vfs* v, double* now) { return real(v)->xCurrentTime(real(v), now); };
    vfs_.xGetLastError = [](sqlite3_vfs* v, int size, char* out) { return real(v)->xGetLastError(real(v), size, out); };
    vfs_.xCurrentTimeInt64 = nullptr;
    vfs_.xSetSystemCall = nullptr;
    vfs_.xGetSystemCall = nullptr;
    vfs_.xNextSystemCall = nullptr;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FullDisk() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  void setFull(bool full) { full_ = full; }

 private:
  static int write(ShimFile* file) { return static_cast<FullDisk*>(file->owner)->full_ ? SQLITE_FULL : SQLITE_OK; }
  using Files = Shim<&FullDisk::write>;

  static sqlite3_vfs* real(sqlite3_vfs* v) { return static_cast<FullDisk*>(v->pAppData)->real_; }

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  std::atomic<bool> full_{false};
};

// Another program that has the database file locked (SQLite's exclusive lock:
// no one else reads or writes it) from construction until release(), or, with
// releaseAfter(), for that long while the test goes on.
class LockHolder {
 public:
  explicit LockHolder(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
      locked_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~LockHolder() {
    if (thread_.joinable()) thread_.join();
    release();
    sqlite3_close(db_);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool locked() const { return locked_; }
  void release() {
    if (locked_.exchange(false)) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  }
  // Releases the lock `ms` milliseconds from now, from another thread.
  void releaseAfter(int ms) {
    thread_ = std::thread([this, ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      release();
    });
  }

 private:
  sqlite3* db_ = nullptr;
  std::atomic<bool> locked_{false};
  std::thread thread_;
};

// The busy timeout of the connections opened while it lives.
class ScopedBusyTimeout {
 public:
  explicit ScopedBusyTimeout(int milliseconds) : previous_(Database::setBusyTimeout(milliseconds)) {}
  ~ScopedBusyTimeout() { Database::setBusyTimeout(previous_); }
  ScopedBusyTimeout(const ScopedBusyTimeout&) = delete;
  ScopedBusyTimeout& operator=(const ScopedBusyTimeout&) = delete;

 private:
  int previous_;
};

}  // namespace faults
