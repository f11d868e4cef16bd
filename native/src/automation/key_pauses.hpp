#pragma once
// The pauses between simulated keystrokes: games read the keyboard once per frame, so each step
// needs time to be seen.

#include <chrono>

namespace quorvane {

inline constexpr auto kKeyPause = std::chrono::milliseconds(12);        // after each press/release
inline constexpr auto kChatOpenPause = std::chrono::milliseconds(100);  // after the chat shortcut
inline constexpr auto kBeforeReturnPause = std::chrono::milliseconds(60);

}  // namespace quorvane
