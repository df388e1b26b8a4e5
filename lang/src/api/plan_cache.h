// PlanCache: a handle's small store of compiled plans, keyed by the exact statement text and
// the catalog generation under which each was compiled.
//
// Terms: an entry is (plan, shared copy of the text, its length, generation); `entries` is
// ordered by last use, the front the least recently used. The cache does not look inside a
// plan: Plan is any type that
// moves (construction and assignment).
// (1) At most 64 entries; while two or more remain, their texts total at most 262144 bytes
//     (one entry may exceed that on its own); no text over 8192 bytes is ever held.
// (2) text_bytes() is the sum of the entries' text lengths.
// (3) A plan is owned by exactly one of the cache, the call that took it, or nobody: take
//     removes its entry, so two calls never run one cached plan at once.
// (4) The catalog generation only grows; invalidate advances it before it empties the cache,
//     so a caller that reads the generation afterwards can only miss. An entry stored under an
//     older generation is never answered again and leaves by eviction.
//
// Thread-safety: take and insert REQUIRE the caller to hold mutex() for the one call, and no
// other lock of the handle with it; invalidate takes mutex() itself. The generation is read and
// advanced atomically, without the mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvial::lang {

inline constexpr size_t kPlanCacheMaxEntries = 64;
inline constexpr uint64_t kPlanCacheMaxTextBytes = 262144;
inline constexpr uint64_t kPlanCacheMaxTextLength = 8192;

// The handle's catalog generation: 0 at open, advanced by every catalog change made through
// the handle (the plan cache's invalidate).
class CatalogGeneration {
 public:
  uint64_t load() const;
  // Adds 1 (sequentially consistent) and answers the new generation.
  uint64_t advance();

 private:
  std::atomic<uint64_t> value_{0};
};

template <class Plan>
class PlanCache {
 public:
  PlanCache() = default;
  PlanCache(const PlanCache&) = delete;
  PlanCache& operator=(const PlanCache&) = delete;

  std::mutex& mutex() { return mutex_; }
  const CatalogGeneration& generation() const { return generation_; }

  // The plan stored under exactly `text` and `generation`, its entry removed; nothing when
  // there is none. REQUIRES: mutex() held.
  std::optional<Plan> take(std::string_view text, uint64_t generation) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (matches(*it, text, generation)) {
        Plan plan = std::move(it->plan);
        text_bytes_ -= it->text_len;
        entries_.erase(it);
        return plan;
      }
    }
    return std::nullopt;
  }

  // Stores `plan` as the most recently used entry, replacing one of the same key, then evicts
  // from the front down to the ceilings; a text over 8192 bytes drops the plan instead.
  // REQUIRES: mutex() held.
  void insert(std::string_view text, uint64_t generation, Plan plan) {
    if (text.size() > kPlanCacheMaxTextLength) return;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (matches(*it, text, generation)) {
        text_bytes_ -= it->text_len;
        entries_.erase(it);
        break;
      }
    }
    text_bytes_ += text.size();
    entries_.push_back(
        Entry{std::move(plan), std::make_shared<const std::string>(text), text.size(), generation});
    while (entries_.size() > kPlanCacheMaxEntries ||
           (text_bytes_ > kPlanCacheMaxTextBytes && entries_.size() >= 2)) {
      text_bytes_ -= entries_.front().text_len;
      entries_.erase(entries_.begin());
    }
  }

  // Advances the catalog generation alone; needs no lock.
  void advance_generation() { generation_.advance(); }

  // Advances the catalog generation, then drops every entry. Takes mutex() itself.
  void invalidate() {
    generation_.advance();
    std::vector<Entry> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(entries_);
      text_bytes_ = 0;
    }
  }

  // For inspection; REQUIRES: mutex() held.
  size_t size() const { return entries_.size(); }
  uint64_t text_bytes() const { return text_bytes_; }
  // The texts from least to most recently used.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Entry& e : entries_) out.push_back(*e.text);
    return out;
  }

 private:
  struct Entry {
    Plan plan;
    std::shared_ptr<const std::string> text;
    uint64_t text_len = 0;
    uint64_t generation = 0;
  };

  static bool matches(const Entry& e, std::string_view text, uint64_t generation) {
    return e.generation == generation && e.text_len == text.size() && *e.text == text;
  }

  std::mutex mutex_;
  CatalogGeneration generation_;
  std::vector<Entry> entries_;
  uint64_t text_bytes_ = 0;
};

}  // namespace zorvial::lang
