#pragma once
// Splits a multipart/form-data body into its parts, for checking what a client sent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http_test {

struct ReceivedPart {
  std::string disposition;  // the Content-Disposition value
  std::string name;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
  std::string data;
};

// Empty when the body does not follow the boundary of `content_type_header`.
std::optional<std::vector<ReceivedPart>> parse_multipart(std::string_view content_type_header,
                                                         std::string_view body);

}  // namespace http_test
