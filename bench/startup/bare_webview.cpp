// The floor for this stack: one GTK window with one WebKitGTK web view that loads the same page
// from the same files over a custom scheme, and nothing else. The page runs in its browser
// preview mode, so it shows the settings without asking anyone. Prints "settings shown MS" once
// the page has marked the frame that shows them (MS: that moment on the wall clock, in
// milliseconds since the epoch, as the page's own clock gives it), then idles until killed.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string dist_dir;

const char* media_type(const std::string& path) {
  auto ends = [&](const char* suffix) { return g_str_has_suffix(path.c_str(), suffix); };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".png")) return "image/png";
  if (ends(".mp3")) return "audio/mpeg";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/" || path.find("..") != std::string::npos) path = "/index.html";
  std::ifstream in(dist_dir + path, std::ios::binary);
  if (!in) {
    in.open(dist_dir + "/index.html", std::ios::binary);
    path = "/index.html";
  }
  std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  GInputStream* stream = g_memory_input_stream_new_from_data(
      g_memdup2(body.data(), body.size()), static_cast<gssize>(body.size()), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()),
                                   media_type(path));
  g_object_unref(stream);
}

// Hands the page's "settings-shown" mark to the handler below as soon as the page sets it.
constexpr const char* kWatchScript = R"js(
new PerformanceObserver((list, observer) => {
  const entry = list.getEntriesByName("settings-shown")[0];
  if (!entry) return;
  observer.disconnect();
  window.webkit.messageHandlers.bench.postMessage(String(performance.timeOrigin + entry.startTime));
}).observe({ type: "mark", buffered: true });
)js";

void on_mark(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("settings shown %s\n", text);
  std::fflush(stdout);
  g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIST_DIR\n", argv[0]);
    return 2;
  }
  dist_dir = argv[1];
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "bench");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 520, 610);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kWatchScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(manager, "bench");
  g_signal_connect(manager, "script-message-received::bench", G_CALLBACK(on_mark), nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", manager, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
