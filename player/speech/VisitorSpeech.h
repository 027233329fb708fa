#pragma once
// Visitors over the SMIL-Agent block tree that collect the text an engine
// speaks. What they build is process-wide and shared by every visitor of both
// classes: constructing a visitor, or reset(), clears it. One walk at a time.
//
// VisitorSpeech builds plain text (text parts, each followed by a blank);
// VisitorSAPISpeech builds speech-API XML with silence and bookmark tags.
//
// Use: visitor.apply(block) (or std::visit(visitor, block)); a group applies
// the visitor's own operations to its children at every depth.

#include <memory>
#include <string>

#include "player/script/SMILBlock.h"

class VisitorSpeech {
 public:
  // The text built so far, the output base name (that of the last speech
  // visited) and the milliseconds of speech accounted for.
  static std::string text;
  static std::string outputName;
  static float elapsedTime;

  VisitorSpeech();
  virtual ~VisitorSpeech() = default;

  virtual void visitGroup(SGGroup& group);
  // An action or a speech animation: nothing.
  virtual void visitOther(SMILReferencedBlock& block);
  virtual void visitSpeech(SMILSpeech& speech);

  void operator()(SMILSpeech& speech) { visitSpeech(speech); }
  void operator()(SMILAction& action) { visitOther(action); }
  void operator()(SMILSpeechAnimation& animation) { visitOther(animation); }
  void operator()(const std::shared_ptr<SGGroup>& group) {
    if (group) visitGroup(*group);
  }
  void apply(SMILBlockVariant& block);

  static void reset();
  static std::string getText() { return text; }
  static std::string getOutputName() { return outputName; }
};

class VisitorSAPISpeech : public VisitorSpeech {
 public:
  void visitSpeech(SMILSpeech& speech) override;
};

// The file name before its last "."; empty when it has none.
std::string removeExtension(const std::string& fileName);
