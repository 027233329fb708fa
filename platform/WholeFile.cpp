#include "platform/WholeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace platform {

namespace {

std::atomic<WholeFile::StepHook> stepHook{nullptr};

void reached(WholeFile::Step step) {
  if (const WholeFile::StepHook hook = stepHook.load()) hook(step);
}

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

// The reasons of this file's own.
class WholeFileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "platform.wholefile"; }
  std::string message(int) const override { return "it is not a regular file"; }
};

const WholeFileCategory& category() {
  static const WholeFileCategory instance;
  return instance;
}

constexpr const char* kTemporaryEnd = ".part";
constexpr std::size_t kRandomLength = 6;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `fd` is the file that `name` in `folderFd` names.
bool isNamed(int folderFd, const std::string& name, int fd) {
  struct stat named {};
  struct stat opened {};
  return fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &opened) == 0 &&
         sameFile(named, opened);
}

std::string randomLetters() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomLength] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Rare: some letters of the time and the process do as well, since a
    // name that is taken is only tried again.
    static std::atomic<unsigned> counter{0};
    unsigned long mix = static_cast<unsigned long>(std::time(nullptr)) * 2654435761u ^
                        static_cast<unsigned long>(getpid()) << 16 ^ counter++;
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ul + 1442695040888963407ul;
      b ^= static_cast<unsigned char>(mix >> 33);
    }
  }
  std::string out;
  for (unsigned char b : bytes) out += kLetters[b % (sizeof kLetters - 1)];
  return out;
}

// A name without its digits: the names of one kind of file (the workbooks of
// different times) are alike so.
std::string kindOf(const std::string& name) {
  std::string kind;
  for (const char c : name)
    if (c < '0' || c > '9') kind += c;
  return kind;
}

// Whether a name in a folder is that of a temporary file of this writer for
// a file of the kind of `name`: "." + a name of that kind + "." + six letters
// or digits + ".part".
bool isTemporaryName(const std::string& entry, const std::string& kind) {
  const std::size_t endLength = std::char_traits<char>::length(kTemporaryEnd);
  if (entry.size() < 2 + 1 + kRandomLength + endLength || entry[0] != '.') return false;
  if (entry.compare(entry.size() - endLength, endLength, kTemporaryEnd) != 0) return false;
  const std::size_t letters = entry.size() - endLength - kRandomLength;
  if (entry[letters - 1] != '.') return false;
  for (std::size_t i = letters; i < letters + kRandomLength; ++i) {
    const char c = entry[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return kindOf(entry.substr(1, letters - 2)) == kind;
}

// Removes the temporary files for files of the kind of `name` that their
// writers left in the folder: those that no process holds open for writing
// any more (each writer holds a lock on its file until it is done).
void removeLeftovers(int folderFd, const std::string& name) {
  const std::string kind = kindOf(name);
  const int listFd = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (listFd < 0) return;
  DIR* folder = fdopendir(listFd);
  if (!folder) {
    close(listFd);
    return;
  }
  while (const struct dirent* entry = readdir(folder)) {
    const std::string entryName = entry->d_name;
    if (!isTemporaryName(entryName, kind)) continue;
    struct stat st {};
    if (fstatat(folderFd, entryName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid())
      continue;
    const int fd = openat(folderFd, entryName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && isNamed(folderFd, entryName, fd))
      unlinkat(folderFd, entryName.c_str(), 0);
    close(fd);
  }
  closedir(folder);
}

// Renames `from` to `to` in the folder unless `to` is taken.
int renameIfFree(int folderFd, const char* from, const char* to) {
  if (renameat2(folderFd, from, folderFd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system that cannot rename so: a second link, then the first goes.
  if (linkat(folderFd, from, folderFd, to, 0) == 0) {
    unlinkat(folderFd, from, 0);
    return 0;
  }
  if (errno == EEXIST || (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)) return -1;
  // Nor links at all (a memory card's file system): the name is looked at first.
  struct stat st {};
  if (fstatat(folderFd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(folderFd, from, folderFd, to);
}

}  // namespace

void WholeFile::setStepHook(StepHook hook) { stepHook.store(hook); }

WholeFile::~WholeFile() { discard(); }

bool WholeFile::begin(const std::filesystem::path& folder, const std::string& name, mode_t mode,
                      std::error_code& error) {
  discard();
  folder_ = folder.empty() ? std::filesystem::path(".") : folder;
  folderFd_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0) {
    error = lastError();
    return false;
  }
  removeLeftovers(folderFd_, name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = "." + name + "." + randomLetters() + kTemporaryEnd;
    const int fd = openat(folderFd_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = lastError();
      discard();
      return false;
    }
    // Held until the file is done, so that no other writer takes it for
    // one left behind; one that did so just now has it (or removed it).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !isNamed(folderFd_, candidate, fd)) {
      close(fd);
      continue;
    }
    fd_ = fd;
    temporaryName_ = candidate;
    temporary_ = folder_ / candidate;
    reached(Step::Created);
    return true;
  }
  error = std::make_error_code(std::errc::file_exists);
  discard();
  return false;
}

bool WholeFile::write(std::string_view bytes, std::error_code& error) {
  if (fd_ < 0) {
    error = std::make_error_code(std::errc::bad_file_descriptor);
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? lastError() : std::make_error_code(std::errc::no_space_on_device);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  reached(Step::Written);
  return true;
}

bool WholeFile::setOwnership(mode_t mode, uid_t uid, gid_t gid, std::error_code& error) {
  if (fd_ < 0) {
    error = std::make_error_code(std::errc::bad_file_descriptor);
    return false;
  }
  struct stat st {};
  if (fstat(fd_, &st) == 0 && (st.st_uid != uid || st.st_gid != gid)) {
    // Only the superuser gives a file away; to a group of this user's own
    // it may go. Otherwise it stays this user's, in this user's group.
    const bool given =
        fchown(fd_, uid, gid) == 0 || st.st_gid == gid || fchown(fd_, static_cast<uid_t>(-1), gid) == 0;
    static_cast<void>(given);
  }
  if (fchmod(fd_, mode) != 0) {
    error = lastError();
    return false;
  }
  return true;
}

bool WholeFile::commit(const std::string& name, bool replace, std::error_code& error) {
  if (fd_ < 0 || temporaryName_.empty()) {
    error = std::make_error_code(std::errc::bad_file_descriptor);
    return false;
  }
  if (fsync(fd_) != 0) {
    error = lastError();
    return false;
  }
  reached(Step::Synced);
  if (!isNamed(folderFd_, temporaryName_, fd_)) {
    // Taken away meanwhile: there is nothing of ours to name.
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  const int renamed = replace ? renameat(folderFd_, temporaryName_.c_str(), folderFd_, name.c_str())
                              : renameIfFree(folderFd_, temporaryName_.c_str(), name.c_str());
  if (renamed != 0) {
    error = lastError();
    return false;
  }
  temporaryName_.clear();
  temporary_.clear();
  reached(Step::Named);
  // A folder that cannot be synced (some file systems) has its name on the
  // disk as soon as the system gets to it; the file is whole either way.
  fsync(folderFd_);
  reached(Step::FolderSynced);
  discard();
  return true;
}

void WholeFile::discard() {
  if (fd_ >= 0) {
    if (!temporaryName_.empty() && isNamed(folderFd_, temporaryName_, fd_))
      unlinkat(folderFd_, temporaryName_.c_str(), 0);
    close(fd_);
  }
  fd_ = -1;
  if (folderFd_ >= 0) close(folderFd_);
  folderFd_ = -1;
  temporaryName_.clear();
  temporary_.clear();
}

bool replaceFile(const std::filesystem::path& path, std::string_view content, std::error_code& error) {
  // The file that the name leads to, through any links.
  std::filesystem::path file = path;
  struct stat st {};
  bool exists = false;
  for (int hops = 0;; ++hops) {
    if (lstat(file.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        error = lastError();
        return false;
      }
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      break;
    }
    if (hops == 40) {
      error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
      return false;
    }
    std::error_code readError;
    const std::filesystem::path target = std::filesystem::read_symlink(file, readError);
    if (readError) {
      error = readError;
      return false;
    }
    file = target.is_absolute() ? target : file.parent_path() / target;
  }
  if (exists) {
    if (!S_ISREG(st.st_mode)) {
      error = std::error_code(1, category());
      return false;
    }
    // Written in place it would be refused; replaced, it is not written either.
    if (faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
      error = lastError();
      return false;
    }
  }
  WholeFile whole;
  return whole.begin(file.parent_path(), file.filename().string(), 0666, error) && whole.write(content, error) &&
         (!exists || whole.setOwnership(st.st_mode & 07777, st.st_uid, st.st_gid, error)) &&
         whole.commit(file.filename().string(), true, error);
}

}  // namespace platform
