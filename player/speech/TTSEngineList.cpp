// The makers of the speech engines built into the program. They are static
// objects of this file, which the registry's lookups pull into every program
// (linkBuiltinTTSEngines), so that their constructors register them even in a
// statically linked program. Each engine's maker class is declared with the
// engine; add its one object here.

#include "player/speech/ItalianFlite.h"
#include "player/speech/SAPI51.h"
#include "player/speech/TTSEngineMaker.h"

namespace {

SAPI51Maker sapi51Maker;
ItalianFliteMaker italianFliteMaker;

}  // namespace

void linkBuiltinTTSEngines() {}
