#pragma once
// Reads a SMIL-Agent script (XML text) into the block tree, synthesising each
// speech through the engine of its language as it goes so that speech lengths
// and mark times are known, then generates the outputs: the timing pass, the
// whole text's <base>.wav and <base>.pho, and the animation script
// <base>.anim (base: the last speech's id, or its file without extension).
// One manager per script.
//
// The whole text's audio and phonemes are the speeches as they were spoken
// alone, each by the engine of its own language, and the recorded speeches,
// all at one sample rate (the highest of the speeches spoken; in a script of
// recorded speeches alone, the highest of theirs up to kMaxRecordedRate),
// converted to one channel, each placed where the
// timing pass begins it, with silence between (JoinedSpeech.h): so every
// block of the animation script stands where its speech is heard. The
// "Viseme" line names the dictionary of the one language whose engine spoke
// the speeches, or the placeholder dictionary (VisitorAnim::kNoLanguage) that
// holds the phonemes of every engine when several languages or none spoke
// them. No engine speaks the whole text again: a script of which nothing is
// heard has no speech and no "Viseme" line.
//
// No script lasts longer than one synthesis may make (20 minutes,
// platform::sapi::maxSpeakMs()): a script whose time line runs past that, a
// recorded speech that lasts longer, a speech whose engine refuses it as too
// long, or speeches that together last longer (checked as each is read, so
// that no more is spoken), is refused with the reason, and none of the files
// the script made is left behind. So is a script that fails in any other way.
//
// A speech that cannot be heard refuses the script with the reason, and
// none of its files is left either: one whose engine makes no speech of its
// text (a synthesiser that is missing, fails or does not end), one whose
// files as read back do not bear out what the engine says it spoke
// (SpokenText::problem: no WAVE, no samples, a length other than its
// phonemes'), a recorded file that is not there, holds no data, has a
// header that contradicts itself or samples that cannot be read. (A language
// without an engine speaks nothing, as ever.) A speech of no words (marks
// alone) is a speech of no length, in every language.
//
// An engine that speaks several texts for less than one run each (our
// it_flite: one program for all) is given all of its speeches of the script
// at once, after the walk; each still has files and a length of its own.
//
// Language and channel are sticky: a group or speech that declares one makes
// it current for every later block in document order, also after the group.
//
// Scripts are outside input. A script of more than kMaxScriptBytes, or with a
// tag of more than platform::kMaxAttributesPerElement attributes, is refused
// before it is parsed, and one of more than kMaxNodes nodes as the parser
// counts past them. The parser loads no external DTD or entity and caps
// entity expansion, in number and in size (platform/Xerces: an internal
// entity or an attribute default longer than kMaxEntityTextLength is refused
// as it is declared), and a script whose text and attribute values, expanded, pass
// kMaxScriptChars is refused before anything is spoken or written. A refused
// script is reported with the reader's reason, its line and its column. Groups
// nest at most kMaxGroupDepth deep. Before
// anything is synthesised every speech is checked: an `id` may hold no folder
// separator or white space, a `file` may not be absolute, hold "..", or white
// space; a script that fails the check is refused whole. Nothing is ever
// written over a speech's recorded `file`: a synthesis that would is written
// under the base name with "_1" (or the next free number) appended.

#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "player/script/SMILBlock.h"
#include "player/speech/ITTSEngine.h"
#include "player/speech/JoinedSpeech.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace platform {
class BoundedDomParser;
class XercesUse;
}

class SMILManager {
 public:
  using EngineMap = std::map<std::string, std::shared_ptr<ITTSEngine>>;

  // Deepest nesting of par/seq groups a script may have.
  static constexpr int kMaxGroupDepth = 100;
  // Most characters of text and attribute values a script may hold once its
  // entities and attribute defaults are expanded.
  static constexpr std::size_t kMaxScriptChars = 1u << 20;
  // Most bytes of a script's text.
  static constexpr std::size_t kMaxScriptBytes = 4u << 20;
  // Most nodes (elements, attributes, pieces of text) a script may hold:
  // each costs a few hundred bytes to a few kilobytes once read into blocks.
  // A script of a thousand speeches with their marks holds some 10,000.
  static constexpr std::size_t kMaxNodes = 50000;
  // The highest sample rate of the speech of a script of recorded speeches alone.
  static constexpr std::uint32_t kMaxRecordedRate = 48000;

  explicit SMILManager(EngineMap engines);
  ~SMILManager();
  SMILManager(const SMILManager&) = delete;
  SMILManager& operator=(const SMILManager&) = delete;

  // Parses the script and generates the outputs; the base name of the
  // outputs, or an empty text when the script was refused.
  std::string parseString(const std::string& script);
  // The same for the whole text of the stream.
  std::string parseStream(std::istream& in);

  // The language current at the end of the last script.
  std::string getLanguage() const { return currentLanguage_; }
  // The messages for the caller collected by the last parse; emptied when
  // `clear` is true.
  std::string getErrors(bool clear);

  // The block tree of the last parse (a root group after a successful walk).
  SMILBlockVariant& getRoot() { return root_; }
  // The mark times of every speech synthesised so far.
  const MarkTimeMap& getMarks() const { return marks_; }

  // The generation step on the parsed tree: timing, whole-text synthesis and
  // the animation script. False, with a message, when <base>.anim cannot be
  // written.
  bool generate();

 private:
  // A speech as it was spoken alone, or recorded.
  struct SpokenSpeech {
    bool hasText = false;  // there was text to speak
    bool spoken = false;   // its audio is in `text`
    std::string language;  // of the engine that spoke it
    SpokenText text;
  };

  bool started();
  // `id` names the script for the parser.
  std::string parse(const std::string& script, const char* id);
  // The parse's own failure: the error-stream line and the caller's message.
  void refuse(const std::string& message);
  // A refusal found while the script is read: the walk ends and nothing
  // more is spoken.
  void refuseScript(const std::string& message);
  // The nesting depth, the size of the text and attributes and every
  // speech's id and file; false (with the message) for a script that is
  // refused. Collects the recorded files.
  bool checkScript();
  void parseElements(xercesc::DOMNode* start);
  void parseGroup(xercesc::DOMElement* element, int kind);
  void parseSpeech(xercesc::DOMElement* element);
  // Synthesises a speech without a recorded file; its length in ms (0 when
  // nothing was synthesised, or when its engine speaks it later with the
  // others, in speakPending). Keeps what was spoken in `spoken`.
  float synthesizeSpeech(SMILSpeech& speech, SpokenSpeech& spoken);
  // What came of a speech that was spoken: its length in ms (the refusal
  // when it cannot be heard); its audio goes into `spoken` and its marks
  // into `marks_`.
  float takeSpoken(const std::string& id, const SpeechRequest& request, SpokenSpeech& spoken);
  // The speeches whose engines speak them together, spoken and taken in.
  void speakPending();
  // Counts a speech's length towards the speeches heard one after another.
  void hear(float duration);
  // The length in ms of a recorded speech, whose audio goes into `spoken`.
  float readRecordedSpeech(const SMILSpeech& speech, SpokenSpeech& spoken);
  // After the timing pass: false, with the message, when some block of the
  // script lies past the limit.
  bool checkTimeLine();
  // Every file the script has written so far is removed.
  void removeWritten();
  // Language rule of groups and speeches.
  void takeLanguage(SMILBlock& block);
  // Some speech of the script has audio: the whole text is joined from them.
  bool heard() const;
  // <base>.wav and <base>.pho of the whole text joined from the speeches;
  // `durationMs` is the length of the joined speech and `language` the
  // dictionary for its phonemes. False, with the message, when it would last
  // longer than the limit or cannot be written.
  bool joinSpeeches(const std::string& base, double& durationMs, std::string& language);
  // `base`, or base_N for the first N whose files would not write over a
  // speech's recorded file; `extensions` are those that will be written.
  std::string safeBase(const std::string& base, std::initializer_list<const char*> extensions) const;

  EngineMap engines_;
  SMILBlockVariant root_;
  std::shared_ptr<SGGroup> currentGroup_;
  std::ostringstream errorText_;
  std::string currentLanguage_;
  std::string currentChannel_;
  MarkTimeMap marks_;
  std::string outputName_;
  // The recorded files the script's speeches name, lexically normalised.
  std::set<std::string> recordedFiles_;
  // Every speech of the tree, in tree order, as it was spoken alone.
  std::vector<SpokenSpeech> spoken_;
  // A speech whose engine speaks it with the others of the script
  // (ITTSEngine::speaksTogether): spoken after the walk, or before a later
  // speech that writes files of the same name.
  struct PendingSpeech {
    ITTSEngine* engine;
    SMILSpeech* speech;  // in the tree
    std::size_t spoken;  // its index in spoken_
    SpeechRequest request;
  };
  std::vector<PendingSpeech> pending_;
  // The base names of the files written for this script (.wav and .pho),
  // and the animation script's, once written.
  std::vector<std::string> written_;
  std::string writtenAnim_;
  // The script was refused while it was read: nothing more is done.
  bool refused_ = false;
  // The length of the speeches read so far, one after another (ms).
  double heardMs_ = 0.0;

  std::unique_ptr<platform::XercesUse> xerces_;  // outlives the parser
  xercesc::DOMDocument* document_ = nullptr;  // owned by the parser
  std::unique_ptr<platform::BoundedDomParser> parser_;
};
