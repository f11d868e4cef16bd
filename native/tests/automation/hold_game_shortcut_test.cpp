// The push-to-talk text read with the game-key grammar and held through the fake key layer.
#include "automation/hold_game_shortcut.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "keys/fake/fake_keyboard.hpp"

namespace {

using Calls = std::vector<std::string>;

// The seam playback uses, on the fake layer through the real hold.
keys::HoldShortcut keys_of(std::shared_ptr<keys::fake::FakeKeyboard> keyboard) {
  // Goes through hold_shortcut_with, the seam playback uses, rather than the fake's own
  // hold_shortcut_on. This way ABlankTextOpensNoConnection covers that path.
  return quorvane::hold_shortcut_with(std::move(keyboard));
}

// Keys go down in the order written and come up in reverse. A repeated key is pressed and released
// twice, and a blank text makes no call at all, not even open.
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

// Parsing happens before the layer is opened, so a bad text leaves the call list empty rather than
// open then close.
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

// The message quotes the text exactly as given, spaces included, not the parsed key names.
TEST(HoldGameShortcut, AFailedPressNamesTheWholeTextAsWritten) {
  auto keyboard = keys::fake::FakeKeyboard::create();
  keyboard->fail_press("Shift", "stuck");
  const auto guard =
      quorvane::hold_game_shortcut(keys::fake::hold_shortcut_on(keyboard), "Ctrl+ Shift +t");
  ASSERT_FALSE(guard.ok());
  EXPECT_EQ(guard.error(), "Could not press Ctrl+ Shift +t: stuck");
  EXPECT_TRUE(keyboard->held().empty());
  // No release call is logged for Control after Shift fails. Even so, held() is empty, so the
  // close is what lets the pressed key go.
  EXPECT_EQ(keyboard->calls(), (Calls{"open", "press Control", "press Shift", "close"}));
}

// The layer's own hold: the keys 12 ms apart on the way down and on the way up.
TEST(HoldGameShortcutOnALayer, PausesAfterEachPressAndEachRelease) {
  using Clock = std::chrono::steady_clock;
  auto keyboard = keys::fake::FakeKeyboard::create();
  std::mutex mutex;
  std::vector<std::pair<std::string, Clock::time_point>> journal;
  // Each entry is stamped with the time the fake journals it, so the gaps below measure the pauses
  // between calls.
  keyboard->set_journal([&](const std::string& entry) {
    std::lock_guard lock(mutex);
    journal.emplace_back(entry, Clock::now());
  });
  {
    // Passing the layer itself uses its own hold rather than a HoldShortcut seam.
    auto guard = quorvane::hold_game_shortcut(*keyboard, "Ctrl+Shift+v");
    ASSERT_TRUE(guard.ok()) << guard.error();
    EXPECT_EQ(keyboard->held().size(), 3u);
  }
  EXPECT_EQ(keyboard->calls(), (Calls{"open", "press Control", "press Shift", "press v",
                                      "release v", "release Shift", "release Control", "close"}));
  // Of the 8 entries, this walks the pairs from press Control through release Control, skipping
  // the gaps after open and before close. The check is a lower bound only, since a sleep can run
  // long but never short.
  for (std::size_t i = 1; i + 2 < journal.size(); ++i) {
    EXPECT_GE(journal[i + 1].second - journal[i].second, std::chrono::milliseconds(12))
        << journal[i].first << " -> " << journal[i + 1].first;
  }
}

TEST(HoldGameShortcutOnALayer, AFailedReleaseIsPassedOverAndTheCloseReleasesTheKey) {
  auto keyboard = keys::fake::FakeKeyboard::create();
  // Both the call list and ok() match a clean run, so a release that fails while the guard unwinds
  // is ignored. The empty held() shows the close released Shift.
  keyboard->fail_call("release Shift", "jammed");
  {
    auto guard = quorvane::hold_game_shortcut(*keyboard, "Ctrl+Shift+v");
    ASSERT_TRUE(guard.ok());
  }
  EXPECT_EQ(keyboard->calls(), (Calls{"open", "press Control", "press Shift", "press v",
                                      "release v", "release Shift", "release Control", "close"}));
  EXPECT_TRUE(keyboard->held().empty());
}

// A parse failure and a refused open both leave the log empty, because a failed open is not
// journaled. A failed press ends with close and no logged releases.
TEST(HoldGameShortcutOnALayer, FailuresGiveTheMessagesAndLeaveNoKeyDown) {
  struct Case {
    std::string text;
    std::function<void(keys::fake::FakeKeyboard&)> arrange;
    std::string message;
    Calls calls;
  } cases[] = {
      {"Ctrl+Bogus",
       [](auto&) {},
       "Unsupported simulated key \xE2\x80\x9C"
       "Bogus\xE2\x80\x9D.",
       {}},
      {"Ctrl",
       [](auto& k) { k.fail_open("no display"); },
       "Could not connect to system input: no display",
       {}},
      {"Ctrl + Alt+ F5",
       [](auto& k) { k.fail_press("Alt", "busy"); },
       "Could not press Ctrl + Alt+ F5: busy",
       {"open", "press Control", "press Alt", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto keyboard = keys::fake::FakeKeyboard::create();
    c.arrange(*keyboard);
    const auto guard = quorvane::hold_game_shortcut(*keyboard, c.text);
    ASSERT_FALSE(guard.ok());
    EXPECT_EQ(guard.error(), c.message);
    EXPECT_EQ(keyboard->calls(), c.calls);
    EXPECT_TRUE(keyboard->held().empty());
  }
}

TEST(HoldGameShortcutOnALayer, ABlankTextOpensNoConnection) {
  auto keyboard = keys::fake::FakeKeyboard::create();
  {
    // Even through the playback seam, a text of only spaces touches nothing.
    auto guard = quorvane::hold_game_shortcut(keys_of(keyboard), "  ");
    ASSERT_TRUE(guard.ok());
  }
  EXPECT_TRUE(keyboard->calls().empty());
}

}  // namespace
