#pragma once
// Serving the embedded assets over the custom scheme: which table entry answers a request path,
// its bytes, its media type and, for the page, the security policy header.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/context.hpp"
#include "lib/embedded_files.hpp"

namespace quorvane {

// The whole Brotli stream decompressed, or nothing when the data is not one complete stream.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data);

// "%2E" becomes "."; a "%" not followed by two hex digits stays as it is. Bytes that do not
// form UTF-8 after decoding are replaced by U+FFFD.
std::string percent_decode(std::string_view text);

// Media type from the content where it shows one (PNG, MP3, HTML), else from the path's ending.
std::string media_type_for(std::string_view content, std::string_view path);

// The answer for a request path as the web view reports it (percent-encoded, without the
// query). A path that is not in the table falls back to "{path}.html", "{path}/index.html" and
// finally "index.html"; an entry that does not decompress counts as missing. Answers whose key
// ends in ".html" carry `content_security_policy`. No entry at all gives nothing.
std::optional<desktop::AssetAnswer> resolve_asset(AssetTable table, std::string_view request_path,
                                                  std::string_view content_security_policy);

}  // namespace quorvane
