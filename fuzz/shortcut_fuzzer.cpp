// Both shortcut grammars: the global shortcuts and the game's keys. Any text parses or fails
// with a sentence; a global shortcut that parses is equal to itself parsed again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "automation/simulated_key.hpp"
#include "settings/parse_shortcut.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto global = quorvane::parse_shortcut(text);
  if (global) {
    auto twice = quorvane::parse_shortcut(text);
    if (!twice || !(*twice == *global)) std::abort();
  } else if (global.error().empty()) {
    std::abort();
  }
  auto game = quorvane::parse_simulated_shortcut(text);
  if (game ? game->empty() : game.error().empty()) std::abort();
  return 0;
}
