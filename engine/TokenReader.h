#pragma once
// Whitespace-separated token reading for the text model loaders.
//
// Tokens are read as the standard stream extraction reads words, numbers as it
// reads numbers, always in the classic "C" locale. A failed read (a number
// where the text holds none, or the end of the input) leaves the reader failed:
// every later read fails too, so every read loop of a loader ends there. The
// end of a list is the one failure a loader takes back (`listEnd`, `resume`).

#include <cstddef>
#include <istream>
#include <string>

namespace Grael {

// White space as the classic locale classifies it, the separator of tokens.
inline bool isTokenSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

class TokenReader {
 public:
  // The reader uses the stream in place; the stream is imbued with the classic locale.
  explicit TokenReader(std::istream& in);

  // The next whitespace-separated word. A token given back with `unget` comes first.
  bool token(std::string& out);
  // From now on a word longer than `maxLength` characters fails the reader
  // (platform::readWord) instead of being read whole.
  void boundTokens(std::size_t maxLength) { maxToken_ = maxLength; }
  // Gives one token back: the next `token` call returns it.
  void unget(const std::string& tok);

  // A number as text-to-number conversion reads it: leading white space is
  // skipped and reading stops at the first character that cannot belong to it,
  // so "1.5," gives 1.5 and leaves "," for the next read.
  bool number(float& out);
  // A signed integer, read the same way.
  bool integer(int& out);

  // After a number could not be read: when the text there is the token "]"
  // (a list that ends where a number could follow: an empty list, or one
  // whose last separator comes before its "]"), takes it, clears the failure
  // and returns true; otherwise the reader stays failed.
  bool listEnd();
  // After a number could not be read past the "]" that completed a list:
  // clears the failure, so that what follows the list is read on.
  void resume();

  // Reads tokens until one equal to `word`; false when the input ends first.
  bool skipTo(const std::string& word);
  // Discards the rest of the current line.
  void skipLine();
  // The rest of the current line (without its end), or false when nothing is left.
  bool restOfLine(std::string& out);

  // False once a read has failed or the input has ended.
  bool good() const;

 private:
  template <typename T>
  bool read(T& out);
  std::istream& in_;
  std::string pending_;
  bool hasPending_ = false;
  std::size_t maxToken_ = 0;  // 0: no bound
  std::string numberText_;  // the characters of the number being read
};

}  // namespace Grael
