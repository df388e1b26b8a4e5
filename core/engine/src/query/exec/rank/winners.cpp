/*
 * Keeps the best winners by holding the worst of them at the front of a heap, where one comparison
 * decides whether a newcomer gets in. Winners gather in a plain list until something asks for the
 * worst; that builds the heap in place, and later pushes and removals maintain it. Both sifts hold
 * one winner aside and move others into the hole, which saves a full swap at each level.
 */
#include "core/engine/src/query/exec/rank/winners.h"

#include <algorithm>
#include <utility>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {
namespace {

bool greater(const Winner& a, const Winner& b) { return RankKey::cmp(a, b) > 0; }

// Moves `winner` up from `hole` while it is greater than its parent, then stores it there.
void sift_up(std::vector<Winner>& heap, size_t hole, Winner winner) {
  while (hole > 0) {
    const size_t parent = (hole - 1) / 2;
    if (!greater(winner, heap[parent])) break;
    heap[hole] = std::move(heap[parent]);
    hole = parent;
  }
  heap[hole] = std::move(winner);
}

// The child of `parent` that a sift down follows: the right one unless the left is greater.
size_t greater_child(const std::vector<Winner>& heap, size_t parent, size_t count) {
  const size_t left = 2 * parent + 1;
  const size_t right = left + 1;
  // With count 4, parent 1 has children 3 and 4; 4 is past the end, so 3 is taken. Callers check
  // first that the left child exists.
  return right < count && !greater(heap[left], heap[right]) ? right : left;
}

// Needs both subtrees below the hole to be heaps already, since it follows a single path down.
void sift_down(std::vector<Winner>& heap, size_t hole, size_t count) {
  Winner winner = std::move(heap[hole]);
  while (2 * hole + 1 < count) {
    const size_t child = greater_child(heap, hole, count);
    if (RankKey::cmp(winner, heap[child]) >= 0) break;
    heap[hole] = std::move(heap[child]);
    hole = child;
  }
  heap[hole] = std::move(winner);
}

}  // namespace

void Winners::push(uint64_t expected, Winner winner) {
  if (mode == Mode::Heap) {
    // The empty slot gives sift_up a hole at the end of the array to start from.
    items.emplace_back();
    sift_up(items, items.size() - 1, std::move(winner));
    return;
  }
  if (items.capacity() == 0 && expected > 0)
    items.reserve(static_cast<size_t>(std::min(expected, kWinnerReserveCap)));
  items.push_back(std::move(winner));
}

const Winner* Winners::peek_worst() {
  if (mode == Mode::List) {
    const size_t count = items.size();
    // Runs from the last parent back to the root, so that the subtrees under each parent are heaps
    // before it is sifted. Five winners give parents 1 and 0; with none or one the loop does not
    // run.
    for (size_t parent = count / 2; parent-- > 0;) sift_down(items, parent, count);
    mode = Mode::Heap;
  }
  return items.empty() ? nullptr : &items.front();
}

void Winners::pop_worst() {
  if (mode != Mode::Heap || items.empty()) return;
  Winner last = std::move(items.back());
  items.pop_back();
  // The winner just taken off the back was also the root, so nothing is left to put back.
  if (items.empty()) return;
  // Walk the hole left by the root down to a leaf along the greater children, then sift the
  // former last winner up from that leaf.
  const size_t count = items.size();
  size_t hole = 0;
  while (2 * hole + 1 < count) {
    const size_t child = greater_child(items, hole, count);
    items[hole] = std::move(items[child]);
    hole = child;
  }
  sift_up(items, hole, std::move(last));
}

bool Winners::push_bounded(uint64_t limit, uint64_t expected, Winner winner) {
  if (items.size() < limit) {
    push(expected, std::move(winner));
    return true;
  }
  // With limit 2 and distances 1 and 5 held, a 3 replaces the 5 and a 7 is dropped. The pointer
  // leads into items, so it is not read again after pop_worst.
  const Winner* worst = peek_worst();
  if (worst == nullptr || RankKey::cmp(winner, *worst) >= 0) return false;
  pop_worst();
  push(expected, std::move(winner));
  return true;
}

std::vector<Winner> split_off(std::vector<Winner>& items, uint64_t at) {
  ZV_ASSERT(at <= items.size(), "winner split at ", at, " past the end of ", items.size(),
            " winners");
  std::vector<Winner> tail;
  tail.reserve(items.size() - static_cast<size_t>(at));
  std::move(items.begin() + static_cast<ptrdiff_t>(at), items.end(), std::back_inserter(tail));
  // Drops the slots whose winners were moved out; an `at` equal to the size gives an empty tail
  // and erases nothing.
  items.erase(items.begin() + static_cast<ptrdiff_t>(at), items.end());
  return tail;
}

// Reorders the array without touching any Winners mode, so items sorted this way no longer keep
// the heap invariant.
void sort_by_rank(std::span<Winner> winners, bool descending) {
  std::sort(winners.begin(), winners.end(), [descending](const Winner& a, const Winner& b) {
    return compare_rank(a, b, descending) < 0;
  });
}

}  // namespace zorvial::engine
