#pragma once
// The kinds of script processor that the list's `type` attribute names.

#include <memory>
#include <string>

#include "player/script/IScriptProcessor.h"

// A new processor of that type with that name; null for a type the program
// does not know (names are case-sensitive).
std::shared_ptr<IScriptProcessor> createScriptProcessor(const std::string& type, const std::string& name);
