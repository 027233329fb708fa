/*
 * Times a SMIL-Agent tree in one depth-first pass. Each group resolves its own timing and is
 * offset by the enclosing group. It is then pushed on parents while its children are visited, and
 * widens or advances that parent once popped. Speeches are copied into `speeches` as they are
 * timed, and heardUntil carries the single voice's end from one speech to the next. Blocks naming
 * a speech not yet seen wait in `awaiting` until the outermost group ends. All of this state is
 * static, so reset() must run between passes.
 */
#include "player/script/VisitorTiming.h"

#include <algorithm>
#include <variant>
#include <vector>

#include "platform/CNumbers.h"

std::deque<std::shared_ptr<SGGroup>> VisitorTiming::parents;
std::map<std::string, SMILSpeech> VisitorTiming::speeches;
float VisitorTiming::heardUntil = 0.0f;
std::vector<SMILReferencedBlock*> VisitorTiming::awaiting;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Also clears heardUntil and the waiting blocks, whose pointers point into the last pass's tree.
void VisitorTiming::reset() {
  parents.clear();
  speeches.clear();
  heardUntil = 0.0f;
  awaiting.clear();
}

void VisitorTiming::apply(SMILBlockVariant& block) { std::visit(*this, block); }

float VisitorTiming::parseClockValue(const std::string& text) {
  if (text.empty()) return 0.0f;
  // For example "-5" and "abc" give -1, which the callers' "> 0" checks then ignore.
  if (!isDigit(text[0]) && text[0] != '.') return -1.0f;

  std::vector<std::string> fields;
  std::size_t from = 0;
  // Running to size() inclusive closes the last field: "1:30" yields {"1", "30"}, and "1:" yields
  // {"1"}.
  while (from <= text.size()) {
    const std::size_t colon = std::min(text.find(':', from), text.size());
    if (colon > from) fields.push_back(text.substr(from, colon - from));
    from = colon + 1;
  }
  // Hours, minutes and seconds at most: a fourth field makes no clock value.
  if (fields.size() > 3) return -1.0f;

  std::string number;
  std::string unit;
  // Each character of the last field goes to the number if it is a digit or ".", else to the unit.
  for (const char c : fields.back()) (isDigit(c) || c == '.' ? number : unit) += c;
  double value = platform::parseDouble(number);
  // For example "1:30" gives 30 × 1000 plus 1 × 60000, which is 90000; "2.5s" gives 2500; "250ms"
  // stays 250.
  if (unit.empty() || unit == "s")
    value *= 1000.0;
  else if (value < 10.0)
    value *= 100.0;
  else if (value < 100.0)
    value *= 10.0;

  // The hour and minute fields are read as plain numbers, with no unit.
  if (fields.size() >= 2) value += platform::parseDouble(fields[fields.size() - 2]) * 60000.0;
  if (fields.size() == 3) value += platform::parseDouble(fields[0]) * 3600000.0;
  return static_cast<float>(value);
}

float VisitorTiming::getMarkTime(const std::string& name) const {
  // The name is looked up as the whole key, without the speech id that markHeardAt prepends.
  if (name.empty()) return 0.0f;
  const auto it = marks_.find(name);
  return it == marks_.end() ? 0.0f : it->second;
}

void VisitorTiming::resolveOwnTiming(SMILBlock& block) {
  SMILTiming& t = block.timing;
  const float b = parseClockValue(t.begin);
  const float e = parseClockValue(t.end);
  const float d = parseClockValue(t.dur);
  // Values are added to what the block already holds. For example, begin "1s", dur "2s" and end
  // "5s" add 1000 to the begin and min(3000, 5000) to the end.
  if (b > 0.0f) t.beginVal += b;
  if (e > 0.0f && d > 0.0f)
    t.endVal += std::min(b + d, e);
  else if (e > 0.0f)
    t.endVal += e;
  else if (d > 0.0f)
    t.endVal += b + d;
  else if (b > 0.0f)
    t.endVal += b;
}

void VisitorTiming::applyParent(SMILBlock& block) {
  if (parents.empty()) return;
  const SGGroup& parent = *parents.back();
  const float length = parent.timing.endVal - parent.timing.beginVal;
  block.timing.beginVal += parent.timing.beginVal;
  block.timing.endVal += parent.timing.beginVal;
  // In a seq the block is offset by the parent's begin plus its length, which is its end so far. A
  // seq at [0, 3000] moves a child [0, 500] to [3000, 3500].
  if (parent.kind == SGGroup::kSeq) {
    block.timing.beginVal += length;
    block.timing.endVal += length;
  } else if (parent.kind == SGGroup::kPar) {
    // In a par only the end also gets the length. A par at [1000, 4000] moves a child [0, 500] to
    // [1000, 4500].
    block.timing.endVal += length;
  }
}

void VisitorTiming::updateParent(const SMILBlock& block) {
  if (parents.empty()) return;
  SGGroup& parent = *parents.back();
  if (parent.kind == SGGroup::kSeq) {
    // A seq ends where its latest child ends, so the next child starts from there.
    parent.timing.endVal = block.timing.endVal;
  } else if (parent.kind == SGGroup::kPar) {
    parent.timing.beginVal = std::min(parent.timing.beginVal, block.timing.beginVal);
    parent.timing.endVal = std::max(parent.timing.endVal, block.timing.endVal);
  }
}

void VisitorTiming::operator()(const std::shared_ptr<SGGroup>& group) {
  if (!group) return;
  resolveOwnTiming(*group);
  applyParent(*group);
  parents.push_back(group);
  for (SMILBlockVariant& child : group->children) apply(child);
  parents.pop_back();
  updateParent(*group);
  // Only the outermost group's end places the waiting blocks, when every speech in the tree has
  // been timed.
  if (parents.empty()) placeAwaiting();
}

void VisitorTiming::visitReferenced(SMILReferencedBlock& block) {
  // A block with a content-id ignores its own begin, end and dur and its parent, and does not move
  // its parent's times.
  if (!block.contentId.empty()) {
    resolveReference(block);
    return;
  }
  resolveOwnTiming(block);
  applyParent(block);
  updateParent(block);
}

void VisitorTiming::placeAt(SMILReferencedBlock& block, const SMILSpeech& speech) const {
  // At its marks where they are heard; the speech's own begin and end where
  // the block names none, or where its engine reports no marks.
  const float begin = speech.timing.beginVal;
  block.timing.beginVal = markHeardAt(block.contentId, block.contentBegin, begin, begin);
  block.timing.endVal = markHeardAt(block.contentId, block.contentEnd, begin, speech.timing.endVal);
}

float VisitorTiming::markHeardAt(const std::string& id, const std::string& mark, float begin, float unheard) const {
  // Mark keys are the speech id followed by the mark name: id "s1" and mark "m2" look up "s1m2".
  const auto it = mark.empty() ? marks_.end() : marks_.find(id + mark);
  return it == marks_.end() ? unheard : it->second + begin;
}

void VisitorTiming::placeAtMarks(SMILReferencedBlock& block, float begin) const {
  if (!block.contentBegin.empty())
    block.timing.beginVal = markHeardAt(block.contentId, block.contentBegin, begin, begin);
  if (!block.contentEnd.empty()) block.timing.endVal = markHeardAt(block.contentId, block.contentEnd, begin, begin);
}

void VisitorTiming::resolveReference(SMILReferencedBlock& block) const {
  const auto speech = speeches.find(block.contentId);
  if (speech != speeches.end()) {
    placeAt(block, speech->second);
    return;
  }
  // A speech later in the tree: placed once the pass has timed it.
  if (!parents.empty()) awaiting.push_back(&block);
  // Meanwhile its named marks are placed as if their speech began at 0.
  placeAtMarks(block, 0.0f);
}

void VisitorTiming::placeAwaiting() const {
  for (SMILReferencedBlock* block : awaiting) {
    const auto speech = speeches.find(block->contentId);
    if (speech != speeches.end()) placeAt(*block, speech->second);
  }
  awaiting.clear();
}

void VisitorTiming::timeParts(SMILSpeech& speech) const {
  float t = speech.timing.beginVal;
  SpeechPart* previousText = nullptr;
  for (SpeechPart& part : speech.parts) {
    if (part.kind == SpeechPart::kMark) {
      // A mark moves the clock. A text part begins at the clock and ends where the next text
      // begins. Text A, a mark heard at 800 and text B, in a speech at [1000, 2500], give A [1000,
      // 1800] and B [1800, 2500].
      t = markHeardAt(speech.attributes.id, part.text, speech.timing.beginVal, speech.timing.beginVal);
    } else if (part.kind == SpeechPart::kText) {
      part.begins = t;
      if (previousText) previousText->ends = t;
      previousText = &part;
    }
  }
  if (previousText) previousText->ends = speech.timing.endVal;
}

void VisitorTiming::operator()(SMILSpeech& speech) {
  // Read before resolveOwnTiming adds anything, so this is the length the engine spoke.
  const float length = speech.timing.endVal - speech.timing.beginVal;  // as spoken
  resolveOwnTiming(speech);
  const float span = speech.timing.endVal - speech.timing.beginVal;  // with its own timing
  applyParent(speech);
  if (length > 0.0f) {
    // Heard from where it begins, or from where the speech before it ends,
    // for its own span: a par's length so far is no part of it.
    speech.timing.beginVal = std::max(speech.timing.beginVal, heardUntil);
    speech.timing.endVal = speech.timing.beginVal + span;
    // heardUntil advances by the spoken length only, so extra time from the speech's own end or
    // dur does not delay the next speech.
    heardUntil = speech.timing.beginVal + length;
  }
  updateParent(speech);
  timeParts(speech);
  // The map holds a copy as timed here, and a repeated id keeps the first one.
  speeches.emplace(speech.attributes.id, speech);
}
