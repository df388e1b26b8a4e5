/*
 * Prepares the candidate query of a predicated write and prepares it again when the chosen driver
 * would ride an index the write changes. The first preparation is needed to learn that driver,
 * since the check reads it from the prepared query and not from the request.
 */
#include "lang/src/sql/plan/write/update_driver.h"

#include <algorithm>
#include <utility>

#include "core/engine/src/catalog/collections/index_registry.h"
#include "lang/src/catalog/relation_names.h"

namespace zorvial::lang {

QlResult<bool> rides_a_written_column(engine::Database& db, const engine::PreparedQuery& prepared,
                                      std::span<const std::string> written) {
  using DK = engine::CandidateDriverKind;
  const engine::CandidateDriver driver = prepared.driver.summary();
  // Only the kinds listed here have `driver.value` read as an index id; other kinds answer false
  // without a descriptor lookup.
  switch (driver.kind) {
    case DK::Scalar:
    case DK::Spatial:
    case DK::Nearest:
    case DK::Geometry:
    case DK::Text:
    case DK::ExactVector:
    case DK::QuantizedVector:
    case DK::VamanaVector:
      break;
    default:
      return false;
  }
  auto index = engine::cached_index_descriptor(db, engine::IndexId{driver.value});
  if (!index) return std::unexpected(sql_error_from_engine(std::move(index).error()));
  return std::find(written.begin(), written.end(), index->field) != written.end();
}

QlResult<WriteCandidates> prepare_write_candidates(engine::Database& db,
                                                   engine::CollectionId collection,
                                                   std::vector<BoundPredicate> filters,
                                                   std::span<const std::string> written,
                                                   const PrepareCandidates& prepare) {
  SelectPlan plan;
  plan.collection = collection;
  // The driver is derived before the filters are moved into the plan, which leaves the parameter
  // unusable.
  plan.driver = key_filter_driver(filters);
  plan.filters = std::move(filters);
  WriteCandidates candidates{ZV_TRY(prepare(plan)), false};
  if (!written.empty() && ZV_TRY(rides_a_written_column(db, candidates.prepared, written))) {
    // Only the driver kind changes; the plan keeps its filters for the second preparation.
    plan.driver.kind = static_cast<uint64_t>(engine::DriverRequest::Kind::Entities);
    candidates.prepared = ZV_TRY(prepare(plan));
    candidates.walks_entities = true;
  }
  return candidates;
}

}  // namespace zorvial::lang
