/*
 * Keeps, in process-wide atomics, what this process's XTest connections hold: a press count and a
 * saved original mapping per keycode, and whether Caps Lock was taken. Connections update it
 * inside a Step. stop() waits out the steps under way and bars new ones, after which
 * release_everything() reads the atomics and undoes each entry on a display.
 */
#include "held_keys_registry.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <shared_mutex>

namespace keys::xtest::registry {
namespace {

constexpr int kKeycodes = 256;

struct Remap {
  std::atomic<bool> active{false};
  std::atomic<int> count{0};
  std::array<std::atomic<KeySym>, kMaxSymbolsPerKeycode> original{};
};

std::array<std::atomic<int>, kKeycodes> g_pressed{};
std::array<Remap, kKeycodes> g_remaps{};
std::atomic<bool> g_caps_lock_taken{false};
std::atomic<bool> g_stopping{false};
// Shared by the steps, taken whole by the stop and never given back.
std::shared_mutex g_steps;

}  // namespace

void pressed(KeyCode code) { g_pressed[code].fetch_add(1); }

void released(KeyCode code) {
  int current = g_pressed[code].load();
  // Decrements without going below zero, so an extra release leaves the count at 0.
  while (current > 0 && !g_pressed[code].compare_exchange_weak(current, current - 1)) {
  }
}

void remapped(KeyCode code, std::span<const KeySym> original) {
  Remap& remap = g_remaps[code];
  if (remap.active.load()) return;  // the first original is the one to restore
  const auto count = std::min<std::size_t>(original.size(), kMaxSymbolsPerKeycode);
  for (std::size_t i = 0; i < count; ++i) remap.original[i].store(original[i]);
  // The flag is stored last, so release_everything, which checks it first, reads a count and
  // originals that are already in place.
  remap.count.store(static_cast<int>(count));
  remap.active.store(true);
}

void restored(KeyCode code) { g_remaps[code].active.store(false); }

void caps_lock_taken() { g_caps_lock_taken.store(true); }
void caps_lock_given_back() { g_caps_lock_taken.store(false); }

bool anything_held() {
  if (g_caps_lock_taken.load()) return true;
  for (int code = 0; code < kKeycodes; ++code) {
    if (g_pressed[code].load() > 0 || g_remaps[code].active.load()) return true;
  }
  return false;
}

bool stopping() { return g_stopping.load(); }

Step::Step() {
  g_steps.lock_shared();
  allowed_ = !g_stopping.load();
}

Step::~Step() { g_steps.unlock_shared(); }

void stop() {
  // The flag is set before the lock is taken, so a step that gets its shared lock while stop waits
  // sees it and refuses to send.
  g_stopping.store(true);
  g_steps.lock();
}

void release_everything(Display* display) {
  for (int code = 0; code < kKeycodes; ++code) {
    if (g_pressed[code].load() > 0) {
      XTestFakeKeyEvent(display, static_cast<unsigned>(code), False, CurrentTime);
    }
  }
  // The releases reach the server before any keycode gets its old symbols back.
  XSync(display, False);
  for (int code = 0; code < kKeycodes; ++code) {
    Remap& remap = g_remaps[code];
    if (!remap.active.load()) continue;
    std::array<KeySym, kMaxSymbolsPerKeycode> symbols{};
    const int count = remap.count.load();
    for (int i = 0; i < count; ++i) symbols[i] = remap.original[i].load();
    // At least one symbol is sent, even when no original was kept.
    XChangeKeyboardMapping(display, code, std::max(count, 1), symbols.data(), 1);
  }
  if (g_caps_lock_taken.load()) XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask);
  XSync(display, False);
}

}  // namespace keys::xtest::registry
