#pragma once
// Number reading for the text formats of the face and the player: the C
// library's atof/atoi rules (leading blanks skipped, the longest valid prefix
// taken, no number at all gives 0), always in the classic "C" locale whatever
// locale the toolkit or the user set.

#include <cstdint>
#include <string>

namespace platform {

// atof: a double from the longest valid prefix; 0 when there is none.
double parseDouble(const char* text);
inline double parseDouble(const std::string& text) { return parseDouble(text.c_str()); }

// The same prefix read straight into a 32-bit float (out-of-range values give
// plus or minus infinity, never undefined behaviour).
float parseFloat(const char* text);
inline float parseFloat(const std::string& text) { return parseFloat(text.c_str()); }

// atoi: a decimal integer from the longest valid prefix, clamped to the range
// of int; 0 when there is none.
int parseInt(const char* text);
inline int parseInt(const std::string& text) { return parseInt(text.c_str()); }

// As parseInt, over the range of a 64-bit integer.
std::int64_t parseInt64(const char* text);
inline std::int64_t parseInt64(const std::string& text) { return parseInt64(text.c_str()); }

// True when the prefix rules above find a number at the start of the text
// (after leading blanks); `end` then receives how many characters it took.
bool hasNumberPrefix(const char* text, std::size_t* end = nullptr);

// Narrows a floating value to an integer range, truncating toward zero: false
// (and `out` untouched) for NaN, infinities and values outside [lo, hi].
bool truncateToRange(double value, std::int64_t lo, std::int64_t hi, std::int64_t& out);

// Narrows a floating value to [lo, hi], truncating toward zero: NaN gives
// `nanValue`, values beyond an end give that end.
std::int64_t truncateClamped(double value, std::int64_t lo, std::int64_t hi, std::int64_t nanValue = 0);

}  // namespace platform
