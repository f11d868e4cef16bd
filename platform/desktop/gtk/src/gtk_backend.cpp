#include "desktop/gtk_backend.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "native_window.hpp"
#include "scheme_handler.hpp"
#include "shared.hpp"
#include "tray_icon.hpp"

namespace desktop {
namespace {

using gtk::NativeWindow;

// Answers the toolkit's late callbacks once the real host is gone.
class SilentHost final : public BackendHost {
 public:
  void on_page_call(std::string_view, std::string, nlohmann::json, Reply reply) override {
    reply.reject("The application has ended.");
  }
  void on_window_event(std::string_view, WindowEvent&) override {}
  std::optional<AssetAnswer> on_asset_request(std::string_view) override { return std::nullopt; }
  void on_tray_icon_event(const TrayIconEvent&) override {}
  void on_tray_menu_event(const std::string&) override {}
  void on_ready() override {}
  void on_page_loaded(std::string_view) override {}
  void on_open_link(std::string_view, std::string) override {}
};

BackendHost& silent_host() {
  static SilentHost host;
  return host;
}

class GtkBackend final : public Backend {
 public:
  ~GtkBackend() override {
    shared_->queue->close();
    if (shared_->main_thread != std::thread::id{} && !shared_->on_main_thread()) {
      // The last application handle was dropped on another thread (a worker finishing after
      // the loop ended). GTK and WebKit may only be touched on the main thread, so the toolkit
      // objects are left to the end of the process, their handlers talking to nobody.
      shared_->host = &silent_host();
      (void)shared_.release();
      for (auto& entry : windows_) (void)entry.second.release();
      (void)tray_.release();
      return;
    }
    tray_.reset();
    windows_.clear();
    if (loop_ != nullptr) g_main_loop_unref(loop_);
    if (context_ != nullptr) g_object_unref(context_);
  }

  base::Status start(BackendHost& host, const AppContext& context) override {
    if (context_ != nullptr) return base::fail("The desktop backend is already started.");
    if (!gtk_init_check(nullptr, nullptr)) return base::fail("Could not open the display.");
    shared_->host = &host;
    shared_->scheme = context.scheme;
    shared_->origin = context.scheme + "://localhost";
    shared_->main_thread = std::this_thread::get_id();
    window_icon_ = context.window_icon;
    // Nothing the pages store needs to outlive the process: the settings live with the program.
    context_ = webkit_web_context_new_ephemeral();
    gtk::register_scheme(context_, *shared_);
    loop_ = g_main_loop_new(nullptr, FALSE);
    return {};
  }

  base::Status create_window(const WindowDefinition& definition) override {
    if (auto status = require_main("create a window"); !status) return status;
    if (context_ == nullptr) return base::fail("The desktop backend is not started.");
    if (has_window(definition.label)) {
      return base::fail("A window labelled “" + definition.label + "” already exists.");
    }
    windows_[definition.label] = std::make_unique<NativeWindow>(*shared_, context_, definition,
                                                                window_icon_, related_view());
    return {};
  }

  bool has_window(std::string_view label) const override { return find(label) != nullptr; }

  base::Status window_op(std::string_view label, WindowOp op) override {
    if (auto status = require_main("change a window"); !status) return status;
    NativeWindow* window = find(label);
    if (window == nullptr) return missing(label);
    return window->apply(op);
  }

  base::Result<bool> is_visible(std::string_view label) const override {
    if (auto status = require_main("query a window"); !status) return status.failure();
    const NativeWindow* window = find(label);
    if (window == nullptr) return missing(label).failure();
    return window->visible();
  }

  base::Status deliver_event(std::string_view label, std::string_view event,
                             std::string_view payload_json) override {
    if (auto status = require_main("deliver an event"); !status) return status;
    NativeWindow* window = find(label);
    if (window == nullptr) return missing(label);
    return window->deliver(event, payload_json);
  }

  void evaluate_script(std::string_view label, const std::string& function_body,
                       const std::string& args_json,
                       std::function<void(base::Result<std::string>)> done) override {
    if (auto status = require_main("run a script"); !status) return done(status.failure());
    NativeWindow* window = find(label);
    if (window == nullptr) return done(missing(label).failure());
    window->evaluate(function_body, args_json, std::move(done));
  }

  base::Status build_tray(const TrayDefinition& tray) override {
    if (auto status = require_main("build the tray icon"); !status) return status;
    if (context_ == nullptr) return base::fail("The desktop backend is not started.");
    tray_.reset();
    tray_ = std::make_unique<gtk::TrayIcon>(*shared_, tray);
    return {};
  }

  void post(std::function<void()> task) override { shared_->queue->post(std::move(task)); }

  bool on_main_thread() const override { return shared_->on_main_thread(); }

  int run() override {
    if (loop_ == nullptr) return 1;
    {
      std::lock_guard lock(quit_mutex_);
      if (quit_requested_) {
        quit_requested_ = false;
        return exit_code_;
      }
    }
    if (!ready_posted_) {
      // The host's ready hook runs in the loop's first iteration, after the windows it created.
      ready_posted_ = true;
      post([this] { shared_->host->on_ready(); });
    }
    g_main_loop_run(loop_);
    // Each quit ends one run, so a test may run the loop again.
    std::lock_guard lock(quit_mutex_);
    quit_requested_ = false;
    return exit_code_;
  }

  void quit(int code) override {
    std::lock_guard lock(quit_mutex_);
    if (quit_requested_) return;
    quit_requested_ = true;
    exit_code_ = code;
    if (loop_ != nullptr) g_main_loop_quit(loop_);
  }

 private:
  NativeWindow* find(std::string_view label) const {
    auto it = windows_.find(label);
    if (it == windows_.end() || !it->second->alive()) return nullptr;
    return it->second.get();
  }

  // Every page is of our one origin, so they can all live in one web process: a new view is
  // related to one that exists. A web process per view would cost the memory of a whole second
  // engine for the hidden popup.
  WebKitWebView* related_view() const {
    for (const auto& [label, window] : windows_) {
      if (window->alive()) return window->view();
    }
    return nullptr;
  }

  static base::Status missing(std::string_view label) {
    return base::fail("There is no window labelled “" + std::string(label) + "”.");
  }

  base::Status require_main(std::string_view what) const {
    if (shared_->main_thread != std::thread::id{} && !shared_->on_main_thread()) {
      return base::fail("Only the main thread may " + std::string(what) + ".");
    }
    return {};
  }

  std::unique_ptr<gtk::Shared> shared_ = std::make_unique<gtk::Shared>();
  RgbaImage window_icon_;
  WebKitWebContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> windows_;
  std::unique_ptr<gtk::TrayIcon> tray_;
  std::mutex quit_mutex_;
  bool quit_requested_ = false;
  bool ready_posted_ = false;
  int exit_code_ = 0;
};

}  // namespace

std::unique_ptr<Backend> make_gtk_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace desktop
