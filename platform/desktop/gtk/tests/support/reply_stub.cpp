// Reply as the framework core defines it, for building these tests while the core is absent.

#include <mutex>

#include "desktop/app.hpp"

namespace desktop {

struct Reply::Shared {
  std::mutex mutex;
  Sink sink;
  bool done = false;
};

Reply::Reply(Sink sink) : shared_(std::make_shared<Shared>()) { shared_->sink = std::move(sink); }

void Reply::resolve(Json value) const {
  Sink sink;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->done) return;
    shared_->done = true;
    sink = std::move(shared_->sink);
  }
  sink(true, std::move(value));
}

void Reply::reject(std::string message) const {
  Sink sink;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->done) return;
    shared_->done = true;
    sink = std::move(shared_->sink);
  }
  sink(false, Json(std::move(message)));
}

bool Reply::done() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->done;
}

}  // namespace desktop
