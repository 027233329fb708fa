#include "face/PhonemeDictionary.h"

#include <iostream>

#include "engine/TokenReader.h"

std::string PhonemeDictionary::load(const std::string& fileName) {
  platform::DataFileStream in(fileName, kMaxFileBytes);
  if (!in.isOpen()) {
    if (!in.missing()) std::cerr << "PhonemeDictionary: " << in.error() << std::endl;
    return std::string();
  }
  return parse(in);
}

std::string PhonemeDictionary::parse(std::istream& in) {
  Grael::TokenReader reader(in);
  reader.boundTokens(kMaxWordLength);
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
