// The readers of an aggregate's values for one driven candidate: its group key and one input
// per accumulator, each from the scalar posting the driver's walk carries (an input that rides
// the driving index) or from the candidate's row, fetched at most once into the candidate's
// row slot, which the key and every input share.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/aggregate/group_key.h"
#include "core/engine/src/query/aggregate/planned_inputs.h"
#include "core/engine/src/query/model/candidate.h"
#include "core/engine/src/query/reads/row_fetch.h"
#include "core/engine/src/records/row_reader.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

// The values a fold reads from every candidate's row (the group key's, then the accumulator
// inputs', in the order the readers ask for them), read from one candidate's row in one walk of
// its record at the first of them, where the record's layout allows (read_declared_fields).
struct RowInputs {
  std::vector<std::string_view> names;
  std::optional<uint64_t> read_for;  // the sequence of the candidate `values` belong to
  std::vector<FieldRead> values;
};

// The row-read names of a fold's key and accumulators for a RowInputs; none when fewer than two
// values are read from the row, since one walk then saves nothing.
std::vector<std::string_view> row_input_names(const GroupKeyPlan& key,
                                              std::span<const PlannedAccumulator> accumulators);

// One candidate as the readers see it: the driver's candidate, its row slot (empty until the
// first read from the row), the page's row cursor and, where the fold reads several values of
// each row, their shared walk.
struct AggregateCandidate {
  Candidate& candidate;
  std::optional<StoredRow>& row;
  RowCursor& rows;
  RowInputs* inputs = nullptr;
};

// Where one value comes from: the posting of `index` when `rides`, else the field `name` of
// the row.
struct AggregateInputSource {
  const std::optional<IndexDescriptor>& index;
  std::string_view name;
  bool rides = false;
};

// The scalar posting key of `index` that the candidate carries, or null.
const WalkData::ScalarPostingKey* carried_posting(const Candidate& candidate, IndexId index);

// One value. A riding input whose key is a zero is read from the row instead, since a scalar
// index keys -0.0 and +0.0 alike and the answer is the value stored. Errors: Corrupt "an
// index-side aggregate input names no index", "an aggregate lost its scalar posting key";
// group_key_from_key's; fetch_candidate's; the field read's and to_aggregate_input's. Counts
// one row_decodes per value read from the row, or per walk of the row's RowInputs.
[[nodiscard]] QResult<GroupKey> read_aggregate_input(Database& db,
                                                     const AggregateInputSource& source,
                                                     AggregateCandidate& at, BudgetMeter& meter);

// Whether a value read from a scalar index key is a Real zero, whose sign the key does not keep.
bool keys_a_zero(const GroupKey& value);

// The field `name` of the stored row `entity` as an aggregate input, through `rows` (one
// primary read charged to `meter`). The index-side shapes read a zero key's value here.
// Errors: read_aggregate_input's for a value read from the row.
[[nodiscard]] QResult<GroupKey> read_row_input(Database& db, RowCursor& rows, EntityId entity,
                                               std::string_view name, BudgetMeter& meter);

// The candidate's group key; none without a group key. A divided key keeps Null and divides an
// Int truncating toward zero. Errors: read_aggregate_input's; Corrupt "a divided group key read
// a non-integer value".
[[nodiscard]] QResult<std::optional<GroupKey>> read_group_key(Database& db, const GroupKeyPlan& key,
                                                              AggregateCandidate& at,
                                                              BudgetMeter& meter);

// Refills `inputs` with one value per accumulator, none for CountStar. Errors: the first
// read_aggregate_input failure.
[[nodiscard]] QResult<void> read_accumulator_inputs(
    Database& db, std::span<const PlannedAccumulator> accumulators, AggregateCandidate& at,
    BudgetMeter& meter, std::vector<std::optional<GroupKey>>& inputs);

}  // namespace zorvial::engine
