#include "automation/hold_game_shortcut.hpp"

#include "automation/simulated_key.hpp"
#include "base/utf8.hpp"

namespace quorvane {
namespace {

class NoKeys : public keys::KeyGuard {};

}  // namespace

base::Result<std::unique_ptr<keys::KeyGuard>> hold_game_shortcut(const keys::HoldShortcut& hold,
                                                                 std::string_view shortcut) {
  if (base::trim_white_space(shortcut).empty()) {
    return std::unique_ptr<keys::KeyGuard>(std::make_unique<NoKeys>());
  }
  auto keys = parse_simulated_shortcut(shortcut);
  if (!keys) return keys.failure();
  return hold(*keys, shortcut);
}

}  // namespace quorvane
