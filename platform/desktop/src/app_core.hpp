#pragma once
// The application's shared heart: what every App handle points at. It owns the backend, the
// managed states, the plugins, the listeners and the one queue through which events and
// cross-thread tasks reach the main loop in the order they were given.

#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "desktop/app.hpp"
#include "desktop/backend.hpp"

namespace desktop {

struct AppCore : BackendHost, std::enable_shared_from_this<AppCore> {
  struct QueuedEvent {
    std::optional<std::string> target;  // a window label, or every window
    std::string event;
    JsonText payload;  // text, so the page gets the keys in the order they were written
  };
  using QueueItem = std::variant<std::function<void()>, QueuedEvent>;

  struct PageSubscription {
    std::string window_label;
    std::string event;
  };

  AppCore(std::unique_ptr<Backend> backend, AppContext context);
  ~AppCore() override;

  App handle() { return App(shared_from_this()); }

  // The queue drained on the main loop. Returns false when the application has stopped (the
  // item is then dropped).
  bool enqueue(QueueItem item);
  void drain();
  void deliver(const QueuedEvent& event);

  // Carries `task` out on the main loop and waits for it; at once when already there.
  template <class T>
  base::Result<T> call_on_main(std::function<base::Result<T>()> task);

  // BackendHost
  void on_page_call(std::string_view window_label, std::string command, Json args,
                    Reply reply) override;
  void on_window_event(std::string_view window_label, WindowEvent& event) override;
  std::optional<AssetAnswer> on_asset_request(std::string_view path) override;
  void on_tray_icon_event(const TrayIconEvent& event) override;
  void on_tray_menu_event(const std::string& item_id) override;
  void on_ready() override;
  void on_page_loaded(std::string_view window_label) override;
  void on_open_link(std::string_view window_label, std::string url) override;

  void route(Invocation& call);
  bool handle_framework_operation(std::string_view group, std::string_view operation,
                                  Invocation& call);
  void stop();

  std::unique_ptr<Backend> backend;
  const AppContext context;
  Runtime runtime;

  SetupHook setup_hook;
  WindowEventHook window_event_hook;
  CommandDispatcher dispatcher;

  mutable std::mutex mutex;  // guards everything below
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  std::vector<std::shared_ptr<Plugin>> plugins;
  std::vector<std::string> windows;  // labels of the created windows, in creation order
  std::map<ListenerId, std::pair<std::string, std::function<void(const Json&)>>> listeners;
  std::map<ListenerId, PageSubscription> subscriptions;
  ListenerId next_listener_id = 1;
  std::function<void(App&, const TrayIconEvent&)> tray_icon_handler;
  std::function<void(App&, const std::string&)> tray_menu_handler;
  EventObserver event_observer;

  std::mutex queue_mutex;  // guards the queue and its flags
  std::deque<QueueItem> queue;
  bool drain_posted = false;
  bool stopped = false;
};

// Event names are kept to a safe alphabet so they can be compared and logged without escaping.
bool is_valid_event_name(std::string_view event);

template <class T>
base::Result<T> AppCore::call_on_main(std::function<base::Result<T>()> task) {
  if (backend->on_main_thread()) return task();
  auto promise = std::make_shared<std::promise<base::Result<T>>>();
  auto answer = promise->get_future();
  // A task dropped unrun (the loop has ended) breaks the promise, which ends the wait below; so
  // only the task holds it.
  enqueue(std::function<void()>([promise = std::move(promise), task = std::move(task)]() mutable {
    promise->set_value(task());
  }));
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return base::fail("The application is no longer running.");
  }
}

}  // namespace desktop
