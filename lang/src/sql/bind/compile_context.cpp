/*
 * Keeps the cache entries and the rebind reasons of a compilation free of duplicates. Cache
 * entries are found by a scan; reasons are scanned while few and found through a hash index
 * afterwards. The list of reasons is the record, and the index can be rebuilt from it at any time.
 */
#include "lang/src/sql/bind/compile_context.h"

#include <algorithm>

namespace zorvial::lang {

// The reference points into a vector, so a later call that adds another collection can invalidate
// it.
CollectionCatalog& CompileContext::catalog_of(engine::CollectionId collection) {
  for (CollectionCatalog& entry : catalog_cache)
    if (entry.collection == collection) return entry;
  return catalog_cache.emplace_back(CollectionCatalog{collection, std::nullopt, std::nullopt});
}

void CompileContext::add_rebind_reason(std::string reason) {
  // The mark is set even when the reason is already in the list.
  bind.folded_at_prepare = true;
  record_rebind_reason(std::move(reason));
}

void CompileContext::record_rebind_reason(std::string reason) {
  // Few reasons: a scan. Many: the index, rebuilt at twice the reasons whenever it would be
  // half full or when the list changed without it.
  constexpr size_t kScanned = 16;
  if (rebind_reasons.size() < kScanned) {
    if (std::find(rebind_reasons.begin(), rebind_reasons.end(), reason) == rebind_reasons.end())
      rebind_reasons.push_back(std::move(reason));
    return;
  }
  const std::hash<std::string> hash;
  // Linear probing ends at the text itself or at an empty slot, so the table must never be full,
  // and its size must be a power of two for the mask.
  auto slot_of = [&](const std::string& text) {
    const size_t mask = rebind_reason_slots.size() - 1;
    size_t at = hash(text) & mask;
    while (rebind_reason_slots[at] != 0 && rebind_reasons[rebind_reason_slots[at] - 1] != text)
      at = (at + 1) & mask;
    return at;
  };
  // At 16 reasons and no index, 34 > 0 forces a build with 128 slots, the first doubling of 64 to
  // reach 68. The next growth comes at 64 reasons, since 2 * 65 exceeds 128.
  if (rebind_reason_indexed != rebind_reasons.size() ||
      2 * (rebind_reasons.size() + 1) > rebind_reason_slots.size()) {
    size_t slots = 64;
    while (slots < 4 * (rebind_reasons.size() + 1)) slots *= 2;
    rebind_reason_slots.assign(slots, 0);
    for (size_t i = 0; i < rebind_reasons.size(); ++i) {
      const size_t at = slot_of(rebind_reasons[i]);
      if (rebind_reason_slots[at] == 0) rebind_reason_slots[at] = static_cast<uint32_t>(i + 1);
    }
    rebind_reason_indexed = rebind_reasons.size();
  }
  const size_t at = slot_of(reason);
  if (rebind_reason_slots[at] != 0) return;
  rebind_reasons.push_back(std::move(reason));
  // The size after the push is the new position plus one, which keeps 0 free to mean empty.
  rebind_reason_slots[at] = static_cast<uint32_t>(rebind_reasons.size());
  rebind_reason_indexed = rebind_reasons.size();
}

}  // namespace zorvial::lang
