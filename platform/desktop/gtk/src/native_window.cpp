#include "native_window.hpp"

#include <memory>
#include <string>

#include "bridge_script.hpp"
#include "desktop/page_message.hpp"
#include "page_reply.hpp"
#include "pixbuf.hpp"
#include "x11_time.hpp"

namespace desktop::gtk {

NativeWindow::NativeWindow(Shared& shared, WebKitWebContext* context,
                           const WindowDefinition& definition, const RgbaImage& icon,
                           WebKitWebView* related)
    : shared_(shared),
      label_(definition.label),
      focus_at_first_show_(definition.focus && definition.focusable) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  configure(definition, icon);
  create_view(context, definition, related);
  g_signal_connect(window_, "map-event", G_CALLBACK(&NativeWindow::on_map), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&NativeWindow::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&NativeWindow::on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&NativeWindow::on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(&NativeWindow::on_focus_out), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&NativeWindow::on_configure), this);
  gtk_widget_show(GTK_WIDGET(view_));
  if (definition.visible) gtk_widget_show(window_);
}

NativeWindow::~NativeWindow() {
  calls_.reset();
  if (manager_ != nullptr) {
    g_signal_handlers_disconnect_by_data(manager_, this);
    webkit_user_content_manager_unregister_script_message_handler_in_world(
        manager_, std::string(kMessageHandlerName).c_str(), std::string(kBridgeWorldName).c_str());
  }
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  if (manager_ != nullptr) g_object_unref(manager_);
}

void NativeWindow::configure(const WindowDefinition& d, const RgbaImage& icon) {
  auto* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, d.title.c_str());
  gtk_window_set_resizable(window, d.resizable);
  if (d.resizable) {
    gtk_window_set_default_size(window, d.width, d.height);
  } else {
    // A window that cannot be resized ignores its default size in GTK 3.
    gtk_widget_set_size_request(window_, d.width, d.height);
  }
  GdkGeometry geometry{};
  int hints = 0;
  if (d.min_width || d.min_height) {
    geometry.min_width = d.min_width.value_or(0);
    geometry.min_height = d.min_height.value_or(0);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (d.max_width || d.max_height) {
    geometry.max_width = d.max_width.value_or(G_MAXSHORT);
    geometry.max_height = d.max_height.value_or(G_MAXSHORT);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) {
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  if (d.x && d.y) {
    gtk_window_move(window, *d.x, *d.y);
  } else if (d.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_decorated(window, d.decorations);
  gtk_window_set_deletable(window, d.closable);
  gtk_window_set_keep_above(window, d.always_on_top);
  if (d.visible_on_all_workspaces) gtk_window_stick(window);
  // A window kept out of the taskbar is kept out of the pager too.
  gtk_window_set_skip_taskbar_hint(window, d.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, d.skip_taskbar);
  gtk_window_set_accept_focus(window, d.focusable);
  gtk_window_set_focus_on_map(window, d.focusable && d.focus);
  if (d.always_on_top && !d.focusable) {
    // A window manager stacks a fullscreen window over every window it manages, "above" ones
    // too. A window it does not manage is raised by each show and stays over the game, on every
    // workspace and out of every task list; it takes no focus anyway.
    gtk_widget_realize(window_);
    gdk_window_set_override_redirect(gtk_widget_get_window(window_), TRUE);
  }
  if (d.background_color) {
    // The window shows this colour until the view paints its first frame.
    const auto& c = *d.background_color;
    const std::string css = "window { background-color: rgba(" + std::to_string(c.r) + "," +
                            std::to_string(c.g) + "," + std::to_string(c.b) + "," +
                            std::to_string(c.a / 255.0) + "); }";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
  }
  if (icon.width > 0 && icon.height > 0) {
    if (GdkPixbuf* pixbuf = pixbuf_from_rgba(icon)) {
      gtk_window_set_icon(window, pixbuf);
      g_object_unref(pixbuf);
    }
  }
}

void NativeWindow::create_view(WebKitWebContext* context, const WindowDefinition& d,
                               WebKitWebView* related) {
  manager_ = webkit_user_content_manager_new();
  const std::string bridge(kBridgeScript);
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager_, script);
  webkit_user_script_unref(script);
  // The handler lives in a world of its own, which only the relay's script enters, so that no
  // frame of the page can post to it directly.
  const std::string relay(kRelayScript);
  const std::string world(kBridgeWorldName);
  WebKitUserScript* relay_script = webkit_user_script_new_for_world(
      relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
  webkit_user_content_manager_add_script(manager_, relay_script);
  webkit_user_script_unref(relay_script);
  const std::string handler(kMessageHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, handler.c_str(),
                                                                         world.c_str());
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(manager_, signal.c_str(), G_CALLBACK(&NativeWindow::on_script_message), this);

  // A related view takes the web process of the other (and its context) but keeps its own
  // content manager, which is what tells the calling window.
  view_ = related != nullptr
              ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                             "user-content-manager", manager_, nullptr))
              : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", manager_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (d.background_color) {
    const GdkRGBA colour{d.background_color->r / 255.0, d.background_color->g / 255.0,
                         d.background_color->b / 255.0, d.background_color->a / 255.0};
    webkit_web_view_set_background_color(view_, &colour);
  }
  calls_ = std::make_shared<PageCalls>(view_);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&NativeWindow::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&NativeWindow::on_load_changed), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  std::string_view page = d.url;
  while (page.starts_with('/')) page.remove_prefix(1);
  const std::string uri = shared_.origin + "/" + std::string(page);
  webkit_web_view_load_uri(view_, uri.c_str());
}

base::Status NativeWindow::apply(WindowOp op) {
  if (!alive()) return base::fail("The window “" + label_ + "” no longer exists.");
  switch (op) {
    case WindowOp::Show:
      gtk_widget_show(window_);
      break;
    case WindowOp::Hide:
      gtk_widget_hide(window_);
      break;
    case WindowOp::Unminimize:
      gtk_window_deiconify(GTK_WINDOW(window_));
      break;
    case WindowOp::Focus:
      present();
      break;
    case WindowOp::IgnoreCursorEvents:
      set_input_shape(true);
      break;
    case WindowOp::AcceptCursorEvents:
      set_input_shape(false);
      break;
  }
  return {};
}

void NativeWindow::present() {
  // A window manager honours a focus request only with a real timestamp; the X server's current
  // time is one even when no input event is being handled.
  gtk_window_present_with_time(GTK_WINDOW(window_), server_time(window_));
}

void NativeWindow::set_input_shape(bool ignore_cursor) {
  // An empty input region lets every pointer event through to the windows below.
  ignore_cursor_ = ignore_cursor;
  gtk_widget_realize(window_);
  if (ignore_cursor) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(window_, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(window_, nullptr);
  }
}

bool NativeWindow::visible() const { return alive() && gtk_widget_get_visible(window_); }

base::Status NativeWindow::deliver(std::string_view event, std::string_view payload_json) {
  if (!alive()) return base::fail("The window “" + label_ + "” no longer exists.");
  const std::string name(event);
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
    return base::fail("The event name is not valid UTF-8.");
  }
  // Valid JSON text holds no NUL byte (a string escapes it), so the C string is the whole text.
  const std::string data(payload_json);
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(data.c_str()));
  const std::string body(kReceiveFunctionBody);
  // The payload is an argument of the call, never part of the script text. A page that cannot
  // take the event (not loaded yet, gone) drops it.
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&arguments),
      nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
      },
      nullptr);
  return {};
}

void NativeWindow::evaluate(const std::string& function_body, const std::string& args_json,
                            std::function<void(base::Result<std::string>)> done) {
  if (!alive()) return done(base::fail("The window “" + label_ + "” no longer exists."));
  // The value goes back as JSON text, so what the native side sees is what the page returned.
  const std::string body =
      "const args = JSON.parse(argsJson);\n"
      "const value = await (async () => {\n" +
      function_body +
      "\n})();\n"
      "return JSON.stringify(value === undefined ? null : value);";
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "argsJson", g_variant_new_string(args_json.c_str()));
  auto* pending = new std::function<void(base::Result<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&arguments),
      nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(base::Result<std::string>)>> finish(
            static_cast<std::function<void(base::Result<std::string>)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          std::string message = error != nullptr ? error->message : "the script failed";
          if (error != nullptr) g_error_free(error);
          return (*finish)(base::fail("The script failed: " + message));
        }
        std::string text = "null";
        if (jsc_value_is_string(value)) {
          char* raw = jsc_value_to_string(value);
          text = raw;
          g_free(raw);
        }
        g_object_unref(value);
        (*finish)(std::move(text));
      },
      pending);
}

void NativeWindow::notify(WindowEvent::Kind kind) {
  WindowEvent event{kind};
  shared_.host->on_window_event(label_, event);
}

gboolean NativeWindow::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  // A reparenting window manager copies the input shape onto its frame only when told of a
  // change while it manages the window, and every show is a new management: apply it again.
  auto* window = static_cast<NativeWindow*>(self);
  if (window->ignore_cursor_) {
    window->set_input_shape(false);
    window->set_input_shape(true);
  }
  // A window manager need not focus a new window by itself (openbox does not for one kept out
  // of the taskbar), so a window meant to take the focus asks for it once it is mapped.
  if (window->focus_at_first_show_) {
    window->focus_at_first_show_ = false;
    window->present();
  }
  return FALSE;
}

gboolean NativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  WindowEvent event{WindowEvent::Kind::CloseRequested};
  window->shared_.host->on_window_event(window->label_, event);
  return event.close_prevented ? TRUE : FALSE;
}

void NativeWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  window->window_ = nullptr;
  window->view_ = nullptr;
  // Answers still to come find no page: they are refused without asking the view.
  window->calls_.reset();
  window->notify(WindowEvent::Kind::Destroyed);
}

gboolean NativeWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<NativeWindow*>(self)->notify(WindowEvent::Kind::Focused);
  return FALSE;
}

gboolean NativeWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<NativeWindow*>(self)->notify(WindowEvent::Kind::Unfocused);
  return FALSE;
}

gboolean NativeWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  const bool moved = event->x != window->x_ || event->y != window->y_;
  const bool resized = event->width != window->width_ || event->height != window->height_;
  window->x_ = event->x, window->y_ = event->y;
  window->width_ = event->width, window->height_ = event->height;
  if (moved) window->notify(WindowEvent::Kind::Moved);
  if (resized) window->notify(WindowEvent::Kind::Resized);
  return FALSE;
}

void NativeWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A committed load is a new document: whatever the old one subscribed to is gone.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* window = static_cast<NativeWindow*>(self);
  window->shared_.host->on_page_loaded(window->label_);
}

gboolean NativeWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Our pages stay our pages: another origin would get the bridge's message channel.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
      window->shared_.is_own_uri(uri)) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  // A link the user followed goes to the URL opener (which checks its scope); a script that
  // navigates or opens windows gets nothing. WebKit counts the handling of an event that we
  // hand to the page as a user gesture, so the navigation type is what tells a link click.
  if (uri != nullptr && webkit_navigation_action_is_user_gesture(action) &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    window->shared_.host->on_open_link(window->label_, uri);
  }
  return TRUE;
}

gboolean NativeWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                         WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<NativeWindow*>(self)->handle_page_message(value, reply);
  return TRUE;
}

void NativeWindow::handle_page_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  const char* current = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  if (current == nullptr || !shared_.is_own_uri(current)) {
    webkit_script_message_reply_return_error_message(
        reply, "Calls are accepted only from the application's own pages.");
    return;
  }
  // Every check of the message's text happens in the one reader, before anything parses,
  // copies or serializes it. The text is taken with its length: a NUL byte inside would end a
  // C string early and let what follows it pass unseen.
  base::Result<PageCallMessage> call = base::fail(std::string(kUnreadableCall));
  if (jsc_value_is_string(value)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    call = read_page_call(std::string_view(data != nullptr ? data : "", size));
    g_bytes_unref(bytes);
  }
  if (!call) {
    answer_now(reply, value, false, JsonText(Json(call.error())));
    return;
  }
  if (!calls_->has_room()) {
    answer_now(reply, value, false, JsonText(Json(std::string(kTooManyWaitingCalls))));
    return;
  }
  IncomingCall incoming(shared_, calls_, reply, value);
  try {
    shared_.host->on_page_call(label_, std::move(call->command), std::move(call->args),
                               incoming.reply());
  } catch (const std::exception& error) {
    incoming.reply().reject(std::string("The call failed: ") + error.what());
  } catch (...) {
    incoming.reply().reject("The call failed.");
  }
}

}  // namespace desktop::gtk
