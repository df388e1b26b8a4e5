// Winners: the kept rows of one page, as a plain list or as a bounded max-heap.
//
// States: a new Winners is an empty List with no storage. List keeps push order. The first
// peek_worst turns it into a Heap in place, also when it is empty; it never turns back.
// Invariant in Heap mode: items is a max-heap in array form under RankKey::cmp (element i's
// parent is (i - 1) / 2), so items[0] is the worst winner kept. The array's order in Heap mode
// means nothing else: readers go through peek_worst, pop_worst or a sort.
//
// A Winners belongs to one page evaluation on one thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/engine/src/query/model/rank_key.h"

namespace zorvial::engine {

// The most winners a first push reserves room for: above every page size plus its one
// lookahead, and the most a final walk collects at once. A caller's larger expected count
// (a batch size of its own choosing) grows the list as it fills instead.
inline constexpr uint64_t kWinnerReserveCap = 116508;

struct Winners {
  enum class Mode : uint32_t { List = 0, Heap = 1 };
  Mode mode = Mode::List;
  std::vector<Winner> items;

  // Takes the winner over. Heap: appends it and sifts it up while RankKey::cmp says it is
  // greater than its parent (an equal winner stays below). List: appends it; a list with no
  // storage first reserves min(expected, kWinnerReserveCap) when expected is above 0.
  // Never looks at a bound: push_bounded keeps one.
  void push(uint64_t expected, Winner winner);

  // Heapifies a list in place and switches to Heap, then answers the worst winner kept, or
  // null when there are none.
  const Winner* peek_worst();

  // Heap with winners: removes and releases the worst. List or empty: does nothing.
  void pop_worst();

  // Keeps the best `limit` winners: pushes while fewer than `limit` are held; otherwise
  // replaces the worst only with a strictly better winner, and drops the winner else (and
  // always when `limit` is 0). Among equal keys the smallest entities are kept. Answers
  // whether the winner was kept.
  bool push_bounded(uint64_t limit, uint64_t expected, Winner winner);

  size_t size() const { return items.size(); }
  bool empty() const { return items.empty(); }
};

// Moves items[at..] in order into a new array of exactly that capacity and leaves items[..at].
// Panics when `at` is past the end.
std::vector<Winner> split_off(std::vector<Winner>& items, uint64_t at);

// Sorts winners into page order: compare_rank under `descending`.
void sort_by_rank(std::span<Winner> winners, bool descending);

}  // namespace zorvial::engine
