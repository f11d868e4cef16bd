/*
 * Holds values of any type under increasing numeric ids, each tied to the window that added it and
 * to its type. Every lookup and close must name the same window, and a page's close request
 * arrives through handle.
 */
#include "desktop/resources.hpp"

namespace desktop {

ResourceId Resources::add_any(std::string window_label, std::type_index type,
                              std::shared_ptr<void> value) {
  std::lock_guard lock(mutex_);
  const ResourceId id = next_id_++;
  entries_.emplace(id, Entry{std::move(window_label), type, std::move(value)});
  return id;
}

std::shared_ptr<void> Resources::get_any(std::string_view window_label, std::type_index type,
                                         ResourceId id) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  // An unknown id, a different type or a different window all give null, so a window cannot reach
  // a resource it did not add.
  if (found == entries_.end() || found->second.type != type ||
      found->second.window_label != window_label) {
    return nullptr;
  }
  return found->second.value;
}

void Resources::close(std::string_view window_label, ResourceId id) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found != entries_.end() && found->second.window_label == window_label) entries_.erase(found);
}

bool Resources::handle(App& app, std::string_view operation, Invocation& call) {
  (void)app;
  if (operation != "close") return false;
  auto rid = call.args.find("rid");
  // A rid that is missing, not an integer or negative (for example -1) is rejected before the cast
  // to ResourceId.
  if (rid == call.args.end() || !rid->is_number_integer() || rid->get<std::int64_t>() < 0) {
    call.reply.reject(invalid_args_message(call.command, "rid", "a resource id is expected"));
    return true;
  }
  close(call.window_label, rid->get<ResourceId>());
  // Resolves with null whether or not an entry was removed.
  call.reply.resolve(Json());
  return true;
}

}  // namespace desktop
