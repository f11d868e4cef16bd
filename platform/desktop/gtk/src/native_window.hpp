#pragma once
// One toplevel window from its WindowDefinition, holding one web view with its own content
// manager, so that a page call is known to come from this window.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "desktop/app.hpp"
#include "desktop/backend.hpp"
#include "page_reply.hpp"
#include "shared.hpp"

namespace desktop::gtk {

class NativeWindow {
 public:
  // With `related`, the view shares that view's web process (and so its context).
  NativeWindow(Shared& shared, WebKitWebContext* context, const WindowDefinition& definition,
               const RgbaImage& icon, WebKitWebView* related = nullptr);
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  const std::string& label() const { return label_; }
  WebKitWebView* view() const { return view_; }
  // False once the toolkit destroyed the window (a close that was not prevented).
  bool alive() const { return window_ != nullptr; }
  base::Status apply(WindowOp op);
  bool visible() const;
  // `payload_json` is handed to the page as it stands (the page parses it), so key order holds.
  base::Status deliver(std::string_view event, std::string_view payload_json);
  // Runs a test's own script in the page (see Backend::evaluate_script).
  void evaluate(const std::string& function_body, const std::string& args_json,
                std::function<void(base::Result<std::string>)> done);

 private:
  void configure(const WindowDefinition& definition, const RgbaImage& icon);
  void create_view(WebKitWebContext* context, const WindowDefinition& definition,
                   WebKitWebView* related);
  void notify(WindowEvent::Kind kind);
  void set_input_shape(bool ignore_cursor);
  void present();
  void handle_page_message(JSCValue* value, WebKitScriptMessageReply* reply);

  static gboolean on_map(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);

  Shared& shared_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* manager_ = nullptr;
  std::shared_ptr<PageCalls> calls_;  // while the view lives
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  bool ignore_cursor_ = false;
  bool focus_at_first_show_ = false;
};

}  // namespace desktop::gtk
