#pragma once
// The program: assembles the desktop application and runs its event loop.

#include <functional>
#include <optional>
#include <string>

namespace desktop {
class App;
}

namespace quorvane {

// What only the test build sets (from its environment, test_hooks.cpp).
struct RunOptions {
  // Shown in the popup once start-up is done, to test the popup on the real desktop.
  std::optional<std::string> popup_text_at_start;
  // Writes "main page ready" to standard output when the main window's page first calls a
  // command, to measure start-up.
  bool report_page_ready = false;
  // Runs once start-up is done (the page driver and the event log).
  std::function<void(desktop::App&)> after_setup;
};

// Returns the exit code once the event loop has ended.
int run(const RunOptions& options = {});

// The test build's options, read from QUORVANE_TEST_* variables.
RunOptions test_run_options();

}  // namespace quorvane
