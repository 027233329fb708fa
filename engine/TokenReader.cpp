#include "engine/TokenReader.h"

#include <limits>
#include <locale>
#include <sstream>

namespace Grael {

TokenReader::TokenReader(std::istream& in) : in_(in) { in_.imbue(std::locale::classic()); }

bool TokenReader::token(std::string& out) {
  if (hasPending_) {
    hasPending_ = false;
    out = pending_;
    return true;
  }
  return static_cast<bool>(in_ >> out);
}

void TokenReader::unget(const std::string& tok) {
  pending_ = tok;
  hasPending_ = true;
}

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
  return static_cast<bool>(in_ >> out);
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
