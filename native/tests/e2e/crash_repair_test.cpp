// The real program killed (SIGKILL) in the middle of a take leaves the game's keys down and
// keycodes remapped on the X server; the next start puts them back before its window shows, and
// its takes then type what the layout lacks.
#include "key_recorder.hpp"
#include "take_rig.hpp"
// After the rig: Xlib's macros would clash with what it includes first.
#include <X11/XKBlib.h>

namespace quorvane::e2e {
namespace {

std::vector<unsigned> keys_down(Display* display) {
  char keys[32] = {};
  XQueryKeymap(display, keys);
  std::vector<unsigned> down;
  for (unsigned code = 0; code < 256; ++code) {
    if (keys[code / 8] & (1 << (code % 8))) down.push_back(code);
  }
  return down;
}

std::vector<KeySym> keyboard_mapping(Display* display) {
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(display, &min, &max);
  KeySym* symbols = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
  std::vector<KeySym> mapping(symbols, symbols + (max - min + 1) * per);
  XFree(symbols);
  return mapping;
}

// What reaches a client while the program starts, in the server's order: the key releases sent
// to the focused window (this one), keyboard mapping changes, and top-level windows mapped.
class StartWatch {
 public:
  StartWatch() : display_(open_without_xkb()) {
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSetWindowAttributes attributes{};
    attributes.event_mask = KeyReleaseMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 50, 50, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWEventMask, &attributes);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  ~StartWatch() { XCloseDisplay(display_); }
  // Xlib keeps the server's keyboard mapping events to itself once it uses XKB.
  static Display* open_without_xkb() {
    XkbIgnoreExtension(True);
    Display* display = XOpenDisplay(nullptr);
    XkbIgnoreExtension(False);
    return display;
  }

  bool take_focus() {
    return eventually([&] {
      XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
      XSync(display_, False);
      std::this_thread::sleep_for(200ms);
      Window focused = 0;
      int revert = 0;
      XGetInputFocus(display_, &focused, &revert);
      return focused == window_;
    });
  }
  // Forgets what arrived so far.
  void drain() {
    XSync(display_, False);
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }
  // "release", "mapping" and "shown" (the top-level window holding `shown`), in order, up to the
  // window's showing.
  std::vector<std::string> until_shown(Window shown) {
    const Window top = top_level(shown);
    std::vector<std::string> seen;
    XSync(display_, False);
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == KeyRelease) {
        if (seen.empty() || seen.back() != "release") seen.push_back("release");
      } else if (event.type == MappingNotify) {
        if (seen.empty() || seen.back() != "mapping") seen.push_back("mapping");
      } else if (event.type == MapNotify && event.xmap.window == top) {
        seen.push_back("shown");
        break;
      }
    }
    return seen;
  }

 private:
  Window top_level(Window w) {
    for (;;) {
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return w;
      if (children) XFree(children);
      if (parent == root) return w;
      w = parent;
    }
  }

  Display* display_;
  Window window_;
};

class CrashRepairTest : public TakeTest {
 protected:
  // Kills the program once `damaged` holds, and checks that the kill left that damage.
  template <class Damaged>
  void kill_when(Damaged damaged) {
    ASSERT_TRUE(eventually(damaged, 60s)) << diagnosis();
    kill(program->pid(), SIGKILL);
    ASSERT_EQ(program->wait_for_exit(), 128 + SIGKILL);
    ASSERT_TRUE(damaged()) << "the kill left nothing to repair";
  }

  // Starts the program again and checks that keys and mapping were back before its window showed.
  void start_again_and_expect_repaired(StartWatch& watch, bool keys_were_down) {
    watch.drain();
    start_program(nlohmann::json::object(), "second");
    auto main = desktop.window("Quorvane", program->pid());
    ASSERT_TRUE(main);
    EXPECT_TRUE(keys_down(desktop.display()).empty());
    EXPECT_EQ(keyboard_mapping(desktop.display()), mapping_before);
    std::vector<std::string> expected;
    if (keys_were_down) expected.push_back("release");
    expected.insert(expected.end(), {"mapping", "shown"});
    EXPECT_EQ(watch.until_shown(*main), expected);
    EXPECT_EQ(program->standard_error().find("held-keys"), std::string::npos)
        << program->standard_error();
  }

  // A chat take whose rewrite has a character the layout lacks.
  void expect_a_chat_take_with_e_acute_works() {
    api.answer("/responses", {200, "OK", rewrite_reply("caf\u00E9")});
    keys::testing::KeyRecorder game;
    const std::size_t ended = count("ready") + count("error");
    hold(XK_C, count("recording"));
    ASSERT_TRUE(take_ended(ended)) << diagnosis();
    EXPECT_EQ(phases(events()).back(), "ready") << diagnosis();
    const auto typed = game.wait_for_release("Return");
    ASSERT_FALSE(typed.empty());
    EXPECT_THAT(keys::testing::key_sequence(typed), ::testing::Contains("down F8"));
    EXPECT_EQ(keys::testing::typed_text(typed), "caf\u00E9");
  }

  std::vector<KeySym> mapping_before;
};

TEST_F(CrashRepairTest, KilledWhileSpeakingTheNextStartReleasesTheGameKeysFirst) {
  ASSERT_TRUE(speech) << "espeak-ng made no speech";
  // Speech long enough to be caught playing; F13 is on no key of this layout, so holding the
  // game's push-to-talk keys remaps a keycode too.
  std::vector<std::int16_t> long_speech;
  for (int i = 0; i < 8; ++i) {
    const auto part = server_speech();
    long_speech.insert(long_speech.end(), part.begin(), part.end());
  }
  api.answer("/audio/speech", {200, "OK", pcm_bytes(long_speech), "audio/pcm"});
  mapping_before = keyboard_mapping(desktop.display());
  start_program({{"gamePttHotkey", "Ctrl+F13"}});
  StartWatch watch;
  ASSERT_TRUE(watch.take_focus());
  hold(XK_G, 0);
  kill_when([&] {
    return keys_down(desktop.display()).size() == 2 &&
           keyboard_mapping(desktop.display()) != mapping_before;
  });

  start_again_and_expect_repaired(watch, true);
  expect_a_chat_take_with_e_acute_works();
}

TEST_F(CrashRepairTest, KilledWhileTypingTheNextStartRestoresEveryRemappedKeycode) {
  ASSERT_TRUE(speech) << "espeak-ng made no speech";
  // More distinct characters outside the layout than there are free keycodes.
  std::string text;
  for (char32_t c = 0x4E00; c < 0x4E00 + 400 * 3; c += 3) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  api.answer("/responses", {200, "OK", rewrite_reply(text)});
  mapping_before = keyboard_mapping(desktop.display());
  start_program();
  StartWatch watch;
  ASSERT_TRUE(watch.take_focus());
  hold(XK_C, 0);
  kill_when([&] { return keyboard_mapping(desktop.display()) != mapping_before; });

  start_again_and_expect_repaired(watch, false);
  expect_a_chat_take_with_e_acute_works();
}

}  // namespace
}  // namespace quorvane::e2e
