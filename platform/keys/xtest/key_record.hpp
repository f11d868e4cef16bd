#pragma once
// A file that names the keys this process holds down through XTest and the keycodes it remapped,
// with the symbols it put there. The X server keeps both after its client is gone, so a run that
// ends without cleaning up (SIGKILL, a crash) leaves this record for the next start to repair.
// It is written before a key goes down or a mapping changes, and after the release or restore
// reached the server: whatever moment the process dies, the record names at least what is left.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace keys::xtest::key_record {

// Xlib's own types, without Xlib's macros in this header.
using Code = unsigned char;
using Sym = unsigned long;

struct Remap {
  std::vector<Sym> original;  // the keycode's symbols before the first remap
  // The symbols put there, newest first: the newest may not have reached the server yet.
  std::vector<Sym> set;
  bool operator==(const Remap&) const = default;
};

struct Contents {
  std::string display;
  std::set<Code> down;
  std::map<Code, Remap> remaps;
  bool empty() const { return down.empty() && remaps.empty(); }
  bool operator==(const Contents&) const = default;
};

std::string format(const Contents& contents);
base::Result<Contents> parse(std::string_view text);

// ":0.0" and ":0" are the same display: the screen number does not matter to keys.
std::string display_of(std::string_view name);

// The record of an earlier run at `path`: nothing when there is none.
base::Result<std::optional<Contents>> read(const std::string& path);
void remove(const std::string& path);

// From now on this process keeps its record at `path`, for keys on `display`.
void start(std::string path, std::string display);
// Before the key goes down.
void pressed(Code code);
// After the release reached the server.
void released(Code code);
// Before the new mapping is sent; `original` counts only for the keycode's first remap.
void remapping(Code code, std::span<const Sym> original, Sym set);
// After the old mapping reached the server again.
void restored(Code code);
// Everything was put back on the way out (the signal path): the record goes, for good.
void forget();

}  // namespace keys::xtest::key_record
