#pragma once
// The page-side bridge (window.__desktop) injected into every page at document start, and the
// function body that hands an event to it. Both are fixed texts: nothing from outside is ever
// pasted into them.
//
// The message channel exists only in a script world of its own, in the top frame: the page's
// world, and so any frame the page ever holds (a sandboxed iframe too, whose origin is opaque),
// cannot reach it. The page's bridge hands each call to the relay in that world through an
// event on the top document, which frames of other origins cannot touch.

#include <string_view>

namespace desktop::gtk {

// The name of the script message handler the relay posts to.
inline constexpr std::string_view kMessageHandlerName = "desktop";
// The script world that alone holds the message handler.
inline constexpr std::string_view kBridgeWorldName = "desktop-bridge";

// Runs in the page's own world: window.__desktop.
extern const std::string_view kBridgeScript;
// Runs in kBridgeWorldName: carries calls to the handler and the replies back.
extern const std::string_view kRelayScript;

// Body of the function called with the arguments `event` (text) and `payload` (JSON text).
extern const std::string_view kReceiveFunctionBody;

}  // namespace desktop::gtk
