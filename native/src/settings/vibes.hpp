#pragma once
// The vibe (persona) and voice tables behind the settings `vibe` and `voice`. All lookups are
// exact and byte-wise, keep no state and may run on any thread.

#include <array>
#include <optional>
#include <string_view>

namespace quorvane {

struct Vibe {
  std::string_view id;     // the value stored in `vibe`
  std::string_view label;  // display name and heading of the persona's section
  double speed;            // speech-speed factor of the speech request
};

inline constexpr std::array<Vibe, 16> VIBES = {{
    {"smooth-jazz-dj", "Smooth Jazz DJ", 0.92},
    {"cowboy", "Cowboy", 1.02},
    {"cheerleader", "Cheerleader", 1.22},
    {"old-timey", "Old-Timey", 1.08},
    {"emo-teenager", "Emo Teenager", 0.9},
    {"serene", "Serene", 0.82},
    {"auctioneer", "Auctioneer", 1.55},
    {"dramatic", "Dramatic", 0.94},
    {"pirate", "Pirate", 1.08},
    {"mad-scientist", "Mad Scientist", 1.3},
    {"medieval-knight", "Medieval Knight", 0.96},
    {"connoisseur", "Connoisseur", 0.98},
    {"gourmet-chef", "Gourmet Chef", 1.16},
    {"nyc-cabbie", "NYC Cabbie", 1.32},
    {"chill-surfer", "Chill Surfer", 0.9},
    {"eternal-optimist", "Eternal Optimist", 1.15},
}};

// "none" is no row: it means no persona.
inline constexpr std::string_view kNoVibe = "none";

// One section per row of VIBES, in the same order: the label line ("Pirate:"), then paragraphs
// "Heading: text" separated by blank lines; sections separated by a line "---". CRLF line ends.
extern const std::string_view PERSONA_INSTRUCTIONS;

inline constexpr std::array<std::string_view, 13> SUPPORTED_VOICES = {
    "alloy", "ash",  "ballad", "coral",   "echo",  "fable", "marin",
    "nova",  "onyx", "sage",   "shimmer", "verse", "cedar",
};

// The vibe's speed factor; 1.08 for any text that is not a vibe id ("none" included).
double vibe_speed(std::string_view vibe_id);

// The vibe's section without its label line, trimmed; nothing for an unknown id or "none".
// The view points into PERSONA_INSTRUCTIONS.
std::optional<std::string_view> vibe_instructions(std::string_view vibe_id);

bool is_supported_voice(std::string_view voice);

}  // namespace quorvane
