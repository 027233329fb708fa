#pragma once
// Phoneme dictionaries: each maps the phoneme symbols of one speech engine to
// the aliases of the face's viseme keyframes (or "Rest").
//
// A dictionary file is a sequence of white-space-separated tokens: the
// dictionary's name, then pairs of phoneme symbol and viseme alias to the end of
// the file. Tokens compare exactly, case included.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <string>

#include "platform/DataFile.h"

class PhonemeDictionary {
 public:
  // The largest dictionary file, and the longest token of one.
  static constexpr std::uint64_t kMaxFileBytes = 1u << 20;
  static constexpr std::size_t kMaxWordLength = platform::kMaxWordLength;

  // Phoneme symbol to viseme alias.
  using AliasTable = std::map<std::string, std::string>;

  // Reads a dictionary file; returns its name, or an empty text (and changes
  // nothing) when the file does not open. Only a regular file of at most
  // kMaxFileBytes is read (platform/DataFile.h); one that is there but
  // refused is reported on the error stream with its name and the reason.
  std::string load(const std::string& fileName);

  // Reads one dictionary from the stream and returns its name. A phoneme listed
  // twice keeps its first alias; a last phoneme without an alias is dropped; a
  // name already loaded keeps the first dictionary of that name whole. A token
  // longer than kMaxWordLength ends the reading there.
  std::string parse(std::istream& in);

  // The alias table of a dictionary, or an empty table for a name never loaded.
  const AliasTable& getAliases(const std::string& name) const;

  // Every loaded dictionary by name.
  std::map<std::string, AliasTable> dictionaries;
};
