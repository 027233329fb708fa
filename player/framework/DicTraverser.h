#pragma once
// Collects the phoneme dictionary files of a folder tree: every file whose
// extension is exactly "dic" (lower case), in every sub-folder. Each real
// folder is walked once: a link to a folder already walked (such as a link
// to "." or to a folder above) is passed over, while a link to a folder of
// the tree not yet walked is followed.
//
// The walk stays inside the folder where it began: a link (to a folder or to
// a dictionary file) that leads out of it is not followed, and the error
// stream says so once for that link. Folders more than kMaxDepth below the
// starting folder are not walked either, and that is said once for the walk.

#include <wx/dir.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

class DicTraverser : public wxDirTraverser {
 public:
  // The deepest sub-folder walked: 32 folders below the starting one.
  static constexpr int kMaxDepth = 32;

  DicTraverser() = default;
  ~DicTraverser() override = default;

  // Keeps the full name of a dictionary file; the walk always goes on.
  wxDirTraverseResult OnFile(const wxString& fileName) override;
  // A sub-folder is walked unless the walk has already been there, it lies
  // outside the starting folder or too deep below it.
  wxDirTraverseResult OnDir(const wxString& folderName) override;

  // The collected file names (as the file system spells them), sorted, so
  // that the order of loading does not depend on the order of the folder
  // entries: of two dictionaries with one name the first loaded is kept.
  std::vector<std::string> getFiles() const;

 private:
  // Takes the folder of the first entry the walk meets for the folder where
  // it began (the toolkit meets nothing before the entries of that folder).
  void findStart(const std::string& entry);
  // Whether an entry of a folder already walked stays inside the starting
  // folder: an entry that is no link does; a link must lead inside it. A
  // link that leads out is told.
  bool staysInside(const std::string& entry);
  // How many folders below the starting one the folder lies.
  int depthOf(const std::string& folder) const;
  // Marks the folder as walked: false when it was already, or is no folder
  // that can be looked at.
  bool firstVisit(const std::string& folder);

  // In the order the walk met them.
  std::vector<std::string> files;
  // The device and inode of every folder walked, the folder where the walk
  // began included.
  std::set<std::pair<dev_t, ino_t>> walked;
  // The starting folder as the walk names it, and where it really is.
  std::string start;
  std::string realStart;
  bool toldDepth = false;
};
