#include "desktop/x11_shortcut_service.hpp"

#include <pthread.h>
#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <iostream>
#include <list>
#include <mutex>
#include <thread>

#include "key_release_watcher.hpp"
#include "x11_key_names.hpp"
#include "x11_keyboard.hpp"

namespace desktop {
namespace {

struct Registration {
  Shortcut shortcut;
  xcb_keycode_t keycode = 0;
  std::uint16_t mask = 0;
  std::vector<std::uint16_t> variants;  // the grabs made, to undo exactly those
  bool held = false;                    // the main key is down as far as the key events tell
  bool active = false;                  // a press was reported and its release not yet
};

struct Watcher {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished;
};

// Named by the creator, so the name is there as soon as the thread exists.
void name_thread(std::thread& thread, const char* name) {
  pthread_setname_np(thread.native_handle(), name);
}

// Joins a thread, unless it is the calling one (the last application handle may be dropped on
// one of our own threads, which then runs this destructor).
void join_or_detach(std::thread& thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

}  // namespace

struct X11ShortcutService::Core : std::enable_shared_from_this<Core> {
  Handler handler;
  std::string display_name;
  std::weak_ptr<AppCore> app;

  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  xcb_window_t wake_window = 0;  // a client message sent here ends the reader
  std::string unavailable = "the global-shortcut service has not started.";

  // Held over every change of what is grabbed, so that suspension and registration keep to one
  // order; taken before `mutex`.
  std::mutex grab_mutex;
  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  int suspensions = 0;  // grabs are given up while this is above zero
  std::vector<Registration> registry;
  std::thread reader;
  std::list<Watcher> watchers;

  ~Core() {
    if (connection) xcb_disconnect(connection);
  }

  Registration* find(const Shortcut& shortcut) {
    for (auto& entry : registry) {
      if (entry.shortcut == shortcut) return &entry;
    }
    return nullptr;
  }

  base::Status open() {
    connection = xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
      xcb_disconnect(connection);
      connection = nullptr;
      unavailable = "the X display could not be opened.";
      return base::fail(unavailable);
    }
    root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    x11::enable_detectable_auto_repeat(connection);

    wake_window = xcb_generate_id(connection);
    xcb_create_window(connection, 0, wake_window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(connection);
    reader = std::thread([self = shared_from_this()] { self->read_events(); });
    name_thread(reader, "qv-shortcuts");
    return {};
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    if (connection && reader.joinable()) {
      xcb_client_message_event_t message{};
      message.response_type = XCB_CLIENT_MESSAGE;
      message.format = 32;
      message.window = wake_window;
      message.type = XCB_ATOM_NONE;
      xcb_send_event(connection, 0, wake_window, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char*>(&message));
      xcb_flush(connection);
    }
    join_or_detach(reader);
    std::list<Watcher> remaining;
    {
      std::lock_guard lock(mutex);
      remaining.swap(watchers);
    }
    for (auto& watcher : remaining) join_or_detach(watcher.thread);
  }

  // The reader thread: blocks in the X connection until the server sends an event.
  void read_events() {
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
      const std::uint8_t type = event->response_type & 0x7f;
      if (type == XCB_KEY_PRESS) {
        const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        on_key_press(key->detail, key->state);
      } else if (type == XCB_KEY_RELEASE) {
        on_key_release(reinterpret_cast<xcb_key_release_event_t*>(event)->detail);
      } else if (type == XCB_CLIENT_MESSAGE &&
                 reinterpret_cast<xcb_client_message_event_t*>(event)->window == wake_window) {
        std::lock_guard lock(mutex);
        if (stopping) {
          std::free(event);
          return;
        }
      }
      std::free(event);
    }
  }

  void on_key_press(xcb_keycode_t keycode, std::uint16_t state) {
    Shortcut pressed;
    {
      std::lock_guard lock(mutex);
      // Our grabs ignore Caps Lock and Num Lock; match on the modifiers a shortcut can name.
      const std::uint16_t mask = state & x11::kShortcutModifierMask;
      Registration* hit = nullptr;
      for (auto& entry : registry) {
        if (entry.keycode == keycode && entry.mask == mask) hit = &entry;
      }
      if (!hit || stopping) return;
      // A key repeat (held) or a new press before the last one's release was reported.
      const bool report = !hit->held && !hit->active;
      hit->held = true;
      if (!report) return;
      hit->active = true;
      pressed = hit->shortcut;
    }
    const auto core = app.lock();
    if (!core) return deactivate(pressed);
    App(core).run_on_main([self = shared_from_this(), pressed, keycode] {
      const auto app_core = self->app.lock();
      if (!app_core) return self->deactivate(pressed);
      App handle(app_core);
      self->handler(handle, pressed, ShortcutState::Pressed);
      self->start_watcher(pressed, keycode);
    });
  }

  void on_key_release(xcb_keycode_t keycode) {
    std::lock_guard lock(mutex);
    for (auto& entry : registry) {
      if (entry.keycode == keycode) entry.held = false;
    }
  }

  void deactivate(const Shortcut& shortcut) {
    std::lock_guard lock(mutex);
    if (Registration* entry = find(shortcut)) entry->active = false;
  }

  // After the press handler has returned: one short-lived thread reports the main key's release.
  void start_watcher(const Shortcut& shortcut, xcb_keycode_t keycode) {
    std::lock_guard lock(mutex);
    watchers.remove_if([](Watcher& watcher) {
      if (!watcher.finished->load()) return false;
      watcher.thread.join();
      return true;
    });
    if (stopping) return;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([self = shared_from_this(), shortcut, keycode, finished] {
      self->watch_release(shortcut, keycode);
      finished->store(true);
    });
    name_thread(thread, "qv-key-watch");
    watchers.push_back(Watcher{std::move(thread), std::move(finished)});
  }

  void watch_release(const Shortcut& shortcut, xcb_keycode_t keycode) {
    if (x11::wait_for_key_release(display_name, keycode, mutex, wake, stopping) ==
        x11::WatchEnd::Stopped) {
      return;
    }
    if (const auto core = app.lock()) {
      App handle(core);
      handler(handle, shortcut, ShortcutState::Released);
    }
    deactivate(shortcut);
  }

  // Runs `work` on the main thread and waits for it.
  base::Status on_main(const std::function<base::Status()>& work) {
    const auto core = app.lock();
    if (!core) return work();
    App handle(core);
    if (handle.on_main_thread()) return work();
    std::promise<base::Status> done;
    auto result = done.get_future();
    handle.run_on_main([&] { done.set_value(work()); });
    return result.get();
  }

  base::Status register_one(const Shortcut& shortcut, const x11::KeyboardMap& map) {
    std::lock_guard grabbing(grab_mutex);
    {
      std::lock_guard lock(mutex);
      if (find(shortcut)) return base::fail(shortcut.to_string() + " is already registered.");
    }
    const auto keysym = x11::keysym_for_key(shortcut.key);
    if (!keysym) return base::fail(shortcut.key + " is not a key the shortcut service knows.");
    const auto keycode = map.keycode_for(*keysym);
    if (!keycode) return base::fail("this keyboard has no " + shortcut.key + " key.");

    Registration entry{shortcut, *keycode, x11::x_modifier_mask(shortcut.modifiers), {}};
    entry.variants = x11::lock_variants(entry.mask, map.num_lock_mask());
    const x11::GrabResult grab = x11::grab_key(connection, root, entry.keycode, entry.variants);
    switch (grab.outcome) {
      case x11::GrabOutcome::Taken:
        return base::fail(shortcut.to_string() + " is already taken by another application.");
      case x11::GrabOutcome::Refused:
        return base::fail("the X server refused to grab " + shortcut.to_string() + " (error " +
                          std::to_string(grab.error_code) + ").");
      case x11::GrabOutcome::Grabbed:
        break;
    }
    std::lock_guard lock(mutex);
    // Grabbed all the same, which tells whether another client holds it; given up again until
    // the suspension ends.
    if (suspensions > 0) x11::ungrab_key(connection, root, entry.keycode, entry.variants);
    registry.push_back(std::move(entry));
    return {};
  }

  base::Status register_list(const std::vector<Shortcut>& shortcuts) {
    if (!connection) return base::fail(unavailable);
    if (xcb_connection_has_error(connection)) {
      return base::fail("the connection to the X display was lost.");
    }
    const auto map = x11::KeyboardMap::fetch(connection);
    if (!map) return map.failure();
    for (const auto& shortcut : shortcuts) {
      if (auto status = register_one(shortcut, *map); !status) return status;
    }
    return {};
  }

  base::Status unregister_list(const std::vector<Shortcut>& shortcuts) {
    std::lock_guard grabbing(grab_mutex);
    for (const auto& shortcut : shortcuts) {
      Registration removed;
      {
        std::lock_guard lock(mutex);
        Registration* entry = find(shortcut);
        if (!entry) return base::fail(shortcut.to_string() + " is not registered.");
        removed = std::move(*entry);
        registry.erase(registry.begin() + (entry - registry.data()));
      }
      if (connection) x11::ungrab_key(connection, root, removed.keycode, removed.variants);
    }
    return {};
  }

  void suspend() {
    std::lock_guard grabbing(grab_mutex);
    std::vector<Registration> grabbed;
    {
      std::lock_guard lock(mutex);
      if (suspensions++ > 0) return;
      grabbed = registry;
    }
    if (!connection) return;
    for (const auto& entry : grabbed) {
      x11::ungrab_key(connection, root, entry.keycode, entry.variants);
    }
    // A press that has already taken the keyboard keeps it until its key is released; end that
    // too. The check waits for the server, so every key sent after this returns is past it.
    std::free(
        xcb_request_check(connection, xcb_ungrab_keyboard_checked(connection, XCB_CURRENT_TIME)));
  }

  void resume() {
    std::lock_guard grabbing(grab_mutex);
    std::vector<Registration> wanted;
    {
      std::lock_guard lock(mutex);
      if (suspensions == 0 || --suspensions > 0) return;
      wanted = registry;
    }
    if (!connection) return;
    for (const auto& entry : wanted) {
      // Another client may have taken the combination meanwhile; the next resume tries again.
      const x11::GrabResult grab = x11::grab_key(connection, root, entry.keycode, entry.variants);
      if (grab.outcome == x11::GrabOutcome::Taken) {
        std::cerr << entry.shortcut.to_string()
                  << " was taken by another application while the program typed.\n";
      } else if (grab.outcome == x11::GrabOutcome::Refused) {
        std::cerr << "The X server refused to grab " << entry.shortcut.to_string()
                  << " again (error " << static_cast<int>(grab.error_code) << ").\n";
      }
    }
    // The key events while suspended went to the focused window, so the key state tells what is
    // held: a key released meanwhile is not, and one still down is no new press, though its key
    // repeats may set off the grab again; its next press is.
    xcb_query_keymap_reply_t* keymap =
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    if (!keymap) return;
    {
      std::lock_guard lock(mutex);
      for (auto& entry : registry) {
        entry.held = (keymap->keys[entry.keycode / 8] >> (entry.keycode % 8)) & 1;
      }
    }
    std::free(keymap);
  }
};

X11ShortcutService::X11ShortcutService(Handler handler, std::string display_name)
    : core_(std::make_shared<Core>()) {
  core_->handler = std::move(handler);
  core_->display_name = std::move(display_name);
}

X11ShortcutService::~X11ShortcutService() { core_->stop(); }

base::Status X11ShortcutService::initialize(App& app) {
  if (core_->connection) return {};
  core_->app = app.core();
  (void)core_->open();
  return {};
}

base::Status X11ShortcutService::register_all(const std::vector<Shortcut>& shortcuts) {
  return core_->on_main([&] { return core_->register_list(shortcuts); });
}

base::Status X11ShortcutService::unregister_all(const std::vector<Shortcut>& shortcuts) {
  return core_->on_main([&] { return core_->unregister_list(shortcuts); });
}

void X11ShortcutService::suspend() { core_->suspend(); }

void X11ShortcutService::resume() { core_->resume(); }

bool X11ShortcutService::is_registered(const Shortcut& shortcut) const {
  std::lock_guard lock(core_->mutex);
  return core_->find(shortcut) != nullptr;
}

}  // namespace desktop
