/*
 * Checks the SMIL block types: the initial values of new blocks, the order of the variant's
 * alternatives, how copies of a tree share groups but copy leaves, and the exact text dump writes.
 * Each dump check captures stderr around one call, so any change to a label, the field order or
 * the number formatting fails as a mismatch of the whole text.
 */
#include "player/script/SMILBlock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string dumpText(const SMILBlock& block) {
  testing::internal::CaptureStderr();
  block.dump();
  return testing::internal::GetCapturedStderr();
}

// The fields every block prints in order; floats print without trailing zeros (0, not 0.0).
const char* const kCommonDefaults =
    "begin: \nend: \nbeginVal: 0\nendVal: 0\ndur: \nrepeat: 1\n"
    "channel: \nid: \naffect: Rest\ntitle: \n"
    "system-language: \nsystem-required: \nsystem-screen-size: \nsystem-screen-depth: \n";

// The line of 42 stars that closes a leaf's dump.
const std::string kClosing = std::string(42, '*') + "\n";

}  // namespace

TEST(SMILBlock, NewBlocksHoldTheirInitialValues) {
  SMILSpeechAnimation animation;
  EXPECT_EQ(animation.attributes.affect, "Rest");
  EXPECT_EQ(animation.fill, "default");
  EXPECT_FLOAT_EQ(animation.intensity, 1.0f);
  EXPECT_EQ(animation.timing.repeat, 1);
  EXPECT_EQ(animation.kind, 0);

  SMILAction action;
  EXPECT_EQ(action.fill, "default");
  EXPECT_FLOAT_EQ(action.intensity, 1.0f);
  EXPECT_TRUE(action.parameters.empty());

  const SpeechPart part;
  EXPECT_EQ(part.kind, 1);
  EXPECT_EQ(part.begins, 0.0f);

  const SMILBlockVariant empty;
  // The default variant is an empty SMILSpeech, since speech is alternative 0.
  ASSERT_EQ(empty.index(), 0u);  // tags: speech, action, speech animation, group
  EXPECT_TRUE(std::get<SMILSpeech>(empty).parts.empty());
  EXPECT_EQ((SMILBlockVariant{SMILAction{}}.index()), 1u);
  EXPECT_EQ((SMILBlockVariant{SMILSpeechAnimation{}}.index()), 2u);
  EXPECT_EQ((SMILBlockVariant{std::make_shared<SGGroup>()}.index()), 3u);
}

TEST(SMILBlock, CopiesShareGroupsButCopyLeaves) {
  auto root = std::make_shared<SGGroup>();
  SMILBlockVariant tree = root;
  SMILSpeech speech;
  speech.attributes.id = "s1";
  root->children.push_back(speech);
  // The push copied the speech, so changing the local afterwards leaves the tree's id at s1.
  speech.attributes.id = "changed later";  // the tree holds its own copy

  // Copying the variant copies only the shared_ptr, so the copy reaches the same group and its
  // changes show through root.
  SMILBlockVariant copy = tree;
  auto& shared = std::get<std::shared_ptr<SGGroup>>(copy);
  ASSERT_EQ(shared, root);
  std::get<SMILSpeech>(shared->children[0]).timing.endVal = 750.0f;
  shared->children.push_back(SMILAction{});

  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_EQ(std::get<SMILSpeech>(root->children[0]).attributes.id, "s1");
  EXPECT_EQ(std::get<SMILSpeech>(root->children[0]).timing.endVal, 750.0f);

  // Taking a leaf out of the tree copies it, so editing the copy leaves the tree alone.
  SMILBlockVariant leaf = root->children[0];
  std::get<SMILSpeech>(leaf).attributes.id = "other";
  EXPECT_EQ(std::get<SMILSpeech>(root->children[0]).attributes.id, "s1");
}

TEST(SMILBlock, DumpTexts) {
  SGGroup group;
  // A bare group prints only the common fields, with no heading and no closing line.
  EXPECT_EQ(dumpText(group), kCommonDefaults);

  SMILSpeechAnimation animation;
  animation.contentId = "s1";
  animation.timing.endVal = 1250.5f;
  animation.attributes.channel = "ivola-eyes";
  animation.intensity = 0.5f;
  // The speech-animation dump adds the content fields before the common ones, and fill and
  // intensity after them.
  EXPECT_EQ(dumpText(animation),
            "*****Dumping speech-animation object contents:*****\n"
            "content-id: s1\ncontent-begin: \ncontent-end: \n"
            "begin: \nend: \nbeginVal: 0\nendVal: 1250.5\ndur: \nrepeat: 1\n"
            "channel: ivola-eyes\nid: \naffect: Rest\ntitle: \n"
            "system-language: \nsystem-required: \nsystem-screen-size: \nsystem-screen-depth: \n"
            "fill: default\nintensity: 0.5\n" +
                kClosing);

  SMILAction action;
  action.actionType = "look";
  action.parameters = {"left", "slowly now"};
  action.attributes.systemLanguage = "it";
  action.timing.begin = "s1.m1";
  // Parameters are counted, then listed from 1, one per tab-indented line; a parameter with blanks
  // prints as it is.
  EXPECT_EQ(dumpText(action),
            "*****Dumping action object contents:*****\n"
            "content-id: \ncontent-begin: \ncontent-end: \n"
            "begin: s1.m1\nend: \nbeginVal: 0\nendVal: 0\ndur: \nrepeat: 1\n"
            "channel: \nid: \naffect: Rest\ntitle: \n"
            "system-language: it\nsystem-required: \nsystem-screen-size: \nsystem-screen-depth: \n"
            "action-type: look\nfill: default\nintensity: 1\n"
            "There are 2 parameters.\n\t1. left\n\t2. slowly now\n" +
                kClosing);

  SMILSpeech speech;
  speech.attributes.id = "s1";
  speech.file = "greeting.wav";
  // Each part is {begins, ends, text, kind}: kind 1 prints as Text with its times, and kind 0
  // prints only its name as a mark id.
  speech.parts = {{0.0f, 500.0f, "Hello", 1}, {0.0f, 0.0f, "m1", 0}};
  EXPECT_EQ(dumpText(speech),
            "*****Dumping speech object contents:*****\n"
            "begin: \nend: \nbeginVal: 0\nendVal: 0\ndur: \nrepeat: 1\n"
            "channel: \nid: s1\naffect: Rest\ntitle: \n"
            "system-language: \nsystem-required: \nsystem-screen-size: \nsystem-screen-depth: \n"
            "Filename: greeting.wav\nContent:\n"
            "\tText: Hello begins: 0 ends: 500\n\tMark id: m1\n" +
                kClosing);
}
