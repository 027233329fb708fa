#include "player/framework/DicTraverser.h"

#include <wx/filename.h>

#include <algorithm>

#include <sys/stat.h>

namespace {

// The bytes the file system knows a name by.
std::string fileSystemName(const wxString& name) {
  const auto bytes = name.fn_str();
  return bytes.data() ? std::string(bytes.data(), bytes.length()) : std::string();
}

}  // namespace

wxDirTraverseResult DicTraverser::OnFile(const wxString& fileName) {
  if (wxFileName(fileName).GetExt() != "dic") return wxDIR_CONTINUE;
  const std::string name = fileSystemName(fileName);
  if (!name.empty()) files.push_back(name);
  return wxDIR_CONTINUE;
}

wxDirTraverseResult DicTraverser::OnDir(const wxString& folderName) {
  // The toolkit walks the sub-folders of a folder before its files, so the
  // first sub-folder met lies in the folder where the walk began.
  if (walked.empty()) firstVisit(fileSystemName(wxFileName(folderName).GetPath()));
  // Each level of links back up would double the walk, to the system's
  // bound on links in a name.
  return firstVisit(fileSystemName(folderName)) ? wxDIR_CONTINUE : wxDIR_IGNORE;
}

bool DicTraverser::firstVisit(const std::string& folder) {
  struct stat st;
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return walked.insert({st.st_dev, st.st_ino}).second;
}

std::vector<std::string> DicTraverser::getFiles() const {
  std::vector<std::string> sorted = files;
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}
