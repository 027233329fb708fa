/*
 * Splits speech text into text, bookmark and silence items. parseSpeechMarkup walks the text,
 * asking tagEnd where a tag starting at '<' ends and readTag for its lower-cased name and
 * entity-decoded attributes. Text between tags gathers in a pending string, which is
 * entity-decoded and handed to addText only when a silence or bookmark item comes, or the text
 * ends, so text around dropped tags joins into one item.
 */
#include "platform/SpeechMarkup.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <map>

#include "platform/CNumbers.h"
#include "platform/Utf.h"

namespace platform {
namespace sapi {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Bytes from 0x80 up count as name characters, so names written in UTF-8 pass whole.
bool isNameChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '-' || c == ':' || c == '.' || u >= 0x80;
}

// The text of an entity starting at text[i] == '&'; false when none starts there.
bool entityAt(const std::string& text, std::size_t i, std::string& out, std::size_t& length) {
  const std::size_t semi = text.find(';', i + 1);
  // A run longer than 12 characters from '&' to ';' is no entity, so a ';' far off is not taken;
  // "&#x10FFFF;" spans 9.
  if (semi == std::string::npos || semi - i > 12) return false;
  const std::string name = text.substr(i + 1, semi - i - 1);
  static const std::map<std::string, std::string> named{
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
  const auto it = named.find(name);
  if (it != named.end()) {
    out = it->second;
  } else if (name.size() >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    std::uint32_t cp = 0;
    for (const char c : digits) {
      const unsigned char u = static_cast<unsigned char>(c);
      int v;
      if (std::isdigit(u)) v = c - '0';
      else if (hex && std::isxdigit(u)) v = std::tolower(u) - 'a' + 10;
      else return false;
      // Checked before the multiply: a value up to 0x10FFFF, times 16 plus 15, still fits 32 bits,
      // so a long digit run stops here rather than wrapping.
      if (cp > 0x10FFFF) return false;
      cp = cp * (hex ? 16u : 10u) + static_cast<std::uint32_t>(v);
    }
    out.clear();
    // A zero code point is written as U+FFFD.
    appendUtf8(out, cp == 0 ? 0xFFFD : cp);
  } else {
    return false;
  }
  // The length covers '&' through ';': for "&#65;" semi - i is 4 and length is 5.
  length = semi - i + 1;
  return true;
}

std::string decodeEntities(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::string ent;
    std::size_t len = 0;
    if (text[i] == '&' && entityAt(text, i, ent, len)) {
      out += ent;
      i += len;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The end of the tag starting at text[i] == '<' (the index of its '>'), or npos
// when no tag starts there.
std::size_t tagEnd(const std::string& text, std::size_t i) {
  if (i + 1 >= text.size()) return std::string::npos;
  const char next = text[i + 1];
  // A comment ends at the '>' of its "-->"; without one the '<' is text.
  if (text.compare(i, 4, "<!--") == 0) {
    const std::size_t end = text.find("-->", i + 4);
    return end == std::string::npos ? std::string::npos : end + 2;
  }
  if (!(std::isalpha(static_cast<unsigned char>(next)) || next == '/' || next == '?' || next == '!' ||
        next == '_'))
    return std::string::npos;
  char quote = 0;
  // A '>' inside a quoted value does not end the tag; a quote left open runs to the end and gives
  // npos.
  for (std::size_t k = i + 1; k < text.size(); ++k) {
    const char c = text[k];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return k;
    } else if (c == '<') {
      return std::string::npos;
    }
  }
  return std::string::npos;
}

struct Tag {
  std::string name;  // lower case; empty for end tags, comments and declarations
  std::map<std::string, std::string> attributes;  // names in lower case, values decoded
};

Tag readTag(const std::string& body) {
  Tag tag;
  std::size_t i = 0;
  // End tags, comments and declarations start with '/', '!' or '?' and keep an empty name, so no
  // attributes are read for them.
  if (body.empty() || !(std::isalpha(static_cast<unsigned char>(body[0])) || body[0] == '_')) return tag;
  while (i < body.size() && isNameChar(body[i])) ++i;
  tag.name = lower(body.substr(0, i));
  // Each round skips blanks and '/', so the slash of <silence msec="5"/> is no attribute, then
  // reads one name and its value.
  while (i < body.size()) {
    while (i < body.size() && (std::isspace(static_cast<unsigned char>(body[i])) || body[i] == '/')) ++i;
    const std::size_t start = i;
    while (i < body.size() && isNameChar(body[i])) ++i;
    // A character that starts no name, such as a stray '=', is stepped over so the loop always
    // advances.
    if (i == start) {
      ++i;
      continue;
    }
    const std::string name = lower(body.substr(start, i - start));
    while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
    std::string value;
    if (i < body.size() && body[i] == '=') {
      ++i;
      while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
      if (i < body.size() && (body[i] == '"' || body[i] == '\'')) {
        const char q = body[i++];
        const std::size_t close = body.find(q, i);
        const std::size_t end = close == std::string::npos ? body.size() : close;
        value = body.substr(i, end - i);
        // Past the closing quote, or past the end of the body when the quote is never closed.
        i = end + 1;
      } else {
        const std::size_t vs = i;
        while (i < body.size() && !std::isspace(static_cast<unsigned char>(body[i])) && body[i] != '/') ++i;
        value = body.substr(vs, i - vs);
      }
    }
    // emplace keeps the first of duplicate names; an attribute with no '=' gets an empty value.
    tag.attributes.emplace(name, decodeEntities(value));
  }
  return tag;
}

// Appends to a text item that ends the list instead of starting a new one, so no two text items
// stand in a row; empty text adds nothing.
void addText(std::vector<MarkupItem>& items, const std::string& text) {
  if (text.empty()) return;
  if (!items.empty() && items.back().kind == MarkupItem::Kind::Text) {
    items.back().text += text;
    return;
  }
  MarkupItem item;
  item.text = text;
  items.push_back(std::move(item));
}

}  // namespace

std::vector<MarkupItem> parseSpeechMarkup(const std::string& text, bool isXml) {
  std::vector<MarkupItem> items;
  if (!isXml) {
    // An empty text gives no items at all.
    addText(items, text);
    return items;
  }
  std::string pending;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = text[i] == '<' ? tagEnd(text, i) : std::string::npos;
    if (end == std::string::npos) {
      // Searching from i + 1 moves past a '<' that starts no tag, which then stays as text.
      std::size_t next = text.find('<', i + 1);
      if (next == std::string::npos) next = text.size();
      pending += text.substr(i, next - i);
      i = next;
      continue;
    }
    const Tag tag = readTag(text.substr(i + 1, end - i - 1));
    i = end + 1;
    if (tag.name == "silence") {
      // The text before the tag is decoded and added first, keeping the items in spoken order.
      addText(items, decodeEntities(pending));
      pending.clear();
      MarkupItem item;
      item.kind = MarkupItem::Kind::Silence;
      const auto msec = tag.attributes.find("msec");
      // No msec attribute gives 0 ms; the number passes through truncateClamped with the bounds 0
      // and the largest 32-bit value before the cast.
      const double ms = msec == tag.attributes.end() ? 0.0 : parseDouble(msec->second);
      item.silenceMs = static_cast<std::uint32_t>(
          truncateClamped(ms, 0, std::numeric_limits<std::uint32_t>::max()));
      items.push_back(std::move(item));
    } else if (tag.name == "bookmark") {
      addText(items, decodeEntities(pending));
      pending.clear();
      MarkupItem item;
      item.kind = MarkupItem::Kind::Bookmark;
      const auto mark = tag.attributes.find("mark");
      // A bookmark without a mark attribute keeps an empty name.
      if (mark != tag.attributes.end()) item.text = mark->second;
      items.push_back(std::move(item));
    }
    // Any other tag is dropped; the text around it runs on.
  }
  // Text after the last silence or bookmark, or all of it when none came.
  addText(items, decodeEntities(pending));
  return items;
}

}  // namespace sapi
}  // namespace platform
