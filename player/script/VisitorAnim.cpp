/*
 * Writes the .anim lines of a timed tree into one process-wide stream. The static operations open
 * the file and write the Viseme and BlinkEyes lines. A VisitorAnim instance dispatches over each
 * block variant, recursing into groups, and writes one line per action or speech animation. Every
 * field passes through a helper that forces it into one word or one plain number, so each line
 * splits into the words the reader expects.
 */
#include "player/script/VisitorAnim.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <locale>
#include <sstream>
#include <variant>
#include <vector>

#include "platform/CNumbers.h"

const char* const VisitorAnim::kNoLanguage = "default";
const char* const VisitorAnim::kNoName = "Rest";
platform::OutputFileStream VisitorAnim::file;

namespace {

// The reader splits words at the "C" locale's white space.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A finite value as a plain decimal: at most six places, no trailing zeros.
std::string decimal(double value) {
  std::ostringstream out;
  // The classic locale keeps "." as the decimal separator whatever the global locale is.
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(6) << value;
  std::string text = out.str();
  // Fixed notation always has a ".", so trailing zeros stop at it: 0.5 prints "0.500000" and
  // becomes "0.5", while 1 becomes "1." and then "1".
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  // A tiny negative value prints "-0.000000", which trims to "-0" and is written as "0".
  return text == "-0" ? "0" : text;
}

// The start of a line: keyword, name, begin, end and intensity.
std::string commandStart(const std::string& keyword, const std::string& name, const SMILBlock& block,
                         float intensity) {
  return keyword + " " + VisitorAnim::nameField(name) + " " + VisitorAnim::timeField(block.timing.beginVal) +
         " " + VisitorAnim::timeField(block.timing.endVal) + " " + VisitorAnim::intensityField(intensity);
}

}  // namespace

bool VisitorAnim::open(const std::string& name) {
  file.open(name + ".anim");
  // The classic locale also keeps grouping separators out of integers written straight to the
  // stream, such as the BlinkEyes gap.
  file.imbue(std::locale::classic());
  return file.isOpen();
}

bool VisitorAnim::close() { return file.close(); }

void VisitorAnim::writeViseme(const std::string& phonemeFile, double durationMs, const std::string& language) {
  file << "Viseme " << nameField(phonemeFile) << " " << timeField(durationMs) << " "
       << nameField(language.empty() ? std::string(kNoLanguage) : language) << "\n";
}

void VisitorAnim::writeBlink(std::uint32_t intervalMs) { file << "BlinkEyes " << intervalMs << "\n"; }

std::string VisitorAnim::channelType(const std::string& channel) {
  if (channel == "ivola-face") return "Expression";
  if (channel == "ivola-eyes") return "Eyes";
  if (channel == "ivola-head") return "Head";
  std::cerr << "An unknown channel name *" << channel << "* is used in script, ignored!" << std::endl;
  return std::string();
}

void VisitorAnim::apply(SMILBlockVariant& block) { std::visit(*this, block); }

void VisitorAnim::operator()(const std::shared_ptr<SGGroup>& group) {
  if (!group) return;
  for (SMILBlockVariant& child : group->children) apply(child);
}

void VisitorAnim::operator()(SMILSpeechAnimation& animation) {
  std::string keyword = channelType(animation.attributes.channel);
  // A speech animation on an unknown channel is still written, as an Expression line, after
  // channelType's warning.
  if (keyword.empty()) keyword = "Expression";
  const std::string& affect = animation.attributes.affect;
  file << commandStart(keyword, affect, animation, animation.intensity);
  if (keyword == "Eyes")
    file << " " << nameField(affect);
  else if (keyword == "Head")
    file << " 0 0 0";
  file << "\n";
}

void VisitorAnim::operator()(SMILAction& action) {
  const std::string keyword = channelType(action.attributes.channel);
  if (keyword.empty()) return;  // the reader would take the action type for a keyword
  const std::vector<std::string>& p = action.parameters;
  file << commandStart(keyword, action.actionType, action, action.intensity);
  if (keyword == "Eyes") {
    // The first parameter goes through nameField too, so a blank in it cannot split the line.
    file << " " << nameField(p.empty() ? action.actionType : p[0]);
  } else if (keyword == "Head") {
    // Exactly three numbers are written: parameters {"10", "x"} give " 10 0 0".
    for (std::size_t i = 0; i < 3; ++i) file << " " << (i < p.size() ? numberField(p[i]) : "0");
  }
  file << "\n";
}

std::string VisitorAnim::timeField(double ms) {
  return std::to_string(platform::truncateClamped(ms, INT32_MIN, INT32_MAX));
}

std::string VisitorAnim::intensityField(float intensity) {
  // std::clamp passes NaN through unchanged, so NaN is caught before it.
  if (std::isnan(intensity)) return "0";
  // For example 1.7 is written "1" and 0.25 is written "0.25".
  return decimal(std::clamp(intensity, 0.0f, 1.0f));
}

std::string VisitorAnim::numberField(const std::string& text) {
  std::size_t used = 0;
  // The whole text must be the number: "12abc" gives "0".
  if (!platform::hasNumberPrefix(text.c_str(), &used) || used != text.size()) return "0";
  const float value = platform::parseFloat(text);
  return std::isfinite(value) ? decimal(value) : "0";
}

std::string VisitorAnim::nameField(const std::string& name) {
  // An empty name would leave an empty field, which the reader would not count as a word.
  if (name.empty()) return kNoName;
  std::string word = name;
  // For example "big smile" becomes "big_smile".
  for (char& c : word)
    if (isBlank(c)) c = '_';
  return word;
}
