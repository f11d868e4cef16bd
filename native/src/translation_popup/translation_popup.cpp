/*
 * Shows the translation popup and hides it later without hiding a newer text. Each successful show
 * takes a ticket from PopupState's generation counter on the main loop. A blocking-pool task then
 * sleeps for the display time and posts a hide that acts only while the generation still equals
 * that ticket.
 */
#include "translation_popup/translation_popup.hpp"

#include <algorithm>
#include <future>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/utf8.hpp"

namespace quorvane {
namespace {

constexpr std::uint64_t kMillisecondsPerCharacter = 100;
constexpr std::uint64_t kShortest = 4'500;
constexpr std::uint64_t kLongest = 9'500;

const char* kPopupUnavailable = "The translation popup window is unavailable.";

// The show's window steps and its ticket; runs on the main loop.
base::Result<std::uint64_t> show_on_main(const desktop::App& app, const std::string& text) {
  auto popup = app.state<PopupState>();
  auto window = app.window(kPopupWindowLabel);
  if (!popup || !window) return base::fail(kPopupUnavailable);
  if (auto sent = app.emit_to(kPopupWindowLabel, kPopupEvent, text); !sent) {
    return base::fail("Could not update the translation popup: " + sent.error());
  }
  if (auto shown = window->show(); !shown) {
    return base::fail("Could not show the translation popup: " + shown.error());
  }
  // fetch_add returns the old value, so the first show gets ticket 1. The ticket is taken only
  // after the window is shown, so a failed show leaves the count, and any pending hide, unchanged.
  return popup->generation.fetch_add(1) + 1;
}

void hide_on_main(const desktop::App& app, std::uint64_t ticket) {
  auto popup = app.state<PopupState>();
  // A later show has raised the generation past this ticket, so this hide is stale and does
  // nothing.
  if (!popup || popup->generation.load() != ticket) return;
  auto window = app.window(kPopupWindowLabel);
  if (!window) {
    std::cerr << "The translation popup window disappeared before it could be hidden.\n";
    return;
  }
  if (auto hidden = window->hide(); !hidden) {
    std::cerr << "Could not hide the translation popup: " << hidden.error() << "\n";
  }
}

}  // namespace

std::chrono::milliseconds popup_display_time(std::string_view text) {
  const std::uint64_t characters = base::count_scalar_values(text);
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // The product is capped before multiplying, so a huge count cannot wrap to a short time. For
  // example, 30 characters give 3,000 ms, clamped up to 4,500, and 120 give 12,000, clamped down
  // to 9,500.
  const std::uint64_t product =
      characters > most / kMillisecondsPerCharacter ? most : characters * kMillisecondsPerCharacter;
  return std::chrono::milliseconds(std::clamp(product, kShortest, kLongest));
}

base::Status show_translation_popup(const desktop::App& app, std::string_view text) {
  auto outcome = std::make_shared<std::promise<base::Result<std::uint64_t>>>();
  auto done = outcome->get_future();
  // The text is copied because the view may be gone by the time the main loop runs the task.
  app.run_on_main([app, outcome, copy = std::string(text)] {
    try {
      outcome->set_value(show_on_main(app, copy));
    } catch (const std::exception& e) {
      outcome->set_value(
          base::fail(std::string("Could not show the translation popup: ") + e.what()));
    }
  });
  std::optional<base::Result<std::uint64_t>> ticket;
  try {
    // Blocks until the main loop sets the outcome. A promise destroyed unset makes get throw
    // future_error.
    ticket.emplace(done.get());
  } catch (const std::future_error&) {
    // The loop ended before it ran the show.
    return base::fail(kPopupUnavailable);
  }
  if (!*ticket) return ticket->failure();

  const auto display_time = popup_display_time(text);
  app.runtime().spawn_blocking(
      [app, display_time, value = **ticket] { hide_popup_later(app, display_time, value); });
  return {};
}

void hide_popup_later(const desktop::App& app, std::chrono::milliseconds display_time,
                      std::uint64_t ticket) {
  std::this_thread::sleep_for(display_time);
  app.run_on_main([app, ticket] { hide_on_main(app, ticket); });
}

base::Status make_popup_click_through(const desktop::App& app) {
  auto window = app.window(kPopupWindowLabel);
  if (!window) return base::fail(kPopupUnavailable);
  if (auto ignored = window->set_ignore_cursor_events(true); !ignored) {
    return base::fail("Could not make the translation popup click-through: " + ignored.error());
  }
  return {};
}

}  // namespace quorvane
