/*
 * Table-driven tests of the shortcut grammar. They cover accepted spellings and the Shortcut each
 * one yields, every recorder key name under all four modifiers, and the exact error text for
 * malformed input. A last test checks over the whole key table that to_string parses back and that
 * ids differ. Each failed check prints the input text, so a broken row can be found without a
 * debugger.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "desktop/shortcut.hpp"

namespace {

using desktop::kModAlt;
using desktop::kModCtrl;
using desktop::kModShift;
using desktop::kModSuper;
using desktop::parse_shortcut_text;
using desktop::Shortcut;

// Builds the expected value by aggregate initialisation, so an expectation never passes through
// the parser it is testing.
Shortcut make(std::uint8_t modifiers, std::string key) {
  return Shortcut{modifiers, std::move(key)};
}

// The rows cover case-insensitivity, spaces around parts, modifier order, synonyms, repeated
// modifiers, bare keys, full code names and aliases.
TEST(ShortcutGrammar, ReadsModifiersAndOneMainKey) {
  const std::uint8_t ctrl_shift = kModCtrl | kModShift;
  struct Case {
    std::string_view text;
    Shortcut expected;
  } cases[] = {
      {"Ctrl+Shift+G", make(ctrl_shift, "KeyG")},
      {"ctrl + shift + g", make(ctrl_shift, "KeyG")},
      {"Shift+Control+g", make(ctrl_shift, "KeyG")},
      {"Cmd+G", make(kModSuper, "KeyG")},
      {"Super+G", make(kModSuper, "KeyG")},
      {"Command+G", make(kModSuper, "KeyG")},
      {"Option+Alt+G", make(kModAlt, "KeyG")},
      {"CmdOrCtrl+G", make(kModCtrl, "KeyG")},
      {"CommandOrControl+G", make(kModCtrl, "KeyG")},
      {"Ctrl+Alt+Shift+Cmd+F24", make(kModCtrl | kModAlt | kModShift | kModSuper, "F24")},
      {"G", make(0, "KeyG")},
      {"Ctrl+\t7\xC2\xA0", make(kModCtrl, "Digit7")},  // Unicode white space around a part
      {"Ctrl+Ctrl+G", make(kModCtrl, "KeyG")},
      {"KeyG", make(0, "KeyG")},
      {"Ctrl+Shift+KeyG", make(ctrl_shift, "KeyG")},
      {"Numpad5", make(0, "Numpad5")},
      {"Esc", make(0, "Escape")},
  };
  // ASSERT_TRUE ends the test at the first row that fails to parse, so the dereference in
  // EXPECT_EQ only runs on a successful result.
  for (const auto& c : cases) {
    const auto parsed = parse_shortcut_text(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

// Every key name the web recorder can write, and the code name it stands for.
TEST(ShortcutGrammar, AcceptsEveryRecorderKeyName) {
  // The name is what follows the modifiers in the text; the code is the canonical key that
  // parse_shortcut_text must return for it.
  struct Case {
    std::string_view name, code;
  } cases[] = {
      {"A", "KeyA"},
      {"Z", "KeyZ"},
      {"0", "Digit0"},
      {"9", "Digit9"},
      {"F1", "F1"},
      {"F13", "F13"},
      {"F24", "F24"},
      {"Enter", "Enter"},
      {"Tab", "Tab"},
      {"Space", "Space"},
      {"ArrowUp", "ArrowUp"},
      {"ArrowDown", "ArrowDown"},
      {"ArrowLeft", "ArrowLeft"},
      {"ArrowRight", "ArrowRight"},
      {"Home", "Home"},
      {"End", "End"},
      {"PageUp", "PageUp"},
      {"PageDown", "PageDown"},
      {"Insert", "Insert"},
      {"`", "Backquote"},
      {"-", "Minus"},
      {"=", "Equal"},
      {"[", "BracketLeft"},
      {"]", "BracketRight"},
      {"\\", "Backslash"},
      {";", "Semicolon"},
      {"'", "Quote"},
      {",", "Comma"},
      {".", "Period"},
      {"/", "Slash"},
  };
  // Each name comes after all four modifiers, so every row also checks that the key is found at
  // the end of a long chain and that no modifier bit is lost.
  for (const auto& c : cases) {
    const std::string text = "Ctrl+Alt+Shift+Cmd+" + std::string(c.name);
    const auto parsed = parse_shortcut_text(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
    EXPECT_EQ(parsed->key, c.code) << text;
    EXPECT_EQ(parsed->modifiers, kModCtrl | kModAlt | kModShift | kModSuper);
  }
}

TEST(ShortcutGrammar, RefusesMalformedTexts) {
  // The literals are split after the hex escapes because C++ would otherwise read a following hex
  // digit such as the B of "Bogus" or the F of "F25" as part of the escape. Messages are compared
  // exactly, so any change to the wording in shortcut_grammar.cpp must be made here too.
  struct Case {
    std::string_view text, error;
  } cases[] = {
      {"Ctrl+Shift", "it names no main key"},
      {"Ctrl", "it names no main key"},
      {"Ctrl+G+Shift", "the main key must come last, once, after the modifiers"},
      {"Ctrl+G+H", "the main key must come last, once, after the modifiers"},
      {"Ctrl++G", "it has an empty part"},
      {"Ctrl+G+", "it has an empty part"},
      {"+", "it has an empty part"},
      {"", "the shortcut is empty"},
      {"Ctrl+Bogus",
       "unknown key name \xE2\x80\x9C"
       "Bogus\xE2\x80\x9D"},
      {"Ctrl+F25",
       "unknown key name \xE2\x80\x9C"
       "F25\xE2\x80\x9D"},
      {"Ctrl+F0",
       "unknown key name \xE2\x80\x9C"
       "F0\xE2\x80\x9D"},
      {"Ctrl+Page Up", "unknown key name \xE2\x80\x9CPage Up\xE2\x80\x9D"},
      {"Ctrl+\xC3\xA9", "unknown key name \xE2\x80\x9C\xC3\xA9\xE2\x80\x9D"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_shortcut_text(c.text);
    // A text that parses by mistake stops the test here, before error() is read.
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

// Runs through every key the grammar knows, with Ctrl and Super held, checking the round trip
// through to_string.
TEST(ShortcutGrammar, TextFormRoundTripsAndIdsFollowEquality) {
  std::set<std::uint32_t> ids;
  for (const std::string_view code : desktop::known_shortcut_key_codes()) {
    const Shortcut shortcut = make(kModCtrl | kModSuper, std::string(code));
    const auto again = parse_shortcut_text(shortcut.to_string());
    ASSERT_TRUE(again.ok()) << shortcut.to_string() << ": " << again.error();
    EXPECT_EQ(*again, shortcut);
    ids.insert(shortcut.id());
  }
  // The set only reaches the table size if no two table keys share an id under this modifier set.
  EXPECT_EQ(ids.size(), desktop::known_shortcut_key_codes().size());
  EXPECT_EQ(make(kModCtrl | kModShift, "KeyG").to_string(), "Ctrl+Shift+KeyG");
  // Different spellings of the same shortcut parse to equal values, so their ids must be equal
  // too.
  EXPECT_EQ(parse_shortcut_text("ctrl+shift+g")->id(), parse_shortcut_text("Shift+Ctrl+G")->id());
  // Same key, different modifiers: the modifier byte alone must change the id.
  EXPECT_NE(make(kModCtrl, "KeyG").id(), make(kModShift, "KeyG").id());
}

}  // namespace
