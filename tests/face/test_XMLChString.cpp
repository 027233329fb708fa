#include <gtest/gtest.h>

#include <xercesc/util/XMLString.hpp>

#include <cstdint>

#include "face/XMLChString.h"
#include "platform/Xerces.h"

namespace {

// Holders need the parser library started for their whole life.
class XMLChStringTest : public ::testing::Test {
 protected:
  platform::XercesUse xerces;
};

}  // namespace

TEST_F(XMLChStringTest, HoldsCopiesComparesAndConverts) {
  ASSERT_TRUE(xerces.ok());
  const XMLChString utf8("L\xc3\xa4" "cheln");
  EXPECT_EQ(utf8.length(), 7u);
  EXPECT_EQ(utf8.charAt(1), u'\u00e4');
  EXPECT_EQ(*utf8.pointerAt(2), u'c');
  EXPECT_EQ(*utf8.end(), 0);
  EXPECT_EQ(utf8.end(), utf8.pointerAt(7));
  EXPECT_EQ(utf8.toUtf8(), "L\xc3\xa4" "cheln");
  EXPECT_TRUE(utf8.equals(u"L\u00e4cheln"));
  EXPECT_TRUE(utf8.equals(std::string("L\xc3\xa4" "cheln")));
  EXPECT_TRUE(utf8.differs(std::string("Lacheln")));

  const XMLChString copy(utf8);
  EXPECT_NE(copy.get(), utf8.get());
  EXPECT_TRUE(copy.equals(utf8));
  XMLChString assigned;
  assigned = copy;
  EXPECT_TRUE(assigned.equals(utf8));

  // Null and empty strings are equal; both have length 0 and end at their start.
  const XMLChString null;
  const XMLChString empty("");
  EXPECT_EQ(null.get(), nullptr);
  EXPECT_EQ(null.length(), 0u);
  EXPECT_EQ(null.end(), null.get());
  EXPECT_TRUE(null.equals(empty));
  EXPECT_TRUE(null.equals(std::string()));
  EXPECT_TRUE(empty.equals(static_cast<const XMLCh*>(nullptr)));
  EXPECT_TRUE(null.differs(utf8));
  EXPECT_EQ(XMLChString(static_cast<const XMLCh*>(nullptr)).get(), nullptr);

  XMLChString adopted;
  adopted.adopt(xercesc::XMLString::replicate(u"raw"));
  EXPECT_TRUE(adopted.equals(std::string("raw")));
}

TEST_F(XMLChStringTest, AppendAndErase) {
  XMLChString s("head");
  ASSERT_TRUE(s.append(u"er"));
  EXPECT_TRUE(s.equals(std::string("header")));
  ASSERT_TRUE(s.append(nullptr));
  EXPECT_EQ(s.length(), 6u);
  XMLChString fromNull;
  ASSERT_TRUE(fromNull.append(u"x"));
  EXPECT_TRUE(fromNull.equals(std::string("x")));

  // Erase "ad" from "header".
  ASSERT_TRUE(s.erase(s.pointerAt(2), s.pointerAt(4)));
  EXPECT_TRUE(s.equals(std::string("heer")));
  // Up to the end, and a range of nothing.
  ASSERT_TRUE(s.erase(s.pointerAt(3), s.end()));
  EXPECT_TRUE(s.equals(std::string("hee")));
  ASSERT_TRUE(s.erase(s.pointerAt(1), s.pointerAt(1)));
  EXPECT_TRUE(s.equals(std::string("hee")));
  // Refused: last before first, first before the string, last past its end.
  const XMLCh* p = s.get();
  const auto* before = reinterpret_cast<const XMLCh*>(reinterpret_cast<std::uintptr_t>(p) - sizeof(XMLCh));
  EXPECT_FALSE(s.erase(p + 2, p + 1));
  EXPECT_FALSE(s.erase(before, p + 1));
  EXPECT_FALSE(s.erase(p, p + 4));
  EXPECT_TRUE(s.equals(std::string("hee")));
}
