/*
 * Looks up vibes and voices by exact id in the header's constant tables. A vibe's speed comes
 * straight from its row. Its instructions are found by walking PERSONA_INSTRUCTIONS one "---"
 * section at a time, looking for the row's label followed by a colon.
 */
#include "settings/vibes.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace quorvane {
namespace {

constexpr double kDefaultSpeed = 1.08;
constexpr std::string_view kSeparator = "---";

const Vibe* find_vibe(std::string_view id) {
  const auto it =
      std::find_if(VIBES.begin(), VIBES.end(), [id](const Vibe& vibe) { return vibe.id == id; });
  return it == VIBES.end() ? nullptr : &*it;
}

}  // namespace

double vibe_speed(std::string_view vibe_id) {
  const Vibe* vibe = find_vibe(vibe_id);
  return vibe ? vibe->speed : kDefaultSpeed;
}

std::optional<std::string_view> vibe_instructions(std::string_view vibe_id) {
  const Vibe* vibe = find_vibe(vibe_id);
  if (!vibe) return std::nullopt;
  const std::string_view text = PERSONA_INSTRUCTIONS;
  for (std::size_t start = 0;;) {
    const std::size_t cut = text.find(kSeparator, start);
    // At the last section cut is npos, and substr clamps the length to the rest of the text.
    const std::string_view piece = base::trim_white_space(text.substr(start, cut - start));
    // The length test keeps piece[label.size()] in range. "Pirate:" matches the label "Pirate",
    // but "Pirates:" does not.
    if (piece.size() > vibe->label.size() && piece.starts_with(vibe->label) &&
        piece[vibe->label.size()] == ':') {
      return base::trim_white_space(piece.substr(vibe->label.size() + 1));
    }
    if (cut == std::string_view::npos) return std::nullopt;
    start = cut + kSeparator.size();
  }
}

bool is_supported_voice(std::string_view voice) {
  return std::find(SUPPORTED_VOICES.begin(), SUPPORTED_VOICES.end(), voice) !=
         SUPPORTED_VOICES.end();
}

}  // namespace quorvane
