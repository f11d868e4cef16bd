// Chat delivery on the fake key layer: the order of the calls, the pauses between them (measured,
// as lower bounds), the line breaks, and every failure with its message and its cleanup.
#include "automation/send_chat_message.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "keys/fake/fake_keyboard.hpp"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;
using Calls = std::vector<std::string>;
using std::chrono::milliseconds;

// One journal entry, with the steady-clock time at which the fake logged it.
struct Timed {
  std::string entry;
  Clock::time_point at;
};

// A fresh keyboard per case whose journal records every call with its time. gap() then measures
// the pauses between calls.
struct Harness {
  std::shared_ptr<keys::fake::FakeKeyboard> keyboard = keys::fake::FakeKeyboard::create();
  std::mutex mutex;
  std::vector<Timed> journal;
  Harness() {
    keyboard->set_journal([this](const std::string& entry) {
      std::lock_guard lock(mutex);
      journal.push_back({entry, Clock::now()});
    });
  }
  // The time between the first journal entry `from` and the first entry `to` after it.
  milliseconds gap(const std::string& from, const std::string& to) {
    // The lock keeps the read from overlapping a journal write.
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < journal.size(); ++i) {
      if (journal[i].entry != from) continue;
      for (std::size_t j = i + 1; j < journal.size(); ++j) {
        if (journal[j].entry == to) {
          return std::chrono::duration_cast<milliseconds>(journal[j].at - journal[i].at);
        }
      }
    }
    // The pair never occurred: the failure is reported, and 0 ms is returned, which also fails the
    // caller's EXPECT_GE unless that bound is 0.
    ADD_FAILURE() << "no " << from << " followed by " << to;
    return milliseconds(0);
  }
};

TEST(SendChatMessage, OpensTheChatTypesTheLineAndSendsItWithThePauses) {
  struct Case {
    std::string shortcut;
    Calls calls;
    // The shortcut is pressed inside plain keys and end plain keys. The 112 ms after the last
    // release is the 12 ms key pause plus the 100 ms pause that a blank shortcut skips.
    std::vector<std::tuple<std::string, std::string, int>> gaps;  // from, to, at least ms
  } cases[] = {
      {"t",
       {"open", "plain keys", "press t", "release t", "end plain keys", "type gg", "click Return",
        "close"},
       {{"press t", "release t", 12},
        {"release t", "type gg", 112},
        {"type gg", "click Return", 60}}},
      {"Ctrl + Shift+y",
       {"open", "plain keys", "press Control", "press Shift", "press y", "release y",
        "release Shift", "release Control", "end plain keys", "type gg", "click Return", "close"},
       {{"press Control", "press Shift", 12},
        {"press Shift", "press y", 12},
        {"press y", "release y", 12},
        {"release y", "release Shift", 12},
        {"release Shift", "release Control", 12},
        {"release Control", "type gg", 112},
        {"type gg", "click Return", 60}}},
      {" \t ", {"open", "type gg", "click Return", "close"}, {{"type gg", "click Return", 60}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortcut);
    Harness h;
    const auto started = Clock::now();
    ASSERT_TRUE(send_chat_message(*h.keyboard, c.shortcut, "gg").ok());
    EXPECT_EQ(h.keyboard->calls(), c.calls);
    EXPECT_TRUE(h.keyboard->held().empty());
    for (const auto& [from, to, at_least] : c.gaps) {
      EXPECT_GE(h.gap(from, to), milliseconds(at_least)) << from << " -> " << to;
    }
    // Only the blank-shortcut case has four calls. Its whole run must fit in 160 ms, which leaves
    // room for the 60 ms before Return but not for the 100 ms pause.
    if (c.calls.size() == 4) {
      // A blank shortcut starts typing at once: no 100 ms pause.
      EXPECT_LT(h.gap("open", "type gg"), milliseconds(100));
      EXPECT_LT(Clock::now() - started, milliseconds(160));
    }
  }
}

TEST(SendChatMessage, EveryLineBreakAndTabIsTypedAsOneSpace) {
  struct Case {
    std::string message;
    std::string line;
  } cases[] = {
      {"first\nsecond", "first second"},
      {"first\r\nsecond", "first second"},
      {"first\rsecond", "first second"},
      {"a\n\nb", "a  b"},
      {"a\r\r\nb", "a  b"},
      {"line\xE2\x80\xA8next\xE2\x80\xA9last", "line next last"},
      {"\nstart and end\r\n", " start and end "},
      {"name:\tvalue\t\tend", "name: value  end"},
      {"\tindented\r\n\tline", " indented  line"},
      {"no breaks: caf\xC3\xA9 \xE2\x80\xA6", "no breaks: caf\xC3\xA9 \xE2\x80\xA6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Both a CR followed by LF and a lone CR count as one break, so CR CR LF gives two spaces.
    // Each tab is its own space, and text without breaks passes through unchanged.
    EXPECT_EQ(chat_line(c.message), c.line);
    Harness h;
    ASSERT_TRUE(send_chat_message(*h.keyboard, "", c.message).ok());
    // With an empty shortcut, no key steps are logged, so the type call follows open at index 1.
    EXPECT_EQ(h.keyboard->calls()[1], "type " + c.line);
  }
}

// Unlike hold_game_shortcut, parsing happens here after the open, so a bad key logs open then
// close. A refused open logs nothing.
TEST(SendChatMessage, EachFailureGivesItsMessageAndClosesTheConnection) {
  struct Case {
    std::string name;
    std::string shortcut;
    std::function<void(keys::fake::FakeKeyboard&)> arrange;
    std::string message;
    Calls calls;
  } cases[] = {
      {"open refused",
       "t",
       [](auto& k) { k.fail_open("no display"); },
       "Could not connect to system input: no display",
       {}},
      {"unsupported key after the open",
       "Ctrl+Bogus",
       [](auto&) {},
       "Unsupported simulated key \xE2\x80\x9C"
       "Bogus\xE2\x80\x9D.",
       {"open", "close"}},
      {"second press",
       " Ctrl + Shift + t",
       [](auto& k) { k.fail_press("Shift", "busy"); },
       "Could not press  Ctrl + Shift + t: busy",
       {"open", "plain keys", "press Control", "press Shift", "close"}},
      {"release",
       "Ctrl+t",
       [](auto& k) { k.fail_call("release t", "gone"); },
       "Could not release Ctrl+t: gone",
       {"open", "plain keys", "press Control", "press t", "release t", "close"}},
      {"modifiers not let go",
       "t",
       [](auto& k) { k.fail_call("plain keys", "no state"); },
       "Could not press t: no state",
       {"open", "plain keys", "close"}},
      {"typing",
       "",
       [](auto& k) { k.fail_call("type hi", "\xE2\x80\x9C\xC3\xA9\xE2\x80\x9D has no key"); },
       "Could not type the translation: \xE2\x80\x9C\xC3\xA9\xE2\x80\x9D has no key",
       {"open", "type hi", "close"}},
      {"return",
       "",
       [](auto& k) { k.fail_call("click Return", "lost"); },
       "Could not send the chat message: lost",
       {"open", "type hi", "click Return", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.arrange(*h.keyboard);
    const auto sent = send_chat_message(*h.keyboard, c.shortcut, "hi");
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), c.message);
    EXPECT_EQ(h.keyboard->calls(), c.calls);
    // In every case, close is the last logged call and no key is left down.
    EXPECT_TRUE(h.keyboard->held().empty());
  }
}

TEST(SendChatTask, HandsBackTheMessageResultUnchanged) {
  auto keyboard = keys::fake::FakeKeyboard::create();
  keyboard->fail_call("click Return", "lost");
  // The task takes a shared keyboard and returns the message result unchanged, whether an error or
  // success.
  EXPECT_EQ(send_chat_task(keyboard, "t", "hi").error(), "Could not send the chat message: lost");
  EXPECT_TRUE(send_chat_task(keys::fake::FakeKeyboard::create(), "t", "hi").ok());
}

}  // namespace
}  // namespace quorvane
