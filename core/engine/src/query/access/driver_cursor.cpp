/*
 * Advances an open walk by one candidate per call. The cursor finds which walk alternative it
 * holds and hands it to that kind's step function, with the caller's meter where the kind charges
 * for its work. Progress lives in the walk state, so a call continues where the last one stopped.
 * The steps defined here cover stored rows, membership sets and finished graph results.
 */
#include "core/engine/src/query/access/driver_cursor.h"

#include <limits>
#include <span>
#include <string>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/query/access/geometry_walk.h"
#include "core/engine/src/query/access/point_walk.h"
#include "core/engine/src/query/access/ring_walk.h"
#include "core/engine/src/query/access/scalar_walk.h"
#include "core/engine/src/query/access/text_merge_walk.h"
#include "core/engine/src/query/access/vector_walk.h"

namespace zorvial::engine {

namespace {

// A bitmap scan steps the meter and charges one `candidates` unit per this many positions
// tested without a hit, so that a sparse set cannot run one call for long unmetered.
constexpr uint64_t kBitmapChargeDistance = 32768;

using Step = QResult<std::optional<Candidate>>;

// The end is a success that holds no candidate, which keeps it apart from an error.
Step end_of_walk() { return std::optional<Candidate>(); }

Step candidate_of(Candidate candidate) { return std::optional<Candidate>(std::move(candidate)); }

// Peeks at an entry, builds the candidate from its key and value, and moves the cursor last. A
// failed decode therefore returns with the cursor still on the bad entry.
Step entities_step(EntitiesWalk& walk, BudgetMeter& meter) {
  if (walk.done) return end_of_walk();
  ZV_TRY(meter.charge(BudgetResource::PrimaryReads, 1));
  std::optional<kernel::EntryView> entry = ZV_TRY(walk.cursor.peek());
  // The main tree holds other keys too, so the prefix test is what bounds the walk to its
  // collection. Setting `done` lets later calls return without a charge or a read.
  if (!entry || !key_has_prefix(entry->key, walk.prefix)) {
    walk.done = true;
    return end_of_walk();
  }
  size_t position = walk.prefix.size();
  uint64_t sequence = ZV_TRY(decode_ord_u64(entry->key, position));
  // decode_ord_u64 moves `position` past the number it reads, so any difference from the key size
  // means extra bytes.
  if (sequence == 0 || position != entry->key.size())
    return std::unexpected(QueryError(Error::corrupt("entity identity")));
  Candidate candidate;
  candidate.entity = EntityId{walk.collection, sequence};
  if (walk.carry_rows) candidate.stored_row.emplace(entry->value.begin(), entry->value.end());
  walk.cursor.step();
  return candidate_of(std::move(candidate));
}

Candidate membership_candidate(const MembershipWalk& walk, uint64_t sequence) {
  Candidate candidate;
  candidate.satisfied_filter = walk.filter_position;
  candidate.entity = EntityId{walk.collection, sequence};
  return candidate;
}

// Here `next` is a zero-based index into `ids`, whereas bitmap_step uses the same field as a
// sequence number starting at 1.
Step sorted_step(MembershipWalk& walk, std::span<const uint64_t> ids) {
  if (walk.next >= ids.size()) {
    walk.done = true;
    return end_of_walk();
  }
  uint64_t sequence = ids[walk.next];
  ++walk.next;
  return candidate_of(membership_candidate(walk, sequence));
}

// Tests one position at a time from `next`: sequence p is bit (p - 1) mod 8 of byte
// (p - 1) div 8, least significant first.
Step bitmap_step(MembershipWalk& walk, std::span<const uint8_t> bitmap, BudgetMeter& meter) {
  const uint64_t bytes = bitmap.size();
  // Caps the product at the largest uint64 instead of letting it wrap to a small position count.
  const uint64_t positions = bytes > std::numeric_limits<uint64_t>::max() / 8
                                 ? std::numeric_limits<uint64_t>::max()
                                 : bytes * 8;
  // Covers an empty bitmap and a hit on the last position. With 2 bytes there are 16 positions; a
  // hit at 16 leaves `next` at 17, and the following call ends here.
  if (walk.next > positions) {
    walk.done = true;
    return end_of_walk();
  }
  uint64_t scan_start = walk.next;
  for (uint64_t p = walk.next;; ++p) {
    // The distance is measured from the last charge or the start of this call, so a hit within it
    // costs no candidate unit.
    if (p - scan_start == kBitmapChargeDistance) {
      ZV_TRY(meter.step());
      ZV_TRY(meter.charge(BudgetResource::Candidates, 1));
      scan_start = p;
    }
    // Moved on before the bit test, so a hit is not returned twice. If the meter fails above,
    // `next` still names the untested position.
    walk.next = p + 1;
    const uint64_t byte = (p - 1) / 8;
    // Sequence 10 is bit 1 of byte 1. `p` must be at least 1, as p - 1 would wrap at 0.
    if (byte < bytes && (bitmap[byte] >> ((p - 1) % 8) & 1) != 0)
      return candidate_of(membership_candidate(walk, p));
    if (p + 1 > positions) {
      walk.done = true;
      return end_of_walk();
    }
  }
}

Step membership_step(MembershipWalk& walk, BudgetMeter& meter) {
  if (walk.done) return end_of_walk();
  ZV_TRY(meter.step());
  if (walk.set.form() == MembershipSet::Form::Sorted)
    return sorted_step(walk, walk.set.sequences());
  if (walk.set.form() == MembershipSet::Form::Bitmap)
    return bitmap_step(walk, walk.set.bitmap_bytes(), meter);
  walk.done = true;
  return std::unexpected(
      QueryError(Error::corrupt("a boolean driver walked a membership set that was never built")));
}

// Needs no `done` flag, since the position reaching the result count is the end. The edge document
// is moved out, so a result can be delivered just once.
Step graph_step(GraphWalk& walk) {
  if (walk.position >= walk.results.size()) return end_of_walk();
  GraphResult& reached = walk.results[walk.position];
  ++walk.position;
  Candidate candidate;
  candidate.entity = EntityId{reached.collection, reached.sequence};
  candidate.edge_document = std::move(reached.edge_document);
  return candidate_of(std::move(candidate));
}

}  // namespace

const char* driver_walk_name(const DriverWalk& walk) {
  static constexpr const char* kNames[] = {
      "Entities", "Membership",  "Scalar",          "Spatial",      "Nearest", "Geometry",
      "Text",     "ExactVector", "QuantizedVector", "VamanaVector", "Keys",    "Graph"};
  // Checks the number of names, not their order, which must follow the alternatives of DriverWalk
  // by hand.
  static_assert(std::size(kNames) == std::variant_size_v<DriverWalk>);
  return kNames[walk.index()];
}

QResult<std::optional<Candidate>> DriverCursor::next_candidate(BudgetMeter& meter) {
  if (auto* entities = std::get_if<EntitiesWalk>(&walk_)) return entities_step(*entities, meter);
  if (auto* membership = std::get_if<MembershipWalk>(&walk_))
    return membership_step(*membership, meter);
  if (auto* graph = std::get_if<GraphWalk>(&walk_)) return graph_step(*graph);
  if (auto* scalar = std::get_if<ScalarWalk>(&walk_)) return scalar_walk_step(*scalar, meter);
  if (auto* keys = std::get_if<KeysWalk>(&walk_)) return keys_walk_step(*keys, meter);
  if (auto* spatial = std::get_if<SpatialWalk>(&walk_)) return spatial_walk_step(*spatial, meter);
  if (auto* geometry = std::get_if<GeometryWalk>(&walk_))
    return geometry_walk_step(*geometry, meter);
  if (auto* nearest = std::get_if<NearestWalk>(&walk_)) return nearest_walk_step(*nearest, meter);
  if (auto* text = std::get_if<TextWalk>(&walk_)) return text_merge_step(*text, meter);
  if (auto* exact = std::get_if<ExactVectorWalk>(&walk_)) return exact_vector_step(*exact, meter);
  if (auto* quantized = std::get_if<QuantizedVectorWalk>(&walk_))
    return quantized_vector_step(*quantized, meter);
  if (auto* vamana = std::get_if<VamanaVectorWalk>(&walk_))
    return vamana_vector_step(*vamana, meter);
  // Reached if an alternative is added to DriverWalk without a branch above.
  kernel::panic("every driver walk kind has a step");
}

}  // namespace zorvial::engine
