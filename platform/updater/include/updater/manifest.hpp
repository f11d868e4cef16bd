#pragma once
// The update manifest, a JSON object of our own form:
//   {"version": "1.1.0", "notes": "…",
//    "platforms": {"linux-x86_64": {"url": "https://…/quorvane", "signature": "<base64>"}}}
// where "signature" is the minisign signature file, base64 as a whole. Only this platform's entry
// is read; other members are ignored, but every member read must have its expected type.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "updater/minisign.hpp"
#include "updater/version.hpp"

namespace updater {

inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;
inline constexpr std::size_t kMaxVersionLength = 64;

struct Manifest {
  std::string version;
  Version parsed_version;
  std::string notes;
  std::string url;
  std::string file_name;  // the last path segment of `url`
  Signature signature;
};

// The platform key of this build, such as "linux-x86_64".
std::string_view this_platform();

// `allow_plain_http` is for loopback test servers only.
base::Result<Manifest> parse_manifest(std::string_view text, std::string_view platform,
                                      bool allow_plain_http);

// The trusted comment of a release signature:
// "version:{version} file:{file name} platform:{platform key}" (fields separated by spaces or
// tabs, in any order; other fields, such as minisign's timestamp, are allowed).
struct SignedRelease {
  std::string version;
  std::string file_name;
  std::string platform;
};
base::Result<SignedRelease> parse_trusted_comment(std::string_view comment);

}  // namespace updater
