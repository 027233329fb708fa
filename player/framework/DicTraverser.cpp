#include "player/framework/DicTraverser.h"

#include <wx/filename.h>

#include <algorithm>

wxDirTraverseResult DicTraverser::OnFile(const wxString& fileName) {
  if (wxFileName(fileName).GetExt() != "dic") return wxDIR_CONTINUE;
  // The bytes the file system knows the file by.
  const auto name = fileName.fn_str();
  if (name.data() && name.length() > 0) files.emplace_back(name.data(), name.length());
  return wxDIR_CONTINUE;
}

wxDirTraverseResult DicTraverser::OnDir(const wxString&) { return wxDIR_CONTINUE; }

std::vector<std::string> DicTraverser::getFiles() const {
  std::vector<std::string> sorted = files;
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}
