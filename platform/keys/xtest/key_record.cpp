/*
 * Keeps the record of held keys and remapped keycodes on disk, and reads and checks one left by an
 * earlier run. One process-wide Writer, under its mutex, holds the path and the current Contents.
 * Each change through pressed, released, remapping or restored updates the Contents and rewrites
 * the whole file with format and write_replacing, or removes the file once the Contents are empty.
 * Nothing is written before start() sets a path, nor after forget().
 */
#include "key_record.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>

namespace keys::xtest::key_record {
namespace {

// Far above what 256 keycodes can need; a larger file is not ours.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;
// Bounds a parsed remap line: 16 original symbols, and the 2 set symbols that remapping() keeps at
// most.
constexpr std::size_t kMaxOriginalSymbols = 16;
constexpr std::size_t kMaxSetSymbols = 2;
constexpr Sym kMaxKeysym = 0x1FFFFFFF;

// Lower-case hex with a 0x prefix, the form sym_of reads back; the buffer holds every hex digit a
// Sym can have.
std::string hex(Sym sym) {
  char buffer[2 + 2 * sizeof(Sym)];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, sym, 16).ptr;
  return "0x" + std::string(buffer, end);
}

// Splits on each single space, so "remap 38 set 0x61" gives four words, and a doubled space gives
// an empty word, which no keyword or number matches.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    out.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::optional<Code> code_of(std::string_view word) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word must be a decimal number from 1 to 255; keycode 0 is refused.
  if (error != std::errc{} || end != word.data() + word.size() || value == 0 || value > 255) {
    return std::nullopt;
  }
  return static_cast<Code>(value);
}

std::optional<Sym> sym_of(std::string_view word) {
  if (word.size() < 3 || word.substr(0, 2) != "0x") return std::nullopt;
  Sym value = 0;
  const auto [end, error] = std::from_chars(word.data() + 2, word.data() + word.size(), value, 16);
  if (error != std::errc{} || end != word.data() + word.size() || value > kMaxKeysym) {
    return std::nullopt;
  }
  return value;
}

// "remap CODE set SYM... original SYM..."
std::optional<std::pair<Code, Remap>> remap_of(const std::vector<std::string_view>& w) {
  // A remap needs at least the keycode, "set" and one more word.
  if (w.size() < 4 || w[2] != "set") return std::nullopt;
  const auto code = code_of(w[1]);
  if (!code) return std::nullopt;
  Remap remap;
  std::vector<Sym>* into = &remap.set;
  for (std::size_t i = 3; i < w.size(); ++i) {
    // Only the first "original" switches lists; a second one reaches sym_of and fails the line.
    if (w[i] == "original" && into == &remap.set) {
      into = &remap.original;
      continue;
    }
    const auto sym = sym_of(w[i]);
    if (!sym) return std::nullopt;
    into->push_back(*sym);
  }
  // The line must have reached "original" and carry one or two set symbols; the original list may
  // be empty.
  if (into != &remap.original || remap.set.empty() || remap.set.size() > kMaxSetSymbols ||
      remap.original.size() > kMaxOriginalSymbols) {
    return std::nullopt;
  }
  return std::pair{*code, std::move(remap)};
}

std::string errno_text() { return std::strerror(errno); }

// on_disk tells whether a record file may exist to remove; reported keeps the write-failure
// message to one per start().
struct Writer {
  std::mutex mutex;
  std::string path;
  bool forgotten = false;
  bool on_disk = false;
  bool reported = false;
  Contents contents;
  // Press counts per keycode, so a key pressed through two connections stays in the record until
  // both have released it.
  std::map<Code, int> holds;
};

// Never destroyed: threads of the key layer may still write while the process exits.
Writer& writer() {
  static auto* instance = new Writer;
  return *instance;
}

int create_fresh(const std::string& path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // An existing file is unlinked and creation is tried once more; a second failure returns -1.
    if (fd >= 0 || errno != EEXIST) return fd;
    ::unlink(path.c_str());  // left by a run that died while writing
  }
  return -1;
}

// The new record takes the old one's name in one step. An exchange of the two names, not a
// rename over the old file: ext4 writes a file's data out before it replaces another by rename,
// which costs milliseconds on a busy disk for every remapped keycode while typing.
base::Status write_replacing(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
  const int fd = create_fresh(temporary);
  if (fd < 0) return base::fail(errno_text());
  bool written = true;
  // Writes until the whole text is out, retrying on EINTR; an error or a write of zero bytes stops
  // it.
  for (std::size_t at = 0; written && at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) at += static_cast<std::size_t>(n);
  }
  std::string why = written ? "" : errno_text();
  // A close that fails also fails the save, unless a write error was already taken.
  if (::close(fd) != 0 && written) {
    written = false;
    why = errno_text();
  }
  // RENAME_EXCHANGE needs both names to exist: with no record yet it fails with ENOENT, and a
  // plain rename then puts the new file in place.
  if (written &&
      ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
    // No record yet, or a file system that cannot exchange names.
    if ((errno != ENOENT && errno != EINVAL) || ::rename(temporary.c_str(), path.c_str()) != 0) {
      written = false;
      why = errno_text();
    }
  }
  ::unlink(temporary.c_str());  // after an exchange, the record before
  if (!written) return base::fail(why);
  return {};
}

// Under the writer's lock.
void save(Writer& w) {
  if (w.path.empty() || w.forgotten) return;
  base::Status saved;
  if (w.contents.empty()) {
    // An empty record is not written: the file is removed if one was made.
    if (!w.on_disk) return;
    if (::unlink(w.path.c_str()) != 0 && errno != ENOENT) saved = base::fail(errno_text());
    w.on_disk = saved.ok();
  } else {
    saved = write_replacing(w.path, format(w.contents));
    // Once a write has succeeded, a file stays assumed on disk even if a later write fails.
    w.on_disk = w.on_disk || saved.ok();
  }
  if (!saved && !w.reported) {
    w.reported = true;
    std::cerr << "Could not keep the record of held keys in " << w.path << ": " << saved.error()
              << "." << std::endl;
  }
}

}  // namespace

std::string format(const Contents& contents) {
  std::string out = "display " + contents.display + "\n";
  // The display line comes first, as parse requires, then lines such as "down 38" and "remap 38
  // set 0x61 original 0x71".
  for (Code code : contents.down) out += "down " + std::to_string(code) + "\n";
  for (const auto& [code, remap] : contents.remaps) {
    out += "remap " + std::to_string(code) + " set";
    for (Sym sym : remap.set) out += " " + hex(sym);
    out += " original";
    for (Sym sym : remap.original) out += " " + hex(sym);
    out += "\n";
  }
  return out;
}

base::Result<Contents> parse(std::string_view text) {
  Contents contents;
  bool has_display = false;
  std::size_t number = 0;
  // Each line must end in a newline; the first names the display, and each later one is a down
  // line or a remap line.
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return base::fail("its last line is cut off");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::string line_name = "its line " + std::to_string(number);
    const auto w = words(line);
    if (number == 1) {
      if (w.size() != 2 || w[0] != "display" || w[1].empty()) {
        return base::fail("it does not begin with its display");
      }
      contents.display = std::string(w[1]);
      has_display = true;
    } else if (w.size() == 2 && w[0] == "down") {
      const auto code = code_of(w[1]);
      // A keycode named twice is refused, as is a second remap of one keycode.
      if (!code || !contents.down.insert(*code).second) {
        return base::fail(line_name + " names no new keycode");
      }
    } else if (!w.empty() && w[0] == "remap") {
      auto remap = remap_of(w);
      if (!remap || !contents.remaps.insert(std::move(*remap)).second) {
        return base::fail(line_name + " is not the remap of a new keycode");
      }
    } else {
      return base::fail(line_name + " is neither a key nor a remap");
    }
  }
  if (!has_display) return base::fail("it is empty");
  return contents;
}

std::string display_of(std::string_view name) {
  // Drops the screen number after the last colon: "host:1.2" gives "host:1", and a name with no
  // dot after the colon is kept whole.
  const std::size_t colon = name.rfind(':');
  if (colon == std::string_view::npos) return std::string(name);
  const std::size_t dot = name.find('.', colon);
  return std::string(name.substr(0, dot));
}

base::Result<std::optional<Contents>> read(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // A missing file is no record, not a failure.
    if (errno == ENOENT) return std::optional<Contents>{};
    return base::fail("it cannot be opened (" + errno_text() + ")");
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string why = errno_text();
      ::close(fd);
      return base::fail("it cannot be read (" + why + ")");
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Stops reading as soon as the text passes 64 KiB.
    if (text.size() > kMaxRecordBytes) {
      ::close(fd);
      return base::fail("it is larger than a record can be");
    }
  }
  ::close(fd);
  auto contents = parse(text);
  if (!contents) return contents.failure();
  return std::optional<Contents>(std::move(*contents));
}

void remove(const std::string& path) { ::unlink(path.c_str()); }

void start(std::string path, std::string display) {
  Writer& w = writer();
  std::lock_guard lock(w.mutex);
  w.path = std::move(path);
  w.on_disk = false;
  w.reported = false;
  // The display is kept in the Contents, so every saved file begins with it.
  w.contents.display = std::move(display);
}

void pressed(Code code) {
  Writer& w = writer();
  std::lock_guard lock(w.mutex);
  // Only a key's first hold changes the record; later presses only count.
  if (++w.holds[code] > 1) return;
  w.contents.down.insert(code);
  save(w);
}

void released(Code code) {
  Writer& w = writer();
  std::lock_guard lock(w.mutex);
  auto it = w.holds.find(code);
  // A release of a keycode never pressed through here leaves the record alone.
  if (it == w.holds.end()) return;
  if (--it->second > 0) return;
  w.holds.erase(it);
  w.contents.down.erase(code);
  save(w);
}

void remapping(Code code, std::span<const Sym> original, Sym set) {
  Writer& w = writer();
  std::lock_guard lock(w.mutex);
  // try_emplace tells whether this is the keycode's first remap, whose originals are the ones to
  // keep.
  auto [it, first] = w.contents.remaps.try_emplace(code);
  Remap& remap = it->second;
  if (first) {
    const auto kept = std::min(original.size(), kMaxOriginalSymbols);
    remap.original.assign(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(kept));
  } else if (!remap.set.empty() && remap.set.front() == set) {
    return;
  }
  // The symbol set before stays named too: the new one may never reach the server.
  if (!remap.set.empty()) remap.set.resize(1);
  // At most two set symbols stay, newest first: set A then B gives [B, A], and C next gives [C,
  // B].
  remap.set.insert(remap.set.begin(), set);
  save(w);
}

void restored(Code code) {
  Writer& w = writer();
  std::lock_guard lock(w.mutex);
  if (w.contents.remaps.erase(code) == 0) return;
  save(w);
}

void forget() {
  Writer& w = writer();
  std::lock_guard lock(w.mutex);
  // After forget(), save() returns early, so the removed file is not written again.
  if (w.path.empty() || w.forgotten) return;
  w.forgotten = true;
  if (w.on_disk) remove(w.path);
}

}  // namespace keys::xtest::key_record
