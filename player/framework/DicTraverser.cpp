/*
 * wxDir's walk calls OnFile and OnDir for each entry, and the first of these calls fixes the
 * starting folder through findStart. Every later decision is measured against it: staysInside
 * against its resolved path, depthOf against its spelling, firstVisit against the device and inode
 * pairs of the folders already walked.
 */
#include "player/framework/DicTraverser.h"

#include <wx/filename.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <sys/stat.h>

namespace {

// The bytes the file system knows a name by.
std::string fileSystemName(const wxString& name) {
  // A name that cannot be converted to the file system's encoding gives an empty string, which
  // OnFile passes over.
  const auto bytes = name.fn_str();
  return bytes.data() ? std::string(bytes.data(), bytes.length()) : std::string();
}

std::string folderOf(const std::string& entry) { return fileSystemName(wxFileName(entry).GetPath()); }

// Where a name really leads, links resolved; empty when it leads nowhere.
std::string realName(const std::string& name) {
  // realpath with a null buffer allocates the result, which unique_ptr frees; a failure gives null
  // and so an empty name.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(name.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace

wxDirTraverseResult DicTraverser::OnFile(const wxString& fileName) {
  // The comparison is case-sensitive, so "x.DIC" is not collected.
  if (wxFileName(fileName).GetExt() != "dic") return wxDIR_CONTINUE;
  const std::string name = fileSystemName(fileName);
  if (name.empty()) return wxDIR_CONTINUE;
  findStart(name);
  if (staysInside(name)) files.push_back(name);
  return wxDIR_CONTINUE;
}

wxDirTraverseResult DicTraverser::OnDir(const wxString& folderName) {
  const std::string name = fileSystemName(folderName);
  findStart(name);
  if (!staysInside(name)) return wxDIR_IGNORE;
  if (depthOf(name) > kMaxDepth) {
    if (!toldDepth)
      std::cerr << "DicTraverser: folders more than " << kMaxDepth << " deep in " << start
                << " are not looked at for dictionaries (" << name << ")" << std::endl;
    toldDepth = true;
    return wxDIR_IGNORE;
  }
  // Each level of links back up would double the walk, to the system's
  // bound on links in a name.
  return firstVisit(name) ? wxDIR_CONTINUE : wxDIR_IGNORE;
}

void DicTraverser::findStart(const std::string& entry) {
  if (!start.empty()) return;
  start = folderOf(entry);
  // When the start cannot be resolved, realStart stays empty and every link is refused.
  realStart = realName(start);
  // Marks the start as walked, so a link back to it is ignored.
  firstVisit(start);
}

bool DicTraverser::staysInside(const std::string& entry) {
  struct stat st;
  // lstat looks at the link itself, not where it leads; an entry that cannot be looked at is
  // dropped.
  if (::lstat(entry.c_str(), &st) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return true;
  const std::string target = realName(entry);
  // A link that leads nowhere is passed over as the file it does not name.
  if (target.empty() || realStart.empty()) return false;
  // The trailing slash keeps "/d/ab" from counting as inside "/d/a": the prefix tested is "/d/a/".
  const std::string inside = realStart.back() == '/' ? realStart : realStart + '/';
  if (target == realStart || target.compare(0, inside.size(), inside) == 0) return true;
  std::cerr << "DicTraverser: " << entry << " is not followed: it leads to " << target << ", outside " << start
            << std::endl;
  return false;
}

int DicTraverser::depthOf(const std::string& folder) const {
  // For start "/d" and folder "/d/a/b", the slashes after "/d/" number 1, so the depth is 2; a
  // folder not spelled under start counts 0.
  if (folder.size() <= start.size() + 1 || folder.compare(0, start.size(), start) != 0) return 0;
  return 1 + static_cast<int>(std::count(folder.begin() + static_cast<std::ptrdiff_t>(start.size()) + 1, folder.end(), '/'));
}

bool DicTraverser::firstVisit(const std::string& folder) {
  struct stat st;
  // stat follows links, so a link and the folder it leads to share one identity.
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return walked.insert({st.st_dev, st.st_ino}).second;
}

std::vector<std::string> DicTraverser::getFiles() const {
  std::vector<std::string> sorted = files;
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}
