/*
 * Helpers for the SMIL-Agent tests: wave files written through the platform writer, the sample
 * processor list, block builders that set only the fields a test names, and the root looked up in
 * a manager. The writers use ASSERT, so a failed open, write or close returns from the helper
 * only, after marking the test failed. rootOf uses EXPECT, so a missing tree fails the test but
 * still returns, with a null pointer.
 */
#include "tests/player/script/SMILTestSupport.h"

#include "platform/WaveFileWriter.h"

namespace smiltest {

void writeSamples(const std::string& file, std::uint32_t rate, std::uint16_t channels,
                  const std::vector<std::int16_t>& samples) {
  platform::WaveFileWriter writer;
  ASSERT_TRUE(writer.open(file, rate, channels, 16));
  const std::vector<unsigned char> bytes = platform::pcm16Bytes(samples.data(), samples.size());
  ASSERT_TRUE(writer.write(bytes.data(), bytes.size()));
  ASSERT_TRUE(writer.close());
}

void writeSilence(const std::string& file, unsigned ms) {
  // At 8000 Hz mono there are 8 samples per millisecond: 250 ms gives 2000 zero samples.
  writeSamples(file, 8000, 1, std::vector<std::int16_t>(8u * ms, 0));
}

std::string sampleProcessorList() {
#ifdef PARLEX_SAMPLE_TREE
  return testsupport::readFile(std::string(PARLEX_SAMPLE_TREE) + "/scriptProcs.xml");
#else
  // Without the sample tree compiled in, the test is marked failed but goes on with an empty list.
  ADD_FAILURE() << "no sample content";
  return std::string();
#endif
}

SMILSpeechAnimation animation(const std::string& channel, const std::string& affect, float begin, float end,
                              float intensity) {
  SMILSpeechAnimation a;
  a.attributes.channel = channel;
  a.attributes.affect = affect;
  a.timing.beginVal = begin;
  a.timing.endVal = end;
  a.intensity = intensity;
  return a;
}

SMILAction action(const std::string& channel, const std::string& type, std::vector<std::string> parameters,
                  float begin, float end, float intensity) {
  SMILAction a;
  a.attributes.channel = channel;
  a.actionType = type;
  a.parameters = std::move(parameters);
  a.timing.beginVal = begin;
  a.timing.endVal = end;
  a.intensity = intensity;
  return a;
}

std::shared_ptr<SGGroup> rootOf(SMILManager& manager) {
  // getRoot holds a variant, and only a group alternative counts; a group alternative that holds a
  // null pointer also fails the expectation.
  const auto* group = std::get_if<std::shared_ptr<SGGroup>>(&manager.getRoot());
  EXPECT_TRUE(group && *group) << "no tree";
  return group ? *group : nullptr;
}

}  // namespace smiltest
