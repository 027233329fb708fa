#pragma once
// Whole numbers as people write them into an entry field: "8500", and with
// the thousands grouped, "10,000", "10.000" or "10 000".

#include <optional>
#include <string>

namespace platform {

// The number that the UTF-8 text is as a whole: ASCII digits, either without
// any mark or in groups of three after a first group of one to three digits,
// all groups parted by the same mark: ",", ".", a space, a no-break space
// (U+00A0) or a narrow no-break space (U+202F). Blanks before and after it do
// not count. Anything else (a sign, a decimal part, an exponent, a unit,
// another script's digits, an empty text) is no such number, and neither is
// one above the largest 32-bit integer: nothing is returned for them.
std::optional<int> parseWrittenNumber(const std::string& text);

}  // namespace platform
