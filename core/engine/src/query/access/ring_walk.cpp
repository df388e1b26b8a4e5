/*
 * Finds points nearest first by scanning ever wider rings and handing out only those that no
 * unread posting could precede. nearest_walk_step drives it: it drains search.delivery, and when
 * that is empty runs the seed once, picks a radius and calls scan_ring. Seed and rings put
 * measured points into search.gathered, from which scan_ring moves the close ones to delivery.
 * search.scanned remembers the Hilbert ranges already read, so that later rings subtract them.
 * Both scans collect into a local Scan first and touch the search only after their last call that
 * can fail.
 */
#include "core/engine/src/query/access/ring_walk.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/keys/hilbert.h"
#include "core/engine/src/keys/point_posting.h"
#include "core/engine/src/query/access/point_walk.h"
#include "core/engine/src/query/access/scored_buffer.h"
#include "core/engine/src/query/model/point_cover.h"
#include "core/engine/src/query/model/spatial_residual.h"
#include "core/engine/src/query/reads/index_reads.h"
#include "core/engine/src/unicode/utf8_check.h"
#include "core/kernel/src/base/saturating.h"

namespace zorvial::engine {

namespace {

// A(1 - e^2) of WGS 84 in metres: the smallest radius of curvature, so a ring's angular radius
// is never below the true angular extent of its radius.
constexpr double kMeridionalRadius = 6335439.3272928195;
// Applies to each direction of the seed separately, so a well filled index gives at least 64
// postings in all.
constexpr uint64_t kSeedMinimum = 32;
constexpr uint64_t kRingRefinement = 8;
// Limits how far rejections can raise the wanted count: 1000 tested and 2 admitted would be 500
// per admitted candidate, and 64 is used.
constexpr uint64_t kMaxRejectionFactor = 64;

using Step = QResult<std::optional<Candidate>>;

struct Hit {
  uint64_t sequence = 0;
  double lon = 0;
  double lat = 0;
};

// The postings one seed or ring scan counted, committed to the search only when it succeeds.
struct Scan {
  // Positions only; measure adds the distances once the whole scan has succeeded.
  std::vector<Hit> hits;
  uint64_t counted = 0;
};

// Charges and counts one posting of `scan`, refusing the count past max_examined.
QResult<void> count_posting(const RingSearch& search, Scan& scan, BudgetMeter& meter) {
  ZV_TRY(meter.charge(BudgetResource::SpatialPostings, 1));
  // Tested before the increment, so with a limit of 100 the 100th posting is counted and the 101st
  // refused. Equality is enough because the sum grows by one at a time.
  if (search.examined + scan.counted == search.max_examined)
    return std::unexpected(QueryError(
        Error::from_kernel(KernelError::resource_limit("spatial max_examined exceeded"))));
  ++scan.counted;
  return {};
}

// One run of the seed from the cursor's entry in its direction: every posting until at least
// kSeedMinimum are taken, then to the end of the last Hilbert value taken. The Hilbert values
// taken widen [lo, hi].
template <class Cursor>
QResult<void> seed_run(const RingSearch& search, Cursor& cursor, Scan& scan, uint64_t& lo,
                       uint64_t& hi, BudgetMeter& meter) {
  uint64_t taken = 0;
  uint32_t last_hilbert = 0;
  while (true) {
    std::optional<kernel::EntryView> entry = ZV_TRY(cursor.peek());
    if (!entry || !key_has_prefix(entry->key, search.prefix)) return {};
    PointPosting posting = ZV_TRY(decode_point_posting(search.prefix, entry->key, entry->value));
    // A run may stop only where the Hilbert value changes. If postings 32 and 33 share a value,
    // both are taken; otherwise the seed would record that value as scanned and posting 33 would
    // be lost to later rings.
    if (taken >= kSeedMinimum && posting.hilbert != last_hilbert) return {};
    ZV_TRY(count_posting(search, scan, meter));
    scan.hits.push_back(Hit{posting.sequence, posting.lon, posting.lat});
    lo = std::min<uint64_t>(lo, posting.hilbert);
    hi = std::max<uint64_t>(hi, posting.hilbert);
    last_hilbert = posting.hilbert;
    ++taken;
    // The step comes after the posting has been copied into the scan, since the entry is a view at
    // the cursor.
    cursor.step();
  }
}

void measure(RingSearch& search, const std::vector<Hit>& hits) {
  for (const Hit& hit : hits)
    search.gathered.push_back(
        ScoredCandidate{hit.sequence, search.index.collection,
                        geodesic_distance_m(search.centre_lon, search.centre_lat, hit.lon, hit.lat),
                        hit.lon, hit.lat});
}

QResult<void> seed(RingSearch& search, Database& db, BudgetMeter& meter) {
  const uint32_t h = point_hilbert(search.centre_lon, search.centre_lat);
  // Sequence 0 puts the key ahead of the postings at h itself, so those fall to the forward run
  // and the backward run covers what lies before.
  const std::vector<uint8_t> key = point_posting_key(search.index.id, h, 0);
  const kernel::Bytes at(key.data(), key.size());
  Scan scan;
  // Both runs widen the same pair, starting from h, so the two sides join into one range without a
  // gap, even when h has no posting.
  uint64_t lo = h;
  uint64_t hi = h;
  TxCursor forward = ZV_TRY(tx_cursor_seek(db, index_tree_of(search.index), at));
  ZV_TRY(seed_run(search, forward, scan, lo, hi, meter));
  forward.close();
  TxReverseCursor backward = ZV_TRY(index_reverse_seek(db, search.index, at));
  ZV_TRY(seed_run(search, backward, scan, lo, hi, meter));
  search.examined += scan.counted;
  // With nothing counted no range is recorded, and the first ring subtracts nothing.
  if (scan.counted > 0) search.scanned.push_back(HilbertRange{lo, hi});
  measure(search, scan.hits);
  return {};
}

// The radius as the shortest text that reads back as it, without an exponent.
std::string radius_text(double radius) {
  // The longest fixed form of a finite double stays below 400 characters. to_chars writes no
  // terminating zero, so the string is built up to end.
  char text[400];
  auto [end, ec] = std::to_chars(text, text + sizeof(text), radius, std::chars_format::fixed);
  return ec == std::errc() ? std::string(text, end) : std::string();
}

void debug_ring(double radius, size_t outer_len, size_t ring_len) {
  const char* value = std::getenv("Z7_DEBUG_RING");
  if (value == nullptr || check_utf8(value)) return;
  std::string line = "radius=" + radius_text(radius) + " outer_len=" + std::to_string(outer_len) +
                     " ring_len=" + std::to_string(ring_len) + "\n";
  std::fputs(line.c_str(), stderr);
}

QResult<void> scan_range(const RingSearch& search, Database& db, const HilbertRange& range,
                         Scan& scan, BudgetMeter& meter) {
  std::vector<uint8_t> key = search.prefix;
  // The key stops after the Hilbert value, so the seek lands ahead of the first posting at
  // range.lo, whatever its sequence.
  append_be32(key, static_cast<uint32_t>(range.lo));
  TxCursor cursor = ZV_TRY(
      tx_cursor_seek(db, index_tree_of(search.index), kernel::Bytes(key.data(), key.size())));
  while (true) {
    std::optional<kernel::EntryView> entry = ZV_TRY(cursor.peek());
    if (!entry || !key_has_prefix(entry->key, search.prefix)) return {};
    const kernel::Bytes rest = entry->key.subspan(search.prefix.size());
    if (rest.size() < 4)
      return std::unexpected(QueryError(Error::corrupt("spatial point posting key")));
    // range.hi is inclusive: a posting at hi is taken and the first one above it ends the range
    // before being counted.
    if (read_be32(rest) > range.hi) return {};
    ZV_TRY(count_posting(search, scan, meter));
    PointPosting posting = ZV_TRY(decode_point_posting(search.prefix, entry->key, entry->value));
    scan.hits.push_back(Hit{posting.sequence, posting.lon, posting.lat});
    cursor.step();
  }
}

QResult<void> scan_ring(RingSearch& search, Database& db, BudgetMeter& meter) {
  const double r = search.ring_radius;
  const double theta = r / kMeridionalRadius;
  auto box = radius_bbox(search.centre_lon, search.centre_lat, r);
  ZV_ASSERT(box.has_value(), "finite non-negative radius");
  const std::vector<HilbertRange> outer = bbox_cell_ranges(*box, kRingRefinement);
  // Only ranges not read before are scanned, which keeps a posting from being counted and
  // delivered twice.
  const std::vector<HilbertRange> ring = subtract_ranges(outer, search.scanned);
  debug_ring(r, outer.size(), ring.size());
  Scan scan;
  for (const HilbertRange& range : ring) ZV_TRY(scan_range(search, db, range, scan, meter));
  search.examined += scan.counted;
  measure(search, scan.hits);
  const bool whole_world = theta >= std::numbers::pi;
  double threshold = 0;
  // Below the whole world a point farther than r must wait: with r at 1000 m, a hit at 1200 m from
  // a corner of the box could be preceded by an unread point at 1100 m. Once theta reaches pi, at
  // a radius of about 19,903 km, no further ring follows, so r no longer limits the release and
  // only max_radius does.
  if (!whole_world)
    threshold = search.max_radius ? std::min(r, *search.max_radius) : r;
  else
    threshold = search.max_radius ? *search.max_radius : std::numeric_limits<double>::infinity();
  std::vector<ScoredCandidate>& pending = search.gathered;
  // The release loop stops at the first distance above the threshold, so it needs the points in
  // ascending order.
  sort_scored(pending);
  size_t released = 0;
  while (released < pending.size() && pending[released].distance <= threshold) ++released;
  search.delivery.assign(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(released));
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(released));
  search.last_ring_examined = scan.counted;
  search.read_position = 0;
  search.ring_scanned = true;
  if (whole_world || (search.max_radius && r >= *search.max_radius)) {
    search.exhausted = true;
    // What is left lies beyond the bound, and no later ring will ask for it.
    pending.clear();
  } else {
    // The whole outer cover is recorded, not just the ring, because its other parts were already
    // in scanned.
    search.scanned = merge_ranges(search.scanned, outer);
  }
  return {};
}

}  // namespace

// Example with k = 10 and n = 40: before 10 are tested, wanted is 12, the estimate is about 0.68r,
// and the result is 2r. With 100 tested and 5 admitted, q is 20, wanted 202, the estimate about
// 2.81r and the cap about 16.4r, so the result is 2.81r. With n = 0 the estimate is 0 and the
// radius doubles.
double ring_growth(const RingSearch& search) {
  const double r = search.ring_radius;
  const uint64_t k = std::max<uint64_t>(search.k, 1);
  const uint64_t n = search.last_ring_examined;
  uint64_t wanted = kernel::saturating_add(k, 2);
  if (search.tested >= k) {
    // The divisor is at least 1, so nothing admitted yet does not divide by zero.
    const uint64_t q =
        std::min(search.tested / std::max<uint64_t>(search.admitted, 1), kMaxRejectionFactor);
    wanted = kernel::saturating_add(kernel::saturating_mul(k, q), 2);
  }
  const double w = static_cast<double>(wanted);
  const double pi = std::numbers::pi;
  const double estimate =
      n == 0 ? 0.0 : std::sqrt(w / ((static_cast<double>(n) / ((r * pi) * r)) * pi)) * 1.25;
  const double cap =
      std::fmax(std::sqrt(w / static_cast<double>(kernel::saturating_add(k, 2))), 1.0) * 4.0 * r;
  double radius = std::fmin(std::fmax(estimate, 2 * r), cap);
  if (search.max_radius) radius = std::fmin(radius, *search.max_radius);
  return radius;
}

// Loops because a ring may release nothing; each pass then scans a larger one until a candidate
// appears, the search is exhausted or a call fails.
Step nearest_walk_step(NearestWalk& walk, BudgetMeter& meter) {
  RingSearch& search = *walk.ring;
  while (true) {
    if (search.read_position < search.delivery.size()) {
      const ScoredCandidate& next = search.delivery[search.read_position];
      ++search.read_position;
      Candidate candidate;
      candidate.entity = EntityId{next.collection, next.sequence};
      candidate.satisfied_filter = walk.bound_filter;
      candidate.walk_data =
          WalkData{WalkData::NearestPoint{walk.index, next.distance, next.lon, next.lat}};
      return std::optional<Candidate>(std::move(candidate));
    }
    // Checked after the delivery, so the points released by the last ring are still handed out.
    if (search.exhausted) return std::optional<Candidate>();
    search.delivery.clear();
    search.read_position = 0;
    if (!search.seeded) {
      ZV_TRY(seed(search, *walk.store, meter));
      search.seeded = true;
      // The first radius is asked for only after the seed has put its measured points into the
      // search.
      search.ring_radius = search.next_radius();
    } else if (search.ring_scanned) {
      search.ring_radius = ring_growth(search);
    }
    ZV_TRY(scan_ring(search, *walk.store, meter));
  }
}

}  // namespace zorvial::engine
