// Whole takes of the real program: voice and chat delivery, a key pressed while the program types,
// and a server failure followed by a take that works.
#include <algorithm>
#include <functional>
#include <set>

#include "take_rig.hpp"

// Last: Xlib's macros.
#include <X11/XKBlib.h>
#include <poll.h>

namespace quorvane::e2e {
namespace {

using ::testing::ElementsAre;

// "The game" for a take typed on remapped keycodes: a window on a connection of its own, whose
// events a thread reads as they come, following each keyboard-map change as a running game does.
class PlayerWindow {
 public:
  struct Press {
    KeySym keysym;
    unsigned state;
  };

  explicit PlayerWindow(DesktopProbe& desktop)
      : desktop_(desktop), display_(XOpenDisplay(nullptr)) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = KeyPressMask | StructureNotifyMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 300, 300, 400, 200, 0,
                            CopyFromParent, InputOutput, CopyFromParent, CWEventMask, &attributes);
    XStoreName(display_, window_, "game");
    XMapWindow(display_, window_);
    // Xlib loads its keyboard map on first use and follows changes only from then on.
    XKeysymToKeycode(display_, XK_a);
    XSync(display_, False);
    eventually([&] { return desktop.viewable(window_); });
    thread_ = std::thread([this] { read(); });
  }
  ~PlayerWindow() {
    stop_ = true;
    thread_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  // Takes the focus and keeps it for a moment (the program's main window takes it once after
  // start-up).
  bool take_focus() {
    Display* d = desktop_.display();
    return eventually([&] {
      XSetInputFocus(d, window_, RevertToParent, CurrentTime);
      XSync(d, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      Window focused = 0;
      int revert = 0;
      XGetInputFocus(d, &focused, &revert);
      return focused == window_;
    });
  }
  // The presses of keys other than modifiers.
  std::vector<Press> presses() const {
    std::lock_guard lock(mutex_);
    std::vector<Press> out;
    for (const auto& press : presses_) {
      if (!IsModifierKey(press.keysym)) out.push_back(press);
    }
    return out;
  }
  // The text typed (Latin-1 characters), with "<Return>" for that key.
  std::string received() const {
    std::string text;
    for (const auto& press : presses()) {
      if (press.keysym == XK_Return) {
        text += "<Return>";
      } else if (press.keysym >= 0x20 && press.keysym <= 0x7E) {
        text += static_cast<char>(press.keysym);
      } else if (press.keysym >= 0xA0 && press.keysym <= 0xFF) {
        text += static_cast<char>(0xC0 | (press.keysym >> 6));
        text += static_cast<char>(0x80 | (press.keysym & 0x3F));
      } else {
        text += "<?>";
      }
    }
    return text;
  }

 private:
  void read() {
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
        if (event.type != KeyPress) continue;
        char text[32];
        KeySym keysym = NoSymbol;
        XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
        std::lock_guard lock(mutex_);
        presses_.push_back({keysym, event.xkey.state});
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 50);
    }
  }

  DesktopProbe& desktop_;
  Display* display_;
  Window window_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Press> presses_;
  std::thread thread_;
};

TEST_F(TakeTest, AVoiceTakeIsSpokenIntoTheChosenOutputAndShownInThePopup) {
  ASSERT_TRUE(speech) << "espeak-ng made no speech";
  start_program();
  pulse_test::SourceRecorder monitor(sink + ".monitor", 24000, 1);
  KeyWatch ptt(XK_F9);
  const auto held = hold(XK_G, 0);
  ASSERT_TRUE(take_ended(0)) << diagnosis();
  const auto played = monitor.stop();

  EXPECT_THAT(phases(events()), ElementsAre("recording", "transcribing", "translating",
                                            "translation", "speaking", "popup", "ready"));
  // The server heard the take as 16 kHz mono WAV as long as the hold, then the transcript.
  const auto requests = api.requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto parts =
      http_test::parse_multipart(requests[0].header("Content-Type").value_or(""), requests[0].body);
  ASSERT_TRUE(parts && !parts->empty());
  const auto wav = read_wav(parts->at(0).data);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->rate, 16000u);
  EXPECT_EQ(wav->channels, 1u);
  EXPECT_EQ(wav->bits, 16u);
  const double wav_ms = static_cast<double>(wav->samples.size()) / 16.0;
  held.expect_covered_by(wav_ms);
  EXPECT_EQ(nlohmann::json::parse(requests[1].body)["input"], kTranscript);
  EXPECT_EQ(nlohmann::json::parse(requests[2].body)["input"], kRewrite);

  // The speech reached the chosen output sample for sample.
  const auto expected = as_played(server_speech());
  // On a loaded machine the sink may run dry for a moment and put silence into the speech; the
  // samples must still all be there, in order and unchanged.
  const auto without_silence = [](const std::vector<std::int16_t>& in) {
    std::vector<std::int16_t> out;
    for (auto v : in) {
      if (v != 0) out.push_back(v);
    }
    return out;
  };
  ASSERT_GE(pulse_test::find_block(without_silence(played), without_silence(expected)), 0)
      << "the speech is not on the chosen output";
  // Nothing else plays there: the speech runs from the first sound to the last.
  const auto first = static_cast<std::size_t>(
      std::find_if(played.begin(), played.end(), [](auto v) { return v != 0; }) - played.begin());
  const auto last = static_cast<std::size_t>(
      played.rend() - std::find_if(played.rbegin(), played.rend(), [](auto v) { return v != 0; }) -
      1);

  // The game's push-to-talk key was down, without a break, from before the first sample reached
  // the sink until its end had been played (the monitor hands its recording over in small
  // fragments, a little after they were played).
  const auto arrivals = monitor.arrivals();
  const auto arrival_of = [&](std::size_t index) {
    auto it = std::find_if(arrivals.begin(), arrivals.end(),
                           [&](const auto& a) { return a.first > index; });
    return it == arrivals.end() ? Clock::time_point::max() : it->second;
  };
  const auto changes = ptt.changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_TRUE(changes[0].first);
  EXPECT_FALSE(changes[1].first);
  EXPECT_LT(changes[0].second, arrival_of(first));
  EXPECT_GT(changes[1].second, arrival_of(last) - 60ms);

  // The popup was sent the rewrite, to its own window only.
  for (const auto& e : events()) {
    if (e.event == "voice-translation-popup") {
      EXPECT_EQ(e.target, "translation-popup");
      EXPECT_EQ(e.payload, kRewrite);
    }
  }
  auto popup = desktop.window("Quorvane Translation", program->pid(), 1);
  ASSERT_TRUE(popup.has_value());
  EXPECT_TRUE(desktop.viewable(*popup));
  PageDriver page(page_socket());
  std::string shown;
  EXPECT_TRUE(eventually(
      [&] {
        auto text = page.run("translation-popup", "return document.body.innerText;");
        shown = text.ok && text.value.is_string() ? text.value.get<std::string>() : "";
        return shown.find(kRewrite) != std::string::npos;
      },
      5s))
      << shown;
  const auto final_event = events().back();
  EXPECT_EQ(final_event.payload,
            nlohmann::json::parse(R"({"phase":"ready","message":"Ready","mode":null})"));
}

TEST_F(TakeTest, AChatTakeIsTypedIntoTheFocusedWindowAfterTheChatShortcut) {
  ASSERT_TRUE(speech) << "espeak-ng made no speech";
  start_program();
  GameWindow game(desktop);
  ASSERT_TRUE(game.take_focus());
  const auto held = hold(XK_C, 0);
  ASSERT_TRUE(take_ended(0)) << diagnosis();
  EXPECT_THAT(phases(events()), ElementsAre("recording", "transcribing", "translating",
                                            "translation", "sending", "ready"));
  const std::string expected = std::string("<F8>") + kRewrite + "<Return>";
  EXPECT_TRUE(eventually([&] { return game.received() == expected; }, 5s)) << game.received();

  const auto requests = api.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto parts =
      http_test::parse_multipart(requests[0].header("Content-Type").value_or(""), requests[0].body);
  ASSERT_TRUE(parts && !parts->empty());
  const auto wav = read_wav(parts->at(0).data);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->rate, 16000u);
  EXPECT_EQ(wav->channels, 1u);
  held.expect_covered_by(static_cast<double>(wav->samples.size()) / 16.0);
  EXPECT_EQ(nlohmann::json::parse(requests[1].body)["input"], kTranscript);
}

TEST_F(TakeTest, WhateverCapsLockAndTheLayoutAndWithCtrlShiftStillHeldTheChatIsTypedAsWritten) {
  ASSERT_TRUE(speech) << "espeak-ng made no speech";
  Display* d = desktop.display();
  const auto set_locks = [d](bool caps_lock, unsigned group) {
    XkbLockModifiers(d, XkbUseCoreKbd, LockMask, caps_lock ? LockMask : 0);
    XkbLockGroup(d, XkbUseCoreKbd, group);
    XSync(d, False);
  };
  struct Restore {
    std::function<void()> undo;
    ~Restore() { undo(); }
  } restore{[&] {
    set_locks(false, 0);
    EXPECT_EQ(std::system("setxkbmap us"), 0);
  }};
  start_program({{"gameChatHotkey", "t"}});
  // Characters the layouts lack beside their own; under the second group of "us,ru" every Latin
  // letter is one of them.
  struct Case {
    const char* layout;
    unsigned group;
    bool caps_lock;
    std::string rewrite;
  } cases[] = {
      {"us", 0, true, "Caf\u00E9 \u00FCber Stra\u00DFe, ni\u00F1o! Push B now"},
      {"us", 0, false, "\u00C9T\u00C9 \u00E0 la cr\u00E8me, GG"},
      {"de", 0, true, "Caf\u00E9 \u00FCber Stra\u00DFe, ni\u00F1o! Push B now"},
      {"de", 0, false, "\u00C9T\u00C9 \u00E0 la cr\u00E8me, GG"},
      {"us,ru", 1, true, "Caf\u00E9 \u00FCber Stra\u00DFe, ni\u00F1o! Push B now"},
      {"us,ru", 1, false, "\u00C9T\u00C9 \u00E0 la cr\u00E8me, GG"},
  };
  std::size_t takes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + (c.caps_lock ? " with Caps Lock" : ""));
    api.answer("/responses", {200, "OK", rewrite_reply(c.rewrite)});
    ASSERT_EQ(std::system((std::string("setxkbmap ") + c.layout).c_str()), 0);
    set_locks(c.caps_lock, c.group);
    PlayerWindow game(desktop);
    ASSERT_TRUE(game.take_focus());

    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    const KeyCode letter = XKeysymToKeycode(d, XK_C);
    XTestFakeKeyEvent(d, ctrl, True, 0);
    XTestFakeKeyEvent(d, shift, True, 0);
    XTestFakeKeyEvent(d, letter, True, 0);
    XSync(d, False);
    ASSERT_TRUE(eventually([&] { return count("recording") > takes; }, 5s)) << diagnosis();
    {
      Microphone mic(mic_fifo, 22050);
      mic.say(speech->samples);
      std::this_thread::sleep_for(std::chrono::milliseconds(speech->samples.size() * 1000 / 22050));
      XTestFakeKeyEvent(d, letter, False, 0);
      XSync(d, False);
      // The user lets go of Ctrl+Shift only once the game has had its chat key.
      EXPECT_TRUE(eventually([&] { return !game.presses().empty(); }, 30s)) << diagnosis();
      XTestFakeKeyEvent(d, shift, False, 0);
      XTestFakeKeyEvent(d, ctrl, False, 0);
      XSync(d, False);
    }
    ASSERT_TRUE(take_ended(takes)) << diagnosis();
    ++takes;
    EXPECT_EQ(phases(events()).back(), "ready");
    const std::string expected = "t" + c.rewrite + "<Return>";
    EXPECT_TRUE(eventually([&] { return game.received() == expected; }, 5s)) << game.received();
    const auto presses = game.presses();
    ASSERT_FALSE(presses.empty());
    EXPECT_EQ(presses[0].keysym, static_cast<KeySym>(XK_t));
    EXPECT_EQ(presses[0].state & (ControlMask | ShiftMask | LockMask), 0u) << presses[0].state;
    set_locks(false, 0);
  }
}

// A chat take with a message long enough to press a key into while it is typed.
class PressWhileTypingTest : public TakeTest {
 protected:
  PressWhileTypingTest() {
    // Without the letter G, so that the user's own key is told from the typed ones.
    while (message.size() < 2000) message += "Push B now, they are on A! Wait for me. ";
    message.pop_back();
    api.answer("/responses", {200, "OK", rewrite_reply(message)});
  }

  static bool until(const std::function<bool()>& condition, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Takes the chat shortcut and, once the game has got the first hundred characters, presses
  // `keys` at once; holds them while the program types on (or until the take has ended), then lets
  // go of them and waits for the end of the take.
  void press_while_typing(GameWindow& game, const std::vector<KeySym>& keys) {
    hold(XK_C, 0);
    ASSERT_TRUE(until([&] { return game.received().size() >= 100; }, 30s)) << diagnosis();
    Display* d = desktop.display();
    for (const KeySym key : keys) XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, 0);
    XSync(d, False);
    const auto at_press = game.received().size();
    until([&] { return game.received().size() >= at_press + 300 || take_over(); }, 10s);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
      XTestFakeKeyEvent(d, XKeysymToKeycode(d, *key), False, 0);
    }
    XSync(d, False);
    ASSERT_TRUE(take_ended(0)) << diagnosis();
  }
  bool take_over() const { return count("ready") + count("error") > 0; }

  // The text of the presses before the first press of `key`, which must be there.
  static std::string typed_before(const std::vector<GameWindow::Press>& presses, KeyCode key) {
    std::string text;
    for (const auto& press : presses) {
      if (press.keycode == key) return text;
      text += press.text;
    }
    ADD_FAILURE() << "the key never reached the game";
    return text;
  }

  std::string message;
};

// A shortcut of one key, pressed and held while the program types: it reaches the game like any
// key, and every typed character still does too, up to Return.
TEST_F(PressWhileTypingTest, TheProgramsOwnShortcutTakesNoTypedKey) {
  ASSERT_TRUE(speech) << "espeak-ng made no speech";
  start_program({{"voiceHotkey", "F7"}});
  GameWindow game(desktop);
  ASSERT_TRUE(game.take_focus());
  press_while_typing(game, {XK_F7});

  // Not the program's press: no refusal, no second take.
  EXPECT_THAT(phases(events()), ElementsAre("recording", "transcribing", "translating",
                                            "translation", "sending", "ready"));
  const std::string sent = "<F8>" + message + "<Return>";
  EXPECT_TRUE(eventually([&] { return game.received() == sent; }, 5s))
      << game.received().size() << " of " << sent.size() << " characters arrived";
  const auto before = typed_before(game.presses(), XKeysymToKeycode(desktop.display(), XK_F7));
  EXPECT_GE(before.size(), 100u);
  EXPECT_LT(before.size(), sent.size() - 300);
}

// With modifiers, as shortcuts usually are: what the program would type during the hold is not
// what it means, so it stops and says so, and the game gets no Return.
TEST_F(PressWhileTypingTest, AShortcutWithModifiersStopsTheTypingBeforeReturn) {
  ASSERT_TRUE(speech) << "espeak-ng made no speech";
  start_program();  // the voice shortcut is Ctrl+Shift+G
  GameWindow game(desktop);
  ASSERT_TRUE(game.take_focus());
  press_while_typing(game, {XK_Control_R, XK_Shift_R, XK_g});

  EXPECT_THAT(phases(events()),
              ElementsAre("recording", "transcribing", "translating", "translation", "sending",
                          "error: Could not type the translation: a modifier key was pressed "
                          "while the text was typed",
                          "error"));
  Display* d = desktop.display();
  XSync(d, False);
  const auto presses = game.presses();
  // Up to the press: the message's beginning, unchanged. After it: the user's keys and at most
  // the one typed character that was on its way as the modifier went down (with the Shift the
  // program presses for a capital).
  const auto before = typed_before(presses, XKeysymToKeycode(d, XK_Control_R));
  EXPECT_GE(before.size(), 100u);
  EXPECT_EQ(before, ("<F8>" + message).substr(0, before.size()));
  const std::set<unsigned> users{XKeysymToKeycode(d, XK_Control_R), XKeysymToKeycode(d, XK_Shift_R),
                                 XKeysymToKeycode(d, XK_g)};
  const KeyCode programs_shift = XKeysymToKeycode(d, XK_Shift_L);
  const auto first_user = std::find_if(presses.begin(), presses.end(), [&](const auto& press) {
    return users.contains(press.keycode);
  });
  EXPECT_LE(std::count_if(first_user, presses.end(),
                          [&](const auto& press) {
                            return !users.contains(press.keycode) &&
                                   press.keycode != programs_shift;
                          }),
            1);
  EXPECT_EQ(game.received().find("<Return>"), std::string::npos);

  // The shortcuts are back after the failure: the next hold is a take, typed in full.
  api.answer("/responses", {200, "OK", rewrite_reply(kRewrite)});
  const auto typed_so_far = game.received();
  hold(XK_C, 1);
  ASSERT_TRUE(eventually([&] { return count("ready") > 0; }, 30s)) << diagnosis();
  EXPECT_TRUE(eventually(
      [&] { return game.received() == typed_so_far + "<F8>" + kRewrite + "<Return>"; }, 5s))
      << game.received().substr(typed_so_far.size());
}

TEST_F(TakeTest, AServerFailureReachesThePageAndTheNextHoldWorks) {
  ASSERT_TRUE(speech) << "espeak-ng made no speech";
  api.answer(
      "/audio/transcriptions",
      {401, "Unauthorized", R"({"error":{"message":"Incorrect API key provided: sk-e2e."}})"});
  start_program();
  hold(XK_G, 0);
  ASSERT_TRUE(take_ended(0)) << diagnosis();
  // The key the server quoted is masked; this one is short enough to be masked whole.
  EXPECT_THAT(phases(events()), ElementsAre("recording", "transcribing",
                                            "error: Incorrect API key provided: \u2026.", "error"));

  api.answer("/audio/transcriptions", {200, "OK", nlohmann::json{{"text", kTranscript}}.dump()});
  hold(XK_G, 1);
  ASSERT_TRUE(take_ended(1)) << diagnosis();
  EXPECT_EQ(phases(events()).back(), "ready");
}

}  // namespace
}  // namespace quorvane::e2e
