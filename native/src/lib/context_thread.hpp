#pragma once
// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.

#include <functional>

#include "desktop/context.hpp"

namespace quorvane {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Runs `build` on the context thread and returns its result. Ends the process when the thread
// cannot be created, or with exit code 101 when `build` throws.
desktop::AppContext run_context_closure(const std::function<desktop::AppContext()>& build);

}  // namespace quorvane
