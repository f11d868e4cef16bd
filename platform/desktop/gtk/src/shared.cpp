/*
 * Takes a URI as ours only if the origin ends there or is followed by '/', '?' or '#'.
 */
#include "shared.hpp"

namespace desktop::gtk {

bool Shared::is_own_uri(std::string_view uri) const {
  if (!uri.starts_with(origin)) return false;
  const auto rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace desktop::gtk
