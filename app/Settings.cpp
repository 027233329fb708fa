#include "app/Settings.h"

#include "platform/DataFile.h"
#include "platform/WholeFile.h"

#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/mstream.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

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

// Larger than any settings file a person writes.
constexpr std::uint64_t kMaxSettingsBytes = 1 << 20;

// The settings file's text. False, with why, when it is there but cannot be
// read: not a regular file (a pipe is not waited on, a device not read),
// larger than a settings file may be, or not readable. A missing file is an
// empty one.
bool readSettingsFile(std::string& text, std::string& why) {
  platform::DataFile file;
  if (!file.open(kFileName, kMaxSettingsBytes)) {
    if (file.missing()) return true;
    why = file.reason();
    return false;
  }
  if (file.readAll(text)) return true;
  why = "it cannot be read to its end";
  return false;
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
  // file that is there but cannot be read is.
  std::string text;
  std::string why;
  wxFileConfig* cfg = nullptr;
  if (readSettingsFile(text, why)) {
    wxMemoryInputStream in(text.data(), text.size());
    cfg = new wxFileConfig(in, wxConvAuto());
  } else {
    std::cerr << kFileName << " cannot be read (" << why << "); every setting takes its default" << std::endl;
  }
  delete wxConfigBase::Set(cfg ? cfg : emptyConfig());
}

bool writeColour(const wxString& triple, const wxColour& colour) {
  std::string text;
  std::string why;
  if (!readSettingsFile(text, why)) {
    // Written back from what could be read, it would lose every other setting.
    std::cerr << kFileName << " cannot be read (" << why << "); it is left as it is" << std::endl;
    return false;
  }
  std::unique_ptr<wxFileConfig> cfg;
  if (text.empty()) {
    cfg.reset(emptyConfig());
  } else {
    wxMemoryInputStream in(text.data(), text.size());
    cfg.reset(new wxFileConfig(in, wxConvAuto()));
  }
  cfg->Write("Window/" + triple + "-R", static_cast<long>(colour.Red()));
  cfg->Write("Window/" + triple + "-G", static_cast<long>(colour.Green()));
  cfg->Write("Window/" + triple + "-B", static_cast<long>(colour.Blue()));
  wxMemoryOutputStream out;
  if (!cfg->Save(out, wxConvAuto())) {
    std::cerr << kFileName << " cannot be written (its text cannot be made); it is left as it was" << std::endl;
    return false;
  }
  std::string content(static_cast<std::size_t>(out.GetSize()), '\0');
  out.CopyTo(content.data(), content.size());
  // Replaced only by a whole new file: however the write ends, the file
  // holds either what it held or all of the new text.
  std::error_code error;
  if (platform::replaceFile(kFileName, content, error)) return true;
  std::cerr << kFileName << " cannot be written (" << error.message() << "); it is left as it was" << std::endl;
  return false;
}

}  // namespace settings
