#pragma once
// The per-user base folders of the XDG base directory rules, and the application's folder in one.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace desktop {

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
base::Result<std::string> config_base_folder();
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
base::Result<std::string> data_base_folder();
// `base` joined with the application's identifier.
base::Result<std::string> app_folder(const base::Result<std::string>& base,
                                     std::string_view identifier);

}  // namespace desktop
