/*
 * Alters the fields, declared types and column rules of a collection, or renames it, by rewriting
 * catalog records only. Both operations follow one path: check the writer, mark writes as pending,
 * load the descriptor into a local value, refuse bad input, then run a write lambda. Failures
 * before the lambda return directly, while a failure inside it poisons the handle, because some
 * records may already have been written. An alter also takes a new layout id from the collection
 * header and has its layout checked against the collection's indexes.
 */
#include "core/engine/src/catalog/collections/alter.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/create.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/column_check.h"
#include "core/engine/src/unicode/utf8_check.h"

namespace zorvial::engine {

namespace {

// The last 32-bit id is never handed out: the header stores next_layout + 1, which would wrap to
// 0, a counter that decoding rejects as corrupt.
constexpr uint32_t kLayoutIdsExhausted = 0xFFFFFFFFu;

// The dimension counts only for vectors; for other kinds an equal code is enough.
bool same_kind(const Kind& have, const Kind& want) {
  if (have.code != want.code) return false;
  return want.code != Kind::Vector || have.dimension == want.dimension;
}

// The kind the index's field must keep.
Kind required_kind(const IndexDescriptor& index) {
  // A plain index keeps the kind it recorded. For an expression index the recorded kind is not
  // consulted, since the field under the expression is what the layout must supply.
  if (!index.expression) return index.kind;
  return index.expression->kind == IndexExpression::Kind::Lower ? Kind{Kind::Text}
                                                                : Kind{Kind::Json};
}

bool declares_field(std::span<const LayoutField> fields, std::string_view name) {
  return std::any_of(fields.begin(), fields.end(),
                     [&](const LayoutField& f) { return f.name == name; });
}

}  // namespace

Result<void> check_retype_rule(Database& db, CollectionId collection,
                               std::span<const LayoutField> fields) {
  // The entry itself is unused; the call makes its error come back before the indexes are read.
  ZV_TRY(catalog_entry(db, collection));
  std::vector<IndexDescriptor> indexes = ZV_TRY(collection_indexes(db, collection));
  for (const IndexDescriptor& index : indexes) {
    Kind want = required_kind(index);
    // Fields match by name, so renaming an indexed field counts as removing it. An index on a text
    // field "email" refuses both a list without "email" and one where "email" is json.
    bool kept = std::any_of(fields.begin(), fields.end(), [&](const LayoutField& f) {
      return f.name == index.field && same_kind(f.kind, want);
    });
    if (!kept)
      return std::unexpected(Error::invalid_input(
          "drop indexed field's indexes completely before removing/retyping it"));
  }
  return {};
}

Result<uint32_t> Database::alter_collection(CollectionId collection,
                                            std::vector<LayoutField> fields,
                                            std::vector<DeclaredType> declared_types,
                                            std::vector<ColumnRule> column_rules) {
  ZV_TRY(require_writer(*this));
  // Set like create and rename do, so an uncommitted alter refuses the start of an index build
  // or a collection drop instead of being committed by it.
  set_pending_writes(true);

  CatalogDescriptor descriptor = ZV_TRY(catalog_entry(*this, collection));
  for (const DeclaredType& t : declared_types)
    if (!declares_field(fields, t.field))
      return std::unexpected(
          Error::invalid_input("a declared type names a field of the collection"));
  // This must run before the rules are moved into the descriptor below, which leaves column_rules
  // without dependable content.
  ZV_TRY(declared_type_check(fields, column_rules));
  descriptor.declared_types = std::move(declared_types);
  descriptor.column_rules = std::move(column_rules);
  auto [next_collection, next_layout] = ZV_TRY(read_collection_header(*this));
  Layout layout = ZV_TRY(build_collection_layout(next_layout, fields, descriptor.timestamps));
  // Takes the built layout's fields, not the caller's list, so an index on a field that the layout
  // build adds still finds it.
  ZV_TRY(check_retype_rule(*this, collection, layout.fields));
  if (next_layout == kLayoutIdsExhausted)
    return std::unexpected(Error::invalid_input("layout IDs exhausted"));
  // With next_layout 7, the layout and the descriptor get id 7, the header then stores 8, and the
  // caller receives 7. The collection counter is written back unchanged.
  descriptor.layout_id = next_layout;

  // The write phase: the old layout's records stay, since rows written with it still name it.
  auto writes = [&]() -> Result<void> {
    // ZV_TRY returns from the lambda here, so either write's failure reaches the poisoning step
    // below.
    ZV_TRY(write_collection_definition(*this, layout, descriptor));
    return write_collection_header(*this, next_collection, next_layout + 1);
  };
  if (auto written = writes(); !written) {
    set_poisoned();
    return std::unexpected(std::move(written).error());
  }
  return next_layout;
}

Result<void> Database::rename_collection(CollectionId collection, std::string_view name) {
  ZV_TRY(require_writer(*this));
  set_pending_writes(true);
  // The name becomes a key of the name index, whose separator 0xFF UTF-8 never holds.
  if (name.empty() || name.size() > 255 || check_utf8(name))
    return std::unexpected(Error::invalid_input("collection name must contain 1..255 UTF-8 bytes"));
  CatalogDescriptor descriptor = ZV_TRY(catalog_entry(*this, collection));
  // An unchanged name succeeds without a write. The test has to precede the lookup, which would
  // otherwise find this very collection and report that the name exists.
  if (descriptor.name == name) return {};
  // A descriptor without a schema is looked up under "public", but its name keys below are built
  // from the empty optional, not from that text.
  std::string_view schema_text =
      descriptor.schema ? std::string_view(*descriptor.schema) : "public";
  if (ZV_TRY(resolve_collection(*this, schema_text, name)))
    return std::unexpected(Error::already_exists());

  // The old name is kept because its key must still be deleted after the descriptor carries the
  // new one.
  std::string old_name = std::exchange(descriptor.name, std::string(name));
  // This view points into the descriptor, so descriptor.schema must not change before the lambda
  // has run.
  std::optional<std::string_view> schema;
  if (descriptor.schema) schema = *descriptor.schema;
  auto writes = [&]() -> Result<void> {
    ZV_TRY(write_catalog_descriptor(*this, descriptor));
    PageWalStore* store = ZV_TRY(require_writer(*this));
    Key new_key = collection_name_key(schema, name);
    uint8_t id_bytes[4];
    // The name index maps the name to the collection id as four big-endian bytes: id 258 is stored
    // as 00 00 01 02.
    kernel::store_be<uint32_t>(id_bytes, collection.value);
    ZV_TRY(writer_put(*store, kernel::Bytes(new_key.data(), new_key.size()),
                      kernel::Bytes(id_bytes, 4)));
    store = ZV_TRY(require_writer(*this));
    // The equal-name return above guarantees that this key differs from the one just put, so the
    // delete cannot remove the new entry.
    Key old_key = collection_name_key(schema, old_name);
    ZV_TRY(writer_delete(*store, kernel::Bytes(old_key.data(), old_key.size())));
    return {};
  };
  if (auto written = writes(); !written) {
    set_poisoned();
    return std::unexpected(std::move(written).error());
  }
  return {};
}

}  // namespace zorvial::engine
