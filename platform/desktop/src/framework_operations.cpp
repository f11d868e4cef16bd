// The operations the framework itself answers for pages: event subscription and emission, and
// the application's identity.

#include <algorithm>
#include <optional>

#include "app_core.hpp"

namespace desktop {

namespace {

// A page subscribes to a handful of events; a page that keeps subscribing would make every
// event cost more and more.
constexpr std::size_t kMaxSubscriptionsPerWindow = 256;

// Reads a text argument; rejects the call and returns nothing when it is missing or no text.
std::optional<std::string> text_argument(Invocation& call, const char* name) {
  // Both failures reject the call here, so a caller that gets nullopt only returns. For example,
  // {"event": 5} is rejected with "a text is expected".
  auto found = call.args.find(name);
  if (found == call.args.end()) {
    call.reply.reject(invalid_args_message(call.command, name, "the argument is missing"));
    return std::nullopt;
  }
  if (!found->is_string()) {
    call.reply.reject(invalid_args_message(call.command, name, "a text is expected"));
    return std::nullopt;
  }
  return found->get<std::string>();
}

// A missing or non-text event has already been rejected by text_argument. Only a text that fails
// is_valid_event_name is rejected here, so a call is never rejected twice.
std::optional<std::string> event_argument(Invocation& call) {
  auto event = text_argument(call, "event");
  if (event && !is_valid_event_name(*event)) {
    call.reply.reject(invalid_args_message(
        call.command, "event", "an event name holds only letters, digits, -, /, : and _"));
    return std::nullopt;
  }
  return event;
}

// A missing payload becomes a null Json rather than an error.
Json payload_argument(const Invocation& call) {
  auto found = call.args.find("payload");
  return found == call.args.end() ? Json() : *found;
}

void reply_status(Invocation& call, const base::Status& status) {
  if (status) {
    call.reply.resolve(Json());
  } else {
    call.reply.reject(status.error());
  }
}

}  // namespace

// Returns true once the call has been answered, resolved or rejected. Returns false for an
// operation it does not know, so route can offer that operation to plugins. Subscription ids come
// from next_listener_id, which only increases, so within one core an id is not handed out twice.
bool AppCore::handle_framework_operation(std::string_view group, std::string_view operation,
                                         Invocation& call) {
  App app = handle();
  if (group == "event") {
    if (operation == "listen") {
      auto event = event_argument(call);
      if (!event) return true;
      ListenerId id;
      {
        std::lock_guard lock(mutex);
        // Only this window's subscriptions are counted, so one busy window cannot use up the limit
        // of another. A window's 257th listen is refused.
        const auto held = std::count_if(
            subscriptions.begin(), subscriptions.end(),
            [&](auto& entry) { return entry.second.window_label == call.window_label; });
        if (static_cast<std::size_t>(held) >= kMaxSubscriptionsPerWindow) {
          call.reply.reject("The window has too many event subscriptions.");
          return true;
        }
        id = next_listener_id++;
        subscriptions.emplace(id, PageSubscription{call.window_label, *event});
      }
      call.reply.resolve(id);
      return true;
    }
    if (operation == "unlisten") {
      auto found = call.args.find("id");
      // Only an unsigned JSON number is accepted, so a negative or fractional id is rejected.
      if (found == call.args.end() || !found->is_number_unsigned()) {
        call.reply.reject(invalid_args_message(call.command, "id", "a listener id is expected"));
        return true;
      }
      auto id = found->get<ListenerId>();
      {
        // A page can only end its own subscriptions.
        std::lock_guard lock(mutex);
        auto subscription = subscriptions.find(id);
        // An unknown id, or another window's id, is ignored and the call still resolves, so
        // repeating an unlisten is harmless.
        if (subscription != subscriptions.end() &&
            subscription->second.window_label == call.window_label) {
          subscriptions.erase(subscription);
        }
      }
      call.reply.resolve(Json());
      return true;
    }
    if (operation == "emit") {
      auto event = event_argument(call);
      if (!event) return true;
      // A page's emission goes through the App handle.
      reply_status(call, app.emit(*event, payload_argument(call)));
      return true;
    }
    if (operation == "emit_to") {
      // target is read before event, so a call missing both is rejected for the target.
      auto target = text_argument(call, "target");
      if (!target) return true;
      auto event = event_argument(call);
      if (!event) return true;
      reply_status(call, app.emit_to(*target, *event, payload_argument(call)));
      return true;
    }
    return false;
  }
  if (group == "app") {
    if (operation == "version") {
      call.reply.resolve(context.version);
      return true;
    }
    if (operation == "name") {
      call.reply.resolve(context.product_name);
      return true;
    }
    if (operation == "identifier") {
      call.reply.resolve(context.identifier);
      return true;
    }
    return false;
  }
  return false;
}

}  // namespace desktop
