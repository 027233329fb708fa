#include "platform/CNumbers.h"

#include <locale.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace platform {
namespace {

// One "C" locale object for the whole process, made on first use.
locale_t classicLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

double parseDouble(const char* text) {
  if (!text) return 0.0;
  return strtod_l(text, nullptr, classicLocale());
}

float parseFloat(const char* text) {
  if (!text) return 0.0f;
  return strtof_l(text, nullptr, classicLocale());
}

std::int64_t parseInt64(const char* text) {
  if (!text) return 0;
  // strtoll_l clamps to the range of long long on overflow.
  return strtoll_l(text, nullptr, 10, classicLocale());
}

int parseInt(const char* text) {
  const std::int64_t v = parseInt64(text);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

bool hasNumberPrefix(const char* text, std::size_t* end) {
  if (!text) return false;
  char* stop = nullptr;
  strtod_l(text, &stop, classicLocale());
  if (stop == text) return false;
  if (end) *end = static_cast<std::size_t>(stop - text);
  return true;
}

bool truncateToRange(double value, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
  if (!std::isfinite(value)) return false;
  const double t = std::trunc(value);
  // t is integral, so t > hi is t >= hi + 1; written so, the top of the 64-bit
  // range (which rounds up to 2^63 as a double) is refused rather than overflowing.
  if (t < static_cast<double>(lo) || t >= static_cast<double>(hi) + 1.0) return false;
  out = static_cast<std::int64_t>(t);
  return true;
}

std::int64_t truncateClamped(double value, std::int64_t lo, std::int64_t hi, std::int64_t nanValue) {
  if (std::isnan(value)) return nanValue;
  const double t = std::trunc(value);
  if (t <= static_cast<double>(lo)) return lo;
  if (t >= static_cast<double>(hi)) return hi;
  return static_cast<std::int64_t>(t);
}

}  // namespace platform
