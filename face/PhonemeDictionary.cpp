#include "face/PhonemeDictionary.h"

#include <fstream>

#include "engine/TokenReader.h"

std::string PhonemeDictionary::load(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::in | std::ios::binary);
  if (!in.is_open()) return std::string();
  return parse(in);
}

std::string PhonemeDictionary::parse(std::istream& in) {
  Grael::TokenReader reader(in);
  std::string name;
  AliasTable table;
  // When the input ends at or before the name, the name is what was read (possibly
  // empty) and no pairs follow: the loop below reads nothing from a failed stream.
  reader.token(name);
  std::string phoneme;
  while (reader.token(phoneme)) {
    std::string alias;
    if (!reader.token(alias)) break;  // an odd final token has no alias: dropped
    table.emplace(phoneme, alias);    // emplace keeps the first alias of a phoneme
  }
  dictionaries.emplace(name, std::move(table));  // the first dictionary of a name wins
  return name;
}

const PhonemeDictionary::AliasTable& PhonemeDictionary::getAliases(const std::string& name) const {
  static const AliasTable empty;
  const auto it = dictionaries.find(name);
  return it == dictionaries.end() ? empty : it->second;
}
