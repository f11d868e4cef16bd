// The start-up repair: what an earlier run's record names and the X server still shows is put
// back, and nothing else. A key is released only if it is down now; a keycode is given its old
// symbols only if it still carries a symbol the earlier run set there.
#include "keys/xtest/xtest_keyboard.hpp"

// Xlib after the headers that use base::Status: its Status macro would rename it.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

#include "key_record.hpp"

#undef Status

namespace keys::xtest {
namespace {

// Clients translate a key event with the mapping they read when they handle it: a release sent
// right before its keycode is restored could reach them as another key's release.
constexpr auto kReleaseSettle = std::chrono::milliseconds(200);

bool carries_set_symbol(Display* display, KeyCode code, const key_record::Remap& remap) {
  int per = 0;
  KeySym* current = XGetKeyboardMapping(display, code, 1, &per);
  if (!current) return false;
  bool ours = false, other = false;
  for (int i = 0; i < per; ++i) {
    if (current[i] == NoSymbol) continue;
    bool set = false;
    for (KeySym sym : remap.set) set = set || current[i] == sym;
    ours = ours || set;
    other = other || !set;
  }
  XFree(current);
  // Symbols of ours mixed with others: someone changed the keycode since; it is theirs now.
  return ours && !other;
}

void repair(Display* display, const key_record::Contents& record) {
  char keys[32] = {};
  XQueryKeymap(display, keys);
  bool released_remapped = false;
  for (KeyCode code : record.down) {
    if (!(keys[code / 8] & (1 << (code % 8)))) continue;
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    released_remapped = released_remapped || record.remaps.contains(code);
  }
  XSync(display, False);
  if (released_remapped) std::this_thread::sleep_for(kReleaseSettle);
  for (const auto& [code, remap] : record.remaps) {
    if (!carries_set_symbol(display, code, remap)) continue;
    std::vector<KeySym> original(remap.original.begin(), remap.original.end());
    if (original.empty()) original.push_back(NoSymbol);
    XChangeKeyboardMapping(display, code, static_cast<int>(original.size()), original.data(), 1);
  }
  XSync(display, False);
}

base::Status repair_record(const std::string& path, const std::string& display_name) {
  const auto passed_over = [&](const std::string& why) {
    key_record::remove(path);
    return base::fail("The record of keys an earlier run left down or remapped (" + path +
                      ") was passed over: " + why + ".");
  };
  auto record = key_record::read(path);
  if (!record) return passed_over(record.error());
  if (!*record) return {};
  if ((*record)->display != display_name) {
    return passed_over("it was made on display " + (*record)->display + " and this run is on " +
                       (display_name.empty() ? "none" : display_name));
  }
  // Without the display the record stays for a later start to repair.
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    return base::fail(
        "The keys an earlier run left down or remapped could not be repaired: the "
        "X display cannot be opened.");
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    repair(display, **record);
  }
  XCloseDisplay(display);
  key_record::remove(path);
  return {};
}

}  // namespace

base::Status keep_key_record(const std::string& path) {
  const char* name = XDisplayName(nullptr);
  const std::string display = key_record::display_of(name ? name : "");
  auto repaired = repair_record(path, display);
  key_record::start(path, display);
  return repaired;
}

}  // namespace keys::xtest
