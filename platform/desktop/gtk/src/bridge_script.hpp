#pragma once
// The page-side bridge (window.__desktop) injected into every page at document start, and the
// function body that hands an event to it. Both are fixed texts: nothing from outside is ever
// pasted into them.

#include <string_view>

namespace desktop::gtk {

// The name of the script message handler the bridge posts to.
inline constexpr std::string_view kMessageHandlerName = "desktop";

extern const std::string_view kBridgeScript;

// Body of the function called with the arguments `event` (text) and `payload` (JSON text).
extern const std::string_view kReceiveFunctionBody;

}  // namespace desktop::gtk
