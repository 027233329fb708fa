#include "engine/TokenReader.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>
#include <type_traits>

#include "platform/CNumbers.h"
#include "platform/DataFile.h"

namespace Grael {

TokenReader::TokenReader(std::istream& in) : in_(in) { in_.imbue(std::locale::classic()); }

bool TokenReader::token(std::string& out) {
  if (hasPending_) {
    hasPending_ = false;
    out = pending_;
    return true;
  }
  if (maxToken_ != 0) return platform::readWord(in_, out, maxToken_);
  return static_cast<bool>(in_ >> out);
}

void TokenReader::unget(const std::string& tok) {
  pending_ = tok;
  hasPending_ = true;
}

namespace {

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// The stream's sentry for formatted input, over its buffer: white space is
// skipped; false, with the failure set, when the stream was not good or the
// input ends first (then the end is set too).
bool skipSpace(std::istream& in) {
  std::streambuf* sb = in.rdbuf();
  if (!in.good() || !sb) {
    in.setstate(std::ios::failbit);
    return false;
  }
  int c = sb->sgetc();
  while (c != EOF && isTokenSpace(c)) c = sb->snextc();
  if (c == EOF) {
    in.setstate(std::ios::failbit | std::ios::eofbit);
    return false;
  }
  return true;
}

// Takes the characters that may belong to a decimal floating-point number,
// as the standard library's number parser takes them in the classic locale:
// a sign, leading zeros kept as one, digits with one decimal point, and an
// exponent mark (with its sign) once a digit has been seen. `text` gets the
// characters taken; true when the input ended while taking them.
bool takeFloatText(std::streambuf* sb, std::string& text) {
  text.clear();
  int c = sb->sgetc();
  if (c == '+' || c == '-') {
    text += static_cast<char>(c);
    c = sb->snextc();
  }
  bool mantissa = false;
  while (c == '0') {
    if (!mantissa) text += '0';
    mantissa = true;
    c = sb->snextc();
  }
  bool decimal = false, exponent = false;
  while (c != EOF) {
    if (c == '.') {
      if (decimal || exponent) break;
      text += '.';
      decimal = true;
    } else if (isDigit(c)) {
      text += static_cast<char>(c);
      mantissa = true;
    } else if ((c == 'e' || c == 'E') && !exponent && mantissa) {
      text += 'e';
      exponent = true;
      c = sb->snextc();
      if (c == EOF) break;
      if (c != '+' && c != '-') continue;
      text += static_cast<char>(c);
    } else {
      break;
    }
    c = sb->snextc();
  }
  return c == EOF;
}

// The value of the text taken, converted as the standard library converts it:
// text that is not a whole number gives 0 and a failure, a value beyond the
// float range the largest float of its sign and a failure.
bool convertFloat(const std::string& text, float& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;  // from_chars takes no plus sign
  auto [ptr, ec] = std::from_chars(begin, end, out, std::chars_format::general);
  if (ec == std::errc() && ptr == end) return true;
  if (ec != std::errc::result_out_of_range || ptr != end) {
    out = 0.0f;
    return false;
  }
  // A whole number beyond the range, or below it: the C library's conversion
  // decides.
  out = platform::parseFloat(text);
  if (std::isinf(out)) {
    out = std::signbit(out) ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    return false;
  }
  return true;
}

// Reads a float as `in >> out` does in the classic locale, without its
// per-call locale lookups: `out` is set whenever something was read.
bool extractFloat(std::istream& in, float& out, std::string& text) {
  if (!skipSpace(in)) return false;
  const bool ended = takeFloatText(in.rdbuf(), text);
  std::ios::iostate state = convertFloat(text, out) ? std::ios::goodbit : std::ios::failbit;
  if (ended) state |= std::ios::eofbit;
  if (state != std::ios::goodbit) in.setstate(state);
  return !in.fail();
}

// Reads a decimal int as `in >> out` does: no digit gives 0 and a failure,
// a value beyond the int range the nearest end of the range and a failure.
bool extractInt(std::istream& in, int& out) {
  if (!skipSpace(in)) return false;
  std::streambuf* sb = in.rdbuf();
  int c = sb->sgetc();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = sb->snextc();
  }
  // Digits past this bound cannot bring the value back into range.
  constexpr long long kBound = 1LL << 40;
  long long value = 0;
  bool digits = false;
  while (isDigit(c)) {
    digits = true;
    if (value < kBound) value = value * 10 + (c - '0');
    c = sb->snextc();
  }
  std::ios::iostate state = std::ios::goodbit;
  if (!digits) {
    out = 0;
    state = std::ios::failbit;
  } else {
    if (negative) value = -value;
    if (value < std::numeric_limits<int>::min()) {
      out = std::numeric_limits<int>::min();
      state = std::ios::failbit;
    } else if (value > std::numeric_limits<int>::max()) {
      out = std::numeric_limits<int>::max();
      state = std::ios::failbit;
    } else {
      out = static_cast<int>(value);
    }
  }
  if (c == EOF) state |= std::ios::eofbit;
  if (state != std::ios::goodbit) in.setstate(state);
  return !in.fail();
}

}  // namespace

template <typename T>
bool TokenReader::read(T& out) {
  if (hasPending_) {
    // A number is never read after a token was given back; read it from the
    // given-back text the same way so the order of the input is kept.
    hasPending_ = false;
    std::istringstream s(pending_);
    s.imbue(std::locale::classic());
    return static_cast<bool>(s >> out);
  }
  if constexpr (std::is_same_v<T, float>)
    return extractFloat(in_, out, numberText_);
  else
    return extractInt(in_, out);
}

bool TokenReader::number(float& out) { return read(out); }

bool TokenReader::integer(int& out) { return read(out); }

bool TokenReader::listEnd() {
  if (!in_.fail() || in_.bad()) return false;
  in_.clear();
  std::string tok;
  if (in_ >> tok && tok == "]") return true;
  in_.setstate(std::ios::failbit);
  return false;
}

void TokenReader::resume() {
  if (in_.fail() && !in_.bad()) in_.clear();
}

bool TokenReader::skipTo(const std::string& word) {
  std::string tok;
  while (token(tok)) {
    if (tok == word) return true;
  }
  return false;
}

void TokenReader::skipLine() {
  hasPending_ = false;
  in_.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

bool TokenReader::restOfLine(std::string& out) {
  hasPending_ = false;
  return static_cast<bool>(std::getline(in_, out));
}

bool TokenReader::good() const { return static_cast<bool>(in_); }

}  // namespace Grael
