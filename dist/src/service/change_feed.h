// Change sets, change events and the bounded per-subscriber channels of the change feed.
//
// Terms: a ChangeSet is what one service-mode write recorded while somebody subscribed; a
// durable commit turns a pending set into one ChangeEvent, a copy of which is offered to
// every subscriber's ChangeChannel.
//
// Invariants:
//   (1) a set keeps at most kMaxKeptKeys keys; the record after that empties the list and
//       sets keys_truncated for the rest of the write, while keys_total counts every record;
//   (2) collections and edge types appear once each, in the order of their first record;
//   (3) a channel holds at most kChannelCapacity events; offering never waits;
//   (4) once the receiving end is closed, offers fail with Gone and waiters wake with nothing.
//
// Thread-safety: ChangeSet belongs to the writer that holds it. A ChangeChannel is shared by
// one sender (the writer) and one receiver; each channel has its own mutex and condition
// variable, so a wait on one subscription blocks no other call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/json/json.h"

namespace zorvial::dist {

inline constexpr size_t kMaxKeptKeys = 1024;
inline constexpr size_t kChannelCapacity = 256;

enum class ChangeKind : uint8_t { Put = 0, Delete = 1 };

struct KeyChange {
  std::string key;
  engine::CollectionId collection;
  ChangeKind kind = ChangeKind::Put;
  bool operator==(const KeyChange&) const = default;
};

struct ChangeSet {
  std::vector<engine::CollectionId> collections;
  std::vector<engine::EdgeTypeId> edge_types;
  std::vector<KeyChange> keys;
  uint64_t keys_total = 0;
  uint64_t unnamed_writes = 0;
  uint64_t rows_affected = 0;
  bool keys_truncated = false;
  bool pending = false;

  void clear() { *this = ChangeSet{}; }
};

// Records one written or removed key (invariant 1).
void record_key_change(ChangeSet& set, engine::CollectionId collection, std::string_view key,
                       ChangeKind kind);
// Records an edge type a graph write touched.
void record_edge_type(ChangeSet& set, engine::EdgeTypeId edge_type);
// Records one SQL statement that answered a row count.
void record_statement_rows(ChangeSet& set, uint64_t rows);

struct ChangeEvent {
  std::vector<engine::CollectionId> collections;
  std::vector<engine::EdgeTypeId> edge_types;
  std::vector<KeyChange> keys;
  uint64_t sequence = 0;
  uint64_t keys_total = 0;
  uint64_t unnamed_writes = 0;
  uint64_t rows_affected = 0;
  bool keys_truncated = false;

  static ChangeEvent from_set(const ChangeSet& set, uint64_t sequence);
  // The event as the feed answers it: eight members in byte order of their names.
  engine::JsonValue to_json() const;
};

// The deadline `us` microseconds from `now`, or none when that lies past the clock's range.
std::optional<std::chrono::steady_clock::time_point> deadline_after_us(
    std::chrono::steady_clock::time_point now, uint64_t us);
// As above in milliseconds (saturating: UINT64_MAX ms is no deadline).
std::optional<std::chrono::steady_clock::time_point> deadline_after_ms(
    std::chrono::steady_clock::time_point now, uint64_t ms);

class ChangeChannel {
 public:
  enum class Offer { Delivered, Full, Gone };

  // Never waits (invariant 3).
  Offer offer(ChangeEvent event);
  // The oldest event, waiting until `deadline` (none: without limit) when the queue is empty;
  // nothing when the deadline passed or the receiving end was closed.
  std::optional<ChangeEvent> receive(std::optional<std::chrono::steady_clock::time_point> deadline);
  // The oldest event without waiting.
  std::optional<ChangeEvent> try_receive();
  // Drops the receiving end: queued events go, later offers fail with Gone, waiters wake.
  void close_receiver();
  size_t queued();
  // The threads blocked in receive, waiting for an event (tests wait on it to know a
  // receiver has reached its wait).
  size_t receivers_waiting();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<ChangeEvent> queue_;
  size_t receivers_waiting_ = 0;
  bool receiver_closed_ = false;
};

}  // namespace zorvial::dist
