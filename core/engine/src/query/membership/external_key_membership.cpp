/*
 * Builds a set of row sequences by seeking to the first external key a range can hold and walking
 * forward until a key falls after the range or the collection's records end. range_first_key
 * chooses the seek position, position_of decides on each key, and MembershipGather collects the
 * sequences.
 */
#include "core/engine/src/query/membership/external_key_membership.h"

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/query/sets/membership_gather.h"

namespace zorvial::engine {

namespace {

// The bytes the walk seeks to after the collection prefix.
Key range_first_key(const ScalarKeyPredicate& range) {
  switch (range.kind) {
    case ScalarKeyPredicate::Kind::Eq:
      return range.key;
    case ScalarKeyPredicate::Kind::Range:
      // An unbounded lower side has an empty key, so the seek starts at the collection's first
      // record.
      return range.lower.key;
    case ScalarKeyPredicate::Kind::IsNull:
    case ScalarKeyPredicate::Kind::IsMissing:
      return Key{0x00};
    case ScalarKeyPredicate::Kind::Empty:
      break;
  }
  return {};
}

}  // namespace

QResult<MembershipSet> external_key_membership(Database& db, CollectionId collection,
                                               const ScalarKeyPredicate& range,
                                               const MembershipSpan& span, BudgetMeter& meter) {
  if (range.kind == ScalarKeyPredicate::Kind::Empty)
    return MembershipSet::sorted(std::vector<uint64_t>{});
  const Key prefix = collection_key_prefix(kExternalKeyTag, collection);
  Key seek = prefix;
  const Key start = range_first_key(range);
  seek.insert(seek.end(), start.begin(), start.end());
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, seek));
  MembershipGather gathered(span);
  while (true) {
    ZV_TRY(meter.step());
    ZV_TRY(meter.charge(BudgetResource::KeyPostings, 1));
    std::optional<kernel::EntryView> entry = ZV_TRY(cursor.peek());
    if (!entry || !key_has_prefix(entry->key, prefix)) break;
    KeyPosition position = range.position_of(entry->key.subspan(prefix.size()));
    // Keys ascend, so no later record can be inside once one is past the range.
    if (position == KeyPosition::After) break;
    // The seek already skips smaller keys; this case is left for a key equal to an excluded lower
    // bound.
    if (position == KeyPosition::Before) {
      cursor.step();
      continue;
    }
    size_t at = 0;
    // The sequence is decoded before the cursor moves, while the entry view still refers to the
    // current record. The value must be used up exactly.
    uint64_t sequence = ZV_TRY(decode_ord_u64(entry->value, at));
    if (sequence == 0 || at != entry->value.size())
      return std::unexpected(Error::corrupt("external-key mapping entry"));
    cursor.step();
    // A refused add ends the walk early with Overflow, which is a successful result and not an
    // error.
    if (!ZV_TRY(gathered.add(sequence))) return MembershipSet::overflow();
  }
  return std::move(gathered).finish();
}

}  // namespace zorvial::engine
