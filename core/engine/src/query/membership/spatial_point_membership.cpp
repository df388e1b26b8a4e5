/*
 * Seeks once per Hilbert range of the filter's cover and keeps the postings that pass the exact
 * point test; the cover only narrows what is read. One gather collects across the ranges, so its
 * limits apply to the whole build and an overflow in one range ends it at once.
 */
#include "core/engine/src/query/membership/spatial_point_membership.h"

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/keys/point_posting.h"
#include "core/engine/src/query/access/point_walk.h"
#include "core/engine/src/query/model/point_cover.h"
#include "core/engine/src/query/reads/index_reads.h"
#include "core/engine/src/query/reads/sequence_span.h"
#include "core/engine/src/query/sets/membership_gather.h"

namespace zorvial::engine {

QResult<MembershipSet> spatial_point_membership(Database& db, const IndexDescriptor& index,
                                                const PointFilter& filter, BudgetMeter& meter) {
  const PointCover cover = ZV_TRY(radius_cell_ranges(filter));
  const Key prefix = point_entry_prefix(index.id);
  const MembershipSpan span = MembershipSpan::of(ZV_TRY(read_sequence_span(db, index.collection)));
  MembershipGather gathered(span);
  const bool rootless = index.tree && index.tree->root_page == 0;
  for (const HilbertRange& range : cover.ranges) {
    // Leaves only the loop: errors of the cover and of the span read have already been reported
    // for a rootless index.
    if (rootless) break;
    Key seek = prefix;
    // Big-endian bytes sort as the numbers do, so the seek lands on the first posting at or after
    // lo.
    append_be32(seek, static_cast<uint32_t>(range.lo));
    TxCursor cursor = ZV_TRY(tx_cursor_seek(db, index_tree_of(index), seek));
    while (true) {
      ZV_TRY(meter.step());
      ZV_TRY(meter.charge(BudgetResource::SpatialPostings, 1));
      std::optional<kernel::EntryView> entry = ZV_TRY(cursor.peek());
      if (!entry || !key_has_prefix(entry->key, prefix)) break;
      kernel::Bytes rest = entry->key.subspan(prefix.size());
      if (rest.size() >= 4 && read_be32(rest) > range.hi) break;
      if (rest.size() < 4) return std::unexpected(Error::corrupt("spatial point posting key"));
      PointPosting posting = ZV_TRY(decode_point_posting(prefix, entry->key, entry->value));
      // The step comes before the point test, whose `continue` would otherwise peek at the same
      // posting forever.
      cursor.step();
      if (!ZV_TRY(point_passes(filter, posting.lon, posting.lat))) continue;
      if (!ZV_TRY(gathered.add(posting.sequence))) return MembershipSet::overflow();
    }
  }
  return std::move(gathered).finish();
}

}  // namespace zorvial::engine
