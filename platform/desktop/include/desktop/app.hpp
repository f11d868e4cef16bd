#pragma once
// The desktop framework: an application of web-view windows driven by commands from the page
// and events to it. This header is the interface the program builds on; a backend (gtk/ for the
// real desktop, headless/ for tests) carries it out. Nothing here knows the program it hosts.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "base/result.hpp"
#include "desktop/context.hpp"
#include "desktop/runtime.hpp"
#include "desktop/tray.hpp"

namespace desktop {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
class App;
class Backend;
struct AppCore;

// One JSON value as compact text, handed on as is: a reply or an event payload reaches the page
// with its object keys in the order they were written (Json would sort them). Malformed UTF-8
// in a value's strings is written as U+FFFD.
class JsonText {
 public:
  explicit JsonText(const Json& value);
  explicit JsonText(const OrderedJson& value);
  // Text a JSON writer has already produced. It must be exactly one valid JSON value in UTF-8,
  // since it is put into envelopes as it stands; anything else throws std::invalid_argument.
  static JsonText verbatim(std::string text);

  const std::string& text() const { return text_; }
  // The value parsed back (for native readers, to whom key order does not matter).
  Json parse() const;

 private:
  struct Checked {};
  JsonText(Checked, std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Matches OrderedJson only, so that numbers, texts and null still pick the Json overloads.
template <class T>
concept OrderedJsonValue = std::same_as<std::remove_cvref_t<T>, OrderedJson>;

// The answer to one page call. Thread-safe; the first resolve or reject wins, later ones are
// ignored. A rejection reaches the page as the rejection value, a JSON string, byte-exact.
class Reply {
 public:
  using Sink = std::function<void(bool ok, Json value)>;
  // Receives the value as text, so the page gets the keys in the order they were written.
  using TextSink = std::function<void(bool ok, JsonText value)>;
  explicit Reply(Sink sink);
  explicit Reply(TextSink sink);
  void resolve(Json value) const;
  void resolve(JsonText value) const;
  template <OrderedJsonValue T>
  void resolve(const T& value) const {
    resolve(JsonText(value));
  }
  void reject(std::string message) const;
  bool done() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// One call from a page. `window_label` is taken from the web view that sent the call, never
// from anything the page says.
struct Invocation {
  std::string command;
  Json args;  // always an object (possibly empty)
  std::string window_label;
  Reply reply;
};

// The framework's own rejection texts, so that every layer words them the same way.
std::string command_not_found_message(std::string_view command);
std::string invalid_args_message(std::string_view command, std::string_view argument,
                                 std::string_view cause);
std::string missing_state_message(std::string_view command, std::string_view argument);
std::string not_allowed_message(std::string_view operation, std::string_view window_label);

// A window created from its WindowDefinition. Operations may be called from any thread: off the
// main thread they are carried out on the main loop and their result is awaited.
class Window {
 public:
  Window(std::shared_ptr<AppCore> core, std::string label);
  const std::string& label() const { return label_; }
  base::Status show() const;
  base::Status hide() const;
  base::Status unminimize() const;
  base::Status set_focus() const;
  base::Status set_ignore_cursor_events(bool ignore) const;
  base::Result<bool> is_visible() const;

 private:
  std::shared_ptr<AppCore> core_;
  std::string label_;
};

struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized };
  Kind kind;
  // CloseRequested only: keep the window open.
  void prevent_close() { close_prevented = true; }
  bool close_prevented = false;
};

// A service hosted by the framework (single-instance guard, URL opener, process restart, global
// shortcuts, updater). Page calls named "plugin:<name>|<operation>" go to the plugin of that
// name after the grant check for "<name>:<operation>".
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called once, on the main thread, when the application is built (or when registered on a
  // running application).
  virtual base::Status initialize(App& app) {
    (void)app;
    return {};
  }
  // Returns false when the operation is unknown (the framework then rejects it as not found).
  virtual bool handle(App& app, std::string_view operation, Invocation& call) {
    (void)app, (void)operation, (void)call;
    return false;
  }
};

using SetupHook = std::function<base::Status(App&)>;
using WindowEventHook = std::function<void(const Window&, WindowEvent&)>;
// Returns false when the command is not one of the program's; the framework then rejects it with
// command_not_found_message. A handled invocation must be replied to exactly once, now or later.
using CommandDispatcher = std::function<bool(App&, Invocation&)>;
using ListenerId = std::uint64_t;
// Sees every event as the main loop hands it out: the target window's label, or none for an
// emit to every window; the payload as JSON text.
using EventObserver = std::function<void(const std::optional<std::string>& target,
                                         std::string_view event, const std::string& payload)>;

// The application handle. Cheap to copy (a clone shares the same application) and usable from
// any thread unless an operation says otherwise.
class App {
 public:
  explicit App(std::shared_ptr<AppCore> core);

  std::optional<Window> window(std::string_view label) const;
  std::vector<std::string> window_labels() const;

  // Events never block and keep their order: they go into one queue that the main loop drains.
  // A payload reaches the page as data (a script argument), never as script text.
  // The JsonText and OrderedJson forms keep the payload's key order up to the page.
  base::Status emit(std::string_view event, const Json& payload) const;
  base::Status emit(std::string_view event, JsonText payload) const;
  template <OrderedJsonValue T>
  base::Status emit(std::string_view event, const T& payload) const {
    return emit(event, JsonText(payload));
  }
  base::Status emit_to(std::string_view window_label, std::string_view event,
                       const Json& payload) const;
  base::Status emit_to(std::string_view window_label, std::string_view event,
                       JsonText payload) const;
  template <OrderedJsonValue T>
  base::Status emit_to(std::string_view window_label, std::string_view event,
                       const T& payload) const {
    return emit_to(window_label, event, JsonText(payload));
  }
  // Native listeners receive the payload parsed.
  ListenerId listen(std::string event, std::function<void(const Json&)> handler) const;
  void unlisten(ListenerId id) const;

  // Managed state: one value per type, for the life of the application.
  template <class T>
  void manage(std::shared_ptr<T> value) const {
    manage_any(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_any(std::type_index(typeid(T))));
  }

  // Registers a plugin on the running application (the updater is registered from setup).
  base::Status register_plugin(std::shared_ptr<Plugin> plugin) const;
  template <class P>
  std::shared_ptr<P> plugin() const {
    for (const auto& p : plugins()) {
      if (auto typed = std::dynamic_pointer_cast<P>(p)) return typed;
    }
    return nullptr;
  }

  base::Status build_tray(TrayDefinition tray) const;

  // For test builds that drive and watch their own pages. Runs the test's own `script` (the body
  // of an async function, with `args` as a variable) in a window's page; `done` gets the returned
  // value, on the main thread.
  void evaluate_script(std::string window_label, std::string script, const Json& args,
                       std::function<void(base::Result<Json>)> done) const;
  void observe_events(EventObserver observer) const;

  Runtime& runtime() const;
  const AppContext& context() const;
  // The per-user folders derived from the identifier.
  base::Result<std::string> app_config_dir() const;
  base::Result<std::string> data_base_dir() const;
  base::Result<std::string> config_base_dir() const;

  // Runs `task` on the main loop (at once when already there, after pending events otherwise).
  void run_on_main(std::function<void()> task) const;
  bool on_main_thread() const;
  // Ends the event loop; run() then returns `code`.
  void exit(int code) const;

  // Runs the event loop until exit(); returns the exit code. Main thread only.
  int run() const;

  const std::shared_ptr<AppCore>& core() const { return core_; }

 private:
  void manage_any(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::vector<std::shared_ptr<Plugin>> plugins() const;

  std::shared_ptr<AppCore> core_;
};

class AppBuilder {
 public:
  explicit AppBuilder(std::unique_ptr<Backend> backend);
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;

  AppBuilder& plugin(std::shared_ptr<Plugin> plugin);
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    return manage_any(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }
  AppBuilder& on_window_event(WindowEventHook hook);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& invoke_handler(CommandDispatcher dispatcher);

  // Builds the application: plugins initialised, nothing shown yet. run() creates the windows
  // of the context in order and then calls the setup hook once; a failing hook ends the process
  // with "Failed to setup app: error encountered during setup hook: {message}" on stderr.
  base::Result<App> build(AppContext context);

 private:
  AppBuilder& manage_any(std::type_index type, std::shared_ptr<void> value);
  struct Pending;
  std::unique_ptr<Pending> pending_;
};

}  // namespace desktop
