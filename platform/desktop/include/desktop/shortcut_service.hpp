#pragma once
// The global-shortcut service: registers shortcuts system-wide without key repeat, reports each
// press once on the main thread and the release of the main key from a short-lived watcher thread.

#include <functional>
#include <vector>

#include "base/result.hpp"
#include "desktop/app.hpp"
#include "desktop/shortcut.hpp"

namespace desktop {

enum class ShortcutState { Pressed, Released };

// The service. Registration and unregistration run on the main thread (a call from another
// thread is carried out there and awaited); lists are handled one shortcut after the other and
// stop at the first failure, keeping what was done before it.
class GlobalShortcutService : public Plugin {
 public:
  using Handler = std::function<void(App&, const Shortcut&, ShortcutState)>;

  std::string name() const override { return "global-shortcut"; }

  virtual base::Status register_all(const std::vector<Shortcut>& shortcuts) = 0;
  // Unregistering a shortcut that is not registered is a failure.
  virtual base::Status unregister_all(const std::vector<Shortcut>& shortcuts) = 0;
  virtual bool is_registered(const Shortcut& shortcut) const = 0;
};

}  // namespace desktop
