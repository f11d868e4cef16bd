/*
 * Fake keyboard for tests. It records each call as a text entry in calls(), tracks held keys, and
 * can be set to fail open(), a press of a named key, or any recorded call. open() hands out
 * FakeConnection objects that share the keyboard and drop their still-held keys when destroyed.
 * hold_shortcut_on presses a key list through one connection and returns a guard that releases the
 * keys in reverse order.
 */
#include "keys/fake/fake_keyboard.hpp"

#include <algorithm>

namespace keys::fake {

namespace {

class FakeConnection : public Connection {
 public:
  explicit FakeConnection(std::shared_ptr<FakeKeyboard> keyboard) : keyboard_(std::move(keyboard)) {
    keyboard_->record("open");
  }
  ~FakeConnection() override {
    // Clears still-held keys in reverse press order straight on the keyboard, so no "release"
    // entries are recorded, only "close".
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) keyboard_->hold(*it, false);
    keyboard_->record("close");
  }

  base::Status press(const Key& key) override {
    const auto name = key_name(key);
    keyboard_->record("press " + name);
    // The press is recorded even when it fails, and a key whose press failed is not held.
    if (auto error = keyboard_->press_failure(name)) return base::fail(*error);
    held_.push_back(name);
    keyboard_->hold(name, true);
    return {};
  }
  base::Status release(const Key& key) override {
    const auto name = key_name(key);
    keyboard_->record("release " + name);
    // Release failures are looked up as the call entry "release <name>", whereas press uses the
    // per-key list from fail_press.
    if (auto error = keyboard_->call_failure("release " + name)) return base::fail(*error);
    // Searching from the end removes the most recent press of a repeated key; std::next(it).base()
    // is the forward iterator for that same element. Releasing a key that is not held only records
    // the call.
    auto it = std::find(held_.rbegin(), held_.rend(), name);
    if (it != held_.rend()) {
      held_.erase(std::next(it).base());
      keyboard_->hold(name, false);
    }
    return {};
  }
  base::Status click(const Key& key) override {
    keyboard_->record("click " + key_name(key));
    if (auto error = keyboard_->call_failure("click " + key_name(key))) return base::fail(*error);
    return {};
  }
  base::Status type(std::string_view text) override {
    keyboard_->record("type " + std::string(text));
    if (auto error = keyboard_->call_failure("type " + std::string(text))) {
      return base::fail(*error);
    }
    return {};
  }
  base::Status begin_plain_keys() override {
    keyboard_->record("plain keys");
    if (auto error = keyboard_->call_failure("plain keys")) return base::fail(*error);
    return {};
  }
  // Has no failure lookup and cannot fail.
  void end_plain_keys() override { keyboard_->record("end plain keys"); }

 private:
  std::shared_ptr<FakeKeyboard> keyboard_;
  std::vector<std::string> held_;
};

class FakeGuard : public KeyGuard {
 public:
  FakeGuard(std::unique_ptr<Connection> connection, std::vector<Key> pressed)
      : connection_(std::move(connection)), pressed_(std::move(pressed)) {}
  // Releases through the connection in reverse press order, ignoring each status; destroying
  // connection_ afterwards records "close".
  ~FakeGuard() override {
    for (auto it = pressed_.rbegin(); it != pressed_.rend(); ++it) {
      (void)connection_->release(*it);
    }
  }

 private:
  std::unique_ptr<Connection> connection_;
  std::vector<Key> pressed_;
};

// Returned for an empty key list, so nothing is opened or recorded.
class EmptyGuard : public KeyGuard {};

}  // namespace

std::shared_ptr<FakeKeyboard> FakeKeyboard::create() {
  // Must be owned by shared_ptr, because open() calls shared_from_this().
  return std::shared_ptr<FakeKeyboard>(new FakeKeyboard());
}

void FakeKeyboard::set_journal(Journal journal) {
  std::lock_guard lock(mutex_);
  journal_ = std::move(journal);
}

void FakeKeyboard::fail_open(std::string description) {
  std::lock_guard lock(mutex_);
  open_error_ = std::move(description);
}

void FakeKeyboard::fail_press(std::string key, std::string description) {
  std::lock_guard lock(mutex_);
  press_errors_.emplace_back(std::move(key), std::move(description));
}

void FakeKeyboard::fail_call(std::string entry, std::string description) {
  std::lock_guard lock(mutex_);
  call_errors_.emplace_back(std::move(entry), std::move(description));
}

// Matches the exact recorded entry text, for example "click <name>"; the first registered failure
// for that entry wins.
std::optional<std::string> FakeKeyboard::call_failure(const std::string& entry) const {
  std::lock_guard lock(mutex_);
  for (const auto& [call, error] : call_errors_) {
    if (call == entry) return error;
  }
  return std::nullopt;
}

std::vector<std::string> FakeKeyboard::held() const {
  std::lock_guard lock(mutex_);
  return {held_.begin(), held_.end()};
}

std::vector<std::string> FakeKeyboard::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

base::Result<std::unique_ptr<Connection>> FakeKeyboard::open() {
  {
    std::lock_guard lock(mutex_);
    // Checked before anything is recorded, so a failed open leaves no "open" entry.
    if (open_error_) return base::fail(*open_error_);
  }
  return std::unique_ptr<Connection>(std::make_unique<FakeConnection>(shared_from_this()));
}

// The journal is copied under the lock and called after releasing it, so the callback can call
// back into the keyboard without deadlocking on mutex_.
void FakeKeyboard::record(const std::string& entry) {
  Journal journal;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(entry);
    journal = journal_;
  }
  if (journal) journal(entry);
}

std::optional<std::string> FakeKeyboard::press_failure(const std::string& key) const {
  std::lock_guard lock(mutex_);
  for (const auto& [name, error] : press_errors_) {
    if (name == key) return error;
  }
  return std::nullopt;
}

// Erasing through the iterator removes a single entry; a key that is not held is ignored.
void FakeKeyboard::hold(const std::string& key, bool down) {
  std::lock_guard lock(mutex_);
  if (down) {
    held_.insert(key);
  } else if (auto it = held_.find(key); it != held_.end()) {
    held_.erase(it);
  }
}

HoldShortcut hold_shortcut_on(std::shared_ptr<FakeKeyboard> keyboard) {
  return [keyboard](const std::vector<Key>& keys,
                    std::string_view shortcut) -> base::Result<std::unique_ptr<KeyGuard>> {
    if (keys.empty()) return std::unique_ptr<KeyGuard>(std::make_unique<EmptyGuard>());
    auto connection = keyboard->open();
    if (!connection) return base::fail("Could not connect to system input: " + connection.error());
    std::vector<Key> pressed;
    for (const auto& key : keys) {
      // On a failed press the function returns at once; destroying the connection then clears the
      // earlier keys from held() without recording "release" entries.
      if (auto status = (*connection)->press(key); !status) {
        return base::fail("Could not press " + std::string(shortcut) + ": " + status.error());
      }
      pressed.push_back(key);
    }
    return std::unique_ptr<KeyGuard>(
        std::make_unique<FakeGuard>(std::move(*connection), std::move(pressed)));
  };
}

}  // namespace keys::fake
