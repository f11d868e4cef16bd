#pragma once
// The global-shortcut service: registers shortcuts system-wide without key repeat, reports each
// press once on the main thread and the release of the main key from a short-lived watcher thread.

#include <functional>
#include <memory>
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

  // While the program itself sends keys, a press of one of its shortcuts must not take the
  // keyboard (and with it the keys sent): from suspend() to the matching resume() the shortcuts'
  // keys reach the focused window like any other and no new press is reported. Calls nest and may
  // come from any thread. A backend whose shortcuts never take other keys keeps these no-ops.
  virtual void suspend() {}
  virtual void resume() {}
};

// Keeps the service suspended while it lives; a null service is nothing to suspend.
class SuspendedShortcuts {
 public:
  explicit SuspendedShortcuts(std::shared_ptr<GlobalShortcutService> service)
      : service_(std::move(service)) {
    if (service_) service_->suspend();
  }
  ~SuspendedShortcuts() {
    if (service_) service_->resume();
  }
  SuspendedShortcuts(const SuspendedShortcuts&) = delete;
  SuspendedShortcuts& operator=(const SuspendedShortcuts&) = delete;

 private:
  std::shared_ptr<GlobalShortcutService> service_;
};

}  // namespace desktop
