// Row projection: one stored row turned into the projected columns of a page row, one
// (name, value) per projected name in projection order, vector columns read from their
// sidecars.
//
// A ProjectionPlan lives for one page: its field map is built for the layout of the first row
// and rebuilt only when a row names another layout; its decode buffer keeps its capacity from
// row to row. One thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/exec/page/column_value.h"
#include "core/engine/src/query/reads/row_fetch.h"
#include "core/engine/src/records/row_reader.h"
#include "core/engine/src/schema/layout.h"

namespace zorvial::engine {

struct ProjectionPlan {
  std::vector<FieldRead> values;  // the decoder's output, one per projected name
  uint64_t layout_id = 0;         // the layout field_map was built for
  // Per declared field of that layout: projected, and the position of the projected name equal
  // to its name. Absent before the first build.
  std::optional<RowProjection> field_map;
};

// One column of a projected row.
struct ProjectedColumn {
  std::string name;
  ColumnValue value;
  bool operator==(const ProjectedColumn&) const = default;
};

// Builds plan.field_map for `layout` and `names` unless it was built for this layout id: per
// declared field whether a projected name equals its name exactly and that name's position,
// and whether some projected name is no declared field (so the decoder reads the extras).
// Errors: the field-list rules' texts ("P0 max 256 columns", "vector dimension
// limit", "duplicate field") as the message; the plan is unchanged then.
[[nodiscard]] RecordResult<void> row_projection_map(ProjectionPlan& plan, const Layout& layout,
                                                    std::span<const std::string> names);

// Appends one column per projected name to `row`, in order, from `stored` (the record of row
// (collection, sequence) with its layout). Nothing at all without names; otherwise one
// row_decodes, one step per column, and for a vector column what project_vector_sidecar
// charges. Errors: Corrupt "dense-v3 row: {message}" for a layout or record that does not
// decode, project_vector_sidecar's, the meter's; the columns appended before an error stay.
[[nodiscard]] QResult<void> project_stored_row(Database& db, uint64_t sequence,
                                               CollectionId collection, const StoredRow& stored,
                                               std::span<const std::string> names,
                                               ProjectionPlan& plan,
                                               std::vector<ProjectedColumn>& row,
                                               BudgetMeter& meter);

// One decoded value as a column value: Missing as Absent, Null as Null, a JSON value as itself
// (none of these reads, steps or charges), and a vector as the JSON array of its sidecar's
// lanes widened to doubles. A vector charges one VectorSidecars and `dimension` VectorLanes,
// then reads the sidecar (field ordinal) of row (collection, sequence). Errors: the charges'
// BudgetExceeded, Failed (poisoned handle), Kernel StorePoisoned or the lookup's kernel error,
// Corrupt "projected vector sidecar is missing", "exact vector sidecar length", "non-finite
// exact vector sidecar".
[[nodiscard]] QResult<ColumnValue> project_vector_sidecar(Database& db, uint64_t sequence,
                                                          CollectionId collection, FieldRead value,
                                                          BudgetMeter& meter);

}  // namespace zorvial::engine
