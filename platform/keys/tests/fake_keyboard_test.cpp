/*
 * Checks the fake keyboard's shortcut guard through its journal: the order of presses and
 * releases, the connection it opens and closes, and what it leaves held.
 */
#include "keys/fake/fake_keyboard.hpp"

#include <gtest/gtest.h>

namespace {

using keys::Key;
using keys::NamedKey;

TEST(FakeKeyGuard, PressesInOrderAndReleasesInReverse) {
  auto keyboard = keys::fake::FakeKeyboard::create();
  auto hold = keys::fake::hold_shortcut_on(keyboard);
  {
    // The shortcut text, spaces and all, only names the keys in messages; the keys pressed come
    // from the list.
    auto guard = hold({Key{NamedKey::Control}, Key{NamedKey::Shift}, Key{U'v'}}, " Ctrl + Shift+v");
    ASSERT_TRUE(guard.ok()) << guard.error();
    EXPECT_EQ(keyboard->held().size(), 3u);
  }
  // Leaving the scope destroys the guard, which releases the keys in reverse order and then closes
  // the connection.
  EXPECT_EQ(keyboard->calls(),
            (std::vector<std::string>{"open", "press Control", "press Shift", "press v",
                                      "release v", "release Shift", "release Control", "close"}));
  EXPECT_TRUE(keyboard->held().empty());
}

TEST(FakeKeyGuard, BlankTextPressesNothing) {
  auto keyboard = keys::fake::FakeKeyboard::create();
  auto guard = keys::fake::hold_shortcut_on(keyboard)({}, "  ");
  ASSERT_TRUE(guard.ok());
  EXPECT_TRUE(keyboard->calls().empty());
}

TEST(FakeKeyGuard, FailedPressClosesTheConnectionWhichReleasesTheKeysHeld) {
  auto keyboard = keys::fake::FakeKeyboard::create();
  // Shift fails after Control is already down, so closing the connection is what must release
  // Control.
  keyboard->fail_press("Shift", "stuck");
  auto guard = keys::fake::hold_shortcut_on(keyboard)(
      {Key{NamedKey::Control}, Key{NamedKey::Shift}}, "Ctrl+Shift");
  ASSERT_FALSE(guard.ok());
  // The message joins the shortcut text as given with the scripted description.
  EXPECT_EQ(guard.error(), "Could not press Ctrl+Shift: stuck");
  EXPECT_TRUE(keyboard->held().empty());
  EXPECT_EQ(keyboard->calls().back(), "close");
}

}  // namespace
