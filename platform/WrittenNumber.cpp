#include "platform/WrittenNumber.h"

#include <climits>
#include <cstddef>
#include <cstring>

namespace platform {
namespace {

// The marks that part groups of three digits, in UTF-8.
const char* const kGroupMarks[] = {",", ".", " ", "\u00a0", "\u202f"};
constexpr int kNoMark = -1;

bool startsWith(const std::string& text, std::size_t at, std::size_t end, const char* part) {
  const std::size_t length = std::strlen(part);
  return at + length <= end && text.compare(at, length, part) == 0;
}

// The group mark at `at` (its index in kGroupMarks), kNoMark when there is none.
int groupMarkAt(const std::string& text, std::size_t at, std::size_t end) {
  for (int i = 0; i < static_cast<int>(sizeof kGroupMarks / sizeof kGroupMarks[0]); ++i)
    if (startsWith(text, at, end, kGroupMarks[i])) return i;
  return kNoMark;
}

// The length of the blank at `at`, 0 when there is none.
std::size_t blankAt(const std::string& text, std::size_t at, std::size_t end) {
  if (at >= end) return 0;
  switch (text[at]) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '\v':
    case '\f':
      return 1;
    default:
      break;
  }
  for (const char* blank : {"\u00a0", "\u202f"})
    if (startsWith(text, at, end, blank)) return std::strlen(blank);
  return 0;
}

// The length of the blank that ends just before `end`, 0 when there is none.
std::size_t blankBefore(const std::string& text, std::size_t begin, std::size_t end) {
  for (std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{3}})
    if (end >= begin + length && blankAt(text, end - length, end) == length) return length;
  return 0;
}

}  // namespace

std::optional<int> parseWrittenNumber(const std::string& text) {
  std::size_t at = 0;
  std::size_t end = text.size();
  while (std::size_t length = blankAt(text, at, end)) at += length;
  while (std::size_t length = blankBefore(text, at, end)) end -= length;

  long long value = 0;
  int mark = kNoMark;
  bool firstGroup = true;
  int digits = 0;  // in the group being read
  while (at < end) {
    const char c = text[at];
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > INT_MAX) return std::nullopt;
      ++digits;
      ++at;
      continue;
    }
    const int found = groupMarkAt(text, at, end);
    if (found == kNoMark || (mark != kNoMark && found != mark)) return std::nullopt;
    if (firstGroup ? digits < 1 || digits > 3 : digits != 3) return std::nullopt;
    mark = found;
    firstGroup = false;
    digits = 0;
    at += std::strlen(kGroupMarks[found]);
  }
  if (digits == 0 || (mark != kNoMark && digits != 3)) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace platform
