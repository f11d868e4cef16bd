#pragma once
// The real desktop backend: GTK 3 windows, each with one WebKitGTK web view, the custom scheme
// served from the program's assets, the page bridge and a GtkStatusIcon tray, on X11.

#include <memory>

#include "desktop/backend.hpp"

namespace desktop {

// Call on the thread that is to be the main thread; start() brings up GTK on it.
std::unique_ptr<Backend> make_gtk_backend();

}  // namespace desktop
