#pragma once
// The phoneme labels it_flite writes: a closed set, so that a phoneme
// dictionary can name every one of them. espeak-ng's Italian phonemes (and
// those of words it reads in another language) are folded onto it.

#include <string>
#include <vector>

namespace itflite {

// The label of a pause.
extern const char* const kPause;

// Every label that labelFor can give.
const std::vector<std::string>& allLabels();

// The label of an espeak-ng phoneme; empty for the markers that are no sound
// (a switch of language such as "(en)").
std::string labelFor(const std::string& espeakPhoneme);

}  // namespace itflite
