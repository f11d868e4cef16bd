#include "updater/manifest.hpp"

#include <nlohmann/json.hpp>

namespace updater {
namespace {

base::Failure unreadable(std::string_view why) {
  return base::fail("The update manifest could not be read: " + std::string(why) + ".");
}

const nlohmann::json* member(const nlohmann::json& object, const char* name) {
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// The last path segment of an http(s) address without query or fragment; empty when there is
// none or it holds anything but plain file-name characters.
std::string file_name_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  auto rest = url.substr(scheme_end + 3);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return {};
  auto path = rest.substr(slash);
  if (path.find_first_of("?#") != std::string_view::npos) return {};
  auto name = path.substr(path.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") return {};
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) return {};
  }
  return std::string(name);
}

}  // namespace

std::string_view this_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

base::Result<Manifest> parse_manifest(std::string_view text, std::string_view platform,
                                      bool allow_plain_http) {
  if (text.size() > kMaxManifestBytes) return unreadable("it is larger than 64 KiB");
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return unreadable("it is not a JSON object");

  Manifest manifest;
  const auto* version = member(json, "version");
  if (version == nullptr || !version->is_string()) return unreadable("it has no version text");
  manifest.version = version->get<std::string>();
  // The version is shown in the update notice; no real one comes near this.
  if (manifest.version.size() > kMaxVersionLength) {
    return unreadable("its version is longer than " + std::to_string(kMaxVersionLength) +
                      " characters");
  }
  auto parsed = parse_version(manifest.version);
  if (!parsed) return unreadable("its version is not a semantic version");
  manifest.parsed_version = std::move(*parsed);

  if (const auto* notes = member(json, "notes")) {
    if (!notes->is_string()) return unreadable("its notes are not a text");
    manifest.notes = notes->get<std::string>();
  }

  const auto* platforms = member(json, "platforms");
  if (platforms == nullptr || !platforms->is_object()) return unreadable("it has no platforms");
  const auto* entry = member(*platforms, std::string(platform).c_str());
  if (entry == nullptr) return unreadable("it has no package for " + std::string(platform));
  if (!entry->is_object()) return unreadable("its package entry is not an object");
  const auto* url = member(*entry, "url");
  const auto* signature = member(*entry, "signature");
  if (url == nullptr || !url->is_string()) return unreadable("its package has no address");
  if (signature == nullptr || !signature->is_string()) {
    return unreadable("its package has no signature");
  }
  manifest.url = url->get<std::string>();
  const bool https = manifest.url.starts_with("https://");
  const bool plain = manifest.url.starts_with("http://");
  if (!https && !(plain && allow_plain_http)) {
    return unreadable("its package address is not an HTTPS address");
  }
  manifest.file_name = file_name_of(manifest.url);
  if (manifest.file_name.empty()) return unreadable("its package address names no file");

  auto signature_text = decode_base64(signature->get<std::string>());
  if (!signature_text) return unreadable("its signature is not base64");
  auto read = parse_signature(*signature_text);
  if (!read) return unreadable("its signature is not a minisign signature");
  manifest.signature = std::move(*read);
  return manifest;
}

base::Result<SignedRelease> parse_trusted_comment(std::string_view comment) {
  const auto incomplete = [] {
    return base::fail(
        "The update's signed comment does not name one version, one file and one platform.");
  };
  SignedRelease release;
  struct Field {
    std::string_view key;
    std::string* value;
    bool seen = false;
  };
  Field fields[] = {
      {"version", &release.version}, {"file", &release.file_name}, {"platform", &release.platform}};
  std::size_t start = 0;
  while (start <= comment.size()) {
    auto end = comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = comment.size();
    const auto text = comment.substr(start, end - start);
    start = end + 1;
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) continue;
    for (auto& field : fields) {
      if (text.substr(0, colon) != field.key) continue;
      // A second value could say something else than the first: refuse rather than pick one.
      if (field.seen || colon + 1 == text.size()) return incomplete();
      field.seen = true;
      *field.value = std::string(text.substr(colon + 1));
    }
  }
  for (const auto& field : fields) {
    if (!field.seen) return incomplete();
  }
  return release;
}

}  // namespace updater
