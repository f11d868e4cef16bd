/*
 * Turns recorded key events into press-to-release holds of one keysym, and converts steady-clock
 * times into 32-bit server milliseconds and compares them.
 */
#include "key_holds.hpp"

#include <cstdint>

namespace quorvane::playback_test {

std::vector<Hold> holds_of(const std::vector<keys::testing::KeyEvent>& all,
                           const std::string& keysym) {
  std::vector<keys::testing::KeyEvent> events;
  for (const auto& event : all) {
    if (event.keysym == keysym) events.push_back(event);
  }
  std::vector<Hold> holds;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& event = events[i];
    // A release followed by a press with the same time stamp is an auto-repeat and leaves the hold
    // open. A press while a hold is open is ignored.
    const bool repeat = i + 1 < events.size() && !event.down && events[i + 1].down &&
                        events[i + 1].time == event.time;
    if (event.down && (holds.empty() || holds.back().up != 0)) {
      holds.push_back({event.time, 0});
    } else if (!event.down && !repeat && !holds.empty()) {
      holds.back().up = event.time;
    }
  }
  return holds;
}

unsigned long server_time(std::chrono::steady_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
  return static_cast<unsigned long>(ms.count()) & 0xFFFFFFFFul;
}

long server_ms_between(unsigned long from, unsigned long to) {
  // Wrapping subtraction read as signed 32 bits: from 0xFFFFFFF0 to 0x10 gives 32.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(to - from));
}

}  // namespace quorvane::playback_test
