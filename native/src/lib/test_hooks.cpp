// Compiled into quorvane-test only: the release program reads none of these variables.
#include <cstdlib>
#include <string_view>

#include "lib/run.hpp"

namespace quorvane {

RunOptions test_run_options() {
  auto flag = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::string_view(value) == "1";
  };
  RunOptions options;
  options.allow_automation = flag("QUORVANE_TEST_ALLOW_AUTOMATION");
  options.report_page_ready = flag("QUORVANE_TEST_REPORT_READY");
  if (const char* text = std::getenv("QUORVANE_TEST_POPUP_TEXT"))
    options.popup_text_at_start = text;
  return options;
}

}  // namespace quorvane
