#include "openai/shown_text.hpp"

#include <gtest/gtest.h>

#include "written_key.hpp"

namespace {

using quorvane::masked_key;
using quorvane::masked_text;
using quorvane::shown_text;
using quorvane::test::json_escaped;
using quorvane::test::percent_encoded;

TEST(ShownText, MasksTheKeyByItsEnds) {
  const struct {
    std::string key, masked;
  } cases[] = {
      {"sk-proj-0123456789abcdefWXYZ", "sk-\u2026WXYZ"},
      {"sk-0123456789abcd", "sk-\u2026abcd"},
      // Too short for its ends to hide most of it.
      {"sk-0123456789ab", "\u2026"},
      {"sk-e2e", "\u2026"},
      // Characters, not bytes, on both ends.
      {"\u00e9\u00e9\u00e90123456789\u00fc\u00fc\u00fc\u00fc",
       "\u00e9\u00e9\u00e9\u2026\u00fc\u00fc\u00fc\u00fc"},
  };
  for (const auto& c : cases) EXPECT_EQ(masked_key(c.key), c.masked) << c.key;
}

TEST(ShownText, ReplacesEveryOccurrenceAndCutsLongTexts) {
  const std::string key = "sk-live-9f8e7d6c5b4a";
  const std::string masked = "sk-\u20265b4a";
  const struct {
    std::string text, shown;
  } cases[] = {
      {"no key here", "no key here"},
      {key + " and " + key, masked + " and " + masked},
      {"Bearer " + key + key, "Bearer " + masked + masked},
      {std::string(300, 'x'), std::string(300, 'x')},
      {std::string(301, 'x'), std::string(300, 'x') + "\u2026"},
      // Characters, not bytes, are counted; a character is never split.
      {std::string(150, 'x') + std::string(200, 'x').replace(0, 2, "\u00e9"),
       std::string(150, 'x') + "\u00e9" + std::string(149, 'x') + "\u2026"},
      // Masked before it is cut: no part of the key survives the cut.
      {std::string(295, 'x') + key, std::string(295, 'x') + "sk-\u20265\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_text(c.text, key), c.shown);
  EXPECT_EQ(shown_text("left alone", ""), "left alone");
}

// A server or a model may quote the key split, percent-encoded or JSON-escaped; each form, and
// any mixture, is masked like the key itself, and nothing else changes.
TEST(ShownText, MasksTheKeyInEveryForm) {
  const std::string key = "sk-0123456789abcd";
  const std::string masked = "sk-\u2026abcd";
  const struct {
    const char* name;
    std::string text, shown;
  } cases[] = {
      {"as it is", "key " + key + ".", "key " + masked + "."},
      {"split by a line break", "key sk-01234\n56789abcd.", "key " + masked + "."},
      {"split by spaces, tabs and CR LF", "sk-0 12\t34\r\n  56789ab cd", masked},
      {"split by a line separator and a no-break space", "sk-0123\u2028456789\u00a0abcd", masked},
      {"split after every character", "s k - 0 1 2 3 4 5 6 7 8 9 a b c d", masked},
      {"percent-encoded, upper case", "key=" + percent_encoded(key) + "&x", "key=" + masked + "&x"},
      {"percent-encoded, lower case", percent_encoded(key, false), masked},
      {"partly percent-encoded", "sk%2D0123456789%61bcd", masked},
      {"JSON-escaped", "\"" + json_escaped(key) + "\"", "\"" + masked + "\""},
      {"JSON-escaped, upper case", json_escaped(key, true), masked},
      {"with an escaped line break", "sk-01234\\n56789abcd", masked},
      {"with escaped CR LF and tab", "sk-0123\\r\\n\\t456789abcd", masked},
      {"with an escaped line break as \\u000a", "sk-01234\\u000A56789abcd", masked},
      {"with a percent-encoded line break", "sk-01234%0a56789abcd", masked},
      {"a mixture", "s%6B\\u002d0123\\n 4567%38\n9abc\\u0064", masked},
      {"inside a JSON error body", R"({"error":{"message":"bad key sk-01234\n56789abcd"}})",
       R"({"error":{"message":"bad key )" + masked + R"("}})"},
      {"twice, in two forms", "a " + percent_encoded(key) + " b sk-0123\n456789abcd c",
       "a " + masked + " b " + masked + " c"},
      {"back to back", key + percent_encoded(key), masked + masked},
      // Masked before the cut: no part of a long form survives it.
      {"a form across the cut", std::string(290, 'x') + percent_encoded(key),
       std::string(290, 'x') + "sk-\u2026abcd"},
      {"a form past the cut", std::string(295, 'x') + json_escaped(key),
       std::string(295, 'x') + "sk-\u2026a\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_text(c.text, key), c.shown) << c.name;
}

// Characters beyond ASCII are escaped as the code point (a surrogate pair beyond U+FFFF) or
// percent-encoded byte by byte.
TEST(ShownText, MasksTheFormsOfAKeyBeyondAscii) {
  const std::string key = "sk-\u00e9/0123456789ab\U0001F600";
  const std::string masked = "sk-\u20269ab\U0001F600";
  for (const std::string& text : {
           json_escaped(key),
           json_escaped(key, true),
           percent_encoded(key),
           std::string("sk-\\u00E9\\/0123456789ab\\ud83d\\ude00"),
           std::string("sk-%C3%a9/0123456789ab\U0001F600"),
           std::string("sk-\u00e9/01234\n56789ab%F0%9F%98%80"),
       }) {
    EXPECT_EQ(shown_text("[" + text + "]", key), "[" + masked + "]") << text;
  }
}

// Text that does not hold the whole key, in any form, comes back byte for byte.
TEST(ShownText, LeavesTextWithoutTheKeyAlone) {
  const std::string key = "sk-0123456789abcd";
  for (const std::string& text : {
           std::string("100%25 done, 50% left, %zz, \\u00e9, \\ud83d alone, \\q, \\"),
           std::string("sk-0123456789abc, sk-0123456789abc."),   // one character short
           std::string("sk-0123456789abcd").replace(8, 1, "-"),  // one character wrong
           std::string("sk-01234-56789abcd"),                    // split by a non-space
           std::string("sk-01234\\x56789abcd"),                  // not an escape
           std::string("sk-01234%0G56789abcd"),                  // not a percent escape
           percent_encoded("sk-0123456789abc") + "%6",
           std::string(" \n\t%20\\n"),
       }) {
    EXPECT_EQ(shown_text(text, key), text) << text;
  }
}

// A key of a few characters is masked only as it is: split or escaped, its characters turn up
// in ordinary words. White space inside a key does not count towards its length.
TEST(ShownText, MasksAShortKeyOnlyAsItIs) {
  const struct {
    std::string key, text, shown;
  } cases[] = {
      {"sk-e2e", "key sk-e2e.", "key \u2026."},
      {"sk-e2e", "ask - e2e tests, %73k-e2e, sk-\\ne2e", "ask - e2e tests, %73k-e2e, sk-\\ne2e"},
      {"ab            cd", "ab cd and abcd", "ab cd and abcd"},
      {"ab            cd", "x ab            cd", "x ab \u2026  cd"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_text(c.text, c.key), c.shown) << c.key;
}

// A transcript or rewrite is masked but never cut.
TEST(ShownText, MaskedTextIsNotCut) {
  const std::string key = "sk-0123456789abcd";
  const std::string text = std::string(40'000, 'w') + " sk-0123\n456789abcd";
  EXPECT_EQ(masked_text(text, key), std::string(40'000, 'w') + " sk-\u2026abcd");
  EXPECT_EQ(masked_text("no key", key), "no key");
}

}  // namespace
