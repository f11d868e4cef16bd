/*
 * Checks that parse_shortcut trims the whole text before parsing, so spacing, case, modifier
 * spelling and modifier order do not change the result. It also checks that its error messages
 * quote the text exactly as given, surrounding blanks included.
 */
#include "settings/parse_shortcut.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using quorvane::parse_shortcut;

TEST(ParseShortcut, TrimsTheWholeTextFirst) {
  const auto expected = parse_shortcut("Ctrl+Shift+G");
  ASSERT_TRUE(expected.ok());
  // Each variant differs from the expected text only in case, spacing, modifier spelling or order,
  // or the escaped byte sequences at either end, and must parse to the same shortcut.
  for (const std::string_view text : {"ctrl + shift + g", "  Shift+Control+g\t",
                                      "\xE3\x80\x80"
                                      "CTRL+SHIFT+G\xC2\xA0"}) {
    const auto parsed = parse_shortcut(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, *expected) << text;
  }
  // Trimming applies as well to a shortcut that has no modifiers at all.
  EXPECT_EQ(parse_shortcut("  F5  ")->key, "F5");
}

TEST(ParseShortcut, QuotesTheTextAsStored) {
  struct Case {
    std::string_view text, error;
  } cases[] = {
      {" Ctrl+Shift ",
       "Invalid shortcut \xE2\x80\x9C Ctrl+Shift \xE2\x80\x9D: it names no main key"},
      {"Ctrl++G",
       "Invalid shortcut \xE2\x80\x9C"
       "Ctrl++G\xE2\x80\x9D: it has an empty part"},
      {"Ctrl+G+Shift",
       "Invalid shortcut \xE2\x80\x9C"
       "Ctrl+G+Shift\xE2\x80\x9D: the main key must come last, "
       "once, after the modifiers"},
      {"Ctrl+Nope",
       "Invalid shortcut \xE2\x80\x9C"
       "Ctrl+Nope\xE2\x80\x9D: unknown key name \xE2\x80\x9CNope\xE2\x80\x9D"},
      {"   ", "Invalid shortcut \xE2\x80\x9C   \xE2\x80\x9D: the shortcut is empty"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_shortcut(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.error);
  }
}

}  // namespace
