/*
 * Turns a SMIL-Agent script into the files the player plays and returns their base name, or an
 * empty string with the reasons in the error text. Xerces parses the text, and checkScript bounds
 * its text, nesting and file names. parseElements, parseGroup and parseSpeech then build the block
 * tree, and each speech is synthesized by its language's engine or read from its recorded file.
 * generate resolves the times, joins what was heard into one .wav and .pho, and writes the .anim.
 * Every file written is noted in written_ and writtenAnim_ and removed unless the run succeeds.
 */
#include "player/script/SMILManager.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <locale>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/CNumbers.h"
#include "platform/DataFile.h"
#include "platform/SpeechApi.h"
#include "platform/Xerces.h"
#include "player/script/VisitorAnim.h"
#include "player/script/VisitorTiming.h"
#include "player/script/XmlStringHolder.h"
#include "player/speech/VisitorSpeech.h"
#include "player/speech/Wave.h"

using namespace xercesc;

namespace {

// "<what> would last more than 20 minutes; the script is refused."
std::string lastsTooLong(const std::string& what) {
  return what + " would last more than " + platform::sapi::maxSpeakText() + "; the script is refused.";
}

// "<what> cannot be heard: <why>; the script is refused."
std::string cannotBeHeard(const std::string& what, const std::string& why) {
  return what + " cannot be heard: " + why + "; the script is refused.";
}

const char* const kSyntaxError =
    "A syntactical error occured while trying to parse SMIL-Agent script (XML parse error).";

// The element's attribute of that name; false (and `value` untouched) when it
// has none.
bool attribute(const DOMElement* element, const char* name, std::string& value) {
  // Absent and empty differ: only an absent attribute leaves `value` alone, so defaults such as
  // affect "Rest" or fill "default" stay unless the attribute is written.
  const DOMAttr* node = element->getAttributeNode(XmlStringHolder(name).get());
  if (!node) return false;
  value = platform::toUtf8(node->getValue());
  return true;
}

void readNumber(const DOMElement* element, const char* name, float& value) {
  std::string text;
  // An absent attribute leaves the default in place, such as intensity 1.0.
  if (attribute(element, name, text)) value = platform::parseFloat(text);
}

// The timing and attributes every block has.
void readCommon(const DOMElement* element, SMILBlock& block) {
  SMILTiming& t = block.timing;
  attribute(element, "begin", t.begin);
  attribute(element, "end", t.end);
  attribute(element, "dur", t.dur);
  std::string repeat;
  // repeat keeps 1 unless the attribute is written.
  if (attribute(element, "repeat", repeat)) t.repeat = platform::parseInt(repeat);
  SMILAttributes& a = block.attributes;
  attribute(element, "channel", a.channel);
  attribute(element, "affect", a.affect);
  attribute(element, "id", a.id);
  attribute(element, "title", a.title);
  attribute(element, "system-language", a.systemLanguage);
  attribute(element, "system-required", a.systemRequired);
  attribute(element, "system-screen-size", a.systemScreenSize);
  attribute(element, "system-screen-depth", a.systemScreenDepth);
}

void readReferenced(const DOMElement* element, SMILReferencedBlock& block) {
  attribute(element, "content-id", block.contentId);
  attribute(element, "content-begin", block.contentBegin);
  attribute(element, "content-end", block.contentEnd);
  // The content references are read before the attributes every block has; the two sets share no
  // names.
  readCommon(element, block);
}

std::string nameOf(const DOMNode* node) { return platform::toUtf8(node->getNodeName()); }

// A text node that holds more than white space.
bool isSpokenText(const DOMNode* node) {
  if (node->getNodeType() != DOMNode::TEXT_NODE) return false;
  const auto* text = static_cast<const DOMText*>(node);
  // A node flagged as ignorable white space and one made of spaces alone are both left out.
  return !text->isIgnorableWhitespace() && !XMLChar1_0::isAllSpaces(text->getData(), XMLString::stringLen(text->getData()));
}

// Tabs and line breaks as blanks, runs of blanks as one, none at either end.
std::string collapsed(const DOMNode* text) {
  // Collapsed on a copy, since collapseWS rewrites the buffer it is given in place; the DOM node's
  // text stays as parsed.
  std::u16string buffer(text->getNodeValue());
  XMLString::collapseWS(buffer.data());
  return platform::toUtf8(buffer.c_str());
}

std::vector<std::string> readParameters(const DOMElement* action) {
  std::vector<std::string> parameters;
  for (const DOMNode* child = action->getFirstChild(); child; child = child->getNextSibling()) {
    if (child->getNodeType() != DOMNode::ELEMENT_NODE || nameOf(child) != "parameter") continue;
    for (const DOMNode* text = child->getFirstChild(); text; text = text->getNextSibling())
      if (isSpokenText(text)) parameters.push_back(collapsed(text));
  }
  return parameters;
}

std::vector<SpeechPart> readParts(const DOMElement* speech) {
  std::vector<SpeechPart> parts;
  for (const DOMNode* child = speech->getFirstChild(); child; child = child->getNextSibling()) {
    SpeechPart part;
    // Text becomes a text part, and a child element becomes a mark only through its id. Anything
    // that leaves the text empty, such as an element without an id or with an empty one, is
    // dropped.
    if (isSpokenText(child)) {
      part.text = collapsed(child);
    } else if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
      if (attribute(static_cast<const DOMElement*>(child), "id", part.text)) part.kind = SpeechPart::kMark;
    }
    if (!part.text.empty()) parts.push_back(part);
  }
  return parts;
}

bool hasBlank(const std::string& text) { return text.find_first_of(" \t\n\v\f\r") != std::string::npos; }

// An id names output files in the working directory: no folders, one word.
bool isSafeId(const std::string& id) { return id.find_first_of("/\\") == std::string::npos && !hasBlank(id); }

// A recorded file is read from the working directory or below it.
bool isSafeFile(const std::string& file) {
  // front() needs a non-empty name, and the one caller tests that first. ".." is refused anywhere
  // in the name, so "a..b.wav" is refused too.
  return file.front() != '/' && file.front() != '\\' && file.find("..") == std::string::npos && !hasBlank(file);
}

std::string normalised(const std::string& file) {
  // Lexical only, with no file system access: "./x//y.wav" becomes "x/y.wav", so different
  // spellings of one file compare equal in recordedFiles_.
  return std::filesystem::path(file).lexically_normal().generic_string();
}

}  // namespace

SMILManager::SMILManager(EngineMap engines)
    : engines_(std::move(engines)), xerces_(std::make_unique<platform::XercesUse>()) {
  // A failed start is reported here; started() is asked again on each parse.
  if (!xerces_->ok()) platform::reportStartFailure(*xerces_, "SMILManager");
}

SMILManager::~SMILManager() {
  // The parser goes first; document_ is only a pointer taken from it in parse, and it is cleared
  // along with it.
  parser_.reset();
  document_ = nullptr;
}

bool SMILManager::started() { return platform::startAgain(xerces_, "SMILManager"); }

std::string SMILManager::parseString(const std::string& script) { return parse(script, "43"); }

std::string SMILManager::parseStream(std::istream& in) {
  // Reads at most kMaxScriptBytes of the stream.
  return parse(platform::readBounded(in, kMaxScriptBytes), "44");
}

std::string SMILManager::getErrors(bool clear) {
  const std::string text = errorText_.str();
  // The text is copied before clearing, so the caller gets it either way.
  if (clear) errorText_.str(std::string());
  return text;
}

void SMILManager::refuse(const std::string& message) {
  std::cerr << "SMILManager: " << message << std::endl;
  // Every refusal goes both to the error stream and to the text that getErrors returns.
  // refuseScript also sets refused_, which stops the element walk, the pending speech and
  // generate.
  errorText_ << message << "\n";
}

void SMILManager::refuseScript(const std::string& message) {
  refuse(message);
  refused_ = true;
}

std::string SMILManager::parse(const std::string& script, const char* id) {
  // Each parse starts from a clean state; "test" stays the base name when no engine's visitor
  // supplies one in generate.
  outputName_ = "test";
  errorText_.str(std::string());
  recordedFiles_.clear();
  spoken_.clear();
  pending_.clear();
  written_.clear();
  writtenAnim_.clear();
  refused_ = false;
  heardMs_ = 0.0;
  // Whatever ends the run before it succeeds (a refusal, an exception) leaves
  // none of its files.
  struct Cleanup {
    SMILManager& manager;
    bool keep = false;
    // Runs on every return, including one by exception; only the success path at the end sets
    // keep.
    ~Cleanup() {
      if (!keep) manager.removeWritten();
    }
  } cleanup{*this};

  bool parsed = false;
  std::string refusal;
  std::string reason;
  if (started()) {
    parser_.reset();
    document_ = nullptr;
    // A fresh parser for each script, bounded to kMaxNodes; the previous one and its document are
    // let go first.
    parser_ = platform::makeDomParser(0, kMaxNodes);
    parser_->setExitOnFirstFatalError(true);
    parser_->setIncludeIgnorableWhitespace(false);
    try {
      parser_->parseDocument(script, id, kMaxScriptBytes);
      refusal = parser_->refusal();
      reason = parser_->reason();
      // There are three outcomes: the reader refused the text (a limit it keeps), it counted
      // errors, or the document is usable.
      if (!refusal.empty()) {
        // Refused below, with its reason.
      } else if (const XMLSize_t errors = parser_->getErrorCount()) {
        std::cerr << "SMILManager: Parsing error id: " << errors << std::endl;
      } else {
        parsed = true;
      }
    } catch (...) {
      platform::reportParseException("SMILManager");
    }
  }
  // A refusal reports its reason alone, without the syntax error line.
  if (!refusal.empty()) {
    refuse(reason + "; the script is refused.");
    outputName_.clear();
    return std::string();
  }
  if (!parsed) {
    // The syntax line goes only to the error text, not to the error stream.
    errorText_ << kSyntaxError << "\n";
    // The reader's own reason, with where it stands.
    if (!reason.empty()) refuse(reason);
    outputName_.clear();
    return std::string();
  }

  document_ = parser_->getDocument();
  // Limits and file names are checked on the whole document before any block is built or any
  // speech is spoken.
  if (!checkScript()) {
    outputName_.clear();
    return std::string();
  }
  // currentGroup_ is where parseElements adds blocks; root_ keeps the tree for generate.
  const auto top = std::make_shared<SGGroup>();
  currentGroup_ = top;
  root_ = top;
  parseElements(document_);
  // Engines that speak together get their queued speeches here, once the whole tree is read.
  if (!refused_) speakPending();
  currentGroup_.reset();
  if (refused_ || !generate()) {
    outputName_.clear();
    return std::string();
  }
  cleanup.keep = true;
  return outputName_;
}

void SMILManager::removeWritten() {
  std::error_code ignored;
  // Only regular files are removed, and errors go to `ignored`, so a file that was never written
  // is passed over without an exception.
  const auto remove = [&](const std::string& file) {
    if (std::filesystem::is_regular_file(file, ignored)) std::filesystem::remove(file, ignored);
  };
  for (const std::string& base : written_) {
    remove(base + ".wav");
    remove(base + ".pho");
  }
  // writtenAnim_ holds the full file name, while written_ holds bases that each get both
  // extensions.
  if (!writtenAnim_.empty()) remove(writtenAnim_);
  written_.clear();
  writtenAnim_.clear();
}

bool SMILManager::checkScript() {
  // Depth first without recursion, children in document order, counting the
  // groups that enclose each element and the characters of text and
  // attribute values.
  struct Open {
    const DOMNode* node;
    int groups;
  };
  // An explicit stack: children are pushed last first, so they pop in document order. Each entry
  // carries the number of groups around it, so a seq inside a par inside a seq counts 3.
  std::vector<Open> pending{{document_, 0}};
  std::size_t characters = 0;
  const auto tooMuchText = [&] {
    // The limit itself is allowed; one character more refuses.
    if (characters <= kMaxScriptChars) return false;
    refuse("the script holds more than " + std::to_string(kMaxScriptChars) +
           " characters of text and attribute values; the script is refused.");
    return true;
  };
  while (!pending.empty()) {
    const Open open = pending.back();
    pending.pop_back();
    int groups = open.groups;
    if (open.node->getNodeType() == DOMNode::ELEMENT_NODE) {
      const auto* element = static_cast<const DOMElement*>(open.node);
      const DOMNamedNodeMap* attributes = element->getAttributes();
      // The attribute values of each element are counted before its name is looked at.
      for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i)
        characters += XMLString::stringLen(attributes->item(i)->getNodeValue());
      if (tooMuchText()) return false;
      const std::string name = nameOf(element);
      if (name == "par" || name == "seq") {
        // A group at nesting kMaxGroupDepth passes; the next one inside it refuses.
        if (++groups > kMaxGroupDepth) {
          refuse("groups are nested deeper than " + std::to_string(kMaxGroupDepth) +
                 " levels; the script is refused.");
          return false;
        }
      } else if (name == "speech") {
        std::string id;
        std::string file;
        attribute(element, "id", id);
        attribute(element, "file", file);
        // An empty or absent id passes this test.
        if (!isSafeId(id)) {
          refuse("the speech id \"" + id + "\" holds a folder separator or white space; the script is refused.");
          return false;
        }
        if (!file.empty() && !isSafeFile(file)) {
          refuse("the speech file \"" + file +
                 "\" is absolute or holds \"..\" or white space; the script is refused.");
          return false;
        }
        // Recorded files are noted so that safeBase can pick output names that leave them alone.
        if (!file.empty()) recordedFiles_.insert(normalised(file));
      }
    }
    for (const DOMNode* child = open.node->getLastChild(); child; child = child->getPreviousSibling()) {
      const auto type = child->getNodeType();
      // Text and CDATA are counted at their parent, since only elements are pushed.
      if (type == DOMNode::ELEMENT_NODE)
        pending.push_back({child, groups});
      else if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE)
        characters += static_cast<const DOMCharacterData*>(child)->getLength();
    }
    if (tooMuchText()) return false;
  }
  return true;
}

std::string SMILManager::safeBase(const std::string& base, std::initializer_list<const char*> extensions) const {
  const auto overwrites = [&](const std::string& candidate) {
    for (const char* extension : extensions)
      if (recordedFiles_.count(normalised(candidate + extension))) return true;
    return false;
  };
  // Tries base, then base_1, base_2 and so on. With "hello.wav" recorded, base "hello" becomes
  // "hello_1", unless a "hello_1" file with one of the extensions is recorded too. The set is
  // finite, so the loop ends.
  if (!overwrites(base)) return base;
  for (unsigned n = 1;; ++n) {
    const std::string candidate = base + "_" + std::to_string(n);
    if (!overwrites(candidate)) {
      std::cerr << "SMILManager: " << base << " names a recorded speech of the script; writing " << candidate
                << " instead." << std::endl;
      return candidate;
    }
  }
}

void SMILManager::parseElements(DOMNode* start) {
  // Walks the subtree under start, with entity references expanded.
  DOMTreeWalker* walker = document_->createTreeWalker(
      start, DOMNodeFilter::SHOW_ELEMENT | DOMNodeFilter::SHOW_ATTRIBUTE | DOMNodeFilter::SHOW_TEXT, nullptr, true);
  DOMNode* node = walker->nextNode();
  while (node && !refused_) {
    if (node->getNodeType() == DOMNode::ELEMENT_NODE) {
      auto* element = static_cast<DOMElement*>(node);
      const std::string name = nameOf(element);
      if (name == "par" || name == "seq") {
        // The group walks its own subtree; this walk goes on after it.
        parseGroup(element, name == "par" ? SGGroup::kPar : SGGroup::kSeq);
        // nextSibling skips the group's subtree, which parseGroup already walked with its own
        // walker; nextNode would read those blocks a second time into this group.
        node = walker->nextSibling();
        continue;
      }
      if (name == "speech") {
        parseSpeech(element);
      } else if (name == "speech-animation") {
        SMILSpeechAnimation animation;
        readReferenced(element, animation);
        attribute(element, "content", animation.content);
        readNumber(element, "intensity", animation.intensity);
        attribute(element, "fill", animation.fill);
        // A block without a channel takes currentChannel_, the channel of the last group read that
        // named one; parseGroup does not restore it when a group ends.
        if (animation.attributes.channel.empty()) animation.attributes.channel = currentChannel_;
        currentGroup_->children.push_back(animation);
      } else if (name == "action" || name == "emotion-display") {
        SMILAction action;
        readReferenced(element, action);
        attribute(element, "action-type", action.actionType);
        readNumber(element, "intensity", action.intensity);
        attribute(element, "fill", action.fill);
        action.parameters = readParameters(element);
        if (action.attributes.channel.empty()) action.attributes.channel = currentChannel_;
        currentGroup_->children.push_back(action);
      } else if (name == "switch") {
        // Only noted: the walk still steps into the switch's children, which are read as blocks of
        // the current group.
        errorText_ << "Tag " << "switch" << " is not processed in this version!" << "\n";
      }
    }
    node = walker->nextNode();
  }
  walker->release();
}

void SMILManager::takeLanguage(SMILBlock& block) {
  // A block's language becomes the current one for every block read after it in document order,
  // not only its children; a block without one takes the current language.
  if (!block.attributes.systemLanguage.empty())
    currentLanguage_ = block.attributes.systemLanguage;
  else
    block.attributes.systemLanguage = currentLanguage_;
}

void SMILManager::parseGroup(DOMElement* element, int kind) {
  const auto group = std::make_shared<SGGroup>();
  readCommon(element, *group);
  group->kind = kind;
  takeLanguage(*group);
  if (!group->attributes.channel.empty()) currentChannel_ = group->attributes.channel;
  // Added before its children are read; because it is held by a shared pointer, children added
  // later show in the tree.
  currentGroup_->children.push_back(group);

  const std::shared_ptr<SGGroup> enclosing = currentGroup_;
  currentGroup_ = group;
  parseElements(element);
  // Restored so that the blocks after this group go to the enclosing one.
  currentGroup_ = enclosing;
}

void SMILManager::parseSpeech(DOMElement* element) {
  SMILSpeech speech;
  readCommon(element, speech);
  attribute(element, "file", speech.file);
  speech.parts = readParts(element);
  takeLanguage(speech);

  float duration = 0.0f;
  SpokenSpeech spoken;
  if (!speech.file.empty()) {
    duration = readRecordedSpeech(speech, spoken);
    // A recorded speech without an id takes the file name without its extension.
    if (speech.attributes.id.empty()) speech.attributes.id = removeExtension(speech.file);
  } else {
    duration = synthesizeSpeech(speech, spoken);
  }
  // Runs from 0 to its length for now; VisitorTiming places it later.
  speech.timing.beginVal = 0.0f;
  speech.timing.endVal = duration;
  currentGroup_->children.push_back(speech);
  // spoken_ grows with each speech in document order, the order in which collectSpeeches finds
  // them, so joinSpeeches pairs them by index.
  spoken_.push_back(std::move(spoken));
  // A speech left to be spoken with others gets its length then; a deque's
  // elements stay where they are as it grows.
  if (!pending_.empty() && !pending_.back().speech)
    pending_.back().speech = &std::get<SMILSpeech>(currentGroup_->children.back());
  hear(duration);
}

void SMILManager::hear(float duration) {
  // Heard one after another, the speeches already pass the limit.
  heardMs_ += duration;
  // refused_ is tested first so that the script is refused once; heardMs_ still grows.
  if (!refused_ && heardMs_ > platform::sapi::maxSpeakMs()) {
    refuseScript(lastsTooLong("the speeches of the script"));
  }
}

float SMILManager::synthesizeSpeech(SMILSpeech& speech, SpokenSpeech& spoken) {
  const auto entry = engines_.find(currentLanguage_);
  // An entry can hold no engine, when addTTSEngine met a name that the registry did not know.
  ITTSEngine* engine = entry == engines_.end() ? nullptr : entry->second.get();
  std::unique_ptr<VisitorSpeech> plain;
  VisitorSpeech* visitor = engine ? engine->visitor.get() : nullptr;
  if (!visitor) {
    if (engine) std::cerr << "no speech visitor found for " << currentLanguage_ << std::endl;
    // Without an engine's visitor, a plain one still gathers the text, so the speech's words are
    // known.
    plain = std::make_unique<VisitorSpeech>();
    visitor = plain.get();
  }
  visitor->visitSpeech(speech);

  float duration = 0.0f;
  // A speech of no words (marks alone) has nothing to say, whatever the
  // engine's visitor makes of its marks: it is a speech of no length.
  const bool words = std::any_of(speech.parts.begin(), speech.parts.end(),
                                 [](const SpeechPart& part) { return part.kind == SpeechPart::kText; });
  // getText is static: visitSpeech gathers it and the reset at the end clears it.
  const std::string text = words ? VisitorSpeech::getText() : std::string();
  spoken.hasText = !text.empty();
  // Spoken only when there is text and the language has an entry; otherwise the speech lasts 0 and
  // is not spoken.
  if (!text.empty() && entry != engines_.end()) {
    if (!engine) {
      std::cerr << "no valid TTS Processor!";
    } else {
      const std::string base = safeBase(speech.attributes.id, {".wav", ".pho"});
      // The files of a speech still to be spoken under the same name are
      // spoken and read back first.
      if (std::any_of(pending_.begin(), pending_.end(),
                      [&](const PendingSpeech& p) { return p.request.outputName == base; }))
        speakPending();
      // Noted before synthesis, so a failed run removes even files that the engine wrote only in
      // part.
      written_.push_back(base);
      spoken.language = currentLanguage_;
      if (refused_) {
        // Nothing more is spoken.
      } else {
        std::vector<SpeechRequest> requests(1);
        requests[0].text = text;
        requests[0].outputName = base;
        if (engine->speaksTogether()) {
          // spoken_.size() is this speech's index, since parseSpeech pushes its SpokenSpeech only
          // after this call returns; the speech pointer follows once the speech is in the tree.
          pending_.push_back({engine, nullptr, spoken_.size(), std::move(requests[0])});
        } else {
          engine->synthesizeAll(requests);
          duration = takeSpoken(speech.attributes.id, requests[0], spoken);
        }
      }
    }
  }
  VisitorSpeech::reset();
  return duration;
}

float SMILManager::takeSpoken(const std::string& id, const SpeechRequest& request, SpokenSpeech& spoken) {
  const std::string what = "the speech " + id;
  std::string why;
  // Checked in order: past the limit, no sound, then files that cannot be read back; only the last
  // case returns a length.
  if (request.pastLimit) {
    refuseScript(lastsTooLong(what));
  } else if (request.durationMs == 0) {
    refuseScript(cannotBeHeard(what, !request.failure.empty() ? request.failure
                                                              : "the engine of \"" + spoken.language +
                                                                    "\" made no speech of it"));
  } else if (!spoken.text.read(request.outputName, request.durationMs, why)) {
    // Read back now (a later speech of the same id writes the same files):
    // what the engine says it spoke must be there to be heard.
    refuseScript(cannotBeHeard(what, why));
  } else {
    spoken.spoken = true;
    // The speech runs from its first sound: without the silence it was
    // spoken with before it (JoinedSpeech.h).
    const float leadIn = static_cast<float>(spoken.text.leadInMs());
    // Marks move back by the lead-in but not below 0: with a lead-in of 200, a mark at 350 goes to
    // 150 and one at 120 goes to 0.
    for (const auto& mark : request.marks) marks_.emplace(mark.first, std::max(0.0f, mark.second - leadIn));
    return static_cast<float>(spoken.text.soundMs());
  }
  return 0.0f;
}

void SMILManager::speakPending() {
  std::vector<PendingSpeech> pending;
  // Swapped out first, so pending_ is empty while engines speak and later speeches queue afresh.
  pending.swap(pending_);
  // Each engine speaks its speeches in one go, in the order of the script.
  std::vector<ITTSEngine*> engines;
  // The distinct engines, in the order they first appear.
  for (const PendingSpeech& p : pending)
    if (std::find(engines.begin(), engines.end(), p.engine) == engines.end()) engines.push_back(p.engine);
  for (ITTSEngine* engine : engines) {
    std::vector<SpeechRequest> requests;
    for (const PendingSpeech& p : pending)
      if (p.engine == engine) requests.push_back(p.request);
    engine->synthesizeAll(requests);
    std::size_t next = 0;
    // The results go back to the entries in the order they were sent, so each request meets its
    // own speech.
    for (PendingSpeech& p : pending)
      if (p.engine == engine) p.request = std::move(requests[next++]);
  }
  // Then they are taken in the order of the script, up to the first that
  // cannot be heard.
  for (PendingSpeech& p : pending) {
    // After the first refusal, the rest keep their end of 0 and are not taken.
    if (refused_) break;
    const float duration = takeSpoken(p.speech->attributes.id, p.request, spoken_[p.spoken]);
    p.speech->timing.endVal = duration;
    hear(duration);
  }
}

float SMILManager::readRecordedSpeech(const SMILSpeech& speech, SpokenSpeech& spoken) {
  // Its length from its header alone; its samples, as far as that length,
  // are then read into the spoken text. A speech that cannot be heard
  // refuses the script.
  const CWave recorded = CWave::readHeader(speech.file);
  const std::string what = "the recorded speech " + speech.file;
  if (!recorded.error.empty()) {
    refuseScript(recorded.error + "; the script is refused.");
    return 0.0f;
  }
  const std::int32_t length = recorded.durationMs;
  // The reason is picked in order: no file, no data chunk where one was sought, or data of no
  // length.
  if (length <= 0) {
    std::error_code ignored;
    // Where its chunks led the reader instead, when it says.
    const std::string noData =
        "it has no data chunk" + (recorded.walkEnd.empty() ? std::string() : " (" + recorded.walkEnd + ")");
    refuseScript(cannotBeHeard(what, !std::filesystem::exists(speech.file, ignored) ? "it does not exist"
                                     : recorded.dataId != CWave::FourCC{'d', 'a', 't', 'a'} ? noData
                                                                                            : "its data lasts 0 ms"));
    return 0.0f;
  }
  // A single recorded speech may not pass the limit of the whole script.
  if (static_cast<std::uint32_t>(length) > platform::sapi::maxSpeakMs()) {
    refuseScript(what + " lasts longer than the " + platform::sapi::maxSpeakText() +
                 " a script may last; the script is refused.");
    return 0.0f;
  }
  std::string reason;
  if (!spoken.text.readRecorded(speech.file, static_cast<std::uint32_t>(length), reason)) {
    refuseScript(cannotBeHeard(what, reason));
    return 0.0f;
  }
  spoken.spoken = true;
  return static_cast<float>(length);
}

namespace {

// The speeches of a tree, depth first in document order.
void collectSpeeches(const SMILBlockVariant& block, std::vector<const SMILSpeech*>& out) {
  // Same order in which parseSpeech adds speeches, so the nth speech found matches spoken_[n].
  if (const auto* speech = std::get_if<SMILSpeech>(&block)) {
    out.push_back(speech);
  } else if (const auto* group = std::get_if<std::shared_ptr<SGGroup>>(&block)) {
    if (*group)
      for (const SMILBlockVariant& child : (*group)->children) collectSpeeches(child, out);
  }
}

// Applies `visit` to the timing of every block of a tree, groups included.
template <typename Visit>
void eachBlock(const SMILBlockVariant& block, const Visit& visit) {
  // A group gives its own timing before its children's.
  std::visit(
      [&](const auto& b) {
        using Held = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<Held, std::shared_ptr<SGGroup>>) {
          if (!b) return;
          visit(b->timing);
          for (const SMILBlockVariant& child : b->children) eachBlock(child, visit);
        } else {
          visit(b.timing);
        }
      },
      block);
}

}  // namespace

bool SMILManager::heard() const {
  // True when any speech, spoken or recorded, left samples.
  return std::any_of(spoken_.begin(), spoken_.end(), [](const SpokenSpeech& s) { return !s.text.samples.empty(); });
}

bool SMILManager::joinSpeeches(const std::string& base, double& durationMs, std::string& language) {
  durationMs = 0.0;
  std::vector<const SMILSpeech*> speeches;
  collectSpeeches(root_, speeches);
  // The highest rate of the speeches spoken; without any, of the recorded ones.
  std::uint32_t rate = 0;
  std::uint32_t recordedRate = 0;
  std::set<std::string> languages;
  for (const SpokenSpeech& s : spoken_) {
    if (!s.spoken) continue;
    if (s.hasText) {
      rate = std::max(rate, s.text.sampleRate);
      languages.insert(s.language);
    } else {
      recordedRate = std::max(recordedRate, s.text.sampleRate);
    }
  }
  // With spoken speeches at 16000 and 22050, the rate is 22050 whatever was recorded; with only a
  // recording at 48000, it is the smaller of 48000 and kMaxRecordedRate.
  if (rate == 0) rate = std::min(recordedRate, kMaxRecordedRate);
  std::vector<PlacedText> placed;
  // Both lists are read by one index; a speech that was not spoken is skipped but keeps the
  // pairing.
  for (std::size_t i = 0; i < speeches.size() && i < spoken_.size(); ++i) {
    SpokenSpeech& s = spoken_[i];
    if (!s.spoken) continue;  // nothing was spoken: no time
    s.text.convertTo(rate);
    // Each speech is placed at its resolved begin.
    placed.push_back({&s.text, speeches[i]->timing.beginVal});
  }
  // No longer than one synthesis may make.
  if (!(joinedSoundTimes(placed).back() <= platform::sapi::maxSpeakMs())) {
    refuse(lastsTooLong("the speech"));
    return false;
  }
  // Noted before writing, so a failed write leaves no part of the files.
  written_.push_back(base);
  std::uint32_t length = 0;
  if (!writeJoinedSpeech(placed, base, "pau", length)) {
    // Nothing of the script would be heard.
    refuse("cannot write the speech " + base + ".wav and " + base + ".pho; the script is refused.");
    return false;
  }
  durationMs = length;
  // A language is given only when every spoken speech had the same one; mixed voices give none.
  language = languages.size() == 1 ? *languages.begin() : std::string();
  return true;
}

bool SMILManager::checkTimeLine() {
  const double limit = platform::sapi::maxSpeakMs();
  double last = 0.0;
  bool bounded = true;
  const auto take = [&](const SMILTiming& t) {
    for (const double at : {static_cast<double>(t.beginVal), static_cast<double>(t.endVal)}) {
      // A begin or end that is not finite makes the time line unbounded; its end is then left out
      // of the message.
      if (!std::isfinite(at)) bounded = false;
      else last = std::max(last, at);
    }
  };
  eachBlock(root_, take);
  if (bounded && last <= limit) return true;
  std::ostringstream reason;
  // The classic locale keeps the decimal point a point: an end of 1300500 ms reads "to 1300.5 s".
  reason.imbue(std::locale::classic());
  reason << "the script's time line runs ";
  if (bounded) reason << "to " << std::setprecision(9) << last / 1000.0 << " s, ";
  reason << "past the " << platform::sapi::maxSpeakText() << " a script may last; the script is refused.";
  refuse(reason.str());
  return false;
}

bool SMILManager::generate() {
  // Times are resolved first, since checkTimeLine and joinSpeeches read beginVal and endVal.
  VisitorTiming timing(marks_);
  timing.apply(root_);
  VisitorTiming::reset();
  if (!checkTimeLine()) return false;

  double duration = 0.0;
  std::string language = currentLanguage_;
  const auto entry = engines_.find(currentLanguage_);
  ITTSEngine* engine = entry != engines_.end() ? entry->second.get() : nullptr;
  // An engine without a visitor leaves outputName_ as it was.
  if (engine && !engine->visitor) {
    std::cerr << "no visitor" << "\n";
  } else if (engine) {
    engine->visitor->apply(root_);
    outputName_ = VisitorSpeech::getOutputName();
    VisitorSpeech::reset();
  }

  // The whole text is what was heard of the speeches, each in its own
  // voice; where nothing was, there is no speech (no engine speaks the
  // script's text again, which would read one language's words in
  // another's voice).
  if (heard()) {
    // Checked against all three extensions, because this base names the .wav, the .pho and the
    // .anim alike.
    outputName_ = safeBase(outputName_, {".wav", ".pho", ".anim"});
    if (!joinSpeeches(outputName_, duration, language)) return false;
  }

  // For the .anim alone; after the call above, it leaves the name unchanged.
  outputName_ = safeBase(outputName_, {".anim"});
  VisitorAnim anim(outputName_);
  if (!VisitorAnim::isOpen()) {
    refuse("cannot write the animation script " + outputName_ + ".anim: " + VisitorAnim::reason() + ".");
    return false;
  }
  writtenAnim_ = outputName_ + ".anim";
  // The visemes come from the joined .pho only when one was written.
  if (duration > 0.0) VisitorAnim::writeViseme(outputName_ + ".pho", duration, language);
  anim.apply(root_);
  VisitorAnim::writeBlink(5000);
  // A failed close refuses too; writtenAnim_ is already set, so the cleanup removes the partial
  // file.
  if (!VisitorAnim::close()) {
    refuse("cannot write the animation script " + outputName_ + ".anim: " + VisitorAnim::reason() + ".");
    return false;
  }
  return true;
}
