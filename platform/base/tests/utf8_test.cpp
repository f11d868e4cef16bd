/*
 * Checks the UTF-8 helpers against fixed byte strings: which code points are trimmed, how scalar
 * values are counted, how malformed sequences are split before replacement, and what a single
 * decode at a given position returns.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace {

// Only code points with the White_Space property are trimmed. U+200B stays, and a malformed byte
// stops the trim on both sides.
TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r a \r\n", "a"},
      {"\xC2\xA0"
       "x"
       "\xE3\x80\x80",
       "x"},  // NBSP, ideographic space
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},                             // zero-width space is not White_Space
      {"\xE2\x80\xA8\xE2\x80\xA9", ""},  // line and paragraph separators
      {" \xFF ", "\xFF"},                // malformed bytes are kept
  };
  for (const auto& c : cases) EXPECT_EQ(base::trim_white_space(c.in), c.out) << c.in;
}

TEST(Utf8, CountsScalarValuesNotBytes) {
  EXPECT_EQ(base::count_scalar_values(""), 0u);
  EXPECT_EQ(base::count_scalar_values("\xC3\xA9\xC3\xA9"), 2u);
  EXPECT_EQ(base::count_scalar_values("\xF0\x9F\x98\x80"
                                      "a"),
            2u);
}

// The number of replacements shows how the bytes were split. C0 is never a lead byte, so
// "\xC0\xAF" gives two. For F4, 90 is above 8F, so all four bytes fail one at a time.
TEST(Utf8, ValidatesAndReplacesMalformedSequences) {
  struct Case {
    std::string_view in, sanitized;
    bool valid;
  } cases[] = {
      {"plain", "plain", true},
      {"\xC3\xA9", "\xC3\xA9", true},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // surrogate
      {"a\xE2\x82", "a\xEF\xBF\xBD", false},                            // truncated
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(base::sanitize_utf8(c.in), c.sanitized) << c.in;
  }
}

// One code point at a place: its value and bytes, or U+FFFD over a malformed part.
TEST(Utf8, DecodesOneCodePointAtAPlace) {
  struct Case {
    std::string_view in;
    std::size_t pos;
    char32_t value;
    std::size_t length;
    bool ok;
  } cases[] = {
      {"ab", 1, U'b', 1, true},
      {"x\xC3\xA9", 1, U'\u00e9', 2, true},
      {"\xF0\x9F\x98\x80", 0, U'\U0001F600', 4, true},
      {"a\xE2\x82", 1, 0xFFFD, 2, false},  // truncated
      {"\xC3\xA9", 1, 0xFFFD, 1, false},   // inside a character
  };
  for (const auto& c : cases) {
    const auto decoded = base::decode_code_point(c.in, c.pos);
    EXPECT_EQ(decoded.value, c.value) << c.in;
    EXPECT_EQ(decoded.length, c.length) << c.in;
    EXPECT_EQ(decoded.ok, c.ok) << c.in;
  }
}

}  // namespace
