// parlex-makedb OUT SQL...
//
// Builds a new SQLite database file OUT by running the SQL script files in the
// order given (for Parlex: the schema, then the sample conversation). An
// existing OUT is never touched: the tool refuses and exits with 1. The
// database is built under a temporary name next to OUT and appears under OUT
// only once every script has run, so a failed build leaves nothing behind.

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool readScript(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return false;
  text = content.str();
  return true;
}

// Runs the scripts on the (empty) database file `path`.
bool build(const std::string& path, const std::vector<std::string>& scripts) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::cerr << "parlex-makedb: cannot open " << path << ": "
              << (db ? sqlite3_errmsg(db) : "out of memory") << "\n";
    sqlite3_close(db);
    return false;
  }
  bool ok = true;
  for (const std::string& script : scripts) {
    std::string sql;
    if (!readScript(script, sql)) {
      std::cerr << "parlex-makedb: cannot read " << script << ": " << std::strerror(errno) << "\n";
      ok = false;
      break;
    }
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::cerr << "parlex-makedb: " << script << ": " << (message ? message : "error") << "\n";
      sqlite3_free(message);
      ok = false;
      break;
    }
  }
  if (sqlite3_close(db) != SQLITE_OK) {
    std::cerr << "parlex-makedb: cannot close " << path << "\n";
    ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: parlex-makedb OUT.s3db SQL-FILE...\n";
    return 2;
  }
  const std::string out = argv[1];
  const std::vector<std::string> scripts(argv + 2, argv + argc);

  if (access(out.c_str(), F_OK) == 0) {
    std::cerr << "parlex-makedb: " << out << " exists; not overwritten\n";
    return 1;
  }

  std::string temp = out + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    std::cerr << "parlex-makedb: cannot create a file next to " << out << ": "
              << std::strerror(errno) << "\n";
    return 1;
  }
  close(fd);
  temp = name.data();

  bool ok = build(temp, scripts);
  if (ok && link(temp.c_str(), out.c_str()) != 0) {
    // link() does not replace an existing file, so a file that appeared
    // meanwhile is not overwritten either.
    std::cerr << "parlex-makedb: cannot create " << out << ": " << std::strerror(errno) << "\n";
    ok = false;
  }
  unlink(temp.c_str());
  // SQLite's journal of the temporary file, should one be left.
  unlink((temp + "-journal").c_str());
  return ok ? 0 : 1;
}
