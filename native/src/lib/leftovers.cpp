/*
 * Start-up clean-up: hands the settings locations and the program file the updater replaces to
 * their removal routines.
 */
#include "lib/leftovers.hpp"

#include "lib/updater_setup.hpp"
#include "settings/settings_store.hpp"
#include "updater/updater.hpp"

namespace quorvane {

void remove_leftovers_of_earlier_runs(const desktop::App& app) {
  remove_settings_leftovers(settings_locations(app));
  updater::remove_update_leftovers(updater_program_file(app));
}

}  // namespace quorvane
