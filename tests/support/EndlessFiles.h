#pragma once
// Files that never end, for the tests of the readers of data files: a FIFO
// that nobody writes to (opening it for reading waits for a writer), the
// endless devices /dev/zero and /dev/urandom (through a link), and a folder.
// A reader must refuse each at once; `returnsInTime` makes a reader that
// blocks or reads on fail its test instead of hanging the suite.

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct EndlessFile {
  std::string what;
  std::string path;
  // Words the reader's reason for refusing it holds.
  std::string kind;
};

// In `folder`: "<name>.pipe" a FIFO, "<name>.random" a link to /dev/urandom,
// "<name>.folder" a folder; and /dev/zero itself.
std::vector<EndlessFile> endlessFiles(const std::string& folder, const std::string& name);

// The FIFOs among the files, for `returnsInTime`.
std::vector<std::string> fifosOf(const std::vector<EndlessFile>& files);

// Runs `work` on a thread of its own and waits for it at most `seconds`.
// When it has not returned by then, every FIFO of `fifos` is opened and
// closed again, which ends a read or a write that waits on it, and the
// result is false. When the work does not return even then (a read of an
// endless device), the test program ends at once with a message: each test
// runs as a process of its own.
bool returnsInTime(const std::function<void()>& work, const std::vector<std::string>& fifos, double seconds = 15);

// For every file: `read` of its path (true when it read the file) returns in
// time, with the error stream captured, and refuses the file; what it wrote
// names the reader (`who`), the file and what the file is.
void expectEachRefusedAtOnce(const std::vector<EndlessFile>& files, const std::string& who,
                             const std::function<bool(const std::string& path)>& read);

// A stand-in for a full disk: while it lives, no file that this process
// writes grows past `bytes` bytes. A write beyond fails (EFBIG, "File too
// large") as one on a full disk fails, whoever runs the test (root too), and
// the signal the system sends with it (SIGXFSZ) is ignored.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long long previous_;
  void (*previousHandler_)(int);
};

// A sparse file of `size` bytes that begins with `head`: large on the disk's
// books, small on the disk.
void writeSparseFile(const std::string& path, const std::string& head, unsigned long long size);

// The most memory this process has held at once so far, in bytes.
unsigned long long peakResidentBytes();

}  // namespace testsupport
