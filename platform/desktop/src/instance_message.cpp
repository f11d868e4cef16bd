/*
 * A second instance's arguments and working folder are written as a JSON object with "args" and
 * "cwd" and read back. A message is refused when it is oversized, too deep or not an object, or
 * when any argument or the cwd is not text.
 */
#include "desktop/instance_message.hpp"

#include "desktop/page_message.hpp"

namespace desktop {

std::string write_instance_message(const InstanceMessage& message) {
  Json value = {{"args", message.arguments}, {"cwd", message.cwd}};
  // The replace handler substitutes invalid UTF-8 instead of throwing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<InstanceMessage> read_instance_message(std::string_view text) {
  auto parsed = parse_limited_json(text, kMaxInstanceMessageBytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& value = *parsed;
  auto args = value.find("args");
  auto cwd = value.find("cwd");
  if (args == value.end() || !args->is_array() || cwd == value.end() || !cwd->is_string()) {
    return std::nullopt;
  }
  InstanceMessage message;
  for (const auto& argument : *args) {
    if (!argument.is_string()) return std::nullopt;
    message.arguments.push_back(argument.get<std::string>());
  }
  message.cwd = cwd->get<std::string>();
  return message;
}

}  // namespace desktop
