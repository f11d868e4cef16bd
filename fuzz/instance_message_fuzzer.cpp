// The single-instance guard's reader of a later launch's message: any text is a message or
// nothing, and a message reads back the same after writing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.hpp"
#include "desktop/instance_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = desktop::read_instance_message(text);
  if (!message) return 0;
  auto again = desktop::read_instance_message(desktop::write_instance_message(*message));
  if (!again || again->arguments != message->arguments || again->cwd != message->cwd) {
    std::abort();
  }
  return 0;
}
