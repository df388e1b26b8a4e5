/*
 * Collects what a write changed into a ChangeSet, turns that set into a numbered event with a JSON
 * form, and passes events through a bounded queue to receivers. The recording functions only add
 * to the set, and their counters stop at the maximum instead of wrapping. The queue, the closed
 * flag and the count of waiting receivers share one mutex, and a condition variable wakes
 * receivers on a new event or on closing.
 */
#include "dist/src/service/change_feed.h"

#include <algorithm>
#include <limits>

namespace zorvial::dist {

namespace {

// Compares before adding, because the sum itself would wrap: the maximum minus 1, plus 5, gives
// the maximum and not 3.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

}  // namespace

void record_key_change(ChangeSet& set, engine::CollectionId collection, std::string_view key,
                       ChangeKind kind) {
  set.pending = true;
  if (std::find(set.collections.begin(), set.collections.end(), collection) ==
      set.collections.end())
    set.collections.push_back(collection);
  // Counted before the truncation test, so the total keeps growing after the keys are no longer
  // kept. A key changed twice counts twice.
  set.keys_total = saturating_add(set.keys_total, 1);
  if (set.keys_truncated) return;
  if (set.keys.size() >= kMaxKeptKeys) {
    // Going past the limit drops every kept key, so a truncated set has an empty list and not a
    // partial one. Swapping with an empty vector also gives back the memory, which clear() need
    // not do.
    std::vector<KeyChange>().swap(set.keys);
    set.keys_truncated = true;
    return;
  }
  set.keys.push_back(KeyChange{std::string(key), collection, kind});
}

void record_edge_type(ChangeSet& set, engine::EdgeTypeId edge_type) {
  set.pending = true;
  if (std::find(set.edge_types.begin(), set.edge_types.end(), edge_type) == set.edge_types.end())
    set.edge_types.push_back(edge_type);
}

void record_statement_rows(ChangeSet& set, uint64_t rows) {
  set.pending = true;
  set.unnamed_writes = saturating_add(set.unnamed_writes, 1);
  set.rows_affected = saturating_add(set.rows_affected, rows);
}

ChangeEvent ChangeEvent::from_set(const ChangeSet& set, uint64_t sequence) {
  // The values are matched to the event's members by position, so this order must follow the
  // member order; several are plain counters that could change places without an error.
  return ChangeEvent{set.collections, set.edge_types,     set.keys,          sequence,
                     set.keys_total,  set.unnamed_writes, set.rows_affected, set.keys_truncated};
}

engine::JsonValue ChangeEvent::to_json() const {
  engine::JsonArray collection_items;
  collection_items.reserve(collections.size());
  for (auto c : collections) collection_items.emplace_back(c.value);
  engine::JsonArray edge_items;
  edge_items.reserve(edge_types.size());
  for (auto t : edge_types) edge_items.emplace_back(t.value);
  engine::JsonArray key_items;
  key_items.reserve(keys.size());
  for (const auto& k : keys)
    key_items.push_back(
        engine::JsonValue::object({{"collection", k.collection.value},
                                   {"key", std::string_view(k.key)},
                                   {"kind", k.kind == ChangeKind::Put ? "put" : "delete"}}));
  return engine::JsonValue::object({{"collections", std::move(collection_items)},
                                    {"edge_types", std::move(edge_items)},
                                    {"keys", std::move(key_items)},
                                    {"keys_total", keys_total},
                                    {"keys_truncated", keys_truncated},
                                    {"rows_affected", rows_affected},
                                    {"sequence", sequence},
                                    {"unnamed_writes", unnamed_writes}});
}

std::optional<std::chrono::steady_clock::time_point> deadline_after_us(
    std::chrono::steady_clock::time_point now, uint64_t us) {
  using Clock = std::chrono::steady_clock;
  // Room left on the clock, in whole microseconds.
  auto room = std::chrono::duration_cast<std::chrono::microseconds>(Clock::time_point::max() - now);
  // A wait that does not fit on the clock gives no deadline, which receive() treats as waiting
  // without a limit. Passing this test also makes the cast and the addition below free of
  // overflow.
  if (room.count() <= 0 || us >= static_cast<uint64_t>(room.count())) return std::nullopt;
  return now + std::chrono::microseconds(static_cast<int64_t>(us));
}

std::optional<std::chrono::steady_clock::time_point> deadline_after_ms(
    std::chrono::steady_clock::time_point now, uint64_t ms) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // 5 ms becomes 5000 us. Where the product would wrap, the maximum is passed on, which never fits
  // and so yields no deadline.
  return deadline_after_us(now, ms > kMax / 1000 ? kMax : ms * 1000);
}

ChangeChannel::Offer ChangeChannel::offer(ChangeEvent event) {
  {
    std::lock_guard lock(mu_);
    if (receiver_closed_) return Offer::Gone;
    // A full queue is reported at once and the offered event is dropped; the sender never waits
    // for room.
    if (queue_.size() >= kChannelCapacity) return Offer::Full;
    queue_.push_back(std::move(event));
  }
  // Notified after the lock is released, so the woken receiver does not run straight into a held
  // mutex.
  cv_.notify_one();
  return Offer::Delivered;
}

std::optional<ChangeEvent> ChangeChannel::receive(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mu_);
  // Used as the wait's predicate, so a spurious wake-up goes back to waiting.
  auto ready = [&] { return !queue_.empty() || receiver_closed_; };
  if (!ready()) {
    ++receivers_waiting_;
    if (deadline) {
      cv_.wait_until(lock, *deadline, ready);
    } else {
      cv_.wait(lock, ready);
    }
    --receivers_waiting_;
  }
  // The queue decides and not the result of the wait, so an event that arrives just as the
  // deadline passes is still returned. Timeout and closing both answer nothing.
  if (queue_.empty() || receiver_closed_) return std::nullopt;
  ChangeEvent event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

std::optional<ChangeEvent> ChangeChannel::try_receive() {
  std::lock_guard lock(mu_);
  if (queue_.empty() || receiver_closed_) return std::nullopt;
  ChangeEvent event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

void ChangeChannel::close_receiver() {
  {
    std::lock_guard lock(mu_);
    receiver_closed_ = true;
    // Events not yet received are discarded, and later offers answer Gone.
    queue_.clear();
  }
  // Every waiting receiver has to wake and leave, so waking one would not do.
  cv_.notify_all();
}

size_t ChangeChannel::queued() {
  std::lock_guard lock(mu_);
  return queue_.size();
}

size_t ChangeChannel::receivers_waiting() {
  std::lock_guard lock(mu_);
  return receivers_waiting_;
}

}  // namespace zorvial::dist
