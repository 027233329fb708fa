/*
 * Converts text between UTF-8 and UTF-16. utf8ToUtf16 decodes each UTF-8 sequence and splits code
 * points above U+FFFF into surrogate pairs. utf16ToUtf8 joins the pairs again and hands each code
 * point to appendUtf8, which encodes it. Malformed input becomes one U+FFFD per bad sequence or
 * lone surrogate.
 */
#include "platform/Utf.h"

namespace platform {

std::u16string utf8ToUtf16(const std::string& utf8) {
  std::u16string out;
  // No UTF-8 sequence yields more 16-bit units than it has bytes, so this reserve always suffices.
  out.reserve(utf8.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char c = byte(i);
    // These defaults are kept for a stray continuation byte or a lead byte from 0xF8 up: need
    // stays 0, so that one byte gives one U+FFFD.
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    std::size_t need = 0;
    char32_t min = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      need = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      need = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      need = 3, cp = c & 0x07, min = 0x10000;
    }
    if (need > 0) {
      bool ok = true;
      for (std::size_t k = 1; ok && k <= need; ++k) {
        if (i + k >= utf8.size() || (byte(i + k) & 0xC0) != 0x80) ok = false;
        else cp = (cp << 6) | (byte(i + k) & 0x3F);
      }
      // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past U+10FFFF
      // and surrogate values encoded directly.
      if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        len = need + 1;
      } else {
        cp = 0xFFFD;
        // Skip the lead byte and any continuation bytes that belong to it.
        len = 1;
        while (len <= need && i + len < utf8.size() && (byte(i + len) & 0xC0) == 0x80) ++len;
      }
    }
    // For U+1F600, 0xF600 remains after the subtraction, giving the high unit 0xD800+0x3D = 0xD83D
    // and the low unit 0xDC00+0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf16ToUtf8(const std::u16string& utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    // A high surrogate joins only with a low surrogate right after it; otherwise cp stays a
    // surrogate value.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    appendUtf8(out, cp);  // a lone surrogate gives U+FFFD
  }
  return out;
}

std::string utf16ToUtf8(const char16_t* utf16) {
  return utf16 ? utf16ToUtf8(std::u16string(utf16)) : std::string();
}

}  // namespace platform
