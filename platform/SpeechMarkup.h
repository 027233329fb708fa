#pragma once
// The speech markup that the speech-API layer speaks, read into the pieces the
// synthesiser needs: text (entities decoded), bookmarks and silences. Tags are
// matched without regard to case: <silence msec="N"/> and <bookmark
// mark="name"/>; every other tag, end tag, comment or declaration is dropped.
// A "<" that starts no tag, and an "&" that starts no entity, are text.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace sapi {

struct MarkupItem {
  enum class Kind { Text, Bookmark, Silence };
  Kind kind = Kind::Text;
  std::string text;            // UTF-8 text, or the bookmark's name
  std::uint32_t silenceMs = 0;  // for silences: milliseconds, held to 32 bits
};

// With `isXml` false the whole text is one text item, tags and all.
std::vector<MarkupItem> parseSpeechMarkup(const std::string& utf8, bool isXml);

}  // namespace sapi
}  // namespace platform
