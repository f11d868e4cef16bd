// Masking the API key in a text from outside: the first byte says how long the key is, the rest
// is the text. The spans found must lie in the text in order, masking keeps UTF-8 text UTF-8,
// and a key put into the text as it is never comes out.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/utf8.hpp"
#include "openai/key_forms.hpp"
#include "openai/shown_text.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool plain_ascii(std::string_view key) {
  for (const char c : key) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && c != '-' && c != '_') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t key_length = std::min<std::size_t>(data[0] % 48 + 1, input.size());
  const std::string key = input.substr(0, key_length);
  const std::string text = input.substr(key_length);

  std::size_t end = 0;
  for (const auto& span : quorvane::key_spans(text, key)) {
    require(span.begin >= end && span.begin < span.end && span.end <= text.size());
    end = span.end;
  }
  const std::string masked = quorvane::masked_text(text, key);
  if (base::is_valid_utf8(text) && base::is_valid_utf8(key)) require(base::is_valid_utf8(masked));
  (void)quorvane::shown_text(text, key);

  if (key.size() >= quorvane::kShortestKeyFoundInAnyForm && plain_ascii(key)) {
    const std::size_t at = text.size() / 2;
    const std::string planted = text.substr(0, at) + key + text.substr(at);
    require(quorvane::masked_text(planted, key).find(key) == std::string::npos);
  }
  return 0;
}
