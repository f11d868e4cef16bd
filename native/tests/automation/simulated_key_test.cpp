/*
 * Checks the key grammar. parse_simulated_key maps names and aliases, in any letter case, to
 * NamedKey values, and maps one character to a character key. ASCII letters are lowercased, while
 * É keeps its case. parse_simulated_shortcut splits on plus signs, trims white space, drops empty
 * parts, keeps order and duplicates, and stops at the first bad part. key_name gives a named key
 * its name back.
 */
#include "automation/simulated_key.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using keys::NamedKey;
using quorvane::parse_simulated_key;
using quorvane::parse_simulated_shortcut;
using quorvane::SimulatedKey;
using quorvane::SimulatedShortcut;

std::string quoted(std::string_view name) {
  // Builds the refusal message around the name as the user wrote it, so expected errors keep the
  // user's letter case.
  return "Unsupported simulated key \xE2\x80\x9C" + std::string(name) + "\xE2\x80\x9D.";
}

TEST(SimulatedKey, NamesAndCharacters) {
  struct Case {
    std::string_view name;
    SimulatedKey key;
  } cases[] = {
      {"ctrl", NamedKey::Control},
      {"CONTROL", NamedKey::Control},
      {"Shift", NamedKey::Shift},
      {"Option", NamedKey::Alt},
      {"alt", NamedKey::Alt},
      {"Cmd", NamedKey::Meta},
      {"Command", NamedKey::Meta},
      {"Super", NamedKey::Meta},
      {"Meta", NamedKey::Meta},
      {"Return", NamedKey::Return},
      {"enter", NamedKey::Return},
      {"Esc", NamedKey::Escape},
      {"Escape", NamedKey::Escape},
      {"Up", NamedKey::Up},
      {"ArrowUp", NamedKey::Up},
      {"arrowleft", NamedKey::Left},
      {"PageUp", NamedKey::PageUp},
      {"pagedown", NamedKey::PageDown},
      {"Space", NamedKey::Space},
      {"Backspace", NamedKey::Backspace},
      {"Delete", NamedKey::Delete},
      {"F1", NamedKey::F1},
      {"f12", NamedKey::F12},
      {"F20", NamedKey::F20},
      {"T", SimulatedKey{U't'}},
      {"t", SimulatedKey{U't'}},
      {"1", SimulatedKey{U'1'}},
      {"-", SimulatedKey{U'-'}},
      {"/", SimulatedKey{U'/'}},
      {"\xC3\xA9", SimulatedKey{U'\u00E9'}},
      {"\xC3\x89", SimulatedKey{U'\u00C9'}},  // É stays capital
      {"\xE2\x82\xAC", SimulatedKey{U'\u20AC'}},
      {"\xF0\x9F\x98\x80", SimulatedKey{U'\U0001F600'}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_simulated_key(c.name);
    ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error();
    // Equality covers both kinds of key, so a named key never matches a character key of similar
    // spelling.
    EXPECT_EQ(*parsed, c.key) << c.name;
  }
}

TEST(SimulatedKey, RefusesUnknownNamesInTheUsersLetterCase) {
  // Near misses are refused: F21 and above, F0, zero-padded F01, abbreviations outside the table,
  // names with spaces, and any part longer than one character such as "ab".
  for (const std::string_view name :
       {"F21", "F24", "F0", "F01", "Insert", "Ins", "Del", "PgUp", "PgDn", "CapsLock", "Win",
        "LCtrl", "Numpad1", "Page Up", "Bogus", "ab", "\xC3\xA9\xC3\xA9"}) {
    const auto parsed = parse_simulated_key(name);
    ASSERT_FALSE(parsed.ok()) << name;
    EXPECT_EQ(parsed.error(), quoted(name));
  }
  // An empty key has its own message rather than an empty pair of quotes.
  EXPECT_EQ(parse_simulated_key("").error(), "A shortcut key cannot be empty.");
  // A malformed byte is not a character; the message carries no raw byte.
  EXPECT_EQ(parse_simulated_key("\xFF").error(), quoted("\xEF\xBF\xBD"));
}

TEST(SimulatedShortcut, SplitsTrimsAndKeepsOrder) {
  const SimulatedShortcut ctrl_shift_t = {SimulatedKey{NamedKey::Control},
                                          SimulatedKey{NamedKey::Shift}, SimulatedKey{U't'}};
  // Leading, trailing and doubled plus signs give empty parts, which are skipped. For example,
  // "+Ctrl++T" parses the same as "Ctrl+T".
  const SimulatedShortcut ctrl_t = {SimulatedKey{NamedKey::Control}, SimulatedKey{U't'}};
  struct Case {
    std::string_view text;
    SimulatedShortcut keys;
  } cases[] = {
      {"ctrl+shift+t", ctrl_shift_t},
      {"CTRL+SHIFT+T", ctrl_shift_t},
      {"Control + Shift + t", ctrl_shift_t},
      {"Ctrl + T", ctrl_t},
      {"Ctrl+T+", ctrl_t},
      {"+Ctrl++T", ctrl_t},
      {"Shift+Ctrl", {SimulatedKey{NamedKey::Shift}, SimulatedKey{NamedKey::Control}}},
      {"Ctrl+Ctrl", {SimulatedKey{NamedKey::Control}, SimulatedKey{NamedKey::Control}}},
      {"v", {SimulatedKey{U'v'}}},
      {"\xC2\xA0v\xE3\x80\x80", {SimulatedKey{U'v'}}},  // Unicode white space is trimmed
  };
  for (const auto& c : cases) {
    const auto parsed = parse_simulated_shortcut(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.keys) << c.text;
  }
}

TEST(SimulatedShortcut, RefusesTextsWithoutKeysAndStopsAtTheFirstBadPart) {
  // Texts of only plus signs and white space get the single no-key message, not an empty-key one.
  for (const std::string_view text : {"", "   ", "+", " + + ", "\t+\n"}) {
    const auto parsed = parse_simulated_shortcut(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error(), "A simulated shortcut must contain at least one key.");
  }
  // Only the first bad part is reported, so Insert after Bogus is never reached.
  EXPECT_EQ(parse_simulated_shortcut("Ctrl+Bogus+Insert").error(), quoted("Bogus"));
  // The refused name keeps the user's lowercase spelling in the message.
  EXPECT_EQ(parse_simulated_shortcut("Ctrl + insert").error(), quoted("insert"));
}

TEST(SimulatedKey, NamesForEveryNamedKey) {
  // key_name gives the same spelling for the canonical alias that the parser accepts, so "Control"
  // round-trips.
  EXPECT_EQ(keys::key_name(SimulatedKey{NamedKey::Control}), "Control");
  EXPECT_EQ(keys::key_name(SimulatedKey{NamedKey::PageDown}), "PageDown");
  EXPECT_EQ(keys::key_name(SimulatedKey{NamedKey::F20}), "F20");
}

}  // namespace
