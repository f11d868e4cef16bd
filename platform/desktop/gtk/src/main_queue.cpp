#include "main_queue.hpp"

#include <glib.h>

namespace desktop::gtk {

void MainQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  tasks_.push_back(std::move(task));
  if (scheduled_) return;
  scheduled_ = true;
  // One idle source drains the whole queue, which keeps the order that separate sources would
  // not promise. The source holds a reference so that a late run never meets a freed queue.
  auto* keep = new std::shared_ptr<MainQueue>(shared_from_this());
  g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, keep,
                  [](void* data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); });
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }
}

int MainQueue::drain(void* data) {
  (*static_cast<std::shared_ptr<MainQueue>*>(data))->run_pending();
  return G_SOURCE_REMOVE;
}

void MainQueue::run_pending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    scheduled_ = false;
    batch.swap(tasks_);
  }
  for (auto& task : batch) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
    }
    task();
  }
}

}  // namespace desktop::gtk
