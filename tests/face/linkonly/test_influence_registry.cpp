// A program of the face library alone, that names no maker: the built-in
// influence makers must still be registered.
#include <gtest/gtest.h>

#include <memory>

#include "face/InfluenceCalculator.h"

using Mirel::IInfluenceCalculator;
using Mirel::InfluenceCalculatorMaker;

TEST(InfluenceRegistryLinkedAlone, FindsAllFourKinds) {
  const std::vector<std::string> names = InfluenceCalculatorMaker::typeNames();
  ASSERT_EQ(names, (std::vector<std::string>{"RaisedCosInfluenceSph", "RaisedCosInfluenceWaveX",
                                             "RaisedCosInfluenceWaveY", "RaisedCosInfluenceWaveZ"}));
  for (const std::string& name : names) {
    std::unique_ptr<IInfluenceCalculator> calc(InfluenceCalculatorMaker::createCalculator(name, 1.0f, 2));
    ASSERT_NE(calc, nullptr) << name;
    EXPECT_EQ(calc->getTypeName(), name);
  }
}
