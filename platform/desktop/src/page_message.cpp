/*
 * JSON from pages and other processes is guarded before parsing: size, NUL bytes and nesting depth
 * are checked with linear scans. The text is then parsed without exceptions. A page call is read
 * into a command text and an args object.
 */
#include "desktop/page_message.hpp"

#include "base/utf8.hpp"

namespace desktop {

// Brackets are counted outside strings, skipping escaped characters inside them, and the check
// fails as soon as depth passes the limit. Extra closers never take depth below zero. With limit
// 2, "[[1]]" passes and "[[[1]]]" fails at the third [.
bool json_nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

base::Result<Json> parse_limited_json(std::string_view text, std::size_t max_bytes) {
  if (text.size() > max_bytes) return base::fail("the message is too large");
  if (text.find('\0') != std::string_view::npos) return base::fail("the message holds a NUL byte");
  if (!json_nesting_within(text, kMaxJsonNesting)) return base::fail("the message nests too deep");
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return base::fail("the message is not JSON");
  return value;
}

base::Result<PageCallMessage> read_page_call(std::string_view text) {
  auto parsed = parse_limited_json(text, kMaxPageMessageBytes);
  if (!parsed) return base::fail(std::string(kUnreadableCall));
  Json& call = *parsed;
  if (!call.is_object()) return base::fail(std::string(kUnreadableCall));
  auto command = call.find("command");
  if (command == call.end() || !command->is_string()) {
    return base::fail(std::string(kUnreadableCall));
  }
  PageCallMessage message;
  message.command = command->get<std::string>();
  auto args = call.find("args");
  // A missing or null args becomes an empty object, the same rule on_page_call applies.
  if (args == call.end() || args->is_null()) {
    message.args = Json::object();
  } else if (args->is_object()) {
    message.args = std::move(*args);
  } else {
    return base::fail("The arguments of a call must be an object.");
  }
  return message;
}

// Names up to 64 bytes are only sanitized. Longer names are cut at 64 bytes, moved back to the
// start of a UTF-8 character, and given an ellipsis.
std::string shortened_for_message(std::string_view name) {
  constexpr std::size_t kShown = 64;
  if (name.size() <= kShown) return base::sanitize_utf8(name);
  std::size_t cut = kShown;
  // Back to the start of a character: continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return base::sanitize_utf8(name.substr(0, cut)) + "…";
}

}  // namespace desktop
