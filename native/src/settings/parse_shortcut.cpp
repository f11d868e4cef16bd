/*
 * Trims the text before parsing, but the error quotes the untrimmed text after passing it through
 * sanitize_utf8.
 */
#include "settings/parse_shortcut.hpp"

#include <string>

#include "base/utf8.hpp"

namespace quorvane {

base::Result<desktop::Shortcut> parse_shortcut(std::string_view text) {
  auto parsed = desktop::parse_shortcut_text(base::trim_white_space(text));
  if (parsed.ok()) return parsed;
  return base::fail("Invalid shortcut \xE2\x80\x9C" + base::sanitize_utf8(text) +
                    "\xE2\x80\x9D: " + parsed.error());
}

}  // namespace quorvane
