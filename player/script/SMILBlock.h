#pragma once
// The blocks of a SMIL-Agent script tree: speeches, actions, speech animations
// and the par/seq groups that hold them. The parser builds the tree, the timing
// resolver fills in the resolved times, and visitors walk it through
// std::visit over SMILBlockVariant. All times are milliseconds.
//
// Blocks are held and destroyed as their own type (leaves by value inside the
// variant, groups through shared pointers), so the base has no virtual
// destructor and the block types held that way are final.

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct SMILTiming {
  float beginVal = 0.0f;  // resolved begin
  float endVal = 0.0f;    // resolved end
  std::string begin;      // the attributes as written
  std::string end;
  std::string dur;
  std::int32_t repeat = 1;
};

struct SMILTestAttributes {
  std::string systemLanguage;  // "system-language": selects the speech engine
  std::string systemRequired;
  std::string systemScreenSize;
  std::string systemScreenDepth;
};

struct SMILAttributes : SMILTestAttributes {
  std::string channel;
  std::string affect = "Rest";
  std::string id;
  std::string title;
};

class SMILBlock {
 public:
  std::int32_t kind = 0;  // groups: SGGroup::kPar or SGGroup::kSeq
  SMILTiming timing;
  SMILAttributes attributes;

  // Writes the block to the error stream, for diagnosis.
  virtual void dump() const;

 protected:
  // The timing and attribute lines of every block.
  void dumpTimingAndAttributes(std::ostream& out) const;
};

// A block that takes its times from a speech or from marks inside one.
class SMILReferencedBlock : public SMILBlock {
 public:
  std::string contentId;     // "content-id"
  std::string contentBegin;  // "content-begin"
  std::string contentEnd;    // "content-end"

  void dump() const override;

 protected:
  void dumpReferenced(std::ostream& out) const;
};

// Element speech-animation.
class SMILSpeechAnimation final : public SMILReferencedBlock {
 public:
  std::string content;
  std::string fill = "default";
  float intensity = 1.0f;

  void dump() const override;
};

// Elements action and emotion-display.
class SMILAction final : public SMILReferencedBlock {
 public:
  std::vector<std::string> parameters;  // in document order
  std::string actionType;               // "action-type"
  std::string fill = "default";
  float intensity = 1.0f;

  void dump() const override;
};

// One piece of a speech: a text to speak (kind kText) or a mark (kind kMark,
// whose text is the mark's id; its times stay 0).
struct SpeechPart {
  static constexpr std::int32_t kMark = 0;
  static constexpr std::int32_t kText = 1;

  float begins = 0.0f;
  float ends = 0.0f;
  std::string text;
  std::int32_t kind = kText;
};

// Element speech.
class SMILSpeech final : public SMILBlock {
 public:
  std::vector<SpeechPart> parts;  // in document order
  std::string file;               // a recorded WAVE file that replaces synthesis

  void dump() const override;
};

class SGGroup;

// One block of the tree. A copy shares a group (and its subtree); a default
// one holds an empty speech.
using SMILBlockVariant = std::variant<SMILSpeech, SMILAction, SMILSpeechAnimation, std::shared_ptr<SGGroup>>;

// Elements par and seq; the tree's root is a group of kind 0.
class SGGroup final : public SMILBlock {
 public:
  // The kinds of a group.
  static constexpr std::int32_t kPar = 1;
  static constexpr std::int32_t kSeq = 2;

  std::deque<SMILBlockVariant> children;  // in document order
};
