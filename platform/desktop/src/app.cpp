// The application handle, its windows and the builder.

#include "desktop/app.hpp"

#include <algorithm>
#include <unordered_map>

#include "app_core.hpp"
#include "paths.hpp"

namespace desktop {

namespace {

// Runs the check and the operation together on the main thread through call_on_main. A label whose
// window was closed after the Window was made gets a failure before anything reaches
// backend->window_op. The closure holds its own copy of core, so the AppCore stays alive until it
// runs.
base::Status window_op(const std::shared_ptr<AppCore>& core, const std::string& label,
                       WindowOp op) {
  return core->call_on_main<void>([core, label, op]() -> base::Status {
    if (!core->backend->has_window(label)) {
      return base::fail("The window " + label + " does not exist.");
    }
    return core->backend->window_op(label, op);
  });
}

}  // namespace

// ---- Window ----

Window::Window(std::shared_ptr<AppCore> core, std::string label)
    : core_(std::move(core)), label_(std::move(label)) {}

// A Window holds only a label, so each operation checks again that the window exists at the moment
// it runs.
base::Status Window::show() const { return window_op(core_, label_, WindowOp::Show); }
base::Status Window::hide() const { return window_op(core_, label_, WindowOp::Hide); }
base::Status Window::unminimize() const { return window_op(core_, label_, WindowOp::Unminimize); }
base::Status Window::set_focus() const { return window_op(core_, label_, WindowOp::Focus); }
// One flag chooses between the two cursor operations.
base::Status Window::set_ignore_cursor_events(bool ignore) const {
  return window_op(core_, label_,
                   ignore ? WindowOp::IgnoreCursorEvents : WindowOp::AcceptCursorEvents);
}

// Works like window_op but returns the backend's bool; a missing window is a failure, not false.
base::Result<bool> Window::is_visible() const {
  auto core = core_;
  auto label = label_;
  return core->call_on_main<bool>([core, label]() -> base::Result<bool> {
    if (!core->backend->has_window(label)) {
      return base::fail("The window " + label + " does not exist.");
    }
    return core->backend->is_visible(label);
  });
}

// ---- App ----

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

// Only reports that the label is listed now; the window can still close later, which is why every
// Window operation checks again.
std::optional<Window> App::window(std::string_view label) const {
  std::lock_guard lock(core_->mutex);
  if (std::find(core_->windows.begin(), core_->windows.end(), label) == core_->windows.end()) {
    return std::nullopt;
  }
  return Window(core_, std::string(label));
}

// Returns a copy, so callers can iterate over it without holding the mutex.
std::vector<std::string> App::window_labels() const {
  std::lock_guard lock(core_->mutex);
  return core_->windows;
}

// Converts the payload and delegates, so that name validation and queuing happen in one place.
base::Status App::emit(std::string_view event, const Json& payload) const {
  return emit(event, JsonText(payload));
}

// Success only means the event was queued. A failure comes from an invalid name, or from enqueue
// refusing the event, which the message reports as the application having stopped.
base::Status App::emit(std::string_view event, JsonText payload) const {
  if (!is_valid_event_name(event)) {
    return base::fail("The event name " + std::string(event) + " is not valid.");
  }
  // The target is left empty here, while emit_to fills it with the window label.
  if (!core_->enqueue(AppCore::QueuedEvent{std::nullopt, std::string(event), std::move(payload)})) {
    return base::fail("The application is no longer running.");
  }
  return {};
}

base::Status App::emit_to(std::string_view window_label, std::string_view event,
                          const Json& payload) const {
  return emit_to(window_label, event, JsonText(payload));
}

base::Status App::emit_to(std::string_view window_label, std::string_view event,
                          JsonText payload) const {
  // The label is queued as given; this method does not check that the window exists.
  if (!is_valid_event_name(event)) {
    return base::fail("The event name " + std::string(event) + " is not valid.");
  }
  if (!core_->enqueue(AppCore::QueuedEvent{std::string(window_label), std::string(event),
                                           std::move(payload)})) {
    return base::fail("The application is no longer running.");
  }
  return {};
}

// Ids come from a counter that is read and advanced under the mutex, so two concurrent listen
// calls never get the same id.
ListenerId App::listen(std::string event, std::function<void(const Json&)> handler) const {
  std::lock_guard lock(core_->mutex);
  ListenerId id = core_->next_listener_id++;
  core_->listeners.emplace(id, std::make_pair(std::move(event), std::move(handler)));
  return id;
}

void App::unlisten(ListenerId id) const {
  std::lock_guard lock(core_->mutex);
  // An unknown or already removed id is simply not found, so this is a no-op.
  core_->listeners.erase(id);
}

// build inserts the builder's states the same way and before any App exists, so a value given to
// the builder beats a later call here for the same type.
void App::manage_any(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(core_->mutex);
  core_->states.try_emplace(type, std::move(value));  // the first value of a type stays
}

std::shared_ptr<void> App::state_any(std::type_index type) const {
  std::lock_guard lock(core_->mutex);
  auto found = core_->states.find(type);
  // A type that was never managed gives nullptr; the caller casts the pointer back to its type.
  return found == core_->states.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<Plugin>> App::plugins() const {
  std::lock_guard lock(core_->mutex);
  return core_->plugins;
}

base::Status App::register_plugin(std::shared_ptr<Plugin> plugin) const {
  if (!plugin) return base::fail("No plugin was given.");
  auto core = core_;
  // Runs on the main thread. The duplicate-name check takes the lock, but initialize runs outside
  // it, so a plugin can call App methods that lock the same mutex (listen, manage_any) during
  // initialization.
  return core->call_on_main<void>([core, plugin]() -> base::Status {
    std::string name = plugin->name();
    {
      std::lock_guard lock(core->mutex);
      for (const auto& existing : core->plugins) {
        if (existing->name() == name) {
          return base::fail("The plugin " + name + " is already registered.");
        }
      }
    }
    App app(core);
    auto initialized = plugin->initialize(app);
    if (!initialized) {
      return base::fail("Could not initialize the plugin " + name + ": " + initialized.error());
    }
    // A plugin is listed only after initialize succeeds; one that failed is not kept, so its name
    // can be registered again.
    std::lock_guard lock(core->mutex);
    core->plugins.push_back(plugin);
    return {};
  });
}

base::Status App::build_tray(TrayDefinition tray) const {
  auto core = core_;
  auto shared_tray = std::make_shared<TrayDefinition>(std::move(tray));
  // Handlers are stored only after the backend has built the tray, so a failed build leaves the
  // previous handlers in place.
  return core->call_on_main<void>([core, shared_tray]() -> base::Status {
    auto built = core->backend->build_tray(*shared_tray);
    if (!built) return built;
    std::lock_guard lock(core->mutex);
    core->tray_icon_handler = shared_tray->on_icon_event;
    core->tray_menu_handler = shared_tray->on_menu_event;
    return {};
  });
}

Runtime& App::runtime() const { return core_->runtime; }
const AppContext& App::context() const { return core_->context; }

base::Result<std::string> App::app_config_dir() const {
  // Both the base folder lookup and the folder for the identifier can fail; either failure is
  // returned as is.
  return app_folder(config_base_folder(), core_->context.identifier);
}
base::Result<std::string> App::data_base_dir() const { return data_base_folder(); }
base::Result<std::string> App::config_base_dir() const { return config_base_folder(); }

// The arguments become JSON text before the hop to the main thread. The backend answers with text,
// which is parsed here, so a backend failure and a non-JSON value both reach done as failures.
void App::evaluate_script(std::string window_label, std::string script, const Json& args,
                          std::function<void(base::Result<Json>)> done) const {
  auto core = core_;
  run_on_main([core, label = std::move(window_label), script = std::move(script),
               args_json = JsonText(args).text(), done = std::move(done)]() mutable {
    core->backend->evaluate_script(
        label, script, args_json, [done = std::move(done)](base::Result<std::string> text) {
          if (!text) return done(text.failure());
          try {
            done(Json::parse(*text));
          } catch (const std::exception& e) {
            done(base::fail(std::string("The script's value is not JSON: ") + e.what()));
          }
        });
  });
}

// Only one observer is kept; each call replaces the previous one.
void App::observe_events(EventObserver observer) const {
  std::lock_guard lock(core_->mutex);
  core_->event_observer = std::move(observer);
}

// On the main thread the task runs before this returns; from any other thread it is queued and
// runs later, on the main thread.
void App::run_on_main(std::function<void()> task) const {
  if (core_->backend->on_main_thread()) {
    task();
    return;
  }
  core_->enqueue(std::move(task));
}

bool App::on_main_thread() const { return core_->backend->on_main_thread(); }

// Going through run_on_main makes quit run on the main thread, whichever thread calls exit.
void App::exit(int code) const {
  auto core = core_;
  run_on_main([core, code] { core->backend->quit(code); });
}

// Blocks in the backend's loop; the core is stopped only after that loop returns.
int App::run() const {
  int code = core_->backend->run();
  core_->stop();
  return code;
}

// ---- AppBuilder ----

struct AppBuilder::Pending {
  // Everything given to the builder waits here until build moves it into the AppCore.
  std::unique_ptr<Backend> backend;
  std::vector<std::shared_ptr<Plugin>> plugins;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states;
  WindowEventHook window_event_hook;
  SetupHook setup_hook;
  CommandDispatcher dispatcher;
};

AppBuilder::AppBuilder(std::unique_ptr<Backend> backend) : pending_(std::make_unique<Pending>()) {
  pending_->backend = std::move(backend);
}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

// A null plugin is ignored, and so is every call after build, because pending_ is then null.
AppBuilder& AppBuilder::plugin(std::shared_ptr<Plugin> plugin) {
  if (pending_ && plugin) pending_->plugins.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::manage_any(std::type_index type, std::shared_ptr<void> value) {
  if (pending_) pending_->states.emplace_back(type, std::move(value));
  return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHook hook) {
  if (pending_) pending_->window_event_hook = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  if (pending_) pending_->setup_hook = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandDispatcher dispatcher) {
  if (pending_) pending_->dispatcher = std::move(dispatcher);
  return *this;
}

base::Result<App> AppBuilder::build(AppContext context) {
  // pending_ is null after a build and also in a moved-from builder, so both get this message.
  if (!pending_ || !pending_->backend) return base::fail("The application was already built.");
  auto pending = std::move(pending_);
  auto core = std::make_shared<AppCore>(std::move(pending->backend), std::move(context));
  core->setup_hook = std::move(pending->setup_hook);
  core->window_event_hook = std::move(pending->window_event_hook);
  core->dispatcher = std::move(pending->dispatcher);
  // try_emplace keeps the first value given for each type, in the order the builder received them.
  for (auto& [type, value] : pending->states) core->states.try_emplace(type, std::move(value));

  // The backend starts before any plugin is registered, because register_plugin needs
  // call_on_main. If start fails, no plugin is initialized.
  auto started = core->backend->start(*core, core->context);
  if (!started) return started.failure();

  App app(core);
  // Plugins are registered in the order they were added. The first failure is returned, and the
  // plugins before it stay initialized in the core.
  for (auto& plugin : pending->plugins) {
    auto registered = app.register_plugin(plugin);
    if (!registered) return registered.failure();
  }
  return app;
}

}  // namespace desktop
