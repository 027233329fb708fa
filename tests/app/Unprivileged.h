#pragma once
// File permissions do not bind root, yet some tests need a file that cannot be
// written or read. While an AsUnprivilegedUser lives, root works as "nobody"
// (its effective user id only, so it can come back); any other user stays
// itself, whom permissions bind already.

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace apptest {

class AsUnprivilegedUser {
 public:
  static constexpr uid_t kNobody = 65534;

  AsUnprivilegedUser() {
    if (geteuid() == 0) switched_ = seteuid(kNobody) == 0;
  }
  ~AsUnprivilegedUser() {
    if (switched_ && seteuid(0) != 0) std::abort();
  }
  AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
  AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;

  // True when permissions bind the process now.
  bool ok() const { return geteuid() != 0; }

 private:
  bool switched_ = false;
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
