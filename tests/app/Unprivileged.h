#pragma once
// File permissions do not bind root, yet some tests need a file that cannot be
// written or read. While an AsUnprivilegedUser lives, root works as "nobody" of
// group "nogroup" with no further groups (effective ids only, so it can come
// back); any other user stays itself, whom permissions bind already.

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

}  // namespace apptest
