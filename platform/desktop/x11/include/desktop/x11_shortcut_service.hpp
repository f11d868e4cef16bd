#pragma once
// The global-shortcut service on X11: passive key grabs on the root window of its own X
// connection, read by a thread of its own that sleeps until the server sends something.

#include <memory>
#include <string>
#include <vector>

#include "desktop/shortcut_service.hpp"

namespace desktop {

class X11ShortcutService : public GlobalShortcutService {
 public:
  // `display_name` empty means $DISPLAY. The handler gets each press on the main thread and the
  // release of the main key from a watcher thread that the press started.
  explicit X11ShortcutService(Handler handler, std::string display_name = {});
  ~X11ShortcutService() override;
  X11ShortcutService(const X11ShortcutService&) = delete;
  X11ShortcutService& operator=(const X11ShortcutService&) = delete;

  // Opens the X connection. A display that cannot be opened is not fatal here: every later
  // registration then fails, saying why.
  base::Status initialize(App& app) override;

  base::Status register_all(const std::vector<Shortcut>& shortcuts) override;
  base::Status unregister_all(const std::vector<Shortcut>& shortcuts) override;
  bool is_registered(const Shortcut& shortcut) const override;
  // Gives up the key grabs (and a grab a press has made active) until the last resume().
  void suspend() override;
  void resume() override;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace desktop
