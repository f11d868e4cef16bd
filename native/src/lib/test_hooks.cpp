// Compiled into quorvane-test only: the release program reads none of these variables.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/run.hpp"
#include "lib/test_page_driver.hpp"
#include "lib/updater_test_hooks.hpp"
#if __has_include("openai/test_hooks.hpp")
#include "openai/test_hooks.hpp"
#define QUORVANE_HAS_OPENAI_OVERRIDE 1
#endif

namespace quorvane {
namespace {

// Appends one line naming the descriptors open now, before the program opens any of its own:
// what a start (or a restart) was handed.
void log_inherited_descriptors(const char* log) {
  std::string line;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
      line += (line.empty() ? "" : " ") + std::string(entry->d_name);
    }
    ::closedir(dir);
  }
  line += "\n";
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace

RunOptions test_run_options() {
  if (const char* log = std::getenv("QUORVANE_TEST_DESCRIPTOR_LOG")) log_inherited_descriptors(log);
  auto flag = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::string_view(value) == "1";
  };
#ifdef QUORVANE_HAS_OPENAI_OVERRIDE
  // A loopback stand-in for the API, when the test names one.
  install_openai_override_from_environment();
#endif
  install_updater_override_from_environment();
  RunOptions options;
  options.report_page_ready = flag("QUORVANE_TEST_REPORT_READY");
#ifdef QUORVANE_TEST_VERSION
  options.version = QUORVANE_TEST_VERSION;
#endif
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
