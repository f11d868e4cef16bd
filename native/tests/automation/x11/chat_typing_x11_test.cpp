// Chat typing and the push-to-talk hold on the real XTest layer, seen by a focused X client: the
// keys in order, the pauses read from the server's time stamps, and no key left down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/hold_game_shortcut.hpp"
#include "automation/send_chat_message.hpp"
#include "key_recorder.hpp"
#include "keys/xtest/xtest_keyboard.hpp"

// After the test framework: Xlib's macros (None, Status) would clash with it.
#include <X11/X.h>

namespace quorvane {
namespace {

using keys::testing::KeyEvent;
using keys::testing::KeyRecorder;

// The real layer, except that the second press on a connection fails.
class SecondPressFails : public keys::Keyboard {
 public:
  // Each call opens a fresh real XTest connection and wraps it, so the press count starts at zero
  // for every connection; a failed real open is passed on unchanged.
  base::Result<std::unique_ptr<keys::Connection>> open() override {
    auto real = keys::xtest::make_xtest_keyboard()->open();
    if (!real) return real.failure();
    return std::unique_ptr<keys::Connection>(std::make_unique<Connection>(std::move(*real)));
  }

 private:
  // Forwards every call to the real connection. Only press is counted, so clicks and typed text
  // never move the count.
  class Connection : public keys::Connection {
   public:
    explicit Connection(std::unique_ptr<keys::Connection> real) : real_(std::move(real)) {}
    base::Status press(const keys::Key& key) override {
      // Only the second press fails, and nothing is sent for it. For "Ctrl+Alt+t", Ctrl goes down
      // as press 1, Alt fails as press 2, and a third press would pass again.
      if (++presses_ == 2) return base::fail("injected failure");
      return real_->press(key);
    }
    base::Status release(const keys::Key& key) override { return real_->release(key); }
    base::Status click(const keys::Key& key) override { return real_->click(key); }
    base::Status type(std::string_view text) override { return real_->type(text); }
    base::Status begin_plain_keys() override { return real_->begin_plain_keys(); }
    void end_plain_keys() override { real_->end_plain_keys(); }

   private:
    std::unique_ptr<keys::Connection> real_;
    int presses_ = 0;
  };
};

class ChatTyping : public ::testing::Test {
 protected:
  // The mapping is read after the layout is set. TearDown therefore compares against the layout
  // itself, and any keycode a test remapped and left behind shows up as a difference.
  void SetUp() override {
    ASSERT_TRUE(keys::testing::set_layout("us"));
    mapping_before_ = keys::testing::keyboard_mapping();
  }
  // Runs after the test body's locals are destroyed, such as the user's connection in the
  // modifiers test. A key still down or a keycode not restored fails the test.
  void TearDown() override {
    EXPECT_TRUE(keys::testing::keys_down().empty());
    EXPECT_EQ(keys::testing::keyboard_mapping(), mapping_before_);
  }
  // Setting a layout changes the keyboard mapping itself. Without taking the baseline again, every
  // later comparison would fail.
  void use_layout(const std::string& layout) {
    ASSERT_TRUE(keys::testing::set_layout(layout));
    mapping_before_ = keys::testing::keyboard_mapping();
  }
  std::shared_ptr<keys::Keyboard> keyboard_ = keys::xtest::make_xtest_keyboard();
  std::vector<unsigned long> mapping_before_;
};

// Keeps events that carry no character, such as modifiers and function keys. Return is kept by its
// keysym whatever character it carries, so what remains is the shortcut and the final Return.
std::vector<KeyEvent> without_text(const std::vector<KeyEvent>& events) {
  std::vector<KeyEvent> out;
  for (const auto& event : events) {
    if (event.character == 0 || event.keysym == "Return") out.push_back(event);
  }
  return out;
}

TEST_F(ChatTyping, TheMessageArrivesBetweenTheChatShortcutAndReturnUnderEachLayout) {
  struct Case {
    std::string message;
    // What the client reads. In the last case each line break, each CR LF pair, the U+2028
    // separator and the tab become one space.
    std::string received;
  } cases[] = {
      {"gg wp, see you at B!", "gg wp, see you at B!"},
      {"caf\u00E9 \u00FCber Stra\u00DFe ni\u00F1o @ ~ ^ ` |",
       "caf\u00E9 \u00FCber Stra\u00DFe ni\u00F1o @ ~ ^ ` |"},
      {"\u0421\u043F\u0430\u0441\u0438\u0431\u043E \u8C22\u8C22 \U0001F600",
       "\u0421\u043F\u0430\u0441\u0438\u0431\u043E \u8C22\u8C22 \U0001F600"},
      {"two\nlines\r\nand\u2028more\tafter a tab", "two lines and more after a tab"},
  };
  for (const std::string layout : {"us", "de", "fr"}) {
    SCOPED_TRACE(layout);
    use_layout(layout);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.message);
      KeyRecorder recorder;
      ASSERT_TRUE(send_chat_message(*keyboard_, "Shift + F2", c.message).ok());
      const auto events = recorder.wait_for_release("Return");
      EXPECT_EQ(keys::testing::typed_text(events), c.received);
      // The shortcut, pressed and released in reverse, then the text (with the Shift keys of its
      // capitals), then Return once.
      auto keys = keys::testing::key_sequence(without_text(events));
      // Four shortcut events plus Return's two. A shorter list would make the slices below read
      // outside it.
      ASSERT_GE(keys.size(), 6u);
      // "Shift + F2" arrives as Shift_L and F2, so the spaces around the plus make no difference.
      EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
                (std::vector<std::string>{"down Shift_L", "down F2", "up F2", "up Shift_L"}));
      EXPECT_EQ(std::vector<std::string>(keys.end() - 2, keys.end()),
                (std::vector<std::string>{"down Return", "up Return"}));
      // The tab must come through as a space, never as a Tab key press.
      for (const auto& event : events) EXPECT_NE(event.keysym, "Tab");
      // Checked after each message as well as at TearDown, so a leftover key or mapping is tied to
      // the layout and message in the trace.
      EXPECT_TRUE(keys::testing::keys_down().empty());
      EXPECT_EQ(keys::testing::keyboard_mapping(), mapping_before_);
    }
  }
}

TEST_F(ChatTyping, TheChatKeyAndTheTextArriveUnchangedWhateverCapsLockAndTheLayout) {
  // Characters each layout lacks, on remapped keycodes, beside the layout's own, in both cases.
  const std::string message =
      "caf\u00E9 CAF\u00C9 \u00FCber \u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 "
      "\u041F\u0440\u0438\u0432\u0435\u0442 Ok";
  // Each entry pairs a layout with a group index, which set_locks selects along with Caps Lock.
  for (const auto& c : keys::testing::kLayoutsAndGroups) {
    use_layout(c.layout);
    for (const bool caps_lock : {false, true}) {
      SCOPED_TRACE(c.layout + (caps_lock ? " with Caps Lock" : ""));
      keys::testing::set_locks(caps_lock, c.group);
      KeyRecorder recorder;
      ASSERT_TRUE(send_chat_message(*keyboard_, "t", message).ok());
      const auto events = recorder.wait_for_release("Return");
      // Locks are cleared before any assertion. An ASSERT returning early would otherwise leave
      // Caps Lock or the group set for the cases and tests that follow.
      keys::testing::set_locks(false, 0);
      ASSERT_GE(events.size(), 2u);
      EXPECT_EQ(keys::testing::key_sequence({events[0], events[1]}),
                (std::vector<std::string>{"down t", "up t"}));
      // An event's state holds the modifiers as they were before that press. With Caps Lock set
      // above, this passes only if the lock was lifted before the chat key went down.
      EXPECT_EQ(events[0].state & (ShiftMask | LockMask), 0u);
      // Everything from the third event on is the text. The capitalised and the lower-case words
      // must both arrive exactly as written, with or without Caps Lock.
      EXPECT_EQ(keys::testing::typed_text(std::vector<KeyEvent>(events.begin() + 2, events.end())),
                message);
    }
  }
}

TEST_F(ChatTyping, TheChatKeyArrivesWithoutTheModifiersTheUserStillHolds) {
  KeyRecorder recorder;
  // The user still holds Ctrl+Shift of the program's own shortcut.
  auto user = keyboard_->open();
  ASSERT_TRUE(user.ok());
  ASSERT_TRUE((*user)->press(keys::Key{keys::NamedKey::Control}).ok());
  ASSERT_TRUE((*user)->press(keys::Key{keys::NamedKey::Shift}).ok());
  for (const std::string shortcut : {"t", "Alt+F2"}) {
    SCOPED_TRACE(shortcut);
    ASSERT_TRUE(send_chat_message(*keyboard_, shortcut, "ok").ok());
  }
  // Waits for two Return releases, one per message. Waiting for a single Return would stop after
  // the first message.
  const auto events = recorder.wait_until([](const auto& seen) {
    int returns = 0;
    for (const auto& event : seen) returns += !event.down && event.keysym == "Return";
    return returns == 2;
  });
  std::vector<std::string> chat_keys;
  for (const auto& event : events) {
    // The user's own Control_L and Shift_L presses are left out; every other press is listed with
    // the modifiers in its state.
    if (event.down && event.keysym != "Control_L" && event.keysym != "Shift_L") {
      chat_keys.push_back(event.keysym + (event.state & ControlMask ? " +Ctrl" : "") +
                          (event.state & ShiftMask ? " +Shift" : "") +
                          (event.state & Mod1Mask ? " +Alt" : ""));
    }
  }
  // No entry carries +Ctrl or +Shift, so the held modifiers reach none of the chat keys. Alt_L
  // shows no +Alt because its state is taken before its own press, while F2 after it does.
  EXPECT_EQ(chat_keys, (std::vector<std::string>{"t", "o", "k", "Return", "Alt_L", "F2 +Alt", "o",
                                                 "k", "Return"}));
}

TEST_F(ChatTyping, ThePausesBetweenTheStepsAreAtLeastTheirLength) {
  struct Case {
    std::string shortcut;
    std::vector<std::string> keysyms;  // the shortcut's keys in press order
  } cases[] = {
      {"t", {"t"}},
      {"Ctrl+Shift+F5", {"Control_L", "Shift_L", "F5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortcut);
    KeyRecorder recorder;
    ASSERT_TRUE(send_chat_message(*keyboard_, c.shortcut, "ok").ok());
    const auto events = recorder.wait_for_release("Return");
    const std::size_t n = c.keysyms.size();
    // For "t", n is 1 and 8 events are expected; for "Ctrl+Shift+F5", n is 3 and 12 are expected.
    ASSERT_EQ(events.size(), 2 * n + 4 + 2);  // shortcut, "o" and "k", Return
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_TRUE(events[i].down && events[i].keysym == c.keysyms[i]);
      // Releases come in reverse order: with n = 3, events 3, 4 and 5 are F5, Shift_L and
      // Control_L.
      EXPECT_TRUE(!events[n + i].down && events[n + i].keysym == c.keysyms[n - 1 - i]);
    }
    // 12 ms after each press and each release of the shortcut.
    for (std::size_t i = 1; i < 2 * n; ++i) {
      // The times are the X server's stamps, in milliseconds. With n = 3 this checks the five gaps
      // from event 0 to event 5.
      EXPECT_GE(events[i].time - events[i - 1].time, 12u) << i;
    }
    const KeyEvent& last_release = events[2 * n - 1];
    const KeyEvent& first_letter = events[2 * n];
    // Index 2n + 3 is the release of k, so the pause before Return is measured from the last
    // letter coming up.
    const KeyEvent& last_letter = events[2 * n + 3];
    const KeyEvent& enter = events[2 * n + 4];
    EXPECT_EQ(first_letter.keysym, "o");
    EXPECT_EQ(enter.keysym, "Return");
    EXPECT_GE(first_letter.time - last_release.time, 112u);  // 12 ms, then the chat's 100 ms
    EXPECT_GE(enter.time - last_letter.time, 60u);
  }
}

// A shortcut of nothing but spaces counts as no shortcut: no key goes down before the first
// letter.
TEST_F(ChatTyping, ABlankShortcutTypesAtOnce) {
  KeyRecorder recorder;
  ASSERT_TRUE(send_chat_message(*keyboard_, "  ", "hi").ok());
  const auto events = recorder.wait_for_release("Return");
  EXPECT_EQ(
      keys::testing::key_sequence(events),
      (std::vector<std::string>{"down h", "up h", "down i", "up i", "down Return", "up Return"}));
}

TEST_F(ChatTyping, FailuresLeaveNoKeyDown) {
  KeyRecorder recorder;
  // The shortcut is pressed and released, yet no letter of "bad" reaches the client, as the
  // sequence below shows.
  const auto untypable = send_chat_message(*keyboard_, "Ctrl+t", "bad\x01");
  EXPECT_EQ(untypable.error(), "Could not type the translation: U+0001 cannot be typed");
  // An unknown key name sends nothing. No Control_L for it appears below, so the shortcut is
  // checked before its first key goes down.
  const auto unsupported = send_chat_message(*keyboard_, "Ctrl+Bogus", "hi");
  EXPECT_EQ(unsupported.error(), "Unsupported simulated key \u201CBogus\u201D.");
  SecondPressFails failing;
  // With this keyboard Ctrl goes down and Alt's press fails, both here and in the hold below.
  const auto chat = send_chat_message(failing, "Ctrl+Alt+t", "hi");
  EXPECT_EQ(chat.error(), "Could not press Ctrl+Alt+t: injected failure");
  const auto hold = hold_game_shortcut(failing, "Ctrl + Alt + F15");
  ASSERT_FALSE(hold.ok());
  EXPECT_EQ(hold.error(), "Could not press Ctrl + Alt + F15: injected failure");
  // An empty shortcut and a plain word mark the end. Once its Return arrives, every event of the
  // failures before it has arrived too.
  ASSERT_TRUE(send_chat_message(*keyboard_, "", "end").ok());
  const auto events = recorder.wait_for_release("Return");
  // Each first key went down and came up again when its connection closed.
  EXPECT_EQ(keys::testing::key_sequence(events),
            (std::vector<std::string>{"down Control_L", "down t", "up t", "up Control_L",
                                      "down Control_L", "up Control_L", "down Control_L",
                                      "up Control_L", "down e", "up e", "down n", "up n", "down d",
                                      "up d", "down Return", "up Return"}));
}

TEST_F(ChatTyping, TheHeldPushToTalkKeysComeUpWithTheGuard) {
  KeyRecorder recorder;
  {
    // é is not on the us layout: its remapped keycode types é whatever the Shift.
    auto held = hold_game_shortcut(*keyboard_, "Ctrl+Shift+F15+\u00E9");
    // The returned value keeps the keys down while it lives; leaving the block destroys it.
    ASSERT_TRUE(held.ok()) << held.error();
    // Control, Shift, F15 and the keycode remapped for é are all down together.
    EXPECT_EQ(keys::testing::keys_down().size(), 4u);
  }
  EXPECT_TRUE(keys::testing::keys_down().empty());
  // Control_L is pressed first and so released last; its release ends the recording.
  const auto events = recorder.wait_for_release("Control_L");
  EXPECT_EQ(keys::testing::key_sequence(events),
            (std::vector<std::string>{"down Control_L", "down Shift_L", "down F15", "down eacute",
                                      "up eacute", "up F15", "up Shift_L", "up Control_L"}));
  // The 12 ms pause holds at every step, including between the é press and its release when the
  // guard is destroyed straight away.
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_GE(events[i].time - events[i - 1].time, 12u) << i;
  }
}

}  // namespace
}  // namespace quorvane
