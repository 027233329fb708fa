#include "app/Settings.h"

#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/wfstream.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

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
  // its default); the toolkit logs why, and its log goes to the error stream.
  wxFileInputStream in(kFileName);
  wxFileConfig* cfg = in.IsOk() ? new wxFileConfig(in, wxConvAuto()) : emptyConfig();
  delete wxConfigBase::Set(cfg);
}

bool writeColour(const wxString& triple, const wxColour& colour) {
  std::unique_ptr<wxFileConfig> cfg;
  if (wxFileExists(kFileName)) {
    wxFileInputStream in(kFileName);
    if (in.IsOk()) cfg.reset(new wxFileConfig(in, wxConvAuto()));
  }
  if (!cfg) cfg.reset(emptyConfig());
  cfg->Write("Window/" + triple + "-R", static_cast<long>(colour.Red()));
  cfg->Write("Window/" + triple + "-G", static_cast<long>(colour.Green()));
  cfg->Write("Window/" + triple + "-B", static_cast<long>(colour.Blue()));
  wxFileOutputStream out(kFileName);
  if (!out.IsOk()) return false;
  return cfg->Save(out, wxConvAuto()) && out.Close();
}

}  // namespace settings
