#include "remap_keycode.hpp"

#include <X11/XKBlib.h>

#include <memory>

namespace keys::xtest {
namespace {

struct FreeMap {
  void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
};

bool map_with_xkb(Display* display, KeyCode code, KeySym keysym) {
  // The key types are needed to pick one; the key's own entry is written whole, so it is not read.
  std::unique_ptr<XkbDescRec, FreeMap> xkb(XkbGetMap(display, XkbKeyTypesMask, XkbUseCoreKbd));
  if (!xkb || XkbAllocClientMap(xkb.get(), XkbKeySymsMask, 0) != Success) return false;
  int types[XkbNumKbdGroups] = {XkbAlphabeticIndex};
  XkbMapChangesRec changes{};
  if (XkbChangeTypesOfKey(xkb.get(), code, 1, XkbGroup1Mask, types, &changes) != Success) {
    return false;
  }
  KeySym* symbols = XkbResizeKeySyms(xkb.get(), code, 2);
  if (!symbols) return false;
  symbols[0] = symbols[1] = keysym;
  changes.changed |= XkbKeySymsMask;
  changes.first_key_sym = code;
  changes.num_key_syms = 1;
  return XkbChangeMap(display, xkb.get(), &changes) == True;
}

}  // namespace

void map_keycode(Display* display, KeyCode code, KeySym keysym) {
  if (map_with_xkb(display, code, keysym)) return;
  KeySym symbols[2] = {keysym, keysym};
  XChangeKeyboardMapping(display, code, 2, symbols, 1);
}

}  // namespace keys::xtest
