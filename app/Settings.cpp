#include "app/Settings.h"

#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/file.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace settings {

const char* const kFileName = "parlex.ini";

namespace {

wxConfigBase* config() { return wxConfigBase::Get(true); }

bool parseDecimal(const wxString& text, long& out) {
  wxString t = text;
  t.Trim(true).Trim(false);
  if (t.empty()) return false;
  const std::string s = t.utf8_string();
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(begin, &end, 10);
  if (end == begin || *end != '\0' || errno == ERANGE) return false;
  out = v;
  return true;
}

wxColour readColour(const wxString& triple, long def) {
  auto component = [&](const char* c) {
    return static_cast<unsigned char>(readInt("Window/" + triple + "-" + c, def) & 0xFF);
  };
  return wxColour(component("R"), component("G"), component("B"));
}

// The whole content of a file; false when it cannot be opened or read to its end.
bool readWholeFile(const char* name, std::string& text) {
  wxFile file;
  if (!file.Open(name, wxFile::read)) return false;
  char buffer[4096];
  for (;;) {
    const ssize_t count = file.Read(buffer, sizeof buffer);
    if (count == wxInvalidOffset) return false;
    if (count == 0) return true;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

wxFileConfig* emptyConfig() {
  return new wxFileConfig(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString, 0);
}

}  // namespace

long readInt(const wxString& key, long def) {
  wxString value;
  if (!config()->Read(key, &value)) return def;
  long v = def;
  return parseDecimal(value, v) ? v : def;
}

wxString readText(const wxString& key, const wxString& def) { return config()->Read(key, def); }

wxColour backgroundColour() { return readColour("BackColor", 255); }
wxColour foregroundColour() { return readColour("ForeColor", 0); }

void installGlobalConfig() {
  // A missing or unreadable file leaves the configuration empty (every key takes
  // its default). The file is optional, so a missing one is not worth a word; a
  // file that is there but cannot be read is logged by the toolkit, and its log
  // goes to the error stream.
  wxFileConfig* cfg = nullptr;
  if (wxFile::Exists(kFileName)) {
    wxFileInputStream in(kFileName);
    if (in.IsOk()) cfg = new wxFileConfig(in, wxConvAuto());
  }
  delete wxConfigBase::Set(cfg ? cfg : emptyConfig());
}

bool writeColour(const wxString& triple, const wxColour& colour) {
  std::unique_ptr<wxFileConfig> cfg;
  std::error_code error;
  const bool exists = std::filesystem::exists(kFileName, error);
  std::string text;
  if (error || (exists && !readWholeFile(kFileName, text))) {
    // Written back from what could be read, it would lose every other setting.
    std::cerr << kFileName << " cannot be read; it is left as it is" << std::endl;
    return false;
  }
  if (exists) {
    wxMemoryInputStream in(text.data(), text.size());
    cfg.reset(new wxFileConfig(in, wxConvAuto()));
  } else {
    cfg.reset(emptyConfig());
  }
  cfg->Write("Window/" + triple + "-R", static_cast<long>(colour.Red()));
  cfg->Write("Window/" + triple + "-G", static_cast<long>(colour.Green()));
  cfg->Write("Window/" + triple + "-B", static_cast<long>(colour.Blue()));
  // Into a new file that replaces the old one only once it is complete: a
  // write that fails halfway leaves the old file as it was.
  wxTempFileOutputStream out(kFileName);
  if (out.IsOk() && cfg->Save(out, wxConvAuto()) && out.Commit()) return true;
  out.Discard();
  std::cerr << kFileName << " cannot be written; it is left as it was" << std::endl;
  return false;
}

}  // namespace settings
