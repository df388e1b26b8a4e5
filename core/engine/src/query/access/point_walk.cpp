#include "core/engine/src/query/access/point_walk.h"

#include <cmath>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/geometry/geodesic.h"
#include "core/engine/src/geometry/sphere_vector.h"
#include "core/engine/src/keys/point_posting.h"
#include "core/engine/src/query/model/spatial_residual.h"
#include "core/engine/src/query/reads/index_reads.h"

namespace zorvial::engine {

namespace {

using Step = QResult<std::optional<Candidate>>;

bool longitude_in(double lon, double west, double east) {
  return west <= east ? west <= lon && lon <= east : lon >= west || lon <= east;
}

// Far above the rounding of the angle and of the geodesic solution: a point this close to the
// bound is decided by the geodesic itself.
constexpr double kRelativeSlack = 1e-9;
constexpr double kAbsoluteSlack = 1e-6;

// Whether the central angle alone decides that the point lies within `metres` of the centre:
// true or false far from the circle, none near it (or for NaN). The decision is the one the
// geodesic distance gives, at the cost of a few products and one atan2 in place of the
// ellipsoidal solution.
std::optional<bool> radius_decided_by_sphere(double metres, double centre_lon, double centre_lat,
                                             double lon, double lat) {
  const Vec3 u = unit_vector(Position{centre_lon, centre_lat});
  const Vec3 v = unit_vector(Position{lon, lat});
  const double angle = std::atan2(norm(cross(u, v)), dot(u, v));
  const double slack = metres * kRelativeSlack + kAbsoluteSlack;
  if (kLeastCurvatureRadius * angle > metres + slack) return false;
  if (kGreatestCurvatureRadius * angle < metres - slack) return true;
  return std::nullopt;
}

// The answer of a step that yields a posting's row. Built in place and returned by one
// statement, so that it is not moved on the way out: a candidate is large, and a move copies
// it whole.
Step point_candidate(const SpatialWalk& walk, const PointPosting& posting, uint32_t hilbert) {
  Step out(std::in_place, std::in_place);
  Candidate& candidate = **out;
  candidate.entity = EntityId{walk.index.collection, posting.sequence};
  candidate.satisfied_filter = walk.filter_position;
  candidate.walk_data.emplace(
      WalkData{WalkData::PointPosting{hilbert, walk.index.id, posting.lon, posting.lat}});
  return out;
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

void append_be32(std::vector<uint8_t>& key, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) key.push_back(static_cast<uint8_t>(value >> shift));
}

QResult<std::optional<TxCursor>> enter_posting_range(Database& db, const IndexDescriptor& index,
                                                     std::optional<std::vector<uint8_t>>& start_key,
                                                     const std::vector<uint8_t>& range_key) {
  if (index.tree && index.tree->root_page == 0) return std::optional<TxCursor>();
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
    if (lon == 180) return longitude_in(-180, filter.west, filter.east);
    if (lon == -180) return longitude_in(180, filter.west, filter.east);
    return false;
  }
  if (std::isfinite(filter.metres) && filter.metres >= 0)
    if (std::optional<bool> decided =
            radius_decided_by_sphere(filter.metres, filter.lon, filter.lat, lon, lat))
      return *decided;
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
    if (hilbert > range.hi) {
      end_range(walk);
      continue;
    }
    PointPosting posting = ZV_TRY(decode_point_posting(walk.prefix, entry->key, entry->value));
    const bool passes = ZV_TRY(point_passes(walk.filter, posting.lon, posting.lat));
    walk.cursor->step();
    if (!passes) continue;
    return point_candidate(walk, posting, hilbert);
  }
}

}  // namespace zorvial::engine
