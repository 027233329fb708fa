#include "tests/player/script/SMILTestSupport.h"

#include "platform/WaveFileWriter.h"

namespace smiltest {

void writeSilence(const std::string& file, unsigned ms) {
  platform::WaveFileWriter writer;
  ASSERT_TRUE(writer.open(file, 8000, 1, 16));
  const std::vector<char> zeros(16u * ms, 0);
  ASSERT_TRUE(writer.write(zeros.data(), zeros.size()));
  ASSERT_TRUE(writer.close());
}

std::string sampleProcessorList() {
#ifdef PARLEX_SAMPLE_TREE
  return testsupport::readFile(std::string(PARLEX_SAMPLE_TREE) + "/scriptProcs.xml");
#else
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
  const auto* group = std::get_if<std::shared_ptr<SGGroup>>(&manager.getRoot());
  EXPECT_TRUE(group && *group) << "no tree";
  return group ? *group : nullptr;
}

}  // namespace smiltest
