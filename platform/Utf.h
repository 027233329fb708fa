#pragma once
// Conversion between the program's UTF-8 text and the 16-bit (UTF-16) strings
// of the automation calls and the XML parser. Malformed input becomes U+FFFD;
// nothing is dropped silently.

#include <string>

namespace platform {

std::u16string utf8ToUtf16(const std::string& utf8);
std::string utf16ToUtf8(const std::u16string& utf16);
// A zero-terminated 16-bit string; null gives an empty text.
std::string utf16ToUtf8(const char16_t* utf16);
// Appends the UTF-8 bytes of one code point; a surrogate or a value past
// U+10FFFF is written as U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace platform
