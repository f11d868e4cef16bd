// The core's main-loop side: the ordered queue, event delivery, page-call routing, window and
// tray events, and the ready sequence (windows, then the setup hook).

#include "app_core.hpp"

#include <algorithm>
#include <iostream>

#include "desktop/opener.hpp"

namespace desktop {

namespace {

// Writes one line to standard error for work that nobody waits for.
void report(std::string_view what, std::string_view message) {
  // std::endl flushes, so the line is written even if the process quits right after.
  std::cerr << what << message << std::endl;
}

}  // namespace

// Empty names are refused. Otherwise every byte must be an ASCII letter, a digit, or one of - / :
// _. For example "window:resized" passes, and "a b" fails on the space.
bool is_valid_event_name(std::string_view event) {
  if (event.empty()) return false;
  return std::all_of(event.begin(), event.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

AppCore::AppCore(std::unique_ptr<Backend> backend_in, AppContext context_in)
    : backend(std::move(backend_in)), context(std::move(context_in)) {}

AppCore::~AppCore() = default;

// Only the first item pushed after a drain has finished posts a drain task. Later items ride on
// that pending task, because drain_posted stays true until drain finds the queue empty. The post
// happens outside queue_mutex. The posted task holds only a weak pointer, so a core that is
// destroyed before the main loop runs the task is skipped.
bool AppCore::enqueue(QueueItem item) {
  bool post_drain = false;
  {
    std::lock_guard lock(queue_mutex);
    if (stopped) return false;  // `item` is destroyed on return, unrun
    queue.push_back(std::move(item));
    // Both flags are set in one step: drain_posted for later callers, post_drain for this caller.
    if (!drain_posted) drain_posted = post_drain = true;
  }
  if (post_drain) {
    std::weak_ptr<AppCore> weak = weak_from_this();
    backend->post([weak] {
      if (auto core = weak.lock()) core->drain();
    });
  }
  return true;
}

// Items are popped one at a time under queue_mutex and run unlocked, so a task or handler may
// itself call enqueue without deadlock. Items added meanwhile run in the same pass, which keeps
// FIFO order. drain_posted is cleared under the same lock as the empty check, so the next enqueue
// after that always posts a fresh drain.
void AppCore::drain() {
  for (;;) {
    QueueItem item;
    {
      std::lock_guard lock(queue_mutex);
      if (queue.empty()) {
        drain_posted = false;
        return;
      }
      item = std::move(queue.front());
      queue.pop_front();
    }
    // A throwing item is reported and the loop goes on, so one failing task cannot strand the
    // items queued behind it.
    try {
      if (auto* event = std::get_if<QueuedEvent>(&item)) {
        deliver(*event);
      } else {
        std::get<std::function<void()>>(item)();
      }
    } catch (const std::exception& e) {
      report("A task on the main loop failed: ", e.what());
    } catch (...) {
      report("A task on the main loop failed.", "");
    }
  }
}

// The observer, the matching in-process handlers and the subscribed window labels are copied under
// mutex, then called unlocked, so a handler may add or remove listeners. The observer gets the raw
// text. The handlers share one parsed Json, which is parsed only when at least one handler
// matches. A window gets the event once even if it holds several subscriptions to it.
void AppCore::deliver(const QueuedEvent& event) {
  std::vector<std::function<void(const Json&)>> handlers;
  std::vector<std::string> labels;
  EventObserver observer;
  {
    std::lock_guard lock(mutex);
    observer = event_observer;
    for (const auto& [id, listener] : listeners) {
      if (listener.first == event.event) handlers.push_back(listener.second);
    }
    for (const auto& label : windows) {
      // A targeted event skips every other window. With no target, the event goes to each created
      // window that subscribed.
      if (event.target && *event.target != label) continue;
      bool subscribed = std::any_of(subscriptions.begin(), subscriptions.end(), [&](auto& entry) {
        return entry.second.window_label == label && entry.second.event == event.event;
      });
      if (subscribed) labels.push_back(label);
    }
  }
  if (observer) observer(event.target, event.event, event.payload.text());
  const Json parsed = handlers.empty() ? Json() : event.payload.parse();
  for (auto& handler : handlers) {
    try {
      handler(parsed);
    } catch (const std::exception& e) {
      report("An event listener failed: ", e.what());
    }
  }
  // A failed delivery is dropped: the event is gone for that page, the others still get it.
  for (const auto& label : labels)
    (void)backend->deliver_event(label, event.event, event.payload.text());
}

// Null args become an empty object, so a call without arguments passes the object check below.
// Every path ends with the reply resolved or rejected: a stopped core, non-object args and
// anything route throws all become rejections.
void AppCore::on_page_call(std::string_view window_label, std::string command, Json args,
                           Reply reply) {
  if (args.is_null()) args = Json::object();
  Invocation call{std::move(command), std::move(args), std::string(window_label), std::move(reply)};
  {
    // stopped is read under queue_mutex, the lock that stop sets it under.
    std::lock_guard lock(queue_mutex);
    if (stopped) {
      call.reply.reject("The application is no longer running.");
      return;
    }
  }
  if (!call.args.is_object()) {
    call.reply.reject(
        invalid_args_message(call.command, "args", "the arguments must be an object"));
    return;
  }
  try {
    route(call);
  } catch (const std::exception& e) {
    call.reply.reject(e.what());
  } catch (...) {
    call.reply.reject("The command " + call.command + " failed.");
  }
}

// A command "plugin:<group>|<operation>" is checked against the grants as "<group>:<operation>"
// for the calling window. For example, "plugin:event|emit" needs the permission "event:emit". The
// command is then offered to the framework's own operations, then to the plugin named after the
// group. Other commands go to the dispatcher, and anything left unclaimed is rejected as not
// found.
void AppCore::route(Invocation& call) {
  App app = handle();
  constexpr std::string_view kPluginPrefix = "plugin:";
  std::string_view command = call.command;
  if (command.starts_with(kPluginPrefix)) {
    std::string_view rest = command.substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    // This rejects a missing bar, an empty group such as "plugin:|x", and an empty operation such
    // as "plugin:x|".
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) {
      call.reply.reject(command_not_found_message(call.command));
      return;
    }
    std::string group(rest.substr(0, bar));
    std::string operation(rest.substr(bar + 1));
    std::string permission = group + ":" + operation;
    if (!context.grants.allows(permission, call.window_label)) {
      call.reply.reject(not_allowed_message(permission, call.window_label));
      return;
    }
    if (handle_framework_operation(group, operation, call)) return;
    std::shared_ptr<Plugin> plugin;
    {
      std::lock_guard lock(mutex);
      // The loop does not stop at the first match, so among plugins with the same name the last
      // one registered is used.
      for (const auto& candidate : plugins) {
        if (candidate->name() == group) plugin = candidate;
      }
    }
    // The plugin runs after mutex is released.
    if (plugin && plugin->handle(app, operation, call)) return;
    call.reply.reject(command_not_found_message(call.command));
    return;
  }
  if (dispatcher && dispatcher(app, call)) return;
  call.reply.reject(command_not_found_message(call.command));
}

// The hook sees every event first, Destroyed included, and receives a mutable reference to it. On
// Destroyed, the label and all of that window's page subscriptions are removed, so later events
// skip the window.
void AppCore::on_window_event(std::string_view window_label, WindowEvent& event) {
  if (window_event_hook) {
    try {
      window_event_hook(Window(shared_from_this(), std::string(window_label)), event);
    } catch (const std::exception& e) {
      report("The window event hook failed: ", e.what());
    }
  }
  if (event.kind == WindowEvent::Kind::Destroyed) {
    std::lock_guard lock(mutex);
    std::erase(windows, std::string(window_label));
    std::erase_if(subscriptions,
                  [&](const auto& entry) { return entry.second.window_label == window_label; });
  }
}

// Both a missing resolver and one that throws yield nullopt. The exception is logged, not passed
// on to the backend.
std::optional<AssetAnswer> AppCore::on_asset_request(std::string_view path) {
  if (!context.assets) return std::nullopt;
  try {
    return context.assets(path);
  } catch (const std::exception& e) {
    report("The asset resolver failed: ", e.what());
    return std::nullopt;
  }
}

// The handler is copied under mutex and called unlocked, so it may replace itself or take mutex.
void AppCore::on_tray_icon_event(const TrayIconEvent& event) {
  std::function<void(App&, const TrayIconEvent&)> handler;
  {
    std::lock_guard lock(mutex);
    handler = tray_icon_handler;
  }
  if (!handler) return;
  App app = handle();
  handler(app, event);
}

// This follows the same copy-then-call-unlocked pattern as the tray icon handler.
void AppCore::on_tray_menu_event(const std::string& item_id) {
  std::function<void(App&, const std::string&)> handler;
  {
    std::lock_guard lock(mutex);
    handler = tray_menu_handler;
  }
  if (!handler) return;
  App app = handle();
  handler(app, item_id);
}

// The configured windows are created in order, and each label is recorded as its window succeeds.
// The first failure stops the core and quits with 101, without creating the remaining windows or
// running the setup hook. The hook runs only once every window exists. A hook that throws is
// treated like one that returns a failure.
void AppCore::on_ready() {
  for (const auto& definition : context.windows) {
    auto created = backend->create_window(definition);
    if (!created) {
      report("Failed to setup app: ",
             "Could not create the window " + definition.label + ": " + created.error());
      stop();
      backend->quit(101);
      return;
    }
    // The lock is taken per window, after create_window, so the backend call never runs under
    // mutex.
    std::lock_guard lock(mutex);
    windows.push_back(definition.label);
  }
  if (!setup_hook) return;
  App app = handle();
  base::Status status;
  try {
    status = setup_hook(app);
  } catch (const std::exception& e) {
    status = base::fail(e.what());
  }
  if (!status) {
    report("Failed to setup app: error encountered during setup hook: ", status.error());
    stop();
    backend->quit(101);
  }
}

// A page that loads or reloads starts with no subscriptions, so the old page's subscriptions are
// dropped rather than delivered to a page that no longer listens.
void AppCore::on_page_loaded(std::string_view window_label) {
  std::lock_guard lock(mutex);
  std::erase_if(subscriptions,
                [&](const auto& entry) { return entry.second.window_label == window_label; });
}

// Nothing happens when no UrlOpener plugin is registered. Failures are only logged, since nobody
// waits for the result.
void AppCore::on_open_link(std::string_view window_label, std::string url) {
  (void)window_label;
  auto opener = handle().plugin<UrlOpener>();
  if (!opener) return;
  auto opened = opener->open_url(url);
  if (!opened) report("Could not open the link: ", opened.error());
}

// After this, enqueue refuses every item and on_page_call rejects every call. The queue is swapped
// out under the lock, so the dropped items' destructors run after the lock is released.
void AppCore::stop() {
  std::deque<QueueItem> dropped;
  {
    std::lock_guard lock(queue_mutex);
    stopped = true;
    dropped.swap(queue);
  }
  // `dropped` is destroyed here, outside the lock: awaited tasks see their promise broken.
}

}  // namespace desktop
