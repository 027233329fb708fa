#pragma once
// A file that a person keeps (a workbook, the settings file) appears under its
// name only when it is whole. It is written beside its name, into a new
// temporary file in the same folder, which is synced to the disk before it is
// renamed into the name, and the folder after: however the writing ends (a
// kill, a full disk, a power cut), the name holds either the old file or the
// whole new one, never a part.
//
// The temporary file is hidden and does not end in the kept file's extension
// (".Parlex-2026-12-05_09-07-03.xlsx.k3J9aQ.part"), so that no one takes it
// for the file itself. An ending that lets this process clean up removes it;
// one that does not (a kill) leaves it, and the next file of its kind (its
// name but for the digits) written in the same folder removes it, once no
// process is writing it any more.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

class WholeFile {
 public:
  // The points of the writing, in this order; a hook set for tests is called
  // at each once it is reached.
  enum class Step {
    Created,       // the temporary file exists, empty
    Written,       // every byte given to write() is in it (not after writes of another writer)
    Synced,        // it is on the disk, still under its temporary name
    Named,         // it has its name
    FolderSynced,  // the name is on the disk
  };
  using StepHook = void (*)(Step);
  // For tests: `hook` is called at every step of every file (null: none).
  static void setStepHook(StepHook hook);

  WholeFile() = default;
  // Removes the temporary file unless it was committed.
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Starts a file that is to be named `name` in `folder`: creates its
  // temporary file with the permissions `mode` (less the process's umask),
  // after removing what earlier writers in the folder left behind.
  bool begin(const std::filesystem::path& folder, const std::string& name, mode_t mode, std::error_code& error);

  // The temporary file, for a writer that writes a file by its name.
  const std::filesystem::path& temporaryPath() const { return temporary_; }

  bool write(std::string_view bytes, std::error_code& error);

  // Gives the file the permissions `mode` exactly (no umask), and the owner
  // and group `uid` and `gid` as far as this process may.
  bool setOwnership(mode_t mode, uid_t uid, gid_t gid, std::error_code& error);

  // Syncs the file, renames it into `name` in its folder and syncs the
  // folder. With `replace` false a name that is taken stays as it is: the
  // commit fails with errc::file_exists, and the file may be committed under
  // another name.
  bool commit(const std::string& name, bool replace, std::error_code& error);

  // Removes the temporary file (nothing once committed).
  void discard();

 private:
  int folderFd_ = -1;
  int fd_ = -1;
  std::filesystem::path folder_;
  std::string temporaryName_;
  std::filesystem::path temporary_;
};

// Replaces what the file `path` holds by `content`, whole or not at all, as
// WholeFile writes it. A link is followed to the file it names, which takes
// the new content (the link stays). The file keeps its permissions, and its
// owner and group as far as this process may give them; a missing file is
// made with the permissions 0666 less the umask. A file that this process may
// not write, or that is not a regular file, is left as it is.
bool replaceFile(const std::filesystem::path& path, std::string_view content, std::error_code& error);

}  // namespace platform
