/*
 * Builds the membership set of a point filter by walking a spatial index. The filter becomes a
 * cover of cell ranges, and each range is one seek followed by a forward walk. The cover only
 * picks candidates: each decoded posting must still pass the exact test on its coordinates before
 * its sequence is gathered.
 */
#include "engine/query/spatial_point_membership.h"

#include <cmath>

#include "engine/collections/tx_cursor.h"
#include "engine/index/spatial/point_posting.h"
#include "engine/query/index_reads.h"
#include "engine/query/membership/membership_gather.h"
#include "engine/query/point_cover.h"
#include "engine/query/sequence_span.h"
#include "engine/query/spatial_residual.h"
#include "engine/store/catalog/catalog_keys.h"

namespace zorvial::engine {

namespace {

// Most significant byte first, so that bytewise key order is numeric order: 1 becomes 00 00 00 01
// and sorts before 256, 00 00 01 00. Bits above the low 32 are dropped.
void append_u32_be(Key& key, uint64_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) key.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t read_u32_be(kernel::Bytes bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

}  // namespace

bool point_passes_filter(const PointFilter& filter, double lon, double lat) {
  if (filter.kind == PointFilter::Kind::Radius) {
    double distance = geodesic_distance_m(filter.lon, filter.lat, lon, lat);
    return !std::isnan(distance) && filter.metres >= distance;
  }
  if (filter.south > lat || lat > filter.north) return false;
  if (filter.west <= filter.east) {
    if (filter.west <= lon && lon <= filter.east) return true;
    // Longitudes 180 and -180 are one meridian, so a box from -180 to -170 also takes a point
    // stored at 180.
    return (lon == 180 && filter.west == -180) || (lon == -180 && filter.east == 180);
  }
  // West above east means the box crosses that meridian: from 170 to -170, longitudes 175 and -175
  // pass and 0 fails.
  return lon >= filter.west || lon <= filter.east || lon == 180 || lon == -180;
}

QResult<MembershipSet> spatial_point_membership(Database& db, const IndexDescriptor& index,
                                                const PointFilter& filter, BudgetMeter& meter) {
  const PointCover cover = ZV_TRY(radius_cell_ranges(filter));
  const Key prefix = key_prefix_t(index.id);
  const MembershipSpan span = MembershipSpan::of(ZV_TRY(read_sequence_span(db, index.collection)));
  MembershipGather gathered(span);
  // With no root page there is nothing to seek, and the result is an empty Sorted set.
  const bool rootless = index.tree && index.tree->root_page == 0;
  for (const HilbertRange& range : cover.ranges) {
    if (rootless) break;
    Key seek = prefix;
    append_u32_be(seek, range.lo);
    TxCursor cursor = ZV_TRY(tx_cursor_seek(db, index_tree_of(index), seek));
    while (true) {
      // Charged before the peek, so the entry that ends a range is paid for too: three postings in
      // a range cost four steps.
      ZV_TRY(meter.step());
      ZV_TRY(meter.charge(BudgetResource::SpatialPostings, 1));
      std::optional<kernel::EntryView> entry = ZV_TRY(cursor.peek());
      if (!entry || !key_has_prefix(entry->key, prefix)) break;
      kernel::Bytes rest = entry->key.subspan(prefix.size());
      // The size test comes first because read_u32_be reads four bytes unchecked.
      if (rest.size() >= 4 && read_u32_be(rest) > range.hi) break;
      if (rest.size() < 4) return std::unexpected(Error::corrupt("spatial point posting key"));
      PointPosting posting = ZV_TRY(decode_point_posting(prefix, entry->key, entry->value));
      // Steps before the filter test; otherwise the continue below would peek at the same rejected
      // posting forever.
      cursor.step();
      if (!point_passes_filter(filter, posting.lon, posting.lat)) continue;
      // False means that neither the list nor a bitmap can hold more, so the remaining ranges are
      // not read.
      if (!ZV_TRY(gathered.add(posting.sequence))) return MembershipSet::overflow();
    }
  }
  return std::move(gathered).finish();
}

}  // namespace zorvial::engine
