#include "xtest_connection.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "held_keys_registry.hpp"
#include "key_record.hpp"
#include "layout.hpp"
#include "remap_keycode.hpp"

// Xlib's macro would rename base::Status below.
#undef Status

namespace keys::xtest {
namespace {

// How long a remapped keycode keeps its symbol after its last key event: clients look the new
// mapping up lazily, when they translate the event, so an early restore would change what they
// read.
constexpr auto kRemapSettle = std::chrono::milliseconds(200);
// How long clients get to take in a changed mapping before keys on it are pressed.
constexpr auto kMappingTakeIn = std::chrono::milliseconds(50);

constexpr std::array<KeySym, 38> kNamedKeysyms = {
    XK_Control_L, XK_Shift_L, XK_Alt_L, XK_Super_L, XK_Return, XK_Tab,  XK_Escape, XK_space,
    XK_BackSpace, XK_Delete,  XK_Home,  XK_End,     XK_Prior,  XK_Next, XK_Up,     XK_Down,
    XK_Left,      XK_Right,   XK_F1,    XK_F2,      XK_F3,     XK_F4,   XK_F5,     XK_F6,
    XK_F7,        XK_F8,      XK_F9,    XK_F10,     XK_F11,    XK_F12,  XK_F13,    XK_F14,
    XK_F15,       XK_F16,     XK_F17,   XK_F18,     XK_F19,    XK_F20,
};
static_assert(kNamedKeysyms.size() == static_cast<std::size_t>(NamedKey::F20) + 1);

// Free keycodes that some connection of this process has taken for a remap.
std::mutex g_claims_mutex;
std::bitset<256> g_claimed;
// When each keycode was last given back; the next remap takes the one given back longest ago, so
// that a client still behind on an earlier text does not read a keycode's next character.
std::array<std::chrono::steady_clock::time_point, 256> g_given_back{};

bool claim(KeyCode code) {
  std::lock_guard lock(g_claims_mutex);
  if (g_claimed[code]) return false;
  g_claimed[code] = true;
  return true;
}

void unclaim(KeyCode code) {
  std::lock_guard lock(g_claims_mutex);
  g_claimed[code] = false;
  g_given_back[code] = std::chrono::steady_clock::now();
}

std::string code_point_name(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

std::string describe(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return code_point_name(c);
  return "\xE2\x80\x9C" + key_name(Key{c}) + "\xE2\x80\x9D (" + code_point_name(c) + ")";
}

bool decode_utf8(std::string_view text, std::vector<char32_t>& out) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    int length = b0 < 0x80           ? 1
                 : (b0 >> 5) == 0x6  ? 2
                 : (b0 >> 4) == 0xE  ? 3
                 : (b0 >> 3) == 0x1E ? 4
                                     : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) return false;
    char32_t c = length == 1   ? b0
                 : length == 2 ? (b0 & 0x1F)
                 : length == 3 ? (b0 & 0x0F)
                               : (b0 & 0x07);
    for (int k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((b & 0xC0) != 0x80) return false;
      c = (c << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMinimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out.push_back(c);
    i += static_cast<std::size_t>(length);
  }
  return true;
}

// The key a text character is typed with when it is a control character of its own.
KeySym control_keysym(char32_t c) {
  switch (c) {
    case U'\n':
    case U'\r':
      return XK_Return;
    case U'\t':
      return XK_Tab;
    default:
      return NoSymbol;
  }
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// The keycodes of every modifier but Caps Lock (a locked state, handled by the layout).
std::vector<KeyCode> modifier_keycodes(Display* display) {
  std::vector<KeyCode> codes;
  XModifierKeymap* modifiers = XGetModifierMapping(display);
  if (!modifiers) return codes;
  for (int index = 0; index < 8; ++index) {
    if (index == LockMapIndex) continue;
    for (int k = 0; k < modifiers->max_keypermod; ++k) {
      const KeyCode code = modifiers->modifiermap[index * modifiers->max_keypermod + k];
      if (code != 0) codes.push_back(code);
    }
  }
  XFreeModifiermap(modifiers);
  return codes;
}

bool any_down(Display* display, const std::vector<KeyCode>& codes) {
  char keys[32] = {};
  XQueryKeymap(display, keys);
  return std::any_of(codes.begin(), codes.end(),
                     [&](KeyCode code) { return (keys[code / 8] >> (code % 8)) & 1; });
}

// A modifier held while a key goes out changes what the key types (Ctrl+a is no "a"); the text is
// then not what was asked for, and the caller must not send it.
constexpr const char* kModifierPressed = "a modifier key was pressed while the text was typed";

}  // namespace

base::Result<std::unique_ptr<Connection>> XTestConnection::open() {
  if (registry::stopping()) return base::fail("the program is shutting down");
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    const char* name = std::getenv("DISPLAY");
    return base::fail(std::string("cannot open the X display \xE2\x80\x9C") + (name ? name : "") +
                      "\xE2\x80\x9D");
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(display);
    return base::fail("the X server does not offer the XTest extension");
  }
  int opcode = 0;
  major = XkbMajorVersion;
  minor = XkbMinorVersion;
  if (!XkbQueryExtension(display, &opcode, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(display);
    return base::fail("the X server does not offer the XKB extension");
  }
  return std::unique_ptr<Connection>(new XTestConnection(display));
}

XTestConnection::~XTestConnection() {
  // A key leaves the registry and the record only once its release has reached the server, so
  // that a stop or a kill in between still releases it.
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) send(it->second, false);
  XSync(display_, False);
  for (const auto& held : held_) {
    registry::released(held.second);
    key_record::released(held.second);
  }
  held_.clear();
  end_plain_keys();
  restore_scratch();
  XCloseDisplay(display_);
}

void XTestConnection::send(KeyCode code, bool down) {
  XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
}

base::Result<KeyCode> XTestConnection::scratch_for(KeySym keysym, const std::vector<KeyCode>& free,
                                                   const std::vector<KeySym>& keep) {
  if (const KeyCode code = remapped_to(keysym); code != 0) return code;
  KeyCode chosen = 0;
  bool fresh = false;
  std::vector<KeyCode> by_age = free;
  {
    std::lock_guard lock(g_claims_mutex);
    std::stable_sort(by_age.begin(), by_age.end(),
                     [](KeyCode a, KeyCode b) { return g_given_back[a] < g_given_back[b]; });
  }
  for (KeyCode code : by_age) {
    if (!scratch_.contains(code) && claim(code)) {
      chosen = code;
      fresh = true;
      break;
    }
  }
  if (chosen == 0) {
    // Every free keycode is in use: take the one used longest ago that no held key is on.
    Clock::time_point oldest = Clock::time_point::max();
    for (const auto& [code, scratch] : scratch_) {
      const bool in_use = std::any_of(held_.begin(), held_.end(), [code = code](const auto& held) {
        return held.second == code;
      });
      const bool kept = std::find(keep.begin(), keep.end(), scratch.current) != keep.end();
      if (!in_use && !kept && scratch.last_used < oldest) {
        oldest = scratch.last_used;
        chosen = code;
      }
    }
    if (chosen == 0) return base::fail("no free keycode is left to map a key to");
    XSync(display_, False);
    std::this_thread::sleep_until(oldest + kRemapSettle);
  }
  return remap(chosen, keysym, fresh);
}

base::Result<KeyCode> XTestConnection::remap(KeyCode code, KeySym keysym, bool fresh) {
  registry::Step step;
  if (!step) {
    if (fresh) unclaim(code);
    return base::fail("the program is shutting down");
  }
  if (fresh) {
    int per = 0;
    KeySym* original = XGetKeyboardMapping(display_, code, 1, &per);
    Scratch scratch;
    if (original) {
      scratch.original.assign(original, original + std::max(per, 0));
      XFree(original);
    }
    registry::remapped(code, scratch.original);
    scratch_.emplace(code, std::move(scratch));
  }
  key_record::remapping(code, scratch_[code].original, keysym);
  map_keycode(display_, code, keysym);
  XSync(display_, False);
  scratch_[code].current = keysym;
  return code;
}

base::Status XTestConnection::map_ahead(const std::vector<KeySym>& wanted,
                                        const std::vector<KeyCode>& free) {
  // The symbols already on a keycode stay there; the others go to free keycodes, then to the
  // remapped keycodes whose symbol is not wanted now.
  std::vector<KeySym> missing;
  for (KeySym keysym : wanted) {
    const bool mapped = std::any_of(scratch_.begin(), scratch_.end(), [&](const auto& entry) {
      return entry.second.current == keysym;
    });
    if (!mapped) missing.push_back(keysym);
  }
  if (missing.empty()) return {};
  for (KeySym keysym : missing) {
    const auto before = scratch_.size();
    std::vector<KeySym> keep = wanted;
    auto code = scratch_for(keysym, free, keep);
    if (!code) {
      if (before == scratch_.size() && keysym == missing.front()) return code.failure();
      break;  // the rest waits for the next round
    }
  }
  // Clients read a changed mapping at their own pace; a key event that comes right behind the
  // change is often translated with the old one.
  XSync(display_, False);
  std::this_thread::sleep_for(kMappingTakeIn);
  return {};
}

KeyCode XTestConnection::remapped_to(KeySym keysym) const {
  for (const auto& [code, scratch] : scratch_) {
    if (scratch.current == keysym) return code;
  }
  return 0;
}

void XTestConnection::restore_scratch() {
  bool waited = false;
  for (auto it = scratch_.begin(); it != scratch_.end();) {
    const KeyCode code = it->first;
    const bool in_use = std::any_of(held_.begin(), held_.end(),
                                    [code](const auto& held) { return held.second == code; });
    if (in_use) {
      ++it;
      continue;
    }
    if (!waited) {
      XSync(display_, False);
      Clock::time_point latest{};
      for (const auto& [other, scratch] : scratch_) latest = std::max(latest, scratch.last_used);
      std::this_thread::sleep_until(latest + kRemapSettle);
      waited = true;
    }
    std::vector<KeySym> original = it->second.original;
    if (original.empty()) original.push_back(NoSymbol);
    XChangeKeyboardMapping(display_, code, static_cast<int>(original.size()), original.data(), 1);
    XSync(display_, False);
    registry::restored(code);
    key_record::restored(code);
    unclaim(code);
    it = scratch_.erase(it);
  }
}

base::Result<KeyCode> XTestConnection::keycode_for(const Key& key) {
  KeySym keysym = NoSymbol;
  std::vector<KeyCode> free;
  if (const auto* named = std::get_if<NamedKey>(&key.value)) {
    keysym = kNamedKeysyms[static_cast<std::size_t>(*named)];
    if (const KeyCode code = XKeysymToKeycode(display_, keysym); code != 0) return code;
    auto layout = Layout::read(display_);
    if (!layout) return base::fail("the X server does not describe its keyboard layout");
    free = layout->free_keycodes();
  } else {
    const char32_t character = std::get<char32_t>(key.value);
    auto layout = Layout::read(display_);
    if (!layout) return base::fail("the X server does not describe its keyboard layout");
    if (auto stroke = layout->find(character)) return stroke->code;
    keysym = is_control(character) ? control_keysym(character) : keysym_for(character);
    if (keysym == NoSymbol) return base::fail(describe(character) + " cannot be typed");
    free = layout->free_keycodes();
  }
  if (auto mapped = map_ahead({keysym}, free); !mapped) {
    return base::fail(key_name(key) + " has no key in the active keyboard layout and " +
                      mapped.error());
  }
  for (const auto& [code, scratch] : scratch_) {
    if (scratch.current == keysym) return code;
  }
  return base::fail(key_name(key) + " has no key in the active keyboard layout");
}

base::Status XTestConnection::press(const Key& key) {
  if (registry::stopping()) return base::fail("the program is shutting down");
  auto code = keycode_for(key);
  if (!code) return code.failure();
  registry::Step step;
  if (!step) return base::fail("the program is shutting down");
  registry::pressed(*code);
  key_record::pressed(*code);
  held_.emplace_back(key, *code);
  send(*code, true);
  if (auto it = scratch_.find(*code); it != scratch_.end()) it->second.last_used = Clock::now();
  XSync(display_, False);
  return {};
}

base::Status XTestConnection::release(const Key& key) {
  auto held = std::find_if(held_.rbegin(), held_.rend(),
                           [&](const auto& entry) { return entry.first == key; });
  KeyCode code = 0;
  bool registered = false;
  if (held != held_.rend()) {
    code = held->second;
    held_.erase(std::next(held).base());
    registered = true;
  } else if (const auto* named = std::get_if<NamedKey>(&key.value)) {
    code = XKeysymToKeycode(display_, kNamedKeysyms[static_cast<std::size_t>(*named)]);
  } else if (auto layout = Layout::read(display_)) {
    if (auto stroke = layout->find(std::get<char32_t>(key.value))) code = stroke->code;
  }
  if (code != 0) {
    send(code, false);
    if (auto it = scratch_.find(code); it != scratch_.end()) it->second.last_used = Clock::now();
  }
  XSync(display_, False);
  if (registered) {
    registry::released(code);
    key_record::released(code);
  }
  restore_scratch();
  return {};
}

base::Status XTestConnection::click(const Key& key) {
  if (auto pressed = press(key); !pressed) return pressed;
  return release(key);
}

void XTestConnection::release_modifiers_held() {
  char keys[32] = {};
  XQueryKeymap(display_, keys);
  std::vector<KeyCode> released;  // this connection's own, out of the registry once synced
  for (const KeyCode code : modifier_keycodes(display_)) {
    if (!(keys[code / 8] & (1 << (code % 8)))) continue;
    send(code, false);
    for (auto it = held_.begin(); it != held_.end();) {
      if (it->second == code) {
        released.push_back(code);
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
  }
  XSync(display_, False);
  for (KeyCode code : released) {
    registry::released(code);
    key_record::released(code);
  }
}

base::Status XTestConnection::begin_plain_keys() {
  if (registry::stopping()) return base::fail("the program is shutting down");
  release_modifiers_held();
  XkbStateRec state{};
  if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) {
    return base::fail("the X server does not describe its keyboard state");
  }
  // A letter key would arrive as its capital; Shift against that would add a modifier instead.
  if (caps_lock_taken_ || !(state.locked_mods & LockMask)) return {};
  registry::Step step;
  if (!step) return base::fail("the program is shutting down");
  registry::caps_lock_taken();
  XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, 0);
  XSync(display_, False);
  caps_lock_taken_ = true;
  return {};
}

void XTestConnection::end_plain_keys() {
  if (!caps_lock_taken_) return;
  XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, LockMask);
  XSync(display_, False);
  registry::caps_lock_given_back();
  caps_lock_taken_ = false;
}

base::Status XTestConnection::type(std::string_view text) {
  if (registry::stopping()) return base::fail("the program is shutting down");
  std::vector<char32_t> characters;
  if (!decode_utf8(text, characters)) return base::fail("the text is not valid UTF-8");
  if (characters.empty()) return {};

  // A modifier still down (the user's, or a shortcut's) would change what the keys type.
  release_modifiers_held();
  auto layout = Layout::read(display_);
  if (!layout) return base::fail("the X server does not describe its keyboard layout");

  struct Planned {
    KeyCode code = 0;  // 0: a remapped keycode carrying `keysym`
    bool shift = false;
    KeySym keysym = NoSymbol;
  };
  std::vector<Planned> plan;
  plan.reserve(characters.size());
  bool needs_remap = false;
  for (char32_t c : characters) {
    if (is_control(c)) {
      const KeySym keysym = control_keysym(c);
      const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display_, keysym);
      if (code == 0) return base::fail(describe(c) + " cannot be typed");
      plan.push_back({code, false, keysym});
    } else if (auto stroke = layout->find(c)) {
      plan.push_back({stroke->code, stroke->shift, NoSymbol});
    } else {
      const KeySym keysym = keysym_for(c);
      if (keysym == NoSymbol) return base::fail(describe(c) + " cannot be typed");
      plan.push_back({0, false, keysym});
      needs_remap = true;
    }
  }
  const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
  const std::vector<KeyCode> modifiers = modifier_keycodes(display_);
  if (shift == 0 && std::any_of(plan.begin(), plan.end(), [](const auto& p) { return p.shift; })) {
    return base::fail("the keyboard layout has no Shift key");
  }
  if (needs_remap) {
    const auto& free = layout->free_keycodes();
    std::lock_guard lock(g_claims_mutex);
    const bool any = std::any_of(free.begin(), free.end(), [&](KeyCode code) {
      return !g_claimed[code] || scratch_.contains(code);
    });
    if (!any) {
      for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].code == 0) {
          return base::fail(describe(characters[i]) +
                            " has no key in the active keyboard layout and no free keycode is left "
                            "to map it");
        }
      }
    }
  }

  base::Status status;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (registry::stopping()) {
      status = base::fail("the program is shutting down");
      break;
    }
    KeyCode code = plan[i].code;
    if (code == 0) {
      code = remapped_to(plan[i].keysym);
      if (code == 0) {
        // Map the symbols of the characters ahead in one round, as many as there are keycodes.
        std::vector<KeySym> wanted;
        const std::size_t capacity = layout->free_keycodes().size();
        for (std::size_t j = i; j < plan.size() && wanted.size() < capacity; ++j) {
          if (plan[j].code == 0 &&
              std::find(wanted.begin(), wanted.end(), plan[j].keysym) == wanted.end()) {
            wanted.push_back(plan[j].keysym);
          }
        }
        if (auto mapped = map_ahead(wanted, layout->free_keycodes()); !mapped) {
          status = base::fail(describe(characters[i]) +
                              " has no key in the active keyboard layout and " + mapped.error());
          break;
        }
        code = remapped_to(plan[i].keysym);
        if (code == 0) {
          status = base::fail(describe(characters[i]) +
                              " has no key in the active keyboard layout and no free keycode is "
                              "left to map it");
          break;
        }
      }
    }
    // Our own keys are all up here: a modifier down is the user's, pressed since the last key.
    if (any_down(display_, modifiers)) {
      status = base::fail(kModifierPressed);
      break;
    }
    registry::Step step;
    if (!step) {
      status = base::fail("the program is shutting down");
      break;
    }
    // Registered while down, so that a signal in between still finds them.
    if (plan[i].shift) registry::pressed(shift);
    registry::pressed(code);
    if (plan[i].shift) send(shift, true);
    send(code, true);
    send(code, false);
    if (plan[i].shift) send(shift, false);
    XSync(display_, False);
    registry::released(code);
    if (plan[i].shift) registry::released(shift);
    if (auto it = scratch_.find(code); it != scratch_.end()) it->second.last_used = Clock::now();
  }
  // The last key may have gone out with one.
  if (status && any_down(display_, modifiers)) status = base::fail(kModifierPressed);
  XSync(display_, False);
  restore_scratch();
  return status;
}

}  // namespace keys::xtest
