/*
 * Decodes a stored row into a buffer owned by the plan, then turns the decoded values into named
 * columns, following vector fields to their sidecar records. The map from layout fields to
 * projected names is built before decoding and reused while the layout id stays the same. Decoded
 * values and names are paired by index, so both must keep projection order.
 */
#include "core/engine/src/query/exec/page/row_projection.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/index/vector/vector_sidecar_check.h"
#include "core/engine/src/records/layout_descriptor.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/records/vector_sidecar.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

QueryError row_corrupt(const RecordError& error) {
  return Error::corrupt("dense-v3 row: " + error.message());
}

}  // namespace

RecordResult<void> row_projection_map(ProjectionPlan& plan, const Layout& layout,
                                      std::span<const std::string> names) {
  // The layout id is compared but the names are not, so a plan must serve a single list of names
  // while its map is in use.
  if (plan.field_map && plan.layout_id == layout.layout_id) return {};
  ZV_TRY(validate_layout_fields(layout.fields));
  RowProjection map;
  map.entries.resize(layout.fields.size());
  for (uint64_t position = 0; position < names.size(); ++position) {
    auto field = std::ranges::find(layout.fields, names[position], &LayoutField::name);
    if (field == layout.fields.end()) {
      map.undeclared_requested = true;
      continue;
    }
    // The entry is indexed by field and holds the name's position. For fields id, title, body and
    // names body, id, entry 2 becomes {true, 0} and entry 0 becomes {true, 1}, while title keeps
    // its default.
    map.entries[static_cast<size_t>(field - layout.fields.begin())] = {true, position};
  }
  // The map is built in a local and installed together with its layout id, so a layout that fails
  // validation leaves the old pair intact.
  plan.field_map = std::move(map);
  plan.layout_id = layout.layout_id;
  return {};
}

QResult<void> project_stored_row(Database& db, uint64_t sequence, CollectionId collection,
                                 const StoredRow& stored, std::span<const std::string> names,
                                 ProjectionPlan& plan, std::vector<ProjectedColumn>& row,
                                 BudgetMeter& meter) {
  if (names.empty()) return {};
  uint64_t& decodes = meter.work().row_decodes;
  if (decodes != std::numeric_limits<uint64_t>::max()) ++decodes;
  const Layout& layout = *stored.layout;
  if (auto built = row_projection_map(plan, layout, names); !built)
    return std::unexpected(row_corrupt(built.error()));
  ZV_ASSERT(plan.field_map.has_value(), "the plan was just built");
  kernel::Bytes record(stored.record.data(), stored.record.size());
  if (auto decoded = decode_record_row(layout, record, names, *plan.field_map, plan.values);
      !decoded)
    return std::unexpected(row_corrupt(decoded.error()));
  // The buffer is taken out of the plan so that its values can be moved into columns. Every exit
  // below must call restore, which empties it and hands its capacity back for the next row; this
  // is why the errors are returned by hand rather than through ZV_TRY.
  std::vector<FieldRead> values = std::move(plan.values);
  auto restore = [&] {
    values.clear();
    plan.values = std::move(values);
  };
  for (size_t i = 0; i < names.size(); ++i) {
    if (auto stepped = meter.step(); !stepped) {
      restore();
      return std::unexpected(std::move(stepped).error());
    }
    auto value = project_vector_sidecar(db, sequence, collection, std::move(values[i]), meter);
    if (!value) {
      restore();
      return std::unexpected(std::move(value).error());
    }
    row.push_back(ProjectedColumn{names[i], std::move(*value)});
  }
  restore();
  return {};
}

QResult<ColumnValue> project_vector_sidecar(Database& db, uint64_t sequence,
                                            CollectionId collection, FieldRead value,
                                            BudgetMeter& meter) {
  switch (value.kind) {
    case FieldRead::Kind::Missing:
      return ColumnValue::absent();
    case FieldRead::Kind::Null:
      return ColumnValue::null();
    case FieldRead::Kind::Value:
      return ColumnValue::of(std::move(value.value));
    case FieldRead::Kind::Vector:
      break;
  }
  // Both charges come before the lookup, so a vector that exceeds the budget is refused without
  // reading its sidecar.
  ZV_TRY(meter.charge(BudgetResource::VectorSidecars, 1));
  ZV_TRY(meter.charge(BudgetResource::VectorLanes, value.dimension));
  std::vector<uint8_t> key = vector_sidecar_key(EntityId{collection, sequence}, value.ordinal);
  auto looked_up = ZV_TRY(tx_get(db, kernel::Bytes(key.data(), key.size())));
  // The lookup has separate layers: ZV_TRY took off the engine error, this test handles the kernel
  // error, and the next one handles a key that is not stored.
  if (!looked_up) return std::unexpected(Error::from_kernel(std::move(looked_up).error()));
  if (!*looked_up) return std::unexpected(Error::corrupt("projected vector sidecar is missing"));
  kernel::Bytes lanes((*looked_up)->data(), (*looked_up)->size());
  ZV_TRY(check_exact_vector_sidecar(lanes, value.dimension));
  auto vector = decode_vector_value(lanes, value.dimension);
  if (!vector) return std::unexpected(Error::corrupt(std::move(vector).error()));
  return ColumnValue::of(std::move(*vector));
}

}  // namespace zorvial::engine
