/*
 * Overwrites a fixed set of members in stored rows by patching the record bytes instead of
 * rebuilding the document. plan_for resolves the members to field ordinals and caches the result
 * for a layout; apply reads one row, adds the update time, patches the bytes, and then writes the
 * index changes and the record. Whatever the patch cannot handle ends as NotApplicable before the
 * first write, leaving the row to the ordinary put. An error in the write step poisons the handle.
 */
#include "core/engine/src/writes/row_patch.h"

#include <algorithm>

#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/records/record_value.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/records/row_reader.h"
#include "core/engine/src/writes/index_maintenance.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/src/writes/stored_record.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// The ordinal is a position in layout.fields, and it also indexes the located spans and
// plan.indexed.
std::optional<uint64_t> ordinal_of(const Layout& layout, std::string_view name) {
  for (uint64_t i = 0; i < layout.fields.size(); ++i)
    if (layout.fields[i].name == name) return i;
  return std::nullopt;
}

bool patchable_kind(Kind::Code code) {
  return code == Kind::Text || code == Kind::Int || code == Kind::Real || code == Kind::Bool ||
         code == Kind::Json;
}

// The stored int of a present int field.
std::optional<int64_t> stored_int(Bytes record, const RecordSpans::Field& field) {
  // A null or missing field gives no value, which apply answers with NotApplicable.
  if (field.state != FieldState::Present) return std::nullopt;
  return load_int_bytes(record.data() + field.begin, field.width);
}

}  // namespace

ConstantRowPatch::ConstantRowPatch(std::vector<std::pair<std::string, JsonValue>> members)
    : members_(std::move(members)) {}

Result<const ConstantRowPatch::Plan*> ConstantRowPatch::plan_for(
    Database& db, const CatalogDescriptor& descriptor) {
  // A plan that was found unusable is reused as well, so further rows of the same layout are
  // turned away without repeating the checks. The returned pointer refers to plan_ and holds until
  // the next rebuild.
  if (plan_ && plan_->layout_id == descriptor.layout_id &&
      plan_->timestamps == descriptor.timestamps)
    return &*plan_;
  // The index list is read once per object and outlives a change of layout, so an object must stay
  // with one collection. indexes_usable_ is set after the loop, so a failed read is tried again on
  // the next call.
  if (!indexes_usable_) {
    bool usable = true;
    for (const IndexDescriptor& d : ZV_TRY(collection_indexes(db, descriptor.collection))) {
      if (d.state == IndexState::Dropping) continue;
      // A single live index of another family, such as text or exact vector, rules out patching,
      // even when no member touches its field.
      usable =
          usable && (d.family == IndexFamily::Scalar || d.family == IndexFamily::SpatialPoint ||
                     d.family == IndexFamily::SpatialGeometry);
      indexed_fields_.push_back(d.field);
    }
    indexes_usable_ = usable;
  }
  plan_ = Plan{};
  Plan& plan = *plan_;
  plan.layout_id = descriptor.layout_id;
  plan.timestamps = descriptor.timestamps;
  if (!*indexes_usable_) return &plan;
  plan.layout = ZV_TRY(load_layout(db, descriptor.layout_id));
  const Layout& layout = *plan.layout;
  auto of_kind = [&](std::string_view name, Kind::Code code) -> std::optional<uint64_t> {
    auto ordinal = ordinal_of(layout, name);
    if (ordinal && layout.fields[*ordinal].kind.code == code) return ordinal;
    return std::nullopt;
  };
  auto key = of_kind(kExternalKeyField, Kind::Text);
  auto created = of_kind(kCreatedField, Kind::Int);
  auto updated = of_kind(kUpdatedField, Kind::Int);
  if (!key || (descriptor.timestamps && (!created || !updated))) return &plan;
  if (std::any_of(layout.fields.begin(), layout.fields.end(),
                  [](const LayoutField& f) { return f.kind.code == Kind::Vector; }))
    return &plan;
  plan.key_ordinal = *key;
  // Without timestamps zero is a mere filler; apply reads these two ordinals only when timestamps
  // are on.
  plan.created_ordinal = created.value_or(0);
  plan.updated_ordinal = updated.value_or(0);
  for (const auto& [name, value] : members_) {
    auto ordinal = ordinal_of(layout, name);
    // A patch can only replace a field the layout declares; a member with an undeclared name would
    // need another layout.
    if (!ordinal || !patchable_kind(layout.fields[*ordinal].kind.code)) return &plan;
    // The patch points into members_, so the members must not change while the plan is in use.
    plan.patches.push_back(FieldPatch{*ordinal, &value});
  }
  // apply's binary search relies on this order.
  std::sort(plan.patches.begin(), plan.patches.end(),
            [](const FieldPatch& a, const FieldPatch& b) { return a.ordinal < b.ordinal; });
  plan.indexed.assign(layout.fields.size(), false);
  // An index on an undeclared name is passed over, because patches reach declared fields only and
  // cannot change its entry.
  for (const std::string& field : indexed_fields_)
    if (auto ordinal = ordinal_of(layout, field)) plan.indexed[*ordinal] = true;
  plan.usable = true;
  return &plan;
}

Result<RowPatchOutcome> ConstantRowPatch::apply(Database& db, const CatalogDescriptor& descriptor,
                                                EntityId entity) {
  using Outcome = RowPatchOutcome;
  // No column rule is evaluated on this path, so a collection that has any is refused.
  if (entity.collection != descriptor.collection || !descriptor.column_rules.empty())
    return Outcome::NotApplicable;
  // A layout or index list that cannot be read is left to put_row's way, which reports it in
  // its own order.
  auto plan = plan_for(db, descriptor);
  if (!plan || !(*plan)->usable) return Outcome::NotApplicable;
  const Layout& layout = *(*plan)->layout;

  std::optional<std::vector<uint8_t>> stored = ZV_TRY(stored_row_record(db, entity));
  if (!stored) return Outcome::Gone;
  const Bytes record(*stored);
  auto layout_id = record_layout_id(record);
  // A row may still be stored under another layout, where the plan's ordinals would point at the
  // wrong fields.
  if (!layout_id || *layout_id != (*plan)->layout_id) return Outcome::NotApplicable;
  auto spans = locate_record_fields(layout, record);
  if (!spans || spans->fields[(*plan)->key_ordinal].state != FieldState::Present)
    return Outcome::NotApplicable;

  // Copied because the time stamp added below belongs to this row, while the plan serves many.
  std::vector<FieldPatch> patches = (*plan)->patches;
  // Declared outside the branch because a patch keeps its address until the new index document is
  // built.
  JsonValue updated_value;
  if ((*plan)->timestamps) {
    int64_t now = db.clock()->now_unix_seconds();
    auto created = stored_int(record, spans->fields[(*plan)->created_ordinal]);
    auto previous = stored_int(record, spans->fields[(*plan)->updated_ordinal]);
    if (now < 0 || !created || !previous) return Outcome::NotApplicable;
    // `_created_unix` is written back as it is stored, so it needs no patch.
    updated_value = JsonValue(std::max({now, *created, *previous}));
    FieldPatch updated{(*plan)->updated_ordinal, &updated_value};
    // Inserting in place keeps the ordinals sorted: patches at 2 and 5 with the stamp at 4 become
    // 2, 4, 5.
    patches.insert(std::upper_bound(patches.begin(), patches.end(), updated,
                                    [](const FieldPatch& a, const FieldPatch& b) {
                                      return a.ordinal < b.ordinal;
                                    }),
                   updated);
  }
  auto bytes = patch_record(layout, record, *spans, patches);
  if (!bytes) return Outcome::NotApplicable;
  EncodedRecord encoded{std::move(*bytes), {}};
  // Checked before any index entry changes, so an oversized record can still be declined without
  // poisoning.
  if (!check_record_limit(db, encoded)) return Outcome::NotApplicable;

  // The old and new values of the patched fields an index reads: missing stays missing.
  JsonObject old_members;
  JsonObject new_members;
  for (const FieldPatch& patch : patches) {
    // Fields that are not patched are left out of both documents. An index on one of them sees it
    // missing on both sides, finds its entries equal and writes nothing.
    if (!(*plan)->indexed[patch.ordinal]) continue;
    const std::string& name = layout.fields[patch.ordinal].name;
    auto stored = read_declared_field(layout, record, name);
    if (!stored) return Outcome::NotApplicable;
    if (stored->kind == FieldRead::Kind::Value)
      old_members.insert_or_assign(name, std::move(stored->value));
    else if (stored->kind == FieldRead::Kind::Null)
      old_members.insert_or_assign(name, JsonValue());
    new_members.insert_or_assign(name, *patch.value);
  }
  const JsonValue old_document(std::move(old_members));
  const JsonValue new_document(std::move(new_members));

  auto written = [&]() -> Result<void> {
    ZV_TRY(write_row_and_indexes(db, entity, &old_document, &new_document, &layout, {}));
    // When the patch sets what is already stored and the stamp does not move, the bytes match and
    // the record write is skipped.
    if (std::equal(record.begin(), record.end(), encoded.bytes.begin(), encoded.bytes.end()))
      return {};
    PageWalStore* store = ZV_TRY(require_writer(db));
    const std::vector<uint8_t> row_key = entity_key(entity);
    ZV_TRY(writer_put(*store, Bytes(row_key), Bytes(encoded.bytes)));
    return {};
  }();
  if (!written) {
    // Index entries may already have changed when the record write fails, so the transaction must
    // not be committed.
    db.set_poisoned();
    return std::unexpected(std::move(written).error());
  }
  return Outcome::Written;
}

}  // namespace zorvial::engine
