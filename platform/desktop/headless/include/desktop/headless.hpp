#pragma once
// The headless backend: the framework without a display, for tests of the framework and of the
// program's modules. Windows are records with their visibility, focus and click-through flags;
// events handed to a page are logged per window; tests make page calls from a chosen window,
// raise close requests, click the tray and pump the loop.
//
// A test either calls App::run() (the loop runs until App::exit) or drives the loop itself:
// start_loop() does what the loop's first iteration does (windows, then the setup hook), and
// pump() / pump_until() run what was posted to the main loop. The main thread is the thread
// that built the application.
//
// As with a real page, events reach a window's log only while its page is subscribed to them
// (subscribe(), which needs the "event:listen" grant for that window), and only when the main
// loop drains the event queue (pump()).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app.hpp"
#include "desktop/backend.hpp"

namespace desktop {

struct HeadlessWindow {
  WindowDefinition definition;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool ignore_cursor_events = false;
  std::vector<WindowOp> operations;  // every operation asked of the window, in order
};

struct DeliveredEvent {
  std::string event;
  Json payload;
  std::string payload_text;  // the JSON text the page receives, keys in the order written
};

struct PageReply {
  bool ok = false;
  Json value;              // the reply, or the rejection value (a JSON string)
  std::string value_text;  // the JSON text the page receives, keys in the order written
};

struct HeadlessTray {
  std::string tooltip;
  int icon_width = 0;
  int icon_height = 0;
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = true;
};

class HeadlessBackend : public Backend {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kPatience{5000};

  HeadlessBackend() = default;
  ~HeadlessBackend() override = default;

  // Backend
  base::Status start(BackendHost& host, const AppContext& context) override;
  base::Status create_window(const WindowDefinition& definition) override;
  bool has_window(std::string_view label) const override;
  base::Status window_op(std::string_view label, WindowOp op) override;
  base::Result<bool> is_visible(std::string_view label) const override;
  base::Status deliver_event(std::string_view label, std::string_view event,
                             std::string_view payload_json) override;
  base::Status build_tray(const TrayDefinition& tray) override;
  void evaluate_script(std::string_view label, const std::string& function_body,
                       const std::string& args_json,
                       std::function<void(base::Result<std::string>)> done) override;
  void post(std::function<void()> task) override;
  bool on_main_thread() const override;
  int run() override;
  void quit(int code) override;

  // ---- Driving the loop (main thread) ----
  // The loop's first iteration: the configured windows, then the setup hook. Once only.
  void start_loop();
  // Runs posted tasks until none is left; returns how many ran.
  std::size_t pump();
  // Pumps until `done` holds or the time-out passes; returns whether it holds.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience);
  // The code given to quit (App::exit or a failed setup), if any.
  std::optional<int> exit_code() const;

  // ---- The page side ----
  // A call from the page of `label`; pumps until the reply comes or the time-out passes.
  std::optional<PageReply> invoke(std::string_view label, std::string command,
                                  Json args = Json::object(),
                                  std::chrono::milliseconds timeout = kPatience);
  // A call whose reply the test awaits itself (the reply lands in `*into`).
  void invoke_async(std::string_view label, std::string command, Json args,
                    std::shared_ptr<std::optional<PageReply>> into);
  // Subscribes the page of `label` to `event` as its bridge would (plugin:event|listen, so the
  // grants apply); the listener id or the rejection text.
  base::Result<std::uint64_t> subscribe(std::string_view label, std::string_view event);
  // The events handed to the page of `label`, in order.
  std::vector<DeliveredEvent> events(std::string_view label) const;
  void clear_events(std::string_view label);
  // The page of `label` loads again (its subscriptions end).
  void reload_page(std::string_view label);
  // The page asks to open a link elsewhere.
  void open_link(std::string_view label, std::string url);
  std::optional<AssetAnswer> request_asset(std::string_view path);

  // ---- Windows ----
  std::optional<HeadlessWindow> window(std::string_view label) const;
  std::vector<std::string> window_labels() const;  // living windows, in creation order
  // The user closes the window: returns true when it closed (the hook did not prevent it).
  bool request_close(std::string_view label);
  // The user minimizes the window.
  void minimize(std::string_view label);

  // ---- Tray ----
  std::optional<HeadlessTray> tray() const;
  void click_tray(const TrayIconEvent& event);
  void choose_tray_item(const std::string& item_id);

  // ---- Faults, to test how callers handle them (an empty message removes the fault) ----
  void fail_window_op(std::string_view label, WindowOp op, std::string message);
  void fail_delivery(std::string_view label, std::string message);
  void fail_tray(std::string message);

 private:
  struct Record {
    HeadlessWindow window;
    std::vector<DeliveredEvent> events;
    std::map<WindowOp, std::string> op_faults;
    std::string delivery_fault;
  };

  Record* find(std::string_view label);
  const Record* find(std::string_view label) const;
  bool run_one_task();

  BackendHost* host_ = nullptr;
  std::thread::id main_thread_;
  bool loop_started_ = false;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_code_;
  std::vector<std::pair<std::string, Record>> windows_;  // creation order
  std::optional<HeadlessTray> tray_;
  std::string tray_fault_;
  // Replies that come after the backend is gone are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace desktop
