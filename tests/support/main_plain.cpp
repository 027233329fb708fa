/*
 * Runs the tests that need no toolkit, after setting their environment.
 */
#include "support/TestSupport.h"
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testsupport::setTestEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
