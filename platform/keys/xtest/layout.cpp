#include "layout.hpp"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace keys::xtest {
namespace {

struct FreeMap {
  void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
};

// The level a key of `type` reaches with the modifiers `mods`.
int level_of(const XkbKeyTypeRec& type, unsigned mods) {
  const unsigned relevant = mods & type.mods.mask;
  for (int i = 0; i < type.map_count; ++i) {
    const XkbKTMapEntryRec& entry = type.map[i];
    if (entry.active && entry.mods.mask == relevant) return entry.level;
  }
  return 0;
}

int effective_group(XkbDescPtr xkb, KeyCode code, int group) {
  const int groups = XkbKeyNumGroups(xkb, code);
  if (group < groups) return group;
  const unsigned char info = XkbKeyGroupInfo(xkb, code);
  switch (XkbOutOfRangeGroupAction(info)) {
    case XkbRedirectIntoRange: {
      const int target = XkbOutOfRangeGroupNumber(info);
      return target < groups ? target : 0;
    }
    case XkbClampIntoRange:
      return groups - 1;
    default:
      return group % groups;
  }
}

}  // namespace

KeySym keysym_for(char32_t character) { return xkb_utf32_to_keysym(character); }

char32_t character_of(KeySym keysym) {
  if (keysym >= XK_KP_Space && keysym <= XK_KP_9) return 0;
  return xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
}

std::optional<Layout> Layout::read(Display* display) {
  std::unique_ptr<XkbDescRec, FreeMap> xkb(
      XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
  if (!xkb || !xkb->map) return std::nullopt;
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return std::nullopt;
  const unsigned held_mods = state.locked_mods | state.latched_mods;

  Layout layout;
  // Level 1 of every key first, so that a character on two keys takes the one without Shift.
  for (int level = 0; level < 2; ++level) {
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
      const auto key = static_cast<KeyCode>(code);
      if (XkbKeyNumGroups(xkb.get(), key) == 0) {
        if (level == 0) layout.free_.push_back(key);
        continue;
      }
      const int group = effective_group(xkb.get(), key, state.group);
      if (level >= XkbKeyGroupWidth(xkb.get(), key, group)) continue;
      const char32_t character = character_of(XkbKeySymEntry(xkb.get(), key, level, group));
      if (character == 0 || layout.strokes_.contains(character)) continue;
      const XkbKeyTypeRec& type = *XkbKeyKeyType(xkb.get(), key, group);
      for (const bool shift : {false, true}) {
        if (level_of(type, held_mods | (shift ? ShiftMask : 0u)) == level) {
          layout.strokes_.emplace(character, Stroke{key, shift});
          break;
        }
      }
    }
  }
  return layout;
}

std::optional<Stroke> Layout::find(char32_t character) const {
  auto it = strokes_.find(character);
  if (it == strokes_.end()) return std::nullopt;
  return it->second;
}

}  // namespace keys::xtest
