// The candidate query of a predicated UPDATE or DELETE, built in one place for the pass and its
// EXPLAIN, so the EXPLAIN shows the walk the pass takes: the write's filters over its collection
// with the driver a SELECT of those filters asks for (key_filter_driver), no limit, nothing
// projected. Candidates that ride an index over a column the UPDATE writes would meet a
// rewritten row again under its new value, so such a pass walks the collection in entity-id
// order instead, which no write moves, with every filter tested on each row.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/plan/select/select_plan.h"
#include "lang/src/sql/plan/where/bound_predicate.h"

namespace zorvial::lang {

// Whether the candidates of `prepared` ride an index (scalar, spatial, text or vector) over one
// of `written`, the columns the UPDATE sets. Errors: the index descriptor's read, converted.
[[nodiscard]] QlResult<bool> rides_a_written_column(engine::Database& db,
                                                    const engine::PreparedQuery& prepared,
                                                    std::span<const std::string> written);

// The prepared candidate query of a predicated write, and whether it walks entity-id order
// because its candidates would ride an index over a written column.
struct WriteCandidates {
  engine::PreparedQuery prepared;
  bool walks_entities = false;
};

// How a candidate plan is prepared into the engine's query: the SELECT road.
using PrepareCandidates = std::function<QlResult<engine::PreparedQuery>(const SelectPlan&)>;

// The candidates of a write over `filters` of `collection` that sets `written` (none for a
// DELETE), prepared by `prepare`: once with the filters' own driver, and again over entity-id
// order when that driver rides an index over a written column. Errors: `prepare`'s;
// rides_a_written_column's.
[[nodiscard]] QlResult<WriteCandidates> prepare_write_candidates(
    engine::Database& db, engine::CollectionId collection, std::vector<BoundPredicate> filters,
    std::span<const std::string> written, const PrepareCandidates& prepare);

// The note of an EXPLAIN whose UPDATE walks entity-id order for that reason.
inline constexpr std::string_view kUpdateWalksEntitiesNote =
    "note:  the SET writes the column of the index the candidates would ride, so the pass walks "
    "the rows in entity-id order instead, which no write moves, and tests every filter on each "
    "row\n";

}  // namespace zorvial::lang
