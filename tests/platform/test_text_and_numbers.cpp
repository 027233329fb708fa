/*
 * Tests three things. Number parsing follows the C library's prefix rules but always uses the
 * classic locale, clamps integers and checks narrowing from double. UTF-8 and UTF-16 conversion
 * round-trips and turns malformed input into U+FFFD. XercesUse counts its live instances, stays at
 * zero after a failed start, and starts again once every user is gone.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/CNumbers.h"
#include "platform/Utf.h"
#include "platform/Xerces.h"

using namespace platform;

TEST(CNumbers, PrefixRulesAsTheCLibraryReadsNumbers) {
  struct Case {
    const char* text;
    double d;
    int i;
  };
  // Each text is read only as far as it forms a number, so "1e3" is 1000 as a double but 1 as an
  // int, and "0x10" is 16 as a double but 0 as an int.
  const Case cases[] = {
      {"3.9", 3.9, 3},        {"  -1", -1.0, -1},     {"12abc", 12.0, 12},   {"abc", 0.0, 0},
      {"", 0.0, 0},           {"1.5,", 1.5, 1},       {"+7", 7.0, 7},        {"1e3", 1000.0, 1},
      {"\t\n 42 ", 42.0, 42}, {"0x10", 16.0, 0},      {".5", 0.5, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(parseDouble(c.text), c.d) << c.text;
    EXPECT_FLOAT_EQ(parseFloat(c.text), static_cast<float>(c.d)) << c.text;
    EXPECT_EQ(parseInt(c.text), c.i) << c.text;
  }
  // A null pointer reads as zero instead of failing.
  EXPECT_EQ(parseDouble(static_cast<const char*>(nullptr)), 0.0);
}

TEST(CNumbers, ClassicLocaleWhateverTheProcessLocale) {
  // The chosen locale uses a comma as its decimal mark, which proves that parseDouble ignores the
  // process locale.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "scripts/setup makes this locale";
  ASSERT_DOUBLE_EQ(std::atof("2,25"), 2.25);  // the C library itself now reads a comma
  EXPECT_DOUBLE_EQ(parseDouble("2.25"), 2.25);
  // The comma ends the number, so only "2" is read.
  EXPECT_DOUBLE_EQ(parseDouble("2,25"), 2.0);
  // The locale is reset to "C" so that later tests see the usual behaviour.
  std::setlocale(LC_NUMERIC, "C");
}

TEST(CNumbers, IntegersClampInsteadOfOverflowing) {
  EXPECT_EQ(parseInt("99999999999999999999"), std::numeric_limits<int>::max());
  EXPECT_EQ(parseInt("-99999999999999999999"), std::numeric_limits<int>::min());
  EXPECT_EQ(parseInt64("99999999999999999999"), std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(std::isinf(parseFloat("1e400")));
}

TEST(CNumbers, NarrowingIsChecked) {
  std::int64_t out = 77;
  EXPECT_TRUE(truncateToRange(24.9, 0, 32767, out));
  EXPECT_EQ(out, 24);
  // The value -0.5 truncates toward zero to 0, which lies inside the range.
  EXPECT_TRUE(truncateToRange(-0.5, 0, 10, out));
  EXPECT_EQ(out, 0);
  out = 77;
  // On every failure `out` must keep its earlier value of 77.
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY), 65536.0, -1.0, 1e300}) {
    EXPECT_FALSE(truncateToRange(bad, 0, 65535, out)) << bad;
    EXPECT_EQ(out, 77);
  }
  // The value 9.3e18 is above INT64_MAX, which is about 9.22e18.
  EXPECT_FALSE(truncateToRange(9.3e18, INT64_MIN, INT64_MAX, out));
  EXPECT_EQ(truncateClamped(1e300, 0, 100), 100);
  EXPECT_EQ(truncateClamped(-1e300, 0, 100), 0);
  // NaN yields the fourth argument.
  EXPECT_EQ(truncateClamped(std::nan(""), 0, 100, 5), 5);
  EXPECT_EQ(truncateClamped(41.99, 0, 100), 41);
  EXPECT_EQ(truncateClamped(1e300, INT64_MIN, INT64_MAX), INT64_MAX);
}

TEST(Utf, RoundTripsAndMarksMalformedInput) {
  const std::string text = "perch\xC3\xA9 \xC3\xA8 cos\xC3\xAC \xF0\x9F\x98\x80";
  const std::u16string wide = utf8ToUtf16(text);
  // "perch" takes five UTF-16 units, so index 5 holds the é.
  EXPECT_EQ(wide[5], u'\u00e9');
  EXPECT_EQ(utf16ToUtf8(wide), text);
  // A lead byte with no continuation bytes becomes a single U+FFFD.
  EXPECT_EQ(utf8ToUtf16("a\xE9z"), std::u16string(u"a\uFFFDz"));
  EXPECT_EQ(utf8ToUtf16("\xC3"), std::u16string(u"\uFFFD"));
  EXPECT_EQ(utf16ToUtf8(static_cast<const char16_t*>(nullptr)), "");
  EXPECT_EQ(utf16ToUtf8(std::u16string{u'a', char16_t(0xD800), u'z'}), "a\xEF\xBF\xBDz");  // a lone surrogate
  std::string one;
  // Both the surrogate 0xDC00 and 0x110000, which lies past the Unicode range, come out as EF BF
  // BD.
  for (char32_t cp : {char32_t(0x41), char32_t(0x263A), char32_t(0x1F600), char32_t(0xDC00), char32_t(0x110000)})
    appendUtf8(one, cp);
  EXPECT_EQ(one, "A\xE2\x98\xBA\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Xerces, StartsCountedAndNeverStopsAfterAFailedStart) {
  EXPECT_EQ(XercesUse::activeCount(), 0);
  {
    // The failed use is never counted, so the count must stay at 0.
    XercesUse::failNextStartForTesting();
    XercesUse failed;
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error().empty());
    EXPECT_EQ(XercesUse::activeCount(), 0);
  }
  {
    XercesUse a;
    ASSERT_TRUE(a.ok());
    {
      XercesUse b;
      EXPECT_TRUE(b.ok());
      EXPECT_EQ(XercesUse::activeCount(), 2);
    }
    EXPECT_EQ(XercesUse::activeCount(), 1);
    EXPECT_EQ(toUtf8(fromUtf8("caf\xC3\xA9").c_str()), "caf\xC3\xA9");
  }
  EXPECT_EQ(XercesUse::activeCount(), 0);
  XercesUse again;  // a stopped library starts again
  EXPECT_TRUE(again.ok());
}
