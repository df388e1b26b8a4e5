/*
 * Walks the point postings of a spatial index, returning one candidate per call. The open cursor,
 * the current range and the done flag live in SpatialWalk, so each spatial_walk_step goes on where
 * the last one stopped. For each Hilbert range it seeks through enter_posting_range, reads until a
 * key passes the range's upper end, and tests the decoded coordinates with point_passes, since
 * lying in a range does not prove that a point lies in the filter's area.
 */
#include "engine/query/cursors/point_walk.h"

#include "engine/index/spatial/point_posting.h"
#include "engine/query/index_reads.h"
#include "engine/query/spatial_residual.h"
#include "engine/store/catalog/catalog_keys.h"

namespace zorvial::engine {

namespace {

using Step = QResult<std::optional<Candidate>>;

// West greater than east means the box crosses the antimeridian: with west 170 and east -170, 175
// is inside and 0 is outside.
bool longitude_in(double lon, double west, double east) {
  return west <= east ? west <= lon && lon <= east : lon >= west || lon <= east;
}

void end_range(SpatialWalk& walk) {
  walk.cursor.reset();
  ++walk.next_range;
}

}  // namespace

uint32_t read_be32(kernel::Bytes bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

// Most significant byte first, so that byte order among keys matches numeric order: 258 becomes 0,
// 0, 1, 2.
void append_be32(std::vector<uint8_t>& key, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) key.push_back(static_cast<uint8_t>(value >> shift));
}

QResult<std::optional<TxCursor>> enter_posting_range(Database& db, const IndexDescriptor& index,
                                                     std::optional<std::vector<uint8_t>>& start_key,
                                                     const std::vector<uint8_t>& range_key) {
  if (index.tree && index.tree->root_page == 0) return std::optional<TxCursor>();
  // The start key serves one seek; it is cleared so that later ranges begin at their own key.
  std::optional<std::vector<uint8_t>> start = std::move(start_key);
  start_key.reset();
  const std::vector<uint8_t>& key = start ? *start : range_key;
  return std::optional<TxCursor>(
      ZV_TRY(tx_cursor_seek(db, index_tree_of(index), kernel::Bytes(key.data(), key.size()))));
}

Result<bool> point_passes(const PointFilter& filter, double lon, double lat) {
  if (filter.kind == PointFilter::Kind::Bbox) {
    if (!(filter.south <= lat && lat <= filter.north)) return false;
    if (longitude_in(lon, filter.west, filter.east)) return true;
    // 180 and -180 are the same meridian: a point at 180 misses a box from -180 to -170 above,
    // then passes when tried as -180.
    if (lon == 180) return longitude_in(-180, filter.west, filter.east);
    if (lon == -180) return longitude_in(180, filter.west, filter.east);
    return false;
  }
  auto within = point_within_radius(filter.lon, filter.lat, lon, lat, filter.metres);
  if (!within) return std::unexpected(Error::corrupt(within.error()));
  return *within;
}

Step spatial_walk_step(SpatialWalk& walk, BudgetMeter& meter) {
  if (walk.done) return std::optional<Candidate>();
  while (true) {
    if (walk.next_range >= walk.ranges.size()) {
      walk.done = true;
      return std::optional<Candidate>();
    }
    const HilbertRange& range = walk.ranges[walk.next_range];
    if (!walk.cursor) {
      std::vector<uint8_t> key = walk.prefix;
      append_be32(key, static_cast<uint32_t>(range.lo));
      walk.cursor = ZV_TRY(enter_posting_range(*walk.store, walk.index, walk.start_key, key));
      if (!walk.cursor) {
        walk.done = true;
        return std::optional<Candidate>();
      }
    }
    // Charged before the look, so the peek that finds the end of a range costs one as well.
    ZV_TRY(meter.charge(BudgetResource::SpatialPostings, 1));
    std::optional<kernel::EntryView> entry = ZV_TRY(walk.cursor->peek());
    if (!entry || !key_has_prefix(entry->key, walk.prefix)) {
      end_range(walk);
      continue;
    }
    const kernel::Bytes rest = entry->key.subspan(walk.prefix.size());
    if (rest.size() < 4)
      return std::unexpected(QueryError(Error::corrupt("spatial point posting key")));
    const uint32_t hilbert = read_be32(rest);
    // The upper end is inclusive. The lower end is not tested, so the seek key must not lie before
    // it.
    if (hilbert > range.hi) {
      end_range(walk);
      continue;
    }
    PointPosting posting = ZV_TRY(decode_point_posting(walk.prefix, entry->key, entry->value));
    const bool passes = ZV_TRY(point_passes(walk.filter, posting.lon, posting.lat));
    // Stepping comes before the verdict is used, so neither a rejected nor a returned posting is
    // read again.
    walk.cursor->step();
    if (!passes) continue;
    Candidate candidate;
    candidate.entity = EntityId{walk.index.collection, posting.sequence};
    candidate.satisfied_filter = walk.filter_position;
    candidate.walk_data =
        WalkData{WalkData::PointPosting{hilbert, walk.index.id, posting.lon, posting.lat}};
    return std::optional<Candidate>(std::move(candidate));
  }
}

}  // namespace zorvial::engine
