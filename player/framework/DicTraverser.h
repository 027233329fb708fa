#pragma once
// Collects the phoneme dictionary files of a folder tree: every file whose
// extension is exactly "dic" (lower case), in every sub-folder. Each real
// folder is walked once: a link to a folder already walked (such as a link
// to "." or to a folder above) is passed over, while a link to a folder not
// yet walked is followed.

#include <wx/dir.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

class DicTraverser : public wxDirTraverser {
 public:
  DicTraverser() = default;
  ~DicTraverser() override = default;

  // Keeps the full name of a dictionary file; the walk always goes on.
  wxDirTraverseResult OnFile(const wxString& fileName) override;
  // A sub-folder is walked unless the walk has already been there.
  wxDirTraverseResult OnDir(const wxString& folderName) override;

  // The collected file names (as the file system spells them), sorted, so
  // that the order of loading does not depend on the order of the folder
  // entries: of two dictionaries with one name the first loaded is kept.
  std::vector<std::string> getFiles() const;

 private:
  // Marks the folder as walked: false when it was already, or is no folder
  // that can be looked at.
  bool firstVisit(const std::string& folder);

  // In the order the walk met them.
  std::vector<std::string> files;
  // The device and inode of every folder walked, the folder where the walk
  // began included (the folder of the first sub-folder met).
  std::set<std::pair<dev_t, ino_t>> walked;
};
