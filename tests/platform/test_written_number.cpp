/*
 * Checks parseWrittenNumber: digits alone, or groups of three joined by one kind of mark (comma,
 * period, space, no-break or narrow no-break space), with spaces around them, are read up to
 * INT_MAX; signs, decimals, wrong group sizes, mixed marks, other digits and overflow give no
 * value.
 */
#include "platform/WrittenNumber.h"

#include <gtest/gtest.h>

#include <climits>

using platform::parseWrittenNumber;

TEST(WrittenNumber, DigitsAloneOrGroupedInThreesByOneMark) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {
      {"8500", 8500},
      {"0", 0},
      {"007", 7},
      {"10,000", 10000},
      {"10.000", 10000},
      {"10 000", 10000},
      {"10\u00a0000", 10000},
      {"10\u202f000", 10000},
      {"1,234,567", 1234567},
      {"1.000.000", 1000000},
      {"1 000 000", 1000000},
      {"999,999", 999999},
      {"0,001", 1},
      {" 8500 ", 8500},
      {"\t42\n", 42},
      {"\u00a0120\u202f", 120},
      {"2147483647", INT_MAX},
      {"2,147,483,647", INT_MAX},
      {"00000000000000000000120", 120},
  };
  // ASSERT_TRUE stops the case before *value is read from an empty optional.
  for (const Case& c : cases) {
    const auto value = parseWrittenNumber(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(*value, c.value) << c.text;
  }
}

TEST(WrittenNumber, AnythingElseIsNoNumber) {
  const char* const refused[] = {
      "",           " ",          "\u00a0",       "abc",         "5,6",          "120.7",
      "1e3",        "1e20",       "12abc",        "7500 steps",  "mg 120",       "-5",
      "+5",         "0x10",       "10,00",        "10,0000",     "1,000.000",    "1.000,5",
      "10  000",    ",100",       "100,",         "1,,000",      "1000,000",     "12 34",
      "1 2",        "10\u2009000", "10'000",      "\u0661\u0662\u0660",          "\uff11\uff12\uff10",
      "2147483648", "2,147,483,648", "99999999999999999999", "1 000\u00a0000",  "12\xff",
      "\xc2",
  };
  for (const char* text : refused) EXPECT_FALSE(parseWrittenNumber(text).has_value()) << text;
  // The length of 3 keeps the NUL inside the string; as a plain char pointer the text would end at
  // it and read as a valid 5.
  EXPECT_FALSE(parseWrittenNumber(std::string("5\0" "0", 3)).has_value());
}
