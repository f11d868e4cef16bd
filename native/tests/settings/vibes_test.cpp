/*
 * Tests for the vibe and voice tables: vibe_speed and vibe_instructions match only exact ids, and
 * PERSONA_INSTRUCTIONS is laid out as one CRLF section per VIBES entry, in table order and split
 * by "---" lines. Each vibe's instruction text is the paragraphs of its section without the label
 * line. Its Speed paragraph starts with the table's speed written to two decimals.
 */
#include "settings/vibes.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using quorvane::is_supported_voice;
using quorvane::PERSONA_INSTRUCTIONS;
using quorvane::vibe_instructions;
using quorvane::vibe_speed;
using quorvane::VIBES;

// Only exact ids get their own speed; "none", empty, capitalised and padded ids all give 1.08.
TEST(Vibes, SpeedOfKnownAndUnknownIds) {
  struct Case {
    std::string_view id;
    double speed;
  } cases[] = {
      {"auctioneer", 1.55}, {"pirate", 1.08}, {"old-timey", 1.08},  {"serene", 0.82},
      {"none", 1.08},       {"", 1.08},       {"Auctioneer", 1.08}, {" auctioneer", 1.08},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(vibe_speed(c.id), c.speed) << c.id;
}

// Ids that are not in VIBES get no text. Each vibe's text starts at its Impression paragraph,
// leaves out its "Label:" line and has no trailing line end.
TEST(Vibes, InstructionsOnlyForVibeIds) {
  for (const std::string_view id : {"none", "", "Pirate", "pirate ", "Cowboy"}) {
    EXPECT_FALSE(vibe_instructions(id)) << id;
  }
  for (const auto& vibe : VIBES) {
    const auto text = vibe_instructions(vibe.id);
    ASSERT_TRUE(text) << vibe.id;
    EXPECT_TRUE(text->starts_with("Impression: ")) << vibe.id;
    EXPECT_EQ(text->find(std::string(vibe.label) + ":"), std::string_view::npos) << vibe.id;
    EXPECT_NE(text->back(), '\n');
    EXPECT_NE(text->back(), '\r');
  }
}

// The persona document's layout: sections in table order, each with its label line and the
// headed paragraphs in the fixed order, CRLF line ends, and the speed the table gives.
TEST(Vibes, PersonaDocumentFollowsItsLayout) {
  const std::string_view doc = PERSONA_INSTRUCTIONS;
  EXPECT_TRUE(doc.starts_with("Smooth Jazz DJ:\r\n"));
  EXPECT_TRUE(doc.ends_with(".\r\n"));
  // Every LF must follow a CR and every CR must precede an LF, so the document uses CRLF
  // throughout.
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (doc[i] == '\n') {
      ASSERT_TRUE(i > 0 && doc[i - 1] == '\r') << "bare LF at " << i;
    }
    if (doc[i] == '\r') {
      ASSERT_TRUE(i + 1 < doc.size() && doc[i + 1] == '\n') << "bare CR at " << i;
    }
  }

  std::size_t separators = 0;
  for (std::size_t at = doc.find("---"); at != std::string_view::npos;
       at = doc.find("---", at + 3)) {
    // The 11 characters are a blank line's two CRLFs, "---" and two more CRLFs, so each separator
    // stands alone between blank lines.
    EXPECT_EQ(doc.substr(at - 4, 11), "\r\n\r\n---\r\n\r\n");
    ++separators;
  }
  // One separator between each pair of sections.
  EXPECT_EQ(separators, VIBES.size() - 1);

  std::size_t position = 0;
  for (const auto& vibe : VIBES) {
    const std::string label_line = std::string(vibe.label) + ":\r\n";
    const std::size_t at = doc.find(label_line, position);
    ASSERT_NE(at, std::string_view::npos) << vibe.label;
    EXPECT_TRUE(at == 0 || doc.substr(at - 9, 9) == "\r\n---\r\n\r\n") << vibe.label;
    position = at + label_line.size();

    std::vector<std::string> headings = {"Impression", "Accent", "Tone",      "Emotional Range",
                                         "Intonation", "Speed",  "Whispering"};
    // Serene ends with a Pronunciation paragraph, smooth-jazz-dj has no extra paragraph, and every
    // other vibe ends with Phrasing.
    if (vibe.id == "serene") {
      headings.push_back("Pronunciation");
    } else if (vibe.id != "smooth-jazz-dj") {
      headings.push_back("Phrasing");
    }
    const std::string_view text = *vibe_instructions(vibe.id);
    std::vector<std::string> found;
    // Splits the text on blank lines. On the last paragraph `end` is npos, so substr takes the
    // rest of the text.
    for (std::size_t start = 0;;) {
      const std::size_t end = text.find("\r\n\r\n", start);
      const std::string_view paragraph = text.substr(start, end - start);
      EXPECT_EQ(paragraph.find('\n'), std::string_view::npos) << vibe.label;
      const std::size_t colon = paragraph.find(": ");
      ASSERT_NE(colon, std::string_view::npos) << paragraph;
      found.emplace_back(paragraph.substr(0, colon));
      if (found.back() == "Speed") {
        char factor[16];
        // For example, a speed of 1.55 gives "1.55x", which must open the Speed paragraph.
        std::snprintf(factor, sizeof factor, "%.2fx", vibe.speed);
        EXPECT_TRUE(paragraph.substr(colon + 2).starts_with(factor)) << paragraph;
      }
      if (end == std::string_view::npos) break;
      start = end + 4;
    }
    EXPECT_EQ(found, headings) << vibe.label;
  }
}

// The document must end with the last vibe's text followed by one CRLF, so that text sits in the
// final text.size() + 2 characters.
TEST(Vibes, LastSectionEndsWithItsLastParagraph) {
  const std::string_view text = *vibe_instructions("eternal-optimist");
  const std::string_view doc = PERSONA_INSTRUCTIONS;
  EXPECT_EQ(doc.substr(doc.size() - text.size() - 2), std::string(text) + "\r\n");
  EXPECT_NE(vibe_instructions("smooth-jazz-dj")->rfind("\r\n\r\nWhispering: "),
            std::string_view::npos);
}

// Voices must match their lower-case ids exactly, with no trimming or case folding.
TEST(Voices, ExactIdsOnly) {
  for (const std::string_view voice : {"alloy", "ash", "ballad", "coral", "echo", "fable", "marin",
                                       "nova", "onyx", "sage", "shimmer", "verse", "cedar"}) {
    EXPECT_TRUE(is_supported_voice(voice)) << voice;
  }
  for (const std::string_view voice : {"Onyx", " onyx", "onyx ", "", "none"}) {
    EXPECT_FALSE(is_supported_voice(voice)) << voice;
  }
}

}  // namespace
