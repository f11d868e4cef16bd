#pragma once
// Test build only: lets a test drive the program's own pages and watch its events.
//   QUORVANE_TEST_PAGE_SOCKET  a Unix socket on which each line {"window","script","args"} runs
//                              the test's script in that window's page and answers one line
//                              {"ok":true,"value":…} or {"ok":false,"error":"…"};
//   QUORVANE_TEST_EVENT_LOG    a file to which every emitted event is appended as one JSON line
//                              {"event","target","payload"} (target "*" for every window).

#include <filesystem>

namespace desktop {
class App;
}

namespace quorvane {

void serve_page_driver(const desktop::App& app, const std::filesystem::path& socket_path);
void log_events_to(const desktop::App& app, const std::filesystem::path& log_file);

}  // namespace quorvane
