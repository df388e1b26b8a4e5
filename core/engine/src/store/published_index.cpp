/*
 * Builds views by linear merges of page-sorted vectors and finds pages in them by binary search. A
 * chain starts from a full copy of the index, and each further step returns a new view that either
 * shares the old base or folds everything into a fresh one. Ascending page order in both vectors
 * is what the merges and the lookups depend on.
 */
#include "core/engine/src/store/published_index.h"

#include <algorithm>

namespace zorvial::engine {

namespace {

bool page_less(const std::pair<uint32_t, WalIndexEntry>& a,
               const std::pair<uint32_t, WalIndexEntry>& b) {
  return a.first < b.first;
}

}  // namespace

PublishedWalIndex::PublishedWalIndex() : base_(std::make_shared<const Flat>()) {}

SharedPublishedIndex PublishedWalIndex::of(const WalIndex& index) {
  // Copied without sorting, so the lookups rely on WalIndex iterating in ascending page order.
  auto base = std::make_shared<Flat>(index.begin(), index.end());
  return SharedPublishedIndex(new PublishedWalIndex(std::move(base), Flat()));
}

SharedPublishedIndex PublishedWalIndex::with(const WalIndex& index,
                                             std::span<const uint32_t> logged) const {
  std::vector<uint32_t> pages(logged.begin(), logged.end());
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  Flat fresh;
  fresh.reserve(pages.size());
  // A logged page that has no entry in the index is skipped, so whatever this view held for it
  // carries over.
  for (uint32_t page : pages)
    if (auto it = index.find(page); it != index.end()) fresh.emplace_back(page, it->second);

  // The new delta: the fresh entries over the old delta's.
  Flat delta;
  delta.reserve(delta_.size() + fresh.size());
  auto old = delta_.begin();
  // With old pages 2, 5, 9 and fresh pages 5, 7, this pushes 2, skips the old 5, then pushes the
  // fresh 5 and 7; the insert below adds 9.
  for (const auto& entry : fresh) {
    for (; old != delta_.end() && old->first < entry.first; ++old) delta.push_back(*old);
    if (old != delta_.end() && old->first == entry.first) ++old;
    delta.push_back(entry);
  }
  delta.insert(delta.end(), old, delta_.end());
  // A base of 80 entries allows a delta of 64, one of 800 allows 100; one entry more triggers the
  // fold.
  if (delta.size() <= std::max<size_t>(64, base_->size() / 8))
    return SharedPublishedIndex(new PublishedWalIndex(base_, std::move(delta)));

  // Fold the delta into a new base.
  auto base = std::make_shared<Flat>();
  base->reserve(base_->size() + delta.size());
  auto b = base_->begin();
  for (const auto& entry : delta) {
    for (; b != base_->end() && b->first < entry.first; ++b) base->push_back(*b);
    if (b != base_->end() && b->first == entry.first) ++b;
    base->push_back(entry);
  }
  base->insert(base->end(), b, base_->end());
  return SharedPublishedIndex(new PublishedWalIndex(std::move(base), Flat()));
}

std::optional<WalIndexEntry> PublishedWalIndex::find_in(const Flat& flat, uint32_t page) {
  auto it = std::lower_bound(flat.begin(), flat.end(), std::pair<uint32_t, WalIndexEntry>(page, {}),
                             page_less);
  if (it == flat.end() || it->first != page) return std::nullopt;
  return it->second;
}

std::optional<WalIndexEntry> PublishedWalIndex::find(uint32_t page) const {
  if (auto e = find_in(delta_, page)) return e;
  return find_in(*base_, page);
}

size_t PublishedWalIndex::size() const {
  size_t shared = 0;
  // Pages present in both parts would count twice: a base of 100 and a delta of 10 with 4 shared
  // pages give 106.
  for (const auto& entry : delta_) shared += find_in(*base_, entry.first).has_value();
  return base_->size() + delta_.size() - shared;
}

}  // namespace zorvial::engine
