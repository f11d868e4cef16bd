/*
 * Splits a multipart/form-data body to check what a client sent. The boundary comes from the
 * Content-Type header, each part head is scanned for Content-Disposition and Content-Type lines,
 * and name and filename are read from quoted parameters. Any departure from the expected layout
 * gives nullopt, never a partial list.
 */
#include "multipart.hpp"

namespace http_test {
namespace {

// Searching for `; name="` does not match inside `filename="`, which follows "file" rather than ";
// "; for `form-data; name="file"; filename="a.wav"` it yields "file". A missing or unterminated
// quote gives nullopt.
std::optional<std::string> quoted_parameter(std::string_view header, std::string_view name) {
  const std::string key = "; " + std::string(name) + "=\"";
  const auto start = header.find(key);
  if (start == std::string_view::npos) return std::nullopt;
  const auto value_start = start + key.size();
  const auto end = header.find('"', value_start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(header.substr(value_start, end - value_start));
}

}  // namespace

std::optional<std::vector<ReceivedPart>> parse_multipart(std::string_view content_type_header,
                                                         std::string_view body) {
  const std::string marker = "boundary=";
  const auto at = content_type_header.find(marker);
  if (!content_type_header.starts_with("multipart/form-data") || at == std::string_view::npos) {
    return std::nullopt;
  }
  // Everything after "boundary=" to the end of the header becomes the boundary.
  const std::string delimiter = "--" + std::string(content_type_header.substr(at + marker.size()));
  std::vector<ReceivedPart> parts;
  if (!body.starts_with(delimiter)) return std::nullopt;
  std::size_t pos = delimiter.size();
  for (;;) {
    // After a delimiter, "--" marks the closing one, with or without a trailing CRLF; anything
    // other than CRLF there is malformed.
    if (body.substr(pos).starts_with("--\r\n") || body.substr(pos) == "--") return parts;
    if (!body.substr(pos).starts_with("\r\n")) return std::nullopt;
    pos += 2;
    const auto head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string_view::npos) return std::nullopt;
    ReceivedPart part;
    std::string_view head = body.substr(pos, head_end - pos);
    while (!head.empty()) {
      const auto line_end = head.find("\r\n");
      const std::string_view line = head.substr(0, line_end);
      if (line.starts_with("Content-Disposition: ")) {
        // 21 and 14 are the lengths of the prefixes "Content-Disposition: " and "Content-Type: ";
        // header names match case-sensitively.
        part.disposition = std::string(line.substr(21));
      } else if (line.starts_with("Content-Type: ")) {
        part.content_type = std::string(line.substr(14));
      }
      head = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
    }
    part.name = quoted_parameter(part.disposition, "name").value_or("");
    part.file_name = quoted_parameter(part.disposition, "filename");
    const auto data_start = head_end + 4;
    // A part's data ends at the CRLF before the next delimiter, because that CRLF belongs to the
    // delimiter.
    const auto next = body.find("\r\n" + delimiter, data_start);
    if (next == std::string_view::npos) return std::nullopt;
    part.data = std::string(body.substr(data_start, next - data_start));
    parts.push_back(std::move(part));
    // Skips that CRLF and the delimiter, leaving pos on the "--" or CRLF that the next pass
    // checks.
    pos = next + 2 + delimiter.size();
  }
}

}  // namespace http_test
