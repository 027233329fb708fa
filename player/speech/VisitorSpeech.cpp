/*
 * Each visit appends to the shared text, replaces outputName and advances elapsedTime; apply hands
 * a block to std::visit, which picks the operator() overload for its alternative.
 */
#include "player/speech/VisitorSpeech.h"

#include <cstdint>
#include <variant>

#include "platform/CNumbers.h"
#include "platform/XmlText.h"

std::string VisitorSpeech::text;
std::string VisitorSpeech::outputName;
float VisitorSpeech::elapsedTime = 0.0f;

VisitorSpeech::VisitorSpeech() { reset(); }

void VisitorSpeech::reset() {
  text.clear();
  outputName.clear();
  elapsedTime = 0.0f;
}

void VisitorSpeech::apply(SMILBlockVariant& block) { std::visit(*this, block); }

void VisitorSpeech::visitGroup(SGGroup& group) {
  for (SMILBlockVariant& child : group.children) apply(child);
}

void VisitorSpeech::visitOther(SMILReferencedBlock&) {}

namespace {

// The output base name a speech gives: its recorded file without extension,
// else its id.
std::string speechOutputName(const SMILSpeech& speech) {
  // A file "a.wav" gives "a"; a file without a dot gives an empty name, not the id.
  return speech.file.empty() ? speech.attributes.id : removeExtension(speech.file);
}

}  // namespace

void VisitorSpeech::visitSpeech(SMILSpeech& speech) {
  outputName = speechOutputName(speech);
  for (const SpeechPart& part : speech.parts)
    if (part.kind == SpeechPart::kText) text += part.text + " ";
  elapsedTime += speech.timing.endVal - speech.timing.beginVal;
}

void VisitorSAPISpeech::visitSpeech(SMILSpeech& speech) {
  // Only a speech with a recorded file adds its begin-to-end span here; its text parts then set
  // elapsedTime themselves.
  if (!speech.file.empty()) elapsedTime += speech.timing.endVal - speech.timing.beginVal;
  outputName = speechOutputName(speech);
  for (const SpeechPart& part : speech.parts) {
    if (part.kind == SpeechPart::kText) {
      // A gap before the part becomes a silence: elapsedTime 1000 and begins 2500 give 1500 ms,
      // truncated and clamped to 32 bits.
      if (elapsedTime < part.begins) {
        const std::int64_t silence = platform::truncateClamped(part.begins - elapsedTime, INT32_MIN, INT32_MAX);
        text += " <silence msec=\"" + std::to_string(silence) + "\"/> ";
      }
      // The next part's silence is measured from this part's end.
      elapsedTime = part.ends;
      text += platform::escapeXml(part.text);
    } else if (part.kind == SpeechPart::kMark) {
      text += " <BOOKMARK MARK=\"" + platform::escapeXml(speech.attributes.id + part.text) + "\"/> ";
    }
  }
  if (!text.empty()) text += " ";
}

std::string removeExtension(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  // Only the last dot counts, even inside a directory: "dir.v/file" gives "dir".
  return dot == std::string::npos ? std::string() : fileName.substr(0, dot);
}
