// The X11 shortcut service against a real X server (Xvfb), driven by XTest key events.

#include "desktop/x11_shortcut_service.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "desktop/headless.hpp"
#include "shortcut_recorder.hpp"
#include "support/xtest_keyboard.hpp"
#include "x11_key_names.hpp"

namespace desktop {
namespace {

using namespace std::chrono_literals;
using testing::OtherClientGrab;
using testing::SeenEvent;
using testing::ShortcutRecorder;
using testing::XTestKeyboard;

// Modifiers are combined bits, and the key is a name of the kind X11KeyNames maps to keysyms, so
// KeyG is the g key.
const Shortcut kCtrlShiftG{kModCtrl | kModShift, "KeyG"};
const Shortcut kCtrlShiftC{kModCtrl | kModShift, "KeyC"};
const Shortcut kSuperG{kModSuper, "KeyG"};

// `mask` with each combination of Caps Lock and Num Lock.
std::vector<unsigned> lock_variants(unsigned mask) {
  // With Num Lock on Mod2 (16), Ctrl+Shift (5) gives 5, 7, 21 and 23. When num is 0, the list
  // holds each of the first two masks twice.
  const unsigned num = testing::num_lock_mask();
  return {mask, mask | LockMask, mask | num, mask | LockMask | num};
}

// Threads of this process whose name is `name`, with their voluntary context switches.
std::vector<long> threads_named(const std::string& name) {
  // One entry per matching thread, so the size is the thread count; an entry stays -1 when its
  // status has no such line.
  std::vector<long> switches;
  // Each entry under /proc/self/task is one thread of this process.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string comm_name;
    std::getline(comm, comm_name);
    if (comm_name != name) continue;
    std::ifstream status(task.path() / "status");
    long count = -1;
    for (std::string line; std::getline(status, line);) {
      // 24 is the length of the prefix; stol skips the whitespace before the number.
      if (line.starts_with("voluntary_ctxt_switches:")) count = std::stol(line.substr(24));
    }
    switches.push_back(count);
  }
  return switches;
}

// A window of another client that has the keyboard focus and keeps the keys pressed in it, by
// their unshifted symbol.
class FocusedWindow {
 public:
  FocusedWindow() : display_(XOpenDisplay(nullptr)) {
    XSetWindowAttributes attributes{};
    // StructureNotify is needed to see MapNotify below; KeyPress lets got() collect the presses.
    attributes.event_mask = KeyPressMask | StructureNotifyMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0,
                            CopyFromParent, InputOutput, CopyFromParent, CWEventMask, &attributes);
    XMapWindow(display_, window_);
    XEvent event;
    // Focus can only go to a viewable window, so it waits for MapNotify before XSetInputFocus.
    do {
      XWindowEvent(display_, window_, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    // Syncs so focus is set before the test sends any key.
    XSync(display_, False);
  }
  ~FocusedWindow() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  FocusedWindow(const FocusedWindow&) = delete;
  FocusedWindow& operator=(const FocusedWindow&) = delete;

  // Waits until a press of `keysym` has arrived; true if one did.
  bool got(KeySym keysym, std::chrono::milliseconds timeout = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Presses seen earlier stay in pressed_, so asking for a symbol that has already arrived
    // returns at once. Otherwise it drains one event at a time, polling every 2 ms until the
    // deadline.
    while (std::find(pressed_.begin(), pressed_.end(), keysym) == pressed_.end()) {
      XEvent event;
      if (XCheckWindowEvent(display_, window_, KeyPressMask, &event)) {
        // Index 0 is the unshifted symbol, so g pressed with Shift is kept as XK_g.
        pressed_.push_back(XLookupKeysym(&event.xkey, 0));
      } else if (std::chrono::steady_clock::now() > deadline) {
        return false;
      } else {
        std::this_thread::sleep_for(2ms);
      }
    }
    return true;
  }

 private:
  Display* display_;
  ::Window window_;
  std::vector<KeySym> pressed_;
};

class X11ShortcutServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT here skips the test body.
    ASSERT_TRUE(keyboard_.ok()) << "no X display";
    // A 100 ms delay and a 20 ms interval make a held key repeat about 50 times a second, which
    // the repeat tests count on.
    keyboard_.set_auto_repeat(100, 20);
    auto backend = std::make_unique<HeadlessBackend>();
    // The raw pointer is taken before ownership moves into the builder; the tests use it while
    // app_ holds the app.
    backend_ = backend.get();
    service_ = std::make_shared<X11ShortcutService>(
        [this](App& app, const Shortcut& shortcut, ShortcutState state) {
          // Only presses are delayed, so a test can make the press handler slow while the release
          // is already due.
          if (state == ShortcutState::Pressed && press_delay_ > 0ms) {
            std::this_thread::sleep_for(press_delay_);
          }
          recorder_.record(app, shortcut, state);
        });
    AppBuilder builder(std::move(backend));
    builder.plugin(service_);
    AppContext context;
    context.product_name = "Shortcut test";
    context.identifier = "com.quorvane.shortcut-test";
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app.ok()) << app.error();
    app_.emplace(*app);
    backend_->start_loop();
  }

  void TearDown() override {
    // Lock states live on the server and outlast the test, so both are switched off for the next
    // one; TearDown also runs after a failed ASSERT.
    keyboard_.set_lock(XK_Caps_Lock, false);
    keyboard_.set_lock(XK_Num_Lock, false);
  }

  bool wait_for(ShortcutState state, std::size_t count, std::chrono::milliseconds timeout = 3s) {
    // Pumps the loop instead of sleeping, so work the service hands to the main loop can run.
    // Counts are cumulative, and the result is false on timeout.
    return backend_->pump_until([&] { return recorder_.count(state) >= count; }, timeout);
  }
  // Runs the loop for a while, so that anything that would arrive has arrived.
  void settle(std::chrono::milliseconds time) {
    // The predicate is never true, so it always runs for the whole time.
    backend_->pump_until([] { return false; }, time);
  }

  // Declared first and so destroyed last, after the app, which lets go of keys a test left held.
  XTestKeyboard keyboard_;
  HeadlessBackend* backend_ = nullptr;
  std::shared_ptr<X11ShortcutService> service_;
  std::optional<App> app_;
  ShortcutRecorder recorder_;
  // Read by the handler on whatever thread calls it; tests set it before registering.
  std::chrono::milliseconds press_delay_{0};
};

TEST_F(X11ShortcutServiceTest, HeldShortcutGivesOnePressAndOneReleaseDespiteKeyRepeat) {
  ASSERT_TRUE(service_->register_all({kCtrlShiftG}).ok());
  keyboard_.press_all({XK_Control_L, XK_Shift_L, XK_g});
  ASSERT_TRUE(wait_for(ShortcutState::Pressed, 1));
  // Past the 100 ms delay, 700 ms at 20 ms gives about 35 repeats, and none of them may add a
  // press.
  settle(800ms);  // dozens of repeats at a 20 ms interval
  EXPECT_EQ(recorder_.count(ShortcutState::Pressed), 1u);
  EXPECT_EQ(recorder_.count(ShortcutState::Released), 0u);

  // g goes up before the modifiers, so the release is reported while Ctrl and Shift are still
  // down.
  keyboard_.release(XK_g);
  ASSERT_TRUE(wait_for(ShortcutState::Released, 1));
  keyboard_.release(XK_Shift_L);
  keyboard_.release(XK_Control_L);
  settle(200ms);

  const auto events = recorder_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].shortcut, kCtrlShiftG);
  EXPECT_EQ(events[0].state, ShortcutState::Pressed);
  EXPECT_TRUE(events[0].on_main_thread);
  EXPECT_EQ(events[1].shortcut, kCtrlShiftG);
  EXPECT_EQ(events[1].state, ShortcutState::Released);
  // The test expects the release to come from a thread other than the main one.
  EXPECT_FALSE(events[1].on_main_thread);
}

TEST_F(X11ShortcutServiceTest, LettingGoOfTheModifiersFirstDoesNotRelease) {
  ASSERT_TRUE(service_->register_all({kCtrlShiftG}).ok());
  keyboard_.press_all({XK_Control_L, XK_Shift_L, XK_g});
  ASSERT_TRUE(wait_for(ShortcutState::Pressed, 1));
  // The modifiers go up while g stays down; no release may be reported until g itself goes up.
  keyboard_.release(XK_Shift_L);
  keyboard_.release(XK_Control_L);
  settle(400ms);
  EXPECT_EQ(recorder_.count(ShortcutState::Released), 0u);

  keyboard_.release(XK_g);
  ASSERT_TRUE(wait_for(ShortcutState::Released, 1));
  settle(100ms);
  EXPECT_EQ(recorder_.count(ShortcutState::Pressed), 1u);
  EXPECT_EQ(recorder_.count(ShortcutState::Released), 1u);
}

TEST_F(X11ShortcutServiceTest, EveryPhysicalPressIsReportedOnce) {
  ASSERT_TRUE(service_->register_all({kCtrlShiftG}).ok());
  keyboard_.press_all({XK_Control_L, XK_Shift_L});
  // Counts are never cleared, so round n waits for n presses and n releases.
  for (std::size_t n = 1; n <= 3; ++n) {
    keyboard_.press(XK_g);
    ASSERT_TRUE(wait_for(ShortcutState::Pressed, n));
    keyboard_.release(XK_g);
    ASSERT_TRUE(wait_for(ShortcutState::Released, n));
  }
  settle(100ms);
  EXPECT_EQ(recorder_.events().size(), 6u);
}

TEST_F(X11ShortcutServiceTest, ReleaseComesOnlyAfterThePressHandlerReturned) {
  press_delay_ = 300ms;
  ASSERT_TRUE(service_->register_all({kCtrlShiftG}).ok());
  keyboard_.press_all({XK_Control_L, XK_Shift_L});
  // The handler sleeps 300 ms, so the key is up long before the press is recorded; the release
  // must still come second.
  keyboard_.tap(XK_g);  // up long before the press handler is done
  ASSERT_TRUE(wait_for(ShortcutState::Released, 1));
  const auto events = recorder_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].state, ShortcutState::Pressed);
  EXPECT_EQ(events[1].state, ShortcutState::Released);
}

TEST_F(X11ShortcutServiceTest, CapsLockAndNumLockDoNotStopAShortcut) {
  ASSERT_TRUE(service_->register_all({kCtrlShiftG}).ok());
  struct Locks {
    bool caps, num;
  };
  std::size_t presses = 0;
  // Off and off is left out here because the other tests use it. presses carries over the rounds
  // because counts are cumulative.
  for (const Locks locks : {Locks{true, false}, Locks{false, true}, Locks{true, true}}) {
    SCOPED_TRACE(std::string("caps ") + (locks.caps ? "on" : "off") + ", num " +
                 (locks.num ? "on" : "off"));
    keyboard_.set_lock(XK_Caps_Lock, locks.caps);
    keyboard_.set_lock(XK_Num_Lock, locks.num);
    // Checks that the taps really changed the locks before the shortcut is tried.
    ASSERT_EQ(keyboard_.lock_is_on(XK_Caps_Lock), locks.caps);
    ASSERT_EQ(keyboard_.lock_is_on(XK_Num_Lock), locks.num);
    keyboard_.press_all({XK_Control_L, XK_Shift_L, XK_g});
    ASSERT_TRUE(wait_for(ShortcutState::Pressed, ++presses));
    keyboard_.release(XK_g);
    keyboard_.release(XK_Shift_L);
    keyboard_.release(XK_Control_L);
    ASSERT_TRUE(wait_for(ShortcutState::Released, presses));
  }
}

TEST_F(X11ShortcutServiceTest, SuperIsTheWindowsKey) {
  // Passes only if Super_L sets the modifier bit the service uses for kModSuper.
  ASSERT_TRUE(service_->register_all({kSuperG}).ok());
  keyboard_.press_all({XK_Super_L, XK_g});
  ASSERT_TRUE(wait_for(ShortcutState::Pressed, 1));
  EXPECT_EQ(recorder_.events().at(0).shortcut, kSuperG);
}

TEST_F(X11ShortcutServiceTest, OtherModifiersOrNoneDoNotTrigger) {
  ASSERT_TRUE(service_->register_all({kCtrlShiftG}).ok());
  // Three taps of g: with no modifier, with Ctrl alone, and with Ctrl+Alt+Shift. The modifiers
  // stay held until the keyboard is destroyed.
  keyboard_.tap(XK_g);
  keyboard_.press(XK_Control_L);
  keyboard_.tap(XK_g);
  keyboard_.press(XK_Alt_L);
  keyboard_.press(XK_Shift_L);
  keyboard_.tap(XK_g);  // Ctrl+Alt+Shift is not Ctrl+Shift
  settle(300ms);
  EXPECT_TRUE(recorder_.events().empty());
}

TEST_F(X11ShortcutServiceTest, ShortcutHeldByAnotherClientIsAFailureAndLeavesNothingGrabbed) {
  const unsigned ctrl_shift = ControlMask | ShiftMask;
  // The other client may hold the plain combination or only one of its lock variants.
  for (const unsigned other_mask :
       {ctrl_shift, ctrl_shift | LockMask, ctrl_shift | testing::num_lock_mask()}) {
    SCOPED_TRACE("other client's mask " + std::to_string(other_mask));
    // Counts start from zero in each round.
    recorder_.clear();
    // Optional so the other client's grab can be given back in the middle of the round.
    std::optional<OtherClientGrab> other;
    other.emplace(XK_g, other_mask);
    ASSERT_TRUE(other->ok());

    // C comes before the taken G in the list, and Super+G after it.
    const auto status = service_->register_all({kCtrlShiftC, kCtrlShiftG, kSuperG});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Ctrl+Shift+KeyG is already taken by another application.");
    // What came before the failure stays, nothing after it is tried.
    EXPECT_TRUE(service_->is_registered(kCtrlShiftC));
    EXPECT_FALSE(service_->is_registered(kCtrlShiftG));
    EXPECT_FALSE(service_->is_registered(kSuperG));

    // None of our own variants of the taken shortcut may linger: a third client can grab each
    // of them.
    for (const unsigned variant : lock_variants(ctrl_shift)) {
      // The other client still holds that mask, so a probe of it would be refused whatever the
      // service did.
      if (variant == other_mask) continue;
      // Each probe grabs and gives the key back at the end of its scope, so the probes do not
      // block each other.
      OtherClientGrab probe(XK_g, variant);
      EXPECT_TRUE(probe.ok()) << "variant " << variant << " is still grabbed";
    }

    // Once the other client lets go, the same shortcut registers. Both are then unregistered so
    // the next round starts with nothing; Super+G was never registered.
    other.reset();
    EXPECT_TRUE(service_->register_all({kCtrlShiftG}).ok());
    ASSERT_TRUE(service_->unregister_all({kCtrlShiftC, kCtrlShiftG}).ok());
  }
}

TEST_F(X11ShortcutServiceTest, UnregisterFollowsTheListAndRefusesWhatIsNotRegistered) {
  ASSERT_TRUE(service_->register_all({kCtrlShiftG, kCtrlShiftC}).ok());
  const auto again = service_->register_all({kCtrlShiftG});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Ctrl+Shift+KeyG is already registered.");

  // Stops at the first entry that is not registered: G before it is dropped, and C after it stays.
  const auto status = service_->unregister_all({kCtrlShiftG, kSuperG, kCtrlShiftC});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Super+KeyG is not registered.");
  EXPECT_FALSE(service_->is_registered(kCtrlShiftG));
  EXPECT_TRUE(service_->is_registered(kCtrlShiftC));

  // The key is given back with every lock variant.
  for (const unsigned variant : lock_variants(ControlMask | ShiftMask)) {
    OtherClientGrab probe(XK_g, variant);
    EXPECT_TRUE(probe.ok()) << "variant " << variant << " is still grabbed";
  }
}

TEST_F(X11ShortcutServiceTest, RegistrationFromAnotherThreadIsCarriedOutOnTheMainThread) {
  std::optional<base::Result<void>> result;  // Xlib defines Status
  // The main thread pumps the loop until the registration shows and only then joins the caller.
  std::thread caller([&] { result = service_->register_all({kCtrlShiftG}); });
  ASSERT_TRUE(backend_->pump_until([&] { return service_->is_registered(kCtrlShiftG); }));
  caller.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->ok());
}

TEST_F(X11ShortcutServiceTest, TheReleaseWatcherRunsOnlyWhileAKeyIsHeld) {
  ASSERT_TRUE(service_->register_all({kCtrlShiftG}).ok());
  // No watcher thread exists while nothing is held.
  EXPECT_TRUE(threads_named("qv-key-watch").empty());

  // At idle the reader sleeps in the X connection: once it has settled after the registration
  // (whose replies it may have read), it is not woken at all.
  auto reader_before = threads_named("qv-shortcuts");
  // Up to 20 reads, 100 ms apart, until two reads agree, which means the reader has stopped being
  // woken.
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(100ms);
    const auto now = threads_named("qv-shortcuts");
    if (now == reader_before) break;
    reader_before = now;
  }
  // Exactly one reader thread exists.
  ASSERT_EQ(reader_before.size(), 1u);
  std::this_thread::sleep_for(500ms);
  // Half a second more with no keys must leave its count of voluntary switches unchanged; any
  // wakeup would raise it.
  EXPECT_EQ(threads_named("qv-shortcuts"), reader_before);

  keyboard_.press_all({XK_Control_L, XK_Shift_L, XK_g});
  ASSERT_TRUE(wait_for(ShortcutState::Pressed, 1));
  // While the key is held, exactly one watcher thread runs.
  EXPECT_EQ(threads_named("qv-key-watch").size(), 1u);
  keyboard_.release(XK_g);
  ASSERT_TRUE(wait_for(ShortcutState::Released, 1));
  // The watcher may take a moment to exit, so this pumps for up to 2 s.
  EXPECT_TRUE(backend_->pump_until([] { return threads_named("qv-key-watch").empty(); }, 2s));
}

TEST_F(X11ShortcutServiceTest, WhileSuspendedAShortcutsKeysReachTheFocusedWindow) {
  ASSERT_TRUE(service_->register_all({kCtrlShiftG}).ok());
  FocusedWindow window;
  // Suspended after the window has focus, so keys that are not grabbed go to it.
  service_->suspend();
  keyboard_.press_all({XK_Control_L, XK_Shift_L, XK_g});
  keyboard_.tap(XK_x);  // would go to the grab of a press
  // Both g and the following x must reach the window.
  EXPECT_TRUE(window.got(XK_g));
  EXPECT_TRUE(window.got(XK_x));
  keyboard_.release(XK_g);
  service_->resume();

  // Grabbed again: the next press is ours, and it is the first one reported.
  keyboard_.press(XK_g);
  ASSERT_TRUE(wait_for(ShortcutState::Pressed, 1));
  keyboard_.release(XK_g);
  ASSERT_TRUE(wait_for(ShortcutState::Released, 1));
  // Only two reports: nothing from the presses made while suspended.
  EXPECT_EQ(recorder_.events().size(), 2u);
}

TEST_F(X11ShortcutServiceTest, SuspendingEndsTheGrabOfAPressAlreadyMade) {
  ASSERT_TRUE(service_->register_all({kCtrlShiftG}).ok());
  FocusedWindow window;
  keyboard_.press_all({XK_Control_L, XK_Shift_L, XK_g});
  ASSERT_TRUE(wait_for(ShortcutState::Pressed, 1));
  // Suspends while the press grabbed by the service is still in force.
  service_->suspend();
  keyboard_.tap(XK_x);
  EXPECT_TRUE(window.got(XK_x));
  // The release went to the window; the watcher still reports it.
  keyboard_.release(XK_g);
  ASSERT_TRUE(wait_for(ShortcutState::Released, 1));
  service_->resume();

  keyboard_.press(XK_g);
  // Counts are cumulative, so this second press and release bring the totals to 2.
  ASSERT_TRUE(wait_for(ShortcutState::Pressed, 2));
  keyboard_.release(XK_g);
  ASSERT_TRUE(wait_for(ShortcutState::Released, 2));
}

TEST_F(X11ShortcutServiceTest, AKeyHeldWhenTheGrabsComeBackIsNoNewPress) {
  ASSERT_TRUE(service_->register_all({kCtrlShiftG}).ok());
  FocusedWindow window;
  service_->suspend();
  keyboard_.press_all({XK_Control_L, XK_Shift_L, XK_g});
  // The press reaches the window, so it was not taken by a grab.
  ASSERT_TRUE(window.got(XK_g));
  service_->resume();
  settle(400ms);  // key repeats at a 20 ms interval, with the grabs back
  keyboard_.release(XK_g);

  keyboard_.press(XK_g);
  // Only this fresh press may be reported; a total of 2 shows the repeats after the resume added
  // nothing.
  ASSERT_TRUE(wait_for(ShortcutState::Pressed, 1));
  keyboard_.release(XK_g);
  ASSERT_TRUE(wait_for(ShortcutState::Released, 1));
  EXPECT_EQ(recorder_.events().size(), 2u);
}

TEST_F(X11ShortcutServiceTest, ARegistrationDuringASuspensionIsGrabbedWhenTheLastOneEnds) {
  FocusedWindow window;
  service_->suspend();
  // Suspended twice, so the first resume still leaves the keys free.
  service_->suspend();
  // Registering while suspended succeeds; the grab waits until the last resume.
  ASSERT_TRUE(service_->register_all({kCtrlShiftC}).ok());
  keyboard_.press_all({XK_Control_L, XK_Shift_L});
  service_->resume();
  keyboard_.tap(XK_c);
  // After one resume the tap of c still reaches the window.
  EXPECT_TRUE(window.got(XK_c));
  service_->resume();

  keyboard_.press(XK_c);
  ASSERT_TRUE(wait_for(ShortcutState::Pressed, 1));
  keyboard_.release(XK_c);
  ASSERT_TRUE(wait_for(ShortcutState::Released, 1));
  EXPECT_EQ(recorder_.events().size(), 2u);
  // The first report is the shortcut registered while suspended.
  EXPECT_EQ(recorder_.events().at(0).shortcut, kCtrlShiftC);
}

// Every main key the grammar can give: either it is grabbed and its press reaches us, or the
// keyboard has no such key and registration says so.
TEST_F(X11ShortcutServiceTest, EveryKeyNameOfTheGrammarWorksOrIsMissingFromTheKeyboard) {
  // Ctrl and Shift stay down through the whole loop, and each key is tapped with them.
  keyboard_.press_all({XK_Control_L, XK_Shift_L});
  std::size_t presses = 0;
  for (const std::string_view key : known_shortcut_key_codes()) {
    SCOPED_TRACE(std::string(key));
    ASSERT_TRUE(x11::keysym_for_key(key).has_value());
    const Shortcut shortcut{kModCtrl | kModShift, std::string(key)};
    const auto status = service_->register_all({shortcut});
    if (!status.ok()) {
      // A failed registration must only be a missing key, named in this form.
      EXPECT_EQ(status.error(), "this keyboard has no " + std::string(key) + " key.");
      continue;
    }
    // Lock keys would change the state for the keys after them.
    if (key != "CapsLock" && key != "NumLock") {
      const auto events_before = recorder_.events().size();
      keyboard_.tap(*x11::keysym_for_key(key));
      // presses goes up only for keys that are tapped, so the cumulative waits stay in step.
      ASSERT_TRUE(wait_for(ShortcutState::Pressed, ++presses));
      ASSERT_TRUE(wait_for(ShortcutState::Released, presses));
      // The first event after the earlier ones is this key's press.
      EXPECT_EQ(recorder_.events().at(events_before).shortcut, shortcut);
    }
    // Unregistered so each key is tried alone.
    ASSERT_TRUE(service_->unregister_all({shortcut}).ok());
  }
}

// The names mean the keys a person expects.
TEST(X11KeyNames, NamesMapToTheKeysTheySay) {
  // Each name with the keysym it must map to.
  const std::pair<std::string_view, KeySym> cases[] = {
      {"KeyA", XK_a},
      {"KeyZ", XK_z},
      {"Digit0", XK_0},
      {"Digit9", XK_9},
      {"F1", XK_F1},
      {"F24", XK_F24},
      {"Enter", XK_Return},
      {"Space", XK_space},
      {"PageUp", XK_Page_Up},
      {"PageDown", XK_Page_Down},
      {"ArrowLeft", XK_Left},
      {"Backquote", XK_grave},
      {"Quote", XK_apostrophe},
      {"Period", XK_period},
      {"Numpad7", XK_KP_7},
  };
  for (const auto& [key, keysym] : cases) {
    EXPECT_EQ(x11::keysym_for_key(key), keysym) << key;
  }
  // Malformed names: a prefix alone, two letters, lowercase, a two-digit digit, F keys outside 1
  // to 24, and a leading zero.
  for (const std::string_view bad : {"Key", "KeyAA", "Keya", "Digit10", "F0", "F25", "F01", ""}) {
    EXPECT_FALSE(x11::keysym_for_key(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace desktop
