// The frontier of a selective path search: the search states (numbered u64) still to expand.
//
// Level form (breadth first): the current level's queue and the next level's, both first in
// first out, and the current level number. A state pushed with the current level joins the
// current queue, any other the next one; the current queue empties before the next level's
// states leave, each level in push order. Heap form (cheapest first): a min-heap of entries
// (cost, level, flag, state) ordered by cost in the IEEE total order, then level, flag and
// state; push adds flag 0.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace zorvial::engine {

class SearchFrontier {
 public:
  enum class Form : uint8_t { Level = 0, Heap = 1 };

  struct Entry {
    double cost = 0;
    uint32_t level = 0;
    uint8_t flag = 0;
    uint64_t state = 0;
  };

  explicit SearchFrontier(Form form) : form_(form) {}

  Form form() const { return form_; }
  // The level form's current level (0 when made).
  uint32_t level() const { return level_; }
  bool empty() const { return current_.empty() && next_.empty() && heap_.empty(); }

  // Adds a state: the cost counts only in the heap form.
  void push(uint64_t state, uint32_t level, double cost);
  // Adds a heap entry with its own flag. REQUIRES: the heap form.
  void push_entry(Entry entry);
  // Takes the next state: the level form's current queue front (moving to the next level
  // first when the current queue is empty; the entry carries the level and cost 0), or the
  // heap's least entry. Nothing when the frontier is empty.
  std::optional<Entry> pop();

 private:
  Form form_;
  uint32_t level_ = 0;
  std::deque<uint64_t> current_;
  std::deque<uint64_t> next_;
  std::vector<Entry> heap_;
};

// The heap form's order: true when `a` leaves before `b`.
bool frontier_entry_before(const SearchFrontier::Entry& a, const SearchFrontier::Entry& b);

}  // namespace zorvial::engine
