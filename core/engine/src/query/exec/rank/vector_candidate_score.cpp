/*
 * Scores one candidate through two linked records: the locator yields an ordinal, and the entity
 * with that ordinal forms the key of the sidecar holding the vector. Each step depends on the one
 * before, and the charges are interleaved with them, so reordering changes which error a caller
 * sees and what has been counted when it occurs.
 */
#include "core/engine/src/query/exec/rank/vector_candidate_score.h"

#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/exact_locator.h"
#include "core/engine/src/records/row_keys.h"

namespace zorvial::engine {

namespace {

using kernel::Bytes;

// One main-tree point read: the handle's checks first (Failed, StorePoisoned), kernel errors
// mapped as Error::from_kernel maps them.
Result<std::optional<std::vector<uint8_t>>> candidate_record(Database& db, Bytes key) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  // Failure has two layers: the macro returns the outer error, and the inner result carries the
  // kernel's own, which is mapped below.
  auto got = ZV_TRY(tx_get(db, key));
  if (!got) return std::unexpected(Error::from_kernel(std::move(got).error()));
  return std::move(*got);
}

// The locator the walk read for this row in `index`, when it did.
const std::vector<uint8_t>* carried_locator(const Candidate& candidate, IndexId index) {
  if (!candidate.walk_data) return nullptr;
  const auto* locator = std::get_if<WalkData::ExactLocator>(&candidate.walk_data->data);
  // A locator read from a different index is ignored, and the caller then looks up the right one.
  return locator && locator->index == index ? &locator->locator : nullptr;
}

}  // namespace

QResult<std::optional<double>> score_vector_candidate(Database& db, const Candidate& candidate,
                                                      const IndexDescriptor& descriptor,
                                                      std::span<const float> query,
                                                      double query_norm_sq, VectorMetric metric,
                                                      BudgetMeter& meter) {
  const uint64_t sequence = candidate.entity.sequence;
  std::vector<uint8_t> locator;
  if (const std::vector<uint8_t>* carried = carried_locator(candidate, descriptor.id)) {
    // Copied, so the candidate keeps its locator for other uses.
    locator = *carried;
  } else {
    ZV_TRY(meter.charge(BudgetResource::VectorLocators, 1));
    const Key key = exact_locator_key(descriptor.id, sequence);
    std::optional<std::vector<uint8_t>> found = ZV_TRY(candidate_record(db, Bytes(key)));
    // The lookup has been charged by now, but no sidecar or lanes are charged for an unlisted row.
    if (!found) return std::nullopt;
    locator = std::move(*found);
  }
  ZV_TRY(meter.charge(BudgetResource::VectorSidecars, 1));
  // The descriptor is checked before its dimension sets the lane charge and the expected vector
  // size.
  ZV_TRY(check_exact_vector_descriptor(descriptor));
  const uint64_t dimension = descriptor.kind.dimension;
  ZV_TRY(meter.charge(BudgetResource::VectorLanes, dimension));
  // The ordinal is taken only from a locator that passed the check against the indexed field,
  // since it decides which sidecar is read.
  const uint64_t ordinal =
      ZV_TRY(check_exact_locator(db, descriptor.field, Bytes(locator), dimension));
  const std::vector<uint8_t> key = vector_sidecar_key(candidate.entity, ordinal);
  std::optional<std::vector<uint8_t>> sidecar = ZV_TRY(candidate_record(db, Bytes(key)));
  if (!sidecar) return std::unexpected(missing_sidecar_error());
  const VectorCandidate scored =
      ZV_TRY(sidecar_distance(sequence, candidate.entity.collection, Bytes(*sidecar), dimension,
                              query, metric, query_norm_sq, meter.interrupt()));
  return scored.distance;
}

}  // namespace zorvial::engine
