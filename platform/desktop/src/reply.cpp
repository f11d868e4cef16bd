// Replies to page calls, the framework's rejection texts and the grant check.

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "desktop/app.hpp"
#include "desktop/page_message.hpp"

namespace desktop {

// Written compactly (indent -1) with non-ASCII kept as is; invalid UTF-8 inside strings becomes
// U+FFFD instead of throwing.
JsonText::JsonText(const Json& value)
    : text_(value.dump(-1, ' ', false, Json::error_handler_t::replace)) {}

JsonText::JsonText(const OrderedJson& value)
    : text_(value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)) {}

JsonText JsonText::verbatim(std::string text) {
  // The parser also refuses malformed UTF-8, so accepted text is safe to embed anywhere.
  if (!Json::accept(text)) throw std::invalid_argument("The text is not one valid JSON value.");
  return JsonText(Checked{}, std::move(text));
}

Json JsonText::parse() const { return Json::parse(text_); }

// Every copy of a Reply shares this state, so a copy captured by a worker and the original see one
// done flag, and whichever settles first wins.
struct Reply::Shared {
  std::mutex mutex;
  bool done = false;
  TextSink sink;
};

// A null sink leaves the stored sink empty, so settling then only marks the reply done. A Json
// sink is wrapped to parse the text back.
Reply::Reply(Sink sink) : shared_(std::make_shared<Shared>()) {
  if (!sink) return;
  shared_->sink = [sink = std::move(sink)](bool ok, JsonText value) { sink(ok, value.parse()); };
}

Reply::Reply(TextSink sink) : shared_(std::make_shared<Shared>()) {
  shared_->sink = std::move(sink);
}

void Reply::resolve(Json value) const { resolve(JsonText(value)); }

// The sink is moved out under the lock and called after the lock is released. A second call finds
// done set and returns, and a sink that calls done() on this reply does not block on the
// non-recursive mutex.
void Reply::resolve(JsonText value) const {
  TextSink sink;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->done) return;
    shared_->done = true;
    sink = std::move(shared_->sink);
  }
  if (sink) sink(true, std::move(value));
}

void Reply::reject(std::string message) const {
  TextSink sink;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->done) return;
    shared_->done = true;
    sink = std::move(shared_->sink);
  }
  // The message travels as a JSON string, so quotes and line breaks arrive unchanged.
  if (sink) sink(false, JsonText(Json(std::move(message))));
}

bool Reply::done() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->done;
}

std::string command_not_found_message(std::string_view command) {
  // The name comes from the page: a long one is not sent back whole.
  return "Command " + shortened_for_message(command) + " not found.";
}

std::string invalid_args_message(std::string_view command, std::string_view argument,
                                 std::string_view cause) {
  return "Invalid argument " + std::string(argument) + " for command " +
         shortened_for_message(command) + ": " + std::string(cause);
}

std::string missing_state_message(std::string_view command, std::string_view argument) {
  return "The state for argument " + std::string(argument) + " of command " + std::string(command) +
         " is not managed.";
}

std::string not_allowed_message(std::string_view operation, std::string_view window_label) {
  return "The operation " + shortened_for_message(operation) + " is not allowed for the window " +
         std::string(window_label) + ".";
}

// Returns false when the operation has no entry at all; otherwise it searches that operation's
// window labels linearly for an exact match.
bool Grants::allows(std::string_view operation, std::string_view window_label) const {
  auto found = operations.find(operation);
  if (found == operations.end()) return false;
  return std::find(found->second.begin(), found->second.end(), window_label) != found->second.end();
}

}  // namespace desktop
