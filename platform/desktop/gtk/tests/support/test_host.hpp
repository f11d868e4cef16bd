#pragma once
// A small BackendHost for driving the GTK backend directly: it records what the backend reports
// and lets each test answer page calls and asset requests its own way.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app.hpp"
#include "desktop/backend.hpp"

namespace desktop::testing {

struct PageCall {
  std::string window;
  std::string command;
  Json args;
};

class TestHost : public BackendHost {
 public:
  std::function<void(const PageCall&, Reply&)> on_call;
  std::function<void(std::string_view, WindowEvent&)> on_window;
  // Calls of these commands are kept unanswered in `held`, for the test to answer later.
  std::vector<std::string> held_commands;
  std::vector<Reply> held;
  std::map<std::string, AssetAnswer, std::less<>> assets;
  std::vector<std::string> asset_requests;
  std::vector<PageCall> calls;
  std::vector<std::pair<std::string, WindowEvent::Kind>> window_events;
  std::vector<TrayIconEvent> tray_events;
  std::vector<std::string> menu_events;
  std::vector<std::pair<std::string, std::string>> opened_links;  // window, url
  // Page loads and page calls in the order they arrived ("load main", "call main listen").
  std::vector<std::string> sequence;
  int ready_count = 0;

  void on_page_call(std::string_view window_label, std::string command, Json args,
                    Reply reply) override;
  void on_window_event(std::string_view window_label, WindowEvent& event) override;
  std::optional<AssetAnswer> on_asset_request(std::string_view path) override;
  void on_tray_icon_event(const TrayIconEvent& event) override { tray_events.push_back(event); }
  void on_tray_menu_event(const std::string& item_id) override { menu_events.push_back(item_id); }
  void on_ready() override { ++ready_count; }
  void on_page_loaded(std::string_view window_label) override;
  void on_open_link(std::string_view window_label, std::string url) override {
    opened_links.emplace_back(std::string(window_label), std::move(url));
  }

  // The calls of one command, in order.
  std::vector<PageCall> calls_of(std::string_view command) const;
};

// Runs the backend's loop until `done` holds (checked every 10 ms) or `limit` passes; returns
// whether `done` held.
bool run_until(Backend& backend, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs the loop for a while (to let the toolkit and the X server settle).
void run_for(Backend& backend, std::chrono::milliseconds time);

}  // namespace desktop::testing
