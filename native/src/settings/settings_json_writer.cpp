/*
 * Turns an AppSettings record into JSON text: one member per entry of the field table, in table
 * order, keyed by the field's key, so each key appears once. `write` does the work for both entry
 * points; the pretty form puts each member on its own line, indented by two spaces, and the
 * compact form adds no white space. Strings go through `append_json_string`, which repairs text
 * that is not UTF-8 before escaping it.
 */
#include <cstdio>
#include <string>
#include <type_traits>

#include "base/utf8.hpp"
#include "settings/settings_fields.hpp"
#include "settings/settings_json.hpp"

namespace quorvane {
namespace {

void append_json_string(std::string& out, std::string_view raw) {
  std::string sanitized;
  if (!base::is_valid_utf8(raw)) {
    sanitized = base::sanitize_utf8(raw);
    raw = sanitized;
  }
  out.push_back('"');
  for (const char c : raw) {
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out.append(escape);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

std::string write(const AppSettings& settings, bool pretty) {
  std::string out;
  out.reserve(512);
  out.append(pretty ? "{\n" : "{");
  bool first = true;
  for (const auto& field : settings_fields::kFields) {
    if (!first) out.append(pretty ? ",\n" : ",");
    first = false;
    if (pretty) out.append("  ");
    append_json_string(out, field.key);
    out.append(pretty ? ": " : ":");
    std::visit(
        [&](auto member) {
          const auto& value = settings.*member;
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::string>) {
            append_json_string(out, value);
          } else if constexpr (std::is_same_v<T, bool>) {
            out.append(value ? "true" : "false");
          } else {
            // A version is written as a plain decimal integer, for example 3.
            out.append(std::to_string(value));
          }
        },
        field.member);
  }
  out.append(pretty ? "\n}" : "}");
  return out;
}

}  // namespace

std::string serialize_app_settings(const AppSettings& settings) { return write(settings, false); }

std::string serialize_app_settings_pretty(const AppSettings& settings) {
  return write(settings, true);
}

}  // namespace quorvane
