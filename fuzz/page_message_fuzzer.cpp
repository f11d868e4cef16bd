// The bridge's reader of page messages: any text is a call or the bridge's rejection, and a
// call it hands on can be copied and written (nothing in it nests too deep for that).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/page_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto call = desktop::read_page_call(text);
  if (!call) {
    if (call.error().empty()) std::abort();
    return 0;
  }
  if (!call->args.is_object()) std::abort();
  const desktop::Json copy = call->args;
  (void)copy.dump(-1, ' ', false, desktop::Json::error_handler_t::replace);
  (void)desktop::command_not_found_message(call->command);
  return 0;
}
