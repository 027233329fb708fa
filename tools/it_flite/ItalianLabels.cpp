/*
 * Folds espeak-ng phoneme names onto the closed label set that allLabels lists. labelFor works in
 * stages. An empty name, or one starting with '_' or '|', is a pause. A name starting with '(' or
 * ';' gives an empty string, which tells the caller to drop it. Anything else goes to an exact
 * table first and then to a rule on its first character. Every label either stage returns is in
 * allLabels.
 */
#include "ItalianLabels.h"

#include <map>

namespace itflite {

const char* const kPause = "pau";

const std::vector<std::string>& allLabels() {
  static const std::vector<std::string> labels{
      "pau", "a", "e", "E", "i", "o", "O", "u", "@",  "j", "w",  "p",  "b",  "t",  "d", "k", "g",
      "f",   "v", "s", "z", "S", "Z", "tS", "dZ", "ts", "dz", "m", "n", "N", "J", "l", "L", "r"};
  return labels;
}

std::string labelFor(const std::string& p) {
  // Testing for empty first keeps the p[0] reads below in range.
  if (p.empty() || p[0] == '_' || p[0] == '|') return kPause;
  if (p[0] == '(' || p[0] == ';') return std::string();
  // Names whose first letter would fold them wrongly: "n^" gives "J" here where the letter rule
  // gives "n", and "T" gives "t" where that rule would give a pause.
  static const std::map<std::string, std::string> exact{
      {"a", "a"},   {"e", "e"},   {"E", "E"},   {"i", "i"},   {"I", "i"},   {"o", "o"},  {"O", "O"},
      {"u", "u"},   {"U", "u"},   {"@", "@"},   {"@-", "@"},  {"j", "j"},   {"w", "w"},  {"w2", "w"},
      {"S", "S"},   {"Z", "Z"},   {"tS", "tS"}, {"dZ", "dZ"}, {"ts", "ts"}, {"ts2", "ts"}, {"dz", "dz"},
      {"n^", "J"},  {"J", "J"},   {"l^", "L"},  {"L", "L"},   {"N", "N"},   {"*", "r"},  {"r", "r"},
      {"R", "r"},   {"T", "t"},   {"D", "d"},   {"h", "pau"}, {"x", "k"},   {"?", "pau"},
  };
  const auto it = exact.find(p);
  if (it != exact.end()) return it->second;
  // Others (vowel qualities, lengths and the phonemes of other languages) by their first letter.
  switch (p[0]) {
    case 'a': case 'A': case 'V': case '0': return "a";
    case 'e': return "e";
    case 'E': return "E";
    case 'i': case 'I': case 'y': case 'Y': return "i";
    case 'o': return "o";
    case 'O': return "O";
    case 'u': case 'U': return "u";
    case '@': case '3': return "@";
    case 'p': return "p";
    case 'b': return "b";
    case 't': return "t";
    case 'd': return "d";
    case 'k': case 'q': case 'x': case 'X': return "k";
    case 'g': case 'G': return "g";
    case 'f': return "f";
    case 'v': return "v";
    case 's': return "s";
    case 'z': return "z";
    case 'S': return "S";
    case 'Z': return "Z";
    case 'c': case 'C': return "tS";
    case 'm': return "m";
    case 'n': return "n";
    case 'N': return "N";
    case 'J': return "J";
    case 'l': return "l";
    case 'L': return "L";
    case 'r': case 'R': case '*': return "r";
    case 'j': return "j";
    case 'w': case 'W': return "w";
    // Any other first character becomes a pause, so no label outside allLabels can be returned.
    default: return kPause;
  }
}

}  // namespace itflite
