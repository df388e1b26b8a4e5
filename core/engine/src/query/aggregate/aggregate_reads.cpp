/*
 * Each value is looked for first in the scalar posting the walk left on the candidate, then in the
 * candidate's stored row. read_group_key and read_accumulator_inputs both go through
 * read_aggregate_input with the same AggregateCandidate, so a row fetched for the key also serves
 * the accumulators after it. When a RowInputs is attached, the first listed name read decodes all
 * the listed fields, and later names of the same candidate take their slot from that result.
 */
#include "core/engine/src/query/aggregate/aggregate_reads.h"

#include <algorithm>

#include "core/engine/src/query/aggregate/aggregate_input.h"
#include "core/engine/src/records/row_reader.h"

namespace zorvial::engine {

// The index id must match as well as the variant alternative, so a posting of another index gives
// null. The result points into the candidate and lasts only as long as its walk data.
const WalkData::ScalarPostingKey* carried_posting(const Candidate& candidate, IndexId index) {
  if (!candidate.walk_data) return nullptr;
  const auto* posting = std::get_if<WalkData::ScalarPostingKey>(&candidate.walk_data->data);
  return posting != nullptr && posting->index == index ? posting : nullptr;
}

QResult<GroupKey> read_aggregate_input(Database& db, const AggregateInputSource& source,
                                       AggregateCandidate& at, BudgetMeter& meter) {
  if (source.rides) {
    if (!source.index)
      return std::unexpected(Error::corrupt("an index-side aggregate input names no index"));
    const auto* posting = carried_posting(at.candidate, source.index->id);
    // A riding input without its posting is an error, not a reason to read the row: the plan chose
    // this walk to carry the key.
    if (posting == nullptr)
      return std::unexpected(Error::corrupt("an aggregate lost its scalar posting key"));
    GroupKey value = ZV_TRY(group_key_from_key(
        *source.index, kernel::Bytes(posting->value_key.data(), posting->value_key.size())));
    if (!keys_a_zero(value)) return value;
    // The key cannot tell -0.0 from +0.0; the row holds the value as stored.
  }
  const EntityId entity = at.candidate.entity;
  ZV_TRY(fetch_candidate(db, at.rows, entity.sequence, entity.collection, at.row,
                         at.candidate.stored_row, meter));
  ZV_ASSERT(at.row.has_value(), "ensure_row_seq filled the row");
  uint64_t& decodes = meter.work().row_decodes;
  const std::vector<uint8_t>& record = at.row->record;
  const kernel::Bytes bytes(record.data(), record.size());
  if (RowInputs* inputs = at.inputs) {
    // Finds the first match, so a name listed twice uses one slot: with names {price, price}, both
    // reads take values[0].
    auto named = std::ranges::find(inputs->names, source.name);
    if (named != inputs->names.end()) {
      bool read = inputs->read_for == entity.sequence;
      // If the shared walk returns false, read_for stays unchanged and the value comes from the
      // single-field read below.
      if (!read &&
          ZV_TRY(read_declared_fields(*at.row->layout, bytes, inputs->names, inputs->values))) {
        if (decodes != kBudgetUnlimited) ++decodes;
        inputs->read_for = entity.sequence;
        read = true;
      }
      if (read) return ZV_TRY(to_aggregate_input(inputs->values[named - inputs->names.begin()]));
    }
  }
  if (decodes != kBudgetUnlimited) ++decodes;
  FieldRead field = ZV_TRY(read_declared_field(*at.row->layout, bytes, source.name));
  return ZV_TRY(to_aggregate_input(field));
}

// Repeats count separately, so a key on price with sum(price) keeps both entries. The views own no
// text; the plan's names must outlive them.
std::vector<std::string_view> row_input_names(const GroupKeyPlan& key,
                                              std::span<const PlannedAccumulator> accumulators) {
  std::vector<std::string_view> names;
  if (key.kind != GroupKeyPlan::Kind::None && !key.rides) names.push_back(key.name);
  for (const PlannedAccumulator& accumulator : accumulators)
    if (accumulator.source != PlannedAccumulator::Source::None && !accumulator.rides)
      names.push_back(accumulator.input_name);
  if (names.size() < 2) names.clear();
  return names;
}

// The comparison with 0.0 holds for both signs; an Int zero is not caught, as it has no sign to
// lose.
bool keys_a_zero(const GroupKey& value) {
  return value.kind() == GroupKey::Kind::Real && value.as_real() == 0.0;
}

QResult<GroupKey> read_row_input(Database& db, RowCursor& rows, EntityId entity,
                                 std::string_view name, BudgetMeter& meter) {
  Candidate candidate;
  candidate.entity = entity;
  std::optional<StoredRow> row;
  AggregateCandidate at{candidate, row, rows, nullptr};
  // A named local, because AggregateInputSource holds the index by reference.
  const std::optional<IndexDescriptor> from_row;
  return read_aggregate_input(db, {from_row, name, false}, at, meter);
}

QResult<std::optional<GroupKey>> read_group_key(Database& db, const GroupKeyPlan& key,
                                                AggregateCandidate& at, BudgetMeter& meter) {
  if (key.kind == GroupKeyPlan::Kind::None) return std::nullopt;
  GroupKey value = ZV_TRY(read_aggregate_input(db, {key.index, key.name, key.rides}, at, meter));
  // A scalar index keys -0.0 and 0.0 alike, so the shapes that group by its postings see one
  // zero; a key of the same index read from the row folds its zero the same way, so that every
  // shape gives one query the same groups. A key over a field without an index keeps both.
  if (key.index && value.kind() == GroupKey::Kind::Real && value.as_real() == 0.0)
    value = GroupKey::of_real(0.0);
  if (key.kind == GroupKeyPlan::Kind::Divided) {
    switch (value.kind()) {
      case GroupKey::Kind::Null:
        break;
      case GroupKey::Kind::Int:
        // With divisor 10, both -7 and 7 give 0, so group 0 spans -9 to 9. Planning admits only
        // positive divisors, which rules out division by zero and the overflow of the smallest Int
        // by -1.
        value = GroupKey::of_int(value.as_int() / key.divisor);
        break;
      default:
        return std::unexpected(Error::corrupt("a divided group key read a non-integer value"));
    }
  }
  return value;
}

QResult<void> read_accumulator_inputs(Database& db,
                                      std::span<const PlannedAccumulator> accumulators,
                                      AggregateCandidate& at, BudgetMeter& meter,
                                      std::vector<std::optional<GroupKey>>& inputs) {
  inputs.clear();
  for (const PlannedAccumulator& accumulator : accumulators) {
    if (accumulator.source == PlannedAccumulator::Source::None) {
      // The empty entry keeps inputs[i] paired with accumulators[i].
      inputs.emplace_back();
      continue;
    }
    inputs.push_back(ZV_TRY(read_aggregate_input(
        db, {accumulator.index, accumulator.input_name, accumulator.rides}, at, meter)));
  }
  return {};
}

}  // namespace zorvial::engine
