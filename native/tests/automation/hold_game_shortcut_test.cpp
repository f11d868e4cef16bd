// The push-to-talk text read with the game-key grammar and held through the fake key layer.
#include "automation/hold_game_shortcut.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys/fake/fake_keyboard.hpp"

namespace {

using Calls = std::vector<std::string>;

TEST(HoldGameShortcut, PressesTheGrammarsKeysInOrderAndReleasesThemInReverse) {
  struct Case {
    std::string_view text;
    Calls held;  // calls once the guard is gone
  } cases[] = {
      {"Esc + ctrl",
       {"open", "press Escape", "press Control", "release Control", "release Escape", "close"}},
      {"Ctrl+Ctrl",
       {"open", "press Control", "press Control", "release Control", "release Control", "close"}},
      {"\xC2\xA0T", {"open", "press t", "release t", "close"}},
      {" \t ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto keyboard = keys::fake::FakeKeyboard::create();
    {
      auto guard = quorvane::hold_game_shortcut(keys::fake::hold_shortcut_on(keyboard), c.text);
      ASSERT_TRUE(guard.ok()) << guard.error();
    }
    EXPECT_EQ(keyboard->calls(), c.held);
    EXPECT_TRUE(keyboard->held().empty());
  }
}

TEST(HoldGameShortcut, ATextThatDoesNotParseFailsBeforeTheLayerIsTouched) {
  struct Case {
    std::string_view text;
    std::string message;
  } cases[] = {
      {"Ctrl+Bogus",
       "Unsupported simulated key \xE2\x80\x9C"
       "Bogus\xE2\x80\x9D."},
      {" + ", "A simulated shortcut must contain at least one key."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto keyboard = keys::fake::FakeKeyboard::create();
    const auto guard = quorvane::hold_game_shortcut(keys::fake::hold_shortcut_on(keyboard), c.text);
    ASSERT_FALSE(guard.ok());
    EXPECT_EQ(guard.error(), c.message);
    EXPECT_TRUE(keyboard->calls().empty());
  }
}

TEST(HoldGameShortcut, AFailedPressNamesTheWholeTextAsWritten) {
  auto keyboard = keys::fake::FakeKeyboard::create();
  keyboard->fail_press("Shift", "stuck");
  const auto guard =
      quorvane::hold_game_shortcut(keys::fake::hold_shortcut_on(keyboard), "Ctrl+ Shift +t");
  ASSERT_FALSE(guard.ok());
  EXPECT_EQ(guard.error(), "Could not press Ctrl+ Shift +t: stuck");
  EXPECT_TRUE(keyboard->held().empty());
  EXPECT_EQ(keyboard->calls(), (Calls{"open", "press Control", "press Shift", "close"}));
}

}  // namespace
