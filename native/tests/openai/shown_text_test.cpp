#include "openai/shown_text.hpp"

#include <gtest/gtest.h>

namespace {

using quorvane::masked_key;
using quorvane::shown_text;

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

}  // namespace
