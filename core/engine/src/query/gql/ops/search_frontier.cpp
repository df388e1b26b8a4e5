/*
 * Keeps the states a path search has yet to expand, in two queues swapped at each level's end or
 * in one heap. The form fixed at construction decides which containers push and pop use. The heap
 * compares costs through an integer key, so NaN and signed zeros also have a definite place.
 */
#include "core/engine/src/query/gql/ops/search_frontier.h"

#include <algorithm>
#include <bit>
#include <tuple>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

// The IEEE total order as a signed integer order: negative values have their magnitude bits
// flipped, so -NaN < -inf < ... < -0.0 < +0.0 < ... < +inf < +NaN.
int64_t frontier_total_order_key(double value) {
  int64_t bits = std::bit_cast<int64_t>(value);
  // -0.0 has just the sign bit set, so it becomes -1, right below the 0 of +0.0.
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

// std::push_heap keeps the greatest on top: order by "leaves later".
bool frontier_leaves_later(const SearchFrontier::Entry& a, const SearchFrontier::Entry& b) {
  return frontier_entry_before(b, a);
}

}  // namespace

bool frontier_entry_before(const SearchFrontier::Entry& a, const SearchFrontier::Entry& b) {
  return std::make_tuple(frontier_total_order_key(a.cost), a.level, a.flag, a.state) <
         std::make_tuple(frontier_total_order_key(b.cost), b.level, b.flag, b.state);
}

void SearchFrontier::push(uint64_t state, uint32_t level, double cost) {
  if (form_ == Form::Heap) {
    push_entry(Entry{cost, level, 0, state});
    return;
  }
  (level == level_ ? current_ : next_).push_back(state);
}

void SearchFrontier::push_entry(Entry entry) {
  // In the level form pop never looks at heap_, so an entry put there would never leave and
  // empty() would stay false.
  if (form_ != Form::Heap) kernel::panic("a level frontier takes no heap entries");
  heap_.push_back(entry);
  std::push_heap(heap_.begin(), heap_.end(), frontier_leaves_later);
}

std::optional<SearchFrontier::Entry> SearchFrontier::pop() {
  if (form_ == Form::Heap) {
    if (heap_.empty()) return std::nullopt;
    std::pop_heap(heap_.begin(), heap_.end(), frontier_leaves_later);
    Entry entry = heap_.back();
    heap_.pop_back();
    return entry;
  }
  if (current_.empty()) {
    if (next_.empty()) return std::nullopt;
    // next_ takes over the drained queue, so it starts the new level empty.
    current_.swap(next_);
    ++level_;
  }
  uint64_t state = current_.front();
  current_.pop_front();
  return Entry{0, level_, 0, state};
}

}  // namespace zorvial::engine
