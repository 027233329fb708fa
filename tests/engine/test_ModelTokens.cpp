// The token reader and index lists shared by the text model loaders.
#include <gtest/gtest.h>

#include <cstring>
#include <locale>
#include <sstream>
#include <string>

#include "engine/IndexListReader.h"
#include "engine/TokenReader.h"

using Grael::IndexFaces;
using Grael::TokenReader;

TEST(TokenReader, NumberStopsBeforeCommaAndFailureSticks) {
  std::istringstream text("1.5, -2e1 word 7");
  TokenReader in(text);
  float f = 0;
  std::string tok;
  ASSERT_TRUE(in.number(f));
  EXPECT_FLOAT_EQ(1.5f, f);
  ASSERT_TRUE(in.token(tok));
  EXPECT_EQ(",", tok);
  ASSERT_TRUE(in.number(f));
  EXPECT_FLOAT_EQ(-20.0f, f);
  // "word" is no number: the read fails and so does everything after it.
  EXPECT_FALSE(in.number(f));
  EXPECT_FALSE(in.good());
  EXPECT_FALSE(in.token(tok));
}

TEST(TokenReader, OnlyTheEndOfAListTakesAFailureBack) {
  std::istringstream text("] 5 x ]");
  TokenReader in(text);
  float f = 0;
  EXPECT_FALSE(in.number(f));
  EXPECT_TRUE(in.listEnd());
  ASSERT_TRUE(in.number(f));
  EXPECT_FLOAT_EQ(5.0f, f);
  EXPECT_FALSE(in.listEnd());  // nothing failed
  EXPECT_FALSE(in.number(f));  // "x"
  EXPECT_FALSE(in.listEnd());
  EXPECT_FALSE(in.good());
  std::string tok;
  EXPECT_FALSE(in.token(tok));
}

// Numbers are read without the stream's number parser, but must come out as
// it gives them: the same value (0, or the largest float, on failure), the
// same characters taken and the same stream state after every read.
TEST(TokenReader, NumbersReadAsTheStreamReadsThem) {
  const char* const texts[] = {
      ("1.5, -2e3 +.5 -.25e-2 1. 0x10 007 -00.0 1e 1e+ 1e- .e5 . - + 1e39 -1e39 1e-50 1e-40 "
       "3.4028235e38 3.4028236e38 0.1 123456789012345678901234567890 1.5e5.5 5e2e3 word"),
      "  \t\n\v\f\r 1.25e-3x ] 5 , -1 ]\n",
      "-0 +12 00012 0x5 2147483647 2147483648 -2147483648 -2147483649 99999999999999999999999 12abc",
      // Found by fuzzing: a number beyond the float range whose exponent mark
      // has no digits is no number at all (0), not the largest float.
      ("-0 1+1111111111111115555555555555555555555555555555555555555555555555555555555555e\xa4"
       "0 5"),
      "1e5",  // the end of the input ends the number
      "-",
      "",
  };
  for (const char* text : texts) {
    for (int kind = 0; kind < 2; ++kind) {
      SCOPED_TRACE(std::string(kind ? "int: " : "float: ") + text);
      std::istringstream ours(text), theirs(text);
      theirs.imbue(std::locale::classic());
      TokenReader in(ours);
      for (int i = 0; i < 64; ++i) {
        bool a, b;
        if (kind == 0) {
          float x = 9.0f, y = 9.0f;
          a = in.number(x);
          b = static_cast<bool>(theirs >> y);
          EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << x << " " << y;
        } else {
          int x = 9, y = 9;
          a = in.integer(x);
          b = static_cast<bool>(theirs >> y);
          EXPECT_EQ(x, y);
        }
        ASSERT_EQ(a, b) << i;
        ASSERT_EQ(ours.rdstate(), theirs.rdstate()) << i;
        // After a failure the reader takes back what a list end may be and
        // goes on past one word, so that every number of the text is read.
        if (!a) {
          if (ours.eof()) break;
          ours.clear();
          theirs.clear();
        }
        ASSERT_EQ(ours.tellg(), theirs.tellg()) << i;
        std::string skipOurs, skipTheirs;
        if (!a) {
          ours >> skipOurs;
          theirs >> skipTheirs;
        }
      }
    }
  }
}

TEST(TokenReader, UngetAndLines) {
  std::istringstream text("a b c\nd e\n");
  TokenReader in(text);
  std::string tok, line;
  ASSERT_TRUE(in.token(tok));
  in.unget(tok);
  ASSERT_TRUE(in.token(tok));
  EXPECT_EQ("a", tok);
  ASSERT_TRUE(in.restOfLine(line));
  EXPECT_EQ(" b c", line);
  ASSERT_TRUE(in.skipTo("e"));
  EXPECT_FALSE(in.skipTo("zzz"));
}

namespace {
// A locale whose numbers use a decimal comma.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};
}  // namespace

TEST(TokenReader, NumbersUseTheClassicLocaleWhateverTheStreamHad) {
  std::istringstream text("3.25 1,5");
  text.imbue(std::locale(std::locale::classic(), new CommaDecimal));
  TokenReader in(text);
  float f = 0;
  std::string tok;
  ASSERT_TRUE(in.number(f));
  EXPECT_FLOAT_EQ(3.25f, f);
  ASSERT_TRUE(in.number(f));
  EXPECT_FLOAT_EQ(1.0f, f);
  ASSERT_TRUE(in.token(tok));
  EXPECT_EQ(",5", tok);
}

namespace {
IndexFaces readList(const std::string& s) {
  std::istringstream text(s);
  TokenReader in(text);
  IndexFaces faces;
  Grael::readIndexList(in, faces);
  return faces;
}
}  // namespace

TEST(IndexList, SeparatorRules) {
  struct Case {
    const char* text;
    IndexFaces faces;
  } cases[] = {
      {"[ 0, 1, 2, -1, 3, 4, 5, -1 ]", {{0, 1, 2}, {3, 4, 5}}},
      {"coordIndex [ 0, 1, 2, 3, -1 ] next", {{0, 1, 2, 3}}},
      {"[ 6, 7, 3, -1, 3, 2, 6, -1]", {{6, 7, 3}, {3, 2, 6}}},
      {"[ -1 ]", {{}}},
      {"[ 0, -1, -1, 5, -1 ]", {{0}, {}, {5}}},
      // Commas without a following blank are part of the separator token.
      {"[ 0,1,2, -1 ]", {{0}}},
      // Blanks alone: every second number is taken as a separator.
      {"[ 0 1 2 3 -1 ]", {{0, 2}}},
      // A number followed by the end of the input is not kept.
      {"[ 0, 1, 2", {{0, 1}}},
      // A list whose last face lacks -1 ends on the failed read after "]".
      {"[ 0, 1, 2] }", {{0, 1, 2}}},
      {"no list here", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.faces, readList(c.text)) << c.text;
}

TEST(IndexList, ListEndsInPlaceOfANumberLetTheFileReadOn) {
  // What follows the list is still read: the token after it, or nothing when
  // the list was damaged or cut off.
  struct Case {
    const char* text;
    IndexFaces faces;
    const char* next;
  } cases[] = {
      {"[ ] next", {{}}, "next"},
      {"[\n]\n}", {{}}, "}"},
      {"[ 0, 1, 2, -1, ] next", {{0, 1, 2}, {}}, "next"},
      {"[ 0, 1, 2 ] next", {{0, 1, 2}}, "next"},
      {"[ 0, 1, 2, -1 ] next", {{0, 1, 2}}, "next"},
      {"[ 0, x, 1 ] next", {{0}}, ""},
      {"[ 0, 1, 2", {{0, 1}}, ""},
  };
  for (const Case& c : cases) {
    std::istringstream text(c.text);
    TokenReader in(text);
    IndexFaces faces;
    Grael::readIndexList(in, faces);
    EXPECT_EQ(c.faces, faces) << c.text;
    std::string next;
    in.token(next);
    EXPECT_EQ(c.next, next) << c.text;
  }
}

TEST(IndexList, LargeAndNegativeIndicesStayAsWritten) {
  EXPECT_EQ((IndexFaces{{70000, -5, 2}}), readList("[ 70000, -5, 2, -1 ]"));
}

TEST(IndexList, DrawableFacesDropFacesThatCannotBeDrawn) {
  const IndexFaces faces = {{0, 1, 2}, {0, -5, 2}, {0, 1, 4}, {0, 1}, {}, {3, 2, 1, 0}, {65536, 1, 2}};
  const std::vector<std::vector<std::uint16_t>> expected = {{0, 1, 2}, {3, 2, 1, 0}};
  EXPECT_EQ(expected, Grael::drawableFaces(faces, 4));
  EXPECT_TRUE(Grael::drawableFaces(faces, 0).empty());
}

TEST(IndexList, PerVertexTextureCoordinates) {
  const std::vector<Grael::Vector2> tp = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<Grael::Vector2> remapped =
      Grael::perVertexTexCoords(tp, {{0, 1, 2}, {0, 2, 3}}, {{3, 2, 1}, {3, 1, 0}}, 4);
  EXPECT_EQ((std::vector<Grael::Vector2>{tp[3], tp[2], tp[1], tp[0]}), remapped);

  // Out-of-range indices, a shorter texture face and a missing one are left alone.
  const std::vector<Grael::Vector2> safe =
      Grael::perVertexTexCoords(tp, {{9, 1, 2}, {0, 1, 2, 3}, {3, 2, 1}}, {{0, 7, 0}, {3}}, 4);
  EXPECT_EQ((std::vector<Grael::Vector2>{tp[3], tp[1], tp[0], tp[3]}), safe);

  // Fewer points than vertices: the list is padded to one per vertex, and the
  // vertices past the points take theirs through the indices.
  const Grael::Vector2 none(0, 0);
  const std::vector<Grael::Vector2> two = {{0.5f, 0.5f}, {1, 1}};
  EXPECT_EQ((std::vector<Grael::Vector2>{two[0], two[1], none, two[0], none}),
            Grael::perVertexTexCoords(two, {{3, 1, 2}, {0, 1, 4}}, {{0, 1, 5}}, 5));
  // More points than vertices keep their number.
  EXPECT_EQ(tp, Grael::perVertexTexCoords(tp, {}, {}, 2));
}

TEST(IndexList, Unquote) {
  EXPECT_EQ("teeth.bmp", Grael::unquote("\"teeth.bmp\""));
  EXPECT_EQ("", Grael::unquote("\"\""));
  EXPECT_EQ("", Grael::unquote("["));
  EXPECT_EQ("", Grael::unquote("\""));
  EXPECT_EQ("", Grael::unquote(""));
}
