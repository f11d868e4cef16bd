#pragma once
// Reading the text of one message that a page or another process sends. Every check that keeps
// such a text from hurting the program happens here, before anything parses, copies or
// serializes it: the size, NUL bytes (which end the text for the JSON parser) and the nesting
// depth (the JSON library copies and writes values recursively, so a deep value overflows the
// stack).

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "desktop/app.hpp"

namespace desktop {

// A page message is at most this many bytes.
inline constexpr std::size_t kMaxPageMessageBytes = 1024 * 1024;
// Deeper arrays and objects are refused. The program's own messages are a few levels deep.
inline constexpr std::size_t kMaxJsonNesting = 64;

// The text of a refused page call, whatever the reason.
inline constexpr std::string_view kUnreadableCall = "The call could not be read.";

// Whether no array or object in the JSON text nests deeper than `limit`. It only counts
// brackets outside strings, so it is linear and never recurses.
bool json_nesting_within(std::string_view text, std::size_t limit);

// Parses one JSON value, refusing a text that is larger than `max_bytes`, holds a NUL byte,
// nests deeper than kMaxJsonNesting or is not one well-formed JSON value.
base::Result<Json> parse_limited_json(std::string_view text, std::size_t max_bytes);

// One page call: {"command": text, "args": object (missing or null: empty)}.
struct PageCallMessage {
  std::string command;
  Json args;
};

// Reads a page call; any failure is kUnreadableCall, except arguments that are not an object.
base::Result<PageCallMessage> read_page_call(std::string_view text);

// What a page may see of a name it sent that was refused: at most 64 bytes, cut at a whole
// UTF-8 character, with "…" when shortened.
std::string shortened_for_message(std::string_view name);

}  // namespace desktop
