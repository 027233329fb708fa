#pragma once
// File permissions do not bind root, yet some tests need a file that cannot be
// written or read. While an AsUnprivilegedUser lives, root works as "nobody" of
// group "nogroup" with no further groups (effective ids only, so it can come
// back); any other user stays itself, whom permissions bind already.

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace apptest {

class AsUnprivilegedUser {
 public:
  static constexpr uid_t kNobody = 65534;
  static constexpr gid_t kNogroup = 65534;

  AsUnprivilegedUser() {
    if (geteuid() != 0) return;
    const int count = getgroups(0, nullptr);
    if (count > 0) {
      groups_.resize(static_cast<std::size_t>(count));
      if (getgroups(count, groups_.data()) != count) groups_.clear();
    }
    switched_ = true;
    if (setgroups(0, nullptr) != 0 || setegid(kNogroup) != 0 || seteuid(kNobody) != 0) restore();
  }
  ~AsUnprivilegedUser() { restore(); }
  AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
  AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;

  // True when permissions bind the process now.
  bool ok() const { return geteuid() != 0; }

 private:
  void restore() {
    if (!switched_) return;
    switched_ = false;
    if ((geteuid() != 0 && seteuid(0) != 0) || setegid(0) != 0 || setgroups(groups_.size(), groups_.data()) != 0)
      std::abort();
  }

  bool switched_ = false;
  std::vector<gid_t> groups_;
};

// Lets every user into `dir` (a test's own temporary folder): read and search,
// and writing too when `writable`.
inline void openUp(const std::filesystem::path& dir, bool writable = false) {
  using std::filesystem::perms;
  perms p = perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;
  if (writable) p |= perms::group_write | perms::others_write;
  std::filesystem::permissions(dir, p);
}

// Makes a file or a folder unchangeable while the object lives, as
// "chattr +i" does: nothing writes it, root neither (the system says EPERM),
// and nothing is made in, renamed or removed from a folder. Where the file
// system or the user cannot set that flag, its permissions stand in (no
// writing for anyone), with root working as "nobody" meanwhile.
class Unchangeable {
 public:
  explicit Unchangeable(const std::filesystem::path& path) : path_(path) {
    flagged_ = setFlag(true);
    if (flagged_) return;
    std::error_code error;
    permissions_ = std::filesystem::status(path_, error).permissions();
    const bool folder = std::filesystem::is_directory(path_, error);
    using std::filesystem::perms;
    std::filesystem::permissions(path_, folder ? perms(0555) : perms(0444), error);
    // The folder of the test must let "nobody" in.
    if (folder) openUp(path_);
    user_ = std::make_unique<AsUnprivilegedUser>();
  }
  ~Unchangeable() {
    if (flagged_) {
      setFlag(false);
      return;
    }
    user_.reset();
    std::error_code error;
    std::filesystem::permissions(path_, permissions_, error);
  }
  Unchangeable(const Unchangeable&) = delete;
  Unchangeable& operator=(const Unchangeable&) = delete;

  // True when the flag itself is set (else the permissions stand in).
  bool flagged() const { return flagged_; }

 private:
  bool setFlag(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  std::filesystem::path path_;
  bool flagged_ = false;
  std::filesystem::perms permissions_ = std::filesystem::perms::none;
  std::unique_ptr<AsUnprivilegedUser> user_;
};

}  // namespace apptest
