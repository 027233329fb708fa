/*
 * Writes the fields of each SMIL block kind to the error stream, for diagnosis. Every dump goes
 * through dumpTimingAndAttributes. Referenced blocks add their content references first, and
 * leaves put a heading and a closing line around their own fields.
 */
#include "player/script/SMILBlock.h"

#include <iostream>
#include <ostream>

namespace {

const char* const kClosingLine = "******************************************";  // 42

}  // namespace

// The strings print as written in the script and the begin and end values as resolved, side by
// side.
void SMILBlock::dumpTimingAndAttributes(std::ostream& out) const {
  out << "begin: " << timing.begin << std::endl;
  out << "end: " << timing.end << std::endl;
  out << "beginVal: " << timing.beginVal << std::endl;
  out << "endVal: " << timing.endVal << std::endl;
  out << "dur: " << timing.dur << std::endl;
  out << "repeat: " << timing.repeat << std::endl;
  out << "channel: " << attributes.channel << std::endl;
  out << "id: " << attributes.id << std::endl;
  out << "affect: " << attributes.affect << std::endl;
  out << "title: " << attributes.title << std::endl;
  out << "system-language: " << attributes.systemLanguage << std::endl;
  out << "system-required: " << attributes.systemRequired << std::endl;
  out << "system-screen-size: " << attributes.systemScreenSize << std::endl;
  out << "system-screen-depth: " << attributes.systemScreenDepth << std::endl;
}

// A group has no dump of its own, so it prints only these lines, without a heading.
void SMILBlock::dump() const { dumpTimingAndAttributes(std::cerr); }

void SMILReferencedBlock::dumpReferenced(std::ostream& out) const {
  out << "content-id: " << contentId << std::endl;
  out << "content-begin: " << contentBegin << std::endl;
  out << "content-end: " << contentEnd << std::endl;
  dumpTimingAndAttributes(out);
}

void SMILReferencedBlock::dump() const { dumpReferenced(std::cerr); }

void SMILSpeechAnimation::dump() const {
  std::ostream& out = std::cerr;
  out << "*****Dumping speech-animation object contents:*****\n";
  dumpReferenced(out);
  out << "fill: " << fill << std::endl;
  out << "intensity: " << intensity << std::endl;
  out << kClosingLine << "\n";
}

void SMILAction::dump() const {
  std::ostream& out = std::cerr;
  out << "*****Dumping action object contents:*****\n";
  dumpReferenced(out);
  out << "action-type: " << actionType << std::endl;
  out << "fill: " << fill << std::endl;
  out << "intensity: " << intensity << std::endl;
  out << "There are " << parameters.size() << " parameters." << std::endl;
  // Numbered from 1: with parameters "a" and "b" it prints "1. a" and "2. b", each after a tab.
  for (std::size_t i = 0; i < parameters.size(); ++i) out << "\t" << i + 1 << ". " << parameters[i] << std::endl;
  out << kClosingLine << "\n";
}

void SMILSpeech::dump() const {
  std::ostream& out = std::cerr;
  out << "*****Dumping speech object contents:*****\n";
  // A speech takes no content references, so it skips dumpReferenced.
  dumpTimingAndAttributes(out);
  out << "Filename: " << file << std::endl;
  out << "Content:\n";
  for (const SpeechPart& part : parts) {
    // Marks print their id alone; text parts add their begin and end.
    if (part.kind == SpeechPart::kMark)
      out << "\tMark id: " << part.text << std::endl;
    else
      out << "\tText: " << part.text << " begins: " << part.begins << " ends: " << part.ends << std::endl;
  }
  out << kClosingLine << "\n";
}
