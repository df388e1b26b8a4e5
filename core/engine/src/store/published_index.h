// PublishedWalIndex: the immutable view of the WAL index that a publication hands to snapshots.
//
// Publication happens at every commit, and the writer's index holds up to one entry per page
// logged since the last checkpoint, so copying it whole would make each commit cost the size
// of the log. A view is instead a shared base of sorted entries plus a small sorted delta of
// the pages logged since the base was built: the next view copies only the delta with the new
// entries, and folds delta and base into a new base once the delta has grown past an eighth
// of the base (at least 64 entries), so the cost per logged page stays constant on average.
//
// Invariants: (1) every page appears at most once in the delta and once in the base; (2) an
// entry in the delta supersedes the base's entry of the same page; (3) a view never changes
// after it is built, so snapshots read it without a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/engine/src/store/wal_frame.h"

namespace zorvial::engine {

class PublishedWalIndex;
using SharedPublishedIndex = std::shared_ptr<const PublishedWalIndex>;

class PublishedWalIndex {
 public:
  // An empty view.
  PublishedWalIndex();
  // A view of the whole of `index`.
  static SharedPublishedIndex of(const WalIndex& index);
  // The next view: this one with the current entries in `index` of the pages in `logged`
  // (the pages logged since this view was built, in any order, repeats allowed).
  SharedPublishedIndex with(const WalIndex& index, std::span<const uint32_t> logged) const;

  std::optional<WalIndexEntry> find(uint32_t page) const;
  // Distinct pages in the view.
  size_t size() const;

 private:
  using Flat = std::vector<std::pair<uint32_t, WalIndexEntry>>;
  PublishedWalIndex(std::shared_ptr<const Flat> base, Flat delta)
      : base_(std::move(base)), delta_(std::move(delta)) {}
  static std::optional<WalIndexEntry> find_in(const Flat& flat, uint32_t page);

  std::shared_ptr<const Flat> base_;
  Flat delta_;
};

}  // namespace zorvial::engine
