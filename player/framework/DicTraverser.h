#pragma once
// Collects the phoneme dictionary files of a folder tree: every file whose
// extension is exactly "dic" (lower case), in every sub-folder.

#include <wx/dir.h>

#include <string>
#include <vector>

class DicTraverser : public wxDirTraverser {
 public:
  DicTraverser() = default;
  ~DicTraverser() override = default;

  // Keeps the full name of a dictionary file; the walk always goes on.
  wxDirTraverseResult OnFile(const wxString& fileName) override;
  // Every sub-folder is walked.
  wxDirTraverseResult OnDir(const wxString& folderName) override;

  // The collected file names (as the file system spells them), sorted, so
  // that the order of loading does not depend on the order of the folder
  // entries: of two dictionaries with one name the first loaded is kept.
  std::vector<std::string> getFiles() const;

 private:
  // In the order the walk met them.
  std::vector<std::string> files;
};
