#pragma once
// Start-up's clean-up of what earlier runs killed half-way left behind.

#include "desktop/app.hpp"

namespace quorvane {

// Removes the temporary files of killed saves from the settings folder, and the partial
// downloads and installs of killed updates (from the temporary folder and beside the program)
// that no running instance holds. Called while the instance lock is held, before any save.
void remove_leftovers_of_earlier_runs(const desktop::App& app);

}  // namespace quorvane
