#include "support/TestSupport.h"
#include "support/WxTestEnv.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testsupport::setTestEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  // The toolkit starts only when tests run, so listing tests needs no display.
  ::testing::AddGlobalTestEnvironment(new testsupport::WxTestEnvironment(argc, argv));
  return RUN_ALL_TESTS();
}
