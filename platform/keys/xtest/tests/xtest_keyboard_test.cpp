// The XTest layer against a real X server: what a focused client receives, which keys are down
// afterwards, and whether the keyboard mapping is the one from before.
#include "keys/xtest/xtest_keyboard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "key_recorder.hpp"

// After the test framework: Xlib's macros (None, Status) would clash with it.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

using keys::Key;
using keys::NamedKey;
using keys::testing::KeyRecorder;

std::unique_ptr<keys::Connection> open_connection() {
  auto connection = keys::xtest::make_xtest_keyboard()->open();
  EXPECT_TRUE(connection.ok()) << connection.error();
  return connection ? std::move(*connection) : nullptr;
}

class XTestKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keys::testing::set_layout("us"));
    mapping_before_ = keys::testing::keyboard_mapping();
  }
  void TearDown() override {
    EXPECT_TRUE(keys::testing::keys_down().empty());
    EXPECT_EQ(keys::testing::keyboard_mapping(), mapping_before_);
    keys::testing::set_locks(false, 0);
    (void)keys::testing::set_layout("us");
  }
  void use_layout(const std::string& layout) {
    ASSERT_TRUE(keys::testing::set_layout(layout));
    mapping_before_ = keys::testing::keyboard_mapping();
  }
  std::vector<unsigned long> mapping_before_;
};

const std::vector<std::string> kTexts = {
    "hello world",
    "Hi! (a+b)=c; 50% @home #1 ~x ^y `z' \"q\" <>{}[]|\\ ?/.,:_-",
    "Caf\u00E9 \u00FCber Stra\u00DFe ni\u00F1o \u00C9T\u00C9",
    "\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440",
    "\u4F60\u597D\u4E16\u754C\u3002\u65E5\u672C\u8A9E",
    "GG \U0001F600 wp \U0001F44D",
};

TEST_F(XTestKeyboard, TypedTextArrivesAsWrittenUnderEachLayout) {
  for (const std::string layout : {"us", "de", "fr", "ru"}) {
    SCOPED_TRACE(layout);
    use_layout(layout);
    KeyRecorder recorder;
    auto connection = open_connection();
    ASSERT_TRUE(connection);
    std::string expected;
    for (const auto& text : kTexts) {
      auto typed = connection->type(text);
      ASSERT_TRUE(typed.ok()) << typed.error();
      expected += text;
    }
    ASSERT_TRUE(connection->click(Key{NamedKey::Return}).ok());
    const auto events = recorder.wait_for_release("Return");
    EXPECT_EQ(keys::testing::typed_text(events), expected);
    connection.reset();
    EXPECT_TRUE(keys::testing::keys_down().empty());
    EXPECT_EQ(keys::testing::keyboard_mapping(), mapping_before_);
  }
}

TEST_F(XTestKeyboard, NamedKeysReachTheClientAsTheirKeysyms) {
  const std::vector<std::pair<NamedKey, std::string>> cases = {
      {NamedKey::Control, "Control_L"},
      {NamedKey::Shift, "Shift_L"},
      {NamedKey::Alt, "Alt_L"},
      {NamedKey::Meta, "Super_L"},
      {NamedKey::Return, "Return"},
      {NamedKey::Tab, "Tab"},
      {NamedKey::Escape, "Escape"},
      {NamedKey::Space, "space"},
      {NamedKey::Backspace, "BackSpace"},
      {NamedKey::Delete, "Delete"},
      {NamedKey::Home, "Home"},
      {NamedKey::End, "End"},
      {NamedKey::PageUp, "Prior"},
      {NamedKey::PageDown, "Next"},
      {NamedKey::Up, "Up"},
      {NamedKey::Down, "Down"},
      {NamedKey::Left, "Left"},
      {NamedKey::Right, "Right"},
      {NamedKey::F1, "F1"},
      {NamedKey::F12, "F12"},
      {NamedKey::F13, "F13"},
      {NamedKey::F16, "F16"},
      {NamedKey::F20, "F20"},
  };
  KeyRecorder recorder;
  auto connection = open_connection();
  ASSERT_TRUE(connection);
  std::vector<std::string> expected;
  for (const auto& [key, keysym] : cases) {
    ASSERT_TRUE(connection->click(Key{key}).ok()) << keysym;
    expected.push_back("down " + keysym);
    expected.push_back("up " + keysym);
  }
  const auto events = recorder.wait_for_release("F20");
  EXPECT_EQ(keys::testing::key_sequence(events), expected);
}

TEST_F(XTestKeyboard, ClosingReleasesEveryHeldKeyAndRestoresTheMapping) {
  KeyRecorder recorder;
  auto connection = open_connection();
  ASSERT_TRUE(connection);
  // A named key, a character of the layout, a remapped function key and a remapped character.
  for (const Key& key : {Key{NamedKey::Control}, Key{U'a'}, Key{NamedKey::F15}, Key{U'\u00E9'}}) {
    ASSERT_TRUE(connection->press(key).ok());
  }
  EXPECT_EQ(keys::testing::keys_down().size(), 4u);
  EXPECT_NE(keys::testing::keyboard_mapping(), mapping_before_);
  connection.reset();
  const auto events = recorder.wait_until([](const auto& seen) {
    int ups = 0;
    for (const auto& event : seen) ups += event.down ? 0 : 1;
    return ups == 4;
  });
  EXPECT_EQ(keys::testing::key_sequence(events),
            (std::vector<std::string>{"down Control_L", "down a", "down F15", "down eacute",
                                      "up eacute", "up F15", "up a", "up Control_L"}));
}

TEST_F(XTestKeyboard, ReleasingOneOfTwoPressesOfAKeyKeepsTheOtherUntilClosed) {
  auto connection = open_connection();
  ASSERT_TRUE(connection);
  ASSERT_TRUE(connection->press(Key{NamedKey::Control}).ok());
  ASSERT_TRUE(connection->press(Key{NamedKey::Control}).ok());
  ASSERT_TRUE(connection->release(Key{NamedKey::Control}).ok());
  ASSERT_TRUE(connection->release(Key{NamedKey::Control}).ok());
  EXPECT_TRUE(keys::testing::keys_down().empty());
}

TEST_F(XTestKeyboard, ModifiersStillDownAndCapsLockDoNotChangeTheText) {
  KeyRecorder recorder;
  // Someone else (the user, a shortcut) holds Shift and Control when typing starts.
  auto other = open_connection();
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->press(Key{NamedKey::Shift}).ok());
  ASSERT_TRUE(other->press(Key{NamedKey::Control}).ok());
  auto connection = open_connection();
  ASSERT_TRUE(connection);
  ASSERT_TRUE(connection->type("abc1").ok());

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask);
  XSync(display, False);
  ASSERT_TRUE(connection->type("aB").ok());
  XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
  XSync(display, False);
  XCloseDisplay(display);

  ASSERT_TRUE(connection->click(Key{NamedKey::Return}).ok());
  const auto events = recorder.wait_for_release("Return");
  EXPECT_EQ(keys::testing::typed_text(events), "abc1aB");
  for (const auto& event : events) {
    if (event.down && event.character != 0) {
      EXPECT_EQ(event.state & ControlMask, 0u) << event.keysym;
    }
  }
}

TEST_F(XTestKeyboard, CapsLockChangesNoCharacterOnARemappedKeycode) {
  // Each text mixes characters of the layout with ones it lacks, in both cases.
  const std::vector<std::string> texts = {
      "caf\u00E9 CAF\u00C9 \u00E0 la cr\u00E8me",
      "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u0391\u0398\u0397\u039D\u0391",
      "gg \u00FCber \u00DCBER Stra\u00DFe \u00F6l",
      "\u041F\u0440\u0438\u0432\u0435\u0442 Ok, push B",
  };
  for (const auto& c : keys::testing::kLayoutsAndGroups) {
    use_layout(c.layout);
    for (const bool caps_lock : {false, true}) {
      SCOPED_TRACE(c.layout + (caps_lock ? " with Caps Lock" : ""));
      keys::testing::set_locks(caps_lock, c.group);
      KeyRecorder recorder;
      auto connection = open_connection();
      ASSERT_TRUE(connection);
      std::string expected;
      for (const auto& text : texts) {
        auto typed = connection->type(text);
        ASSERT_TRUE(typed.ok()) << typed.error();
        expected += text;
      }
      ASSERT_TRUE(connection->click(Key{NamedKey::Return}).ok());
      EXPECT_EQ(keys::testing::typed_text(recorder.wait_for_release("Return")), expected);
      connection.reset();
      keys::testing::set_locks(false, 0);
    }
  }
}

// The user presses a modifier (a shortcut's first key) while a long text is typed: the rest of
// the text would be changed by it, so typing stops there and says so.
TEST_F(XTestKeyboard, AModifierPressedWhileTypingStopsTheText) {
  std::string text;  // lower case, so that the layer presses no Shift of its own
  while (text.size() < 600) text += "push b now ";
  const std::pair<NamedKey, std::string> modifiers[] = {
      {NamedKey::Control, "Control_L"}, {NamedKey::Shift, "Shift_L"}, {NamedKey::Alt, "Alt_L"}};
  for (const auto& [modifier, keysym] : modifiers) {
    SCOPED_TRACE(keysym);
    KeyRecorder recorder;
    auto user = open_connection();
    auto connection = open_connection();
    ASSERT_TRUE(user && connection);
    std::optional<base::Result<void>> typed;  // Xlib defines Status
    std::thread typing([&] { typed = connection->type(text); });
    recorder.wait_until([](const auto& events) { return events.size() >= 40; });
    ASSERT_TRUE(user->press(Key{modifier}).ok());
    typing.join();
    ASSERT_TRUE(typed.has_value());
    ASSERT_FALSE(typed->ok());
    EXPECT_EQ(typed->error(), "a modifier key was pressed while the text was typed");
    ASSERT_TRUE(user->release(Key{modifier}).ok());

    const auto events = recorder.wait_for_release(keysym);
    const auto pressed = std::find_if(events.begin(), events.end(), [&](const auto& event) {
      return event.down && event.keysym == keysym;
    });
    ASSERT_NE(pressed, events.end());
    // Before the press: the text's beginning, unchanged. After it: at most the one key that was
    // on its way as the modifier went down.
    const std::string before =
        keys::testing::typed_text(std::vector<keys::testing::KeyEvent>(events.begin(), pressed));
    EXPECT_GE(before.size(), 20u);
    EXPECT_EQ(before, text.substr(0, before.size()));
    const auto keys_after = std::count_if(pressed + 1, events.end(), [&](const auto& event) {
      return event.down && event.keysym != keysym;
    });
    EXPECT_LE(keys_after, 1);
  }
}

TEST_F(XTestKeyboard, ACharacterThatCannotBeTypedIsAnErrorAndNothingIsTyped) {
  KeyRecorder recorder;
  auto connection = open_connection();
  ASSERT_TRUE(connection);
  for (const std::string text : {"ok\x01", "bad \xFF utf-8", "lone \xED\xA0\x80 surrogate"}) {
    auto typed = connection->type(text);
    ASSERT_FALSE(typed.ok()) << text;
    EXPECT_FALSE(typed.error().empty());
    EXPECT_EQ(typed.error().find('\n'), std::string::npos);
  }
  EXPECT_NE(connection->type("ok\x01").error().find("U+0001"), std::string::npos);
  ASSERT_TRUE(connection->type("after").ok());
  ASSERT_TRUE(connection->click(Key{NamedKey::Return}).ok());
  EXPECT_EQ(keys::testing::typed_text(recorder.wait_for_release("Return")), "after");
}

TEST_F(XTestKeyboard, MoreDistinctUnmappedCharactersThanFreeKeycodes) {
  // Several hundred different CJK characters: the free keycodes are reused, each only after the
  // client has had time to read it.
  std::string text;
  for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) text += keys::testing::utf8(c);
  KeyRecorder recorder;
  auto connection = open_connection();
  ASSERT_TRUE(connection);
  ASSERT_TRUE(connection->type(text).ok());
  ASSERT_TRUE(connection->click(Key{NamedKey::Return}).ok());
  EXPECT_EQ(keys::testing::typed_text(recorder.wait_for_release("Return")), text);
}

}  // namespace
