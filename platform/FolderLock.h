#pragma once
// A lock file that one process at a time holds: the holder writes its process
// id into it, and the lock ends with the process however it ends.

#include <string>

namespace platform {

class FolderLock {
 public:
  enum class Result {
    Taken,          // this process holds the lock now
    HeldElsewhere,  // another process holds it
    Unavailable,    // the file cannot be made or locked (a folder that cannot be written, say), or
                    // something that is no regular file is in its place (a pipe, a folder, a link)
  };

  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock of the file `path` (made when missing) and writes this
  // process's id into it.
  Result take(const std::string& path);
  // Gives the lock up and removes the file.
  void release();

  // The process id that the holder of the lock file `path` wrote into it; 0
  // when there is none to read.
  static long holderOf(const std::string& path);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace platform
