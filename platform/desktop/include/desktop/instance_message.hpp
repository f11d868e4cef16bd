#pragma once
// The message a later launch sends the running instance: its arguments and working directory,
// as {"args": [text...], "cwd": text}.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

inline constexpr std::size_t kMaxInstanceMessageBytes = 64 * 1024;

struct InstanceMessage {
  std::vector<std::string> arguments;
  std::string cwd;
};

std::string write_instance_message(const InstanceMessage& message);
// Nothing for a text that is too large, nests too deep, holds a NUL byte or is not that form.
std::optional<InstanceMessage> read_instance_message(std::string_view text);

}  // namespace desktop
