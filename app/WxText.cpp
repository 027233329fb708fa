#include "app/WxText.h"

#include <wx/strconv.h>

wxString toWxString(const std::string& text) {
  // The toolkit's UTF-8 conversion gives nothing at all for malformed input.
  const wxString utf8 = wxString::FromUTF8(text.data(), text.size());
  if (!utf8.empty() || text.empty()) return utf8;
  return wxString(text.data(), wxConvISO8859_1, text.size());
}
