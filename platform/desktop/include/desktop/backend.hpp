#pragma once
// What a backend (gtk/, headless/) does for the framework core. The core owns the application
// logic (states, grants, event queue, plugins, command routing); the backend owns the toolkit:
// the main loop, windows and their web views, the custom scheme and the tray.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "desktop/context.hpp"
#include "desktop/tray.hpp"

namespace desktop {

class Reply;
struct WindowEvent;

// Calls from the backend into the core; all on the main thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  // A call from the page of `window_label` (known from the web view that sent it).
  virtual void on_page_call(std::string_view window_label, std::string command, nlohmann::json args,
                            Reply reply) = 0;
  virtual void on_window_event(std::string_view window_label, WindowEvent& event) = 0;
  // A request to the custom scheme; the path as the web view reports it.
  virtual std::optional<AssetAnswer> on_asset_request(std::string_view path) = 0;
  virtual void on_tray_icon_event(const TrayIconEvent& event) = 0;
  virtual void on_tray_menu_event(const std::string& item_id) = 0;
  // The loop's first iteration: the core creates the configured windows, then runs the setup
  // hook.
  virtual void on_ready() = 0;
  // The page of `window_label` (re)loaded: its event subscriptions are gone with the old
  // document.
  virtual void on_page_loaded(std::string_view window_label) = 0;
  // The page asked to open a link outside the application (a new-window request or navigation to
  // another origin); it goes through the URL opener and its scope, or nowhere.
  virtual void on_open_link(std::string_view window_label, std::string url) = 0;
};

enum class WindowOp { Show, Hide, Unminimize, Focus, IgnoreCursorEvents, AcceptCursorEvents };

class Backend {
 public:
  virtual ~Backend() = default;
  // Main thread. Brings up the toolkit; nothing is shown yet.
  virtual base::Status start(BackendHost& host, const AppContext& context) = 0;
  virtual base::Status create_window(const WindowDefinition& definition) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  virtual base::Status window_op(std::string_view label, WindowOp op) = 0;
  virtual base::Result<bool> is_visible(std::string_view label) const = 0;
  // Hands an event to the page of one window as data (never as script text). `payload_json` is
  // one valid JSON value, compact, given to the page as it stands so its key order survives.
  virtual base::Status deliver_event(std::string_view label, std::string_view event,
                                     std::string_view payload_json) = 0;
  virtual base::Status build_tray(const TrayDefinition& tray) = 0;
  // Main thread; for test builds that drive their own pages. Runs `function_body` as the body of
  // an async function in the top frame of the window's page, with the variable `args` holding
  // `args_json` parsed; `done` gets the JSON text of the returned value (null for undefined) or
  // the script's error.
  virtual void evaluate_script(std::string_view label, const std::string& function_body,
                               const std::string& args_json,
                               std::function<void(base::Result<std::string>)> done) = 0;
  // Thread-safe: runs `task` on the main loop.
  virtual void post(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;
  // Runs the loop: creates nothing itself, calls host.on_ready() at the first iteration and
  // returns the code given to quit().
  virtual int run() = 0;
  virtual void quit(int code) = 0;
};

}  // namespace desktop
