// The temporary files of saves that were killed before their rename: each holds a whole record,
// API key included. Only the running instance saves into its folder, so at start-up, with the
// instance lock held, every one of them is a leftover.

#include <fcntl.h>
#include <unistd.h>

#include "base/leftovers.hpp"
#include "settings/settings_store.hpp"

namespace quorvane {

void remove_settings_leftovers(const SettingsLocations& locations) {
  if (!locations.config_dir.ok()) return;
  const int folder = ::open(locations.config_dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  base::remove_leftovers(folder, std::string(kSettingsFileName) + ".tmp-", base::EntryKind::File);
  ::close(folder);
}

}  // namespace quorvane
