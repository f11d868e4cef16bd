/*
 * Implements the Backend with no display: windows are in-memory records, and the main loop is a
 * queue of posted tasks run on whichever thread pumps it. One mutex guards the records, the tray,
 * the queue and the exit code, and host hooks are always called with it released. A condition
 * variable wakes run() or pump_until() when a task is posted or quit is called. A page call goes
 * to the host with a reply sink that posts the answer back onto the queue, so the caller must pump
 * to see it. Faults set per window, per operation or for the tray make the matching calls fail.
 */
#include <algorithm>

#include "desktop/headless.hpp"

namespace desktop {

// Only the host and the calling thread are recorded; on_main_thread compares against that thread
// id, and before start() the stored id names no thread, so it never matches.
base::Status HeadlessBackend::start(BackendHost& host, const AppContext& context) {
  (void)context;
  host_ = &host;
  main_thread_ = std::this_thread::get_id();
  return {};
}

// Linear search by label; every caller holds mutex_. The pointer is valid only while the lock is
// held and windows_ is not changed, because emplace_back or erase can move the records.
HeadlessBackend::Record* HeadlessBackend::find(std::string_view label) {
  for (auto& [name, record] : windows_) {
    if (name == label) return &record;
  }
  return nullptr;
}

const HeadlessBackend::Record* HeadlessBackend::find(std::string_view label) const {
  for (const auto& [name, record] : windows_) {
    if (name == label) return &record;
  }
  return nullptr;
}

// A duplicate label is rejected. The window starts focused only when it is visible and both wants
// and accepts focus; popup_def, for example, has visible false, so it is created unfocused.
base::Status HeadlessBackend::create_window(const WindowDefinition& definition) {
  std::lock_guard lock(mutex_);
  if (find(definition.label)) {
    return base::fail("A window labelled " + definition.label + " already exists.");
  }
  Record record;
  record.window.definition = definition;
  record.window.visible = definition.visible;
  record.window.focused = definition.visible && definition.focus && definition.focusable;
  if (record.window.focused) {
    // Taking the focus clears it everywhere else, so at most one record is focused.
    for (auto& [name, other] : windows_) other.window.focused = false;
  }
  windows_.emplace_back(definition.label, std::move(record));
  return {};
}

bool HeadlessBackend::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return find(label) != nullptr;
}

base::Status HeadlessBackend::window_op(std::string_view label, WindowOp op) {
  std::lock_guard lock(mutex_);
  Record* record = find(label);
  if (!record) return base::fail("The window " + std::string(label) + " does not exist.");
  // The operation is logged before the fault check, so a failed operation still appears in
  // operations.
  record->window.operations.push_back(op);
  if (auto fault = record->op_faults.find(op); fault != record->op_faults.end()) {
    return base::fail(fault->second);
  }
  HeadlessWindow& window = record->window;
  // Hide also drops the focus. Focus changes nothing on a hidden or unfocusable window, yet still
  // returns success. Unminimize leaves visibility alone.
  switch (op) {
    case WindowOp::Show:
      window.visible = true;
      break;
    case WindowOp::Hide:
      window.visible = false;
      window.focused = false;
      break;
    case WindowOp::Unminimize:
      window.minimized = false;
      break;
    case WindowOp::Focus:
      if (window.definition.focusable && window.visible) {
        for (auto& [name, other] : windows_) other.window.focused = false;
        window.focused = true;
      }
      break;
    case WindowOp::IgnoreCursorEvents:
      window.ignore_cursor_events = true;
      break;
    case WindowOp::AcceptCursorEvents:
      window.ignore_cursor_events = false;
      break;
  }
  return {};
}

base::Result<bool> HeadlessBackend::is_visible(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const Record* record = find(label);
  if (!record) return base::fail("The window " + std::string(label) + " does not exist.");
  return record->window.visible;
}

base::Status HeadlessBackend::deliver_event(std::string_view label, std::string_view event,
                                            std::string_view payload_json) {
  std::lock_guard lock(mutex_);
  Record* record = find(label);
  if (!record) return base::fail("The window " + std::string(label) + " does not exist.");
  // While a delivery fault is set, the event is not recorded.
  if (!record->delivery_fault.empty()) return base::fail(record->delivery_fault);
  // Both the parsed payload and the exact text are kept, so tests can compare key order as the
  // page would see it.
  record->events.push_back(
      DeliveredEvent{std::string(event), Json::parse(payload_json), std::string(payload_json)});
  return {};
}

void HeadlessBackend::evaluate_script(std::string_view, const std::string&, const std::string&,
                                      std::function<void(base::Result<std::string>)> done) {
  // The callback runs at once on the calling thread with a failure, not through the queue.
  done(base::fail("A headless window has no page to run scripts in."));
}

base::Status HeadlessBackend::build_tray(const TrayDefinition& tray) {
  std::lock_guard lock(mutex_);
  // When the tray fails, any tray built earlier is kept. Only the icon's dimensions are stored,
  // not its pixels.
  if (!tray_fault_.empty()) return base::fail(tray_fault_);
  tray_ = HeadlessTray{tray.tooltip, tray.icon.width, tray.icon.height, tray.menu,
                       tray.menu_on_left_click};
  return {};
}

void HeadlessBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // The notify comes after the lock is released, so a woken waiter does not immediately block on
  // the mutex.
  wake_.notify_all();
}

bool HeadlessBackend::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

// The task runs with the lock released. Tasks may post or call locked methods, which would
// deadlock on the non-recursive mutex otherwise.
bool HeadlessBackend::run_one_task() {
  std::function<void()> task;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
  return true;
}

// Drains tasks one at a time and checks for an exit code after each. Once a code is set, the
// remaining tasks stay queued. It then sleeps until a post or a quit; the predicate also covers
// spurious wakeups.
int HeadlessBackend::run() {
  start_loop();
  for (;;) {
    while (run_one_task()) {
      std::lock_guard lock(mutex_);
      if (exit_code_) break;
    }
    std::unique_lock lock(mutex_);
    if (exit_code_) return *exit_code_;
    wake_.wait(lock, [&] { return exit_code_.has_value() || !tasks_.empty(); });
    if (exit_code_) return *exit_code_;
  }
}

void HeadlessBackend::quit(int code) {
  {
    std::lock_guard lock(mutex_);
    // The first code wins, and later quits are ignored.
    if (!exit_code_) exit_code_ = code;
  }
  wake_.notify_all();
}

void HeadlessBackend::start_loop() {
  // Before start() there is no host, so nothing happens, and the flag stays unset so a later call
  // still runs.
  if (loop_started_ || !host_) return;
  loop_started_ = true;
  host_->on_ready();
}

std::size_t HeadlessBackend::pump() {
  std::size_t ran = 0;
  while (run_one_task()) ++ran;
  return ran;
}

// Done is checked after each pump and the deadline under the lock. Each wait is bounded to 10ms,
// so a 5000ms time-out with no posts polls about 500 times. With a zero time-out it pumps and
// checks once.
bool HeadlessBackend::pump_until(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    pump();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    if (Clock::now() >= deadline) return false;
    // Woken by a post; a short bound also catches conditions that change without one.
    wake_.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(10)),
                     [&] { return !tasks_.empty(); });
  }
}

std::optional<int> HeadlessBackend::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

void HeadlessBackend::invoke_async(std::string_view label, std::string command, Json args,
                                   std::shared_ptr<std::optional<PageReply>> into) {
  // The reply may come from any thread; it is handed to the main loop like a real one.
  std::weak_ptr<bool> alive = alive_;
  // A sink that outlives the backend finds alive expired and drops the reply. Otherwise the reply
  // is parsed inside a posted task, so *into is written only by the thread that pumps.
  Reply reply(Reply::TextSink([this, alive, into](bool ok, JsonText value) {
    if (alive.expired()) return;
    post([into, ok, value = std::move(value)] {
      *into = PageReply{ok, value.parse(), value.text()};
    });
  }));
  host_->on_page_call(label, std::move(command), std::move(args), std::move(reply));
}

std::optional<PageReply> HeadlessBackend::invoke(std::string_view label, std::string command,
                                                 Json args, std::chrono::milliseconds timeout) {
  auto into = std::make_shared<std::optional<PageReply>>();
  invoke_async(label, std::move(command), std::move(args), into);
  // On a time-out the result is nullopt; a late reply can still fill `into`, which the shared_ptr
  // keeps alive.
  pump_until([&] { return into->has_value(); }, timeout);
  return *into;
}

base::Result<std::uint64_t> HeadlessBackend::subscribe(std::string_view label,
                                                       std::string_view event) {
  auto reply = invoke(label, "plugin:event|listen", Json{{"event", std::string(event)}});
  if (!reply) return base::fail("The subscription got no reply.");
  // A rejection that is a JSON string is unwrapped; any other value is reported as its JSON text.
  // A success must carry an unsigned integer id.
  if (!reply->ok)
    return base::fail(reply->value.is_string() ? reply->value.get<std::string>()
                                               : reply->value.dump());
  return reply->value.get<std::uint64_t>();
}

std::vector<DeliveredEvent> HeadlessBackend::events(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const Record* record = find(label);
  // This is a copy, and an unknown label gives the same empty list as a window with no events.
  return record ? record->events : std::vector<DeliveredEvent>{};
}

void HeadlessBackend::clear_events(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (Record* record = find(label)) record->events.clear();
}

// These page-side calls go straight to the host, with no label check and no lock.
void HeadlessBackend::reload_page(std::string_view label) { host_->on_page_loaded(label); }

void HeadlessBackend::open_link(std::string_view label, std::string url) {
  host_->on_open_link(label, std::move(url));
}

std::optional<AssetAnswer> HeadlessBackend::request_asset(std::string_view path) {
  return host_->on_asset_request(path);
}

std::optional<HeadlessWindow> HeadlessBackend::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const Record* record = find(label);
  if (!record) return std::nullopt;
  return record->window;
}

std::vector<std::string> HeadlessBackend::window_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& [name, record] : windows_) labels.push_back(name);
  return labels;
}

// An unknown label returns false without any event. The CloseRequested hook runs on the calling
// thread with the lock free, so it may call window_op. If it prevents the close, the record stays;
// otherwise the record is erased before Destroyed is sent.
bool HeadlessBackend::request_close(std::string_view label) {
  if (!has_window(label)) return false;
  WindowEvent close{WindowEvent::Kind::CloseRequested};
  host_->on_window_event(label, close);
  if (close.close_prevented) return false;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(windows_, [&](const auto& entry) { return entry.first == label; });
  }
  WindowEvent destroyed{WindowEvent::Kind::Destroyed};
  host_->on_window_event(label, destroyed);
  return true;
}

// Minimizing drops the focus but leaves visible unchanged; only Unminimize clears the flag.
void HeadlessBackend::minimize(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (Record* record = find(label)) {
    record->window.minimized = true;
    record->window.focused = false;
  }
}

std::optional<HeadlessTray> HeadlessBackend::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

void HeadlessBackend::click_tray(const TrayIconEvent& event) { host_->on_tray_icon_event(event); }

void HeadlessBackend::choose_tray_item(const std::string& item_id) {
  host_->on_tray_menu_event(item_id);
}

// An empty message removes the fault, and an unknown label is ignored. Faults live in the record,
// so they vanish with a closed window.
void HeadlessBackend::fail_window_op(std::string_view label, WindowOp op, std::string message) {
  std::lock_guard lock(mutex_);
  Record* record = find(label);
  if (!record) return;
  if (message.empty()) {
    record->op_faults.erase(op);
  } else {
    record->op_faults[op] = std::move(message);
  }
}

void HeadlessBackend::fail_delivery(std::string_view label, std::string message) {
  std::lock_guard lock(mutex_);
  // An empty message is stored as is, which clears the fault because deliver_event tests for
  // emptiness.
  if (Record* record = find(label)) record->delivery_fault = std::move(message);
}

void HeadlessBackend::fail_tray(std::string message) {
  std::lock_guard lock(mutex_);
  tray_fault_ = std::move(message);
}

}  // namespace desktop
