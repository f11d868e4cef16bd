#pragma once
// Resources that native services hand to a page by number (such as an update found by a check).
// A page reaches only the resources handed to its own window, and "plugin:resources|close"
// ({rid}) drops one; closing an unknown number does nothing.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

#include "desktop/app.hpp"

namespace desktop {

using ResourceId = std::uint64_t;

class Resources : public Plugin {
 public:
  std::string name() const override { return "resources"; }
  bool handle(App& app, std::string_view operation, Invocation& call) override;

  template <class T>
  ResourceId add(std::string window_label, std::shared_ptr<T> resource) {
    return add_any(std::move(window_label), std::type_index(typeid(T)),
                   std::static_pointer_cast<void>(std::move(resource)));
  }
  // Null when the number is unknown, of another type, or belongs to another window.
  template <class T>
  std::shared_ptr<T> get(std::string_view window_label, ResourceId id) const {
    return std::static_pointer_cast<T>(get_any(window_label, std::type_index(typeid(T)), id));
  }
  void close(std::string_view window_label, ResourceId id);

 private:
  struct Entry {
    std::string window_label;
    std::type_index type;
    std::shared_ptr<void> value;
  };
  ResourceId add_any(std::string window_label, std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> get_any(std::string_view window_label, std::type_index type,
                                ResourceId id) const;

  mutable std::mutex mutex_;
  ResourceId next_id_ = 1;
  std::map<ResourceId, Entry> entries_;
};

}  // namespace desktop
