#pragma once
// The popup that shows a spoken rewrite over the game for a few seconds, lets every click through
// and hides itself unless a later show has taken it over.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "desktop/app.hpp"

namespace quorvane {

inline constexpr std::string_view kPopupWindowLabel = "translation-popup";
inline constexpr std::string_view kPopupEvent = "voice-translation-popup";

// Managed state: the number of successful shows; each show's value is its ticket.
struct PopupState {
  std::atomic<std::uint64_t> generation{0};
};

// 100 ms a character (Unicode scalar value), within 4.5 s to 9.5 s.
std::chrono::milliseconds popup_display_time(std::string_view text);

// Sends the text to the popup page, shows the window and schedules its hide. May be called from
// any thread; the window steps and the ticket are taken together on the main loop, so a hide
// that falls due meanwhile cannot hide the new text.
base::Status show_translation_popup(const desktop::App& app, std::string_view text);

// On the blocking pool: waits, then hides the popup on the main loop if no later show happened.
void hide_popup_later(const desktop::App& app, std::chrono::milliseconds display_time,
                      std::uint64_t ticket);

base::Status make_popup_click_through(const desktop::App& app);

}  // namespace quorvane
