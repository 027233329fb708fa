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

std::shared_ptr<SGGroup> rootOf(SMILManager& manager) {
  const auto* group = std::get_if<std::shared_ptr<SGGroup>>(&manager.getRoot());
  EXPECT_TRUE(group && *group) << "no tree";
  return group ? *group : nullptr;
}

}  // namespace smiltest
