#pragma once
// An append-only sequence kept in blocks of one fixed size: what it holds never moves as it grows,
// so adding to it costs the same at the end of a long take as at its start.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace quorvane {

template <class T>
class BlockList {
 public:
  explicit BlockList(std::size_t block_size) : block_size_(std::max<std::size_t>(block_size, 1)) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t at) const { return blocks_[at / block_size_][at % block_size_]; }

  // Room at the end for up to `wanted` (at least one) more elements in one piece: the rest of the
  // last block, or a new block once that is full. What is written there counts once committed.
  std::span<T> room(std::size_t wanted) {
    const std::size_t block = size_ / block_size_;
    const std::size_t used = size_ % block_size_;
    // Not value-initialized: the pages are touched only as they are written.
    if (block == blocks_.size())
      blocks_.push_back(std::make_unique_for_overwrite<T[]>(block_size_));
    return {blocks_[block].get() + used, std::min(wanted, block_size_ - used)};
  }
  void commit(std::size_t count) { size_ += count; }

  // Forgets what lies past the first `count` elements.
  void truncate(std::size_t count) { size_ = std::min(size_, count); }

  // Calls `visit` with each stored piece from element `from` on, in order.
  template <class Visit>
  void for_each_piece(std::size_t from, Visit&& visit) const {
    while (from < size_) {
      const std::size_t offset = from % block_size_;
      const std::size_t count = std::min(block_size_ - offset, size_ - from);
      visit(std::span<const T>(blocks_[from / block_size_].get() + offset, count));
      from += count;
    }
  }

 private:
  std::size_t block_size_;
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace quorvane
