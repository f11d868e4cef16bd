#pragma once
// The custom scheme: every request of a web view to {scheme}://localhost/ is answered from the
// host's assets, exactly once.

#include <webkit2/webkit2.h>

#include "shared.hpp"

namespace desktop::gtk {

// Registers the scheme on the context as secure and CORS-enabled. `shared` must outlive it.
void register_scheme(WebKitWebContext* context, Shared& shared);

}  // namespace desktop::gtk
