// Compiled into quorvane-test only: the release program reads none of these variables.
#include <cstdlib>
#include <string_view>

#include "lib/run.hpp"
#include "lib/test_page_driver.hpp"
#if __has_include("openai/test_hooks.hpp")
#include "openai/test_hooks.hpp"
#define QUORVANE_HAS_OPENAI_OVERRIDE 1
#endif

namespace quorvane {

RunOptions test_run_options() {
  auto flag = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::string_view(value) == "1";
  };
#ifdef QUORVANE_HAS_OPENAI_OVERRIDE
  // A loopback stand-in for the API, when the test names one.
  install_openai_override_from_environment();
#endif
  RunOptions options;
  options.report_page_ready = flag("QUORVANE_TEST_REPORT_READY");
  if (const char* text = std::getenv("QUORVANE_TEST_POPUP_TEXT"))
    options.popup_text_at_start = text;
  const char* socket = std::getenv("QUORVANE_TEST_PAGE_SOCKET");
  const char* event_log = std::getenv("QUORVANE_TEST_EVENT_LOG");
  if (socket != nullptr || event_log != nullptr) {
    options.after_setup = [socket = std::string(socket ? socket : ""),
                           event_log = std::string(event_log ? event_log : "")](desktop::App& app) {
      if (!event_log.empty()) log_events_to(app, event_log);
      if (!socket.empty()) serve_page_driver(app, socket);
    };
  }
  return options;
}

}  // namespace quorvane
