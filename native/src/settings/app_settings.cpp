/*
 * Gives the record with each field at its declared initializer.
 */
#include "settings/app_settings.hpp"

namespace quorvane {

AppSettings default_settings() { return AppSettings{}; }

}  // namespace quorvane
