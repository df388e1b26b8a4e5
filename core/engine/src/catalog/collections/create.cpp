/*
 * Adds a collection to the catalog inside the open write transaction, in two phases.
 * Database::create_collection first runs its checks, reads the next collection and layout IDs and
 * builds the layout, so a refusal there uses up neither ID. It then writes the definition,
 * sequence, name, row count and header records, and a failure among those poisons the handle.
 * build_collection_layout and write_collection_definition are the steps that alter uses as well.
 */
#include "core/engine/src/catalog/collections/create.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/row_count.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/column_check.h"
#include "core/engine/src/catalog/graph/schema_check.h"
#include "core/engine/src/unicode/utf8_check.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

namespace {

// An allocator that has reached this value hands out nothing more, so the +1 on the header never
// wraps to 0. The last ID given out is 0xFFFFFFFE.
constexpr uint32_t kExhausted = 0xFFFFFFFFu;

// The two timestamp names are refused only when the layout appends them itself. With timestamps
// false, as create_collection passes, a caller may declare them as ordinary fields.
bool reserved(std::string_view name, bool timestamps) {
  static constexpr std::array<std::string_view, 4> kAlways = {"_id", "_key", kExternalKeyField,
                                                              "_collection"};
  if (std::find(kAlways.begin(), kAlways.end(), name) != kAlways.end()) return true;
  return timestamps && (name == kCreatedField || name == kUpdatedField);
}

bool declares(std::span<const LayoutField> fields, std::string_view name) {
  return std::any_of(fields.begin(), fields.end(),
                     [&](const LayoutField& f) { return f.name == name; });
}

}  // namespace

Result<void> write_collection_definition(Database& db, const Layout& layout,
                                         const CatalogDescriptor& descriptor) {
  if (!descriptor.declared_types.empty()) ZV_TRY(admit_feature(db, feature::kDeclaredTypes));
  if (!descriptor.column_rules.empty()) ZV_TRY(admit_feature(db, feature::kColumnRules));
  // A row_key rule therefore needs two features: kColumnRules from the check above and kKeyColumns
  // here.
  if (std::ranges::any_of(descriptor.column_rules, &ColumnRule::row_key))
    ZV_TRY(admit_feature(db, feature::kKeyColumns));
  ZV_TRY(write_layout_replicas(db, layout));
  return write_catalog_descriptor(db, descriptor);
}

Result<Layout> build_collection_layout(uint32_t layout_id, std::span<const LayoutField> fields,
                                       bool timestamps) {
  for (const LayoutField& f : fields)
    if (reserved(f.name, timestamps))
      return std::unexpected(Error::invalid_input("managed/reserved field declaration"));
  Layout layout;
  layout.layout_id = layout_id;
  // Room for the declared fields plus the external key and the two timestamps: 4 declared fields
  // reserve 7 slots.
  layout.fields.reserve(fields.size() + 3);
  layout.fields.push_back(LayoutField{std::string(kExternalKeyField), Kind{Kind::Text}});
  layout.fields.insert(layout.fields.end(), fields.begin(), fields.end());
  if (timestamps) {
    layout.fields.push_back(LayoutField{std::string(kCreatedField), Kind{Kind::Int}});
    layout.fields.push_back(LayoutField{std::string(kUpdatedField), Kind{Kind::Int}});
  }
  // The encoding runs only for its refusals; the bytes are dropped and the unencoded layout is
  // returned. This lets a bad field list fail before create_collection writes anything.
  auto encoded = encode_layout_descriptor(layout_id, layout.fields);
  if (!encoded) return std::unexpected(Error::invalid_input(std::move(encoded).error()));
  return layout;
}

Result<CollectionId> Database::create_collection(std::string_view schema_text,
                                                 std::string_view name,
                                                 std::vector<LayoutField> fields,
                                                 std::vector<DeclaredType> declared_types,
                                                 std::vector<ColumnRule> column_rules) {
  ZV_TRY(require_writer(*this));
  // Set ahead of the checks, so a refused create also leaves the flag on.
  set_pending_writes(true);

  // Stays empty for "public", which skips the existence check. The same empty value goes into the
  // name key and leaves the descriptor's schema unset, so the two agree.
  std::optional<std::string_view> schema;
  if (schema_text != "public") {
    schema = schema_text;
    if (!ZV_TRY(schema_exists(handle_lookup(*this), schema_text)))
      return std::unexpected(
          Error::invalid_input(kernel::str_cat("schema `", schema_text, "` does not exist")));
  }
  // Compared with the caller's fields only, before the external key field is added to the layout.
  for (const DeclaredType& t : declared_types)
    if (!declares(fields, t.field))
      return std::unexpected(
          Error::invalid_input("a declared type names a field of the collection"));
  ZV_TRY(declared_type_check(fields, column_rules));
  // The name becomes a key of the name index, whose separator 0xFF UTF-8 never holds.
  if (name.empty() || name.size() > 255 || check_utf8(name))
    return std::unexpected(Error::invalid_input("collection name must contain 1..255 UTF-8 bytes"));
  if (ZV_TRY(resolve_collection(*this, schema_text, name)))
    return std::unexpected(Error::already_exists());
  // Both IDs are only read here; the header moves past them in the last write.
  auto [next_collection, next_layout] = ZV_TRY(read_collection_header(*this));
  if (next_collection == kExhausted)
    return std::unexpected(Error::invalid_input("collection IDs exhausted"));
  if (next_layout == kExhausted)
    return std::unexpected(Error::invalid_input("layout IDs exhausted"));
  Layout layout = ZV_TRY(build_collection_layout(next_layout, fields, false));

  CollectionId id{next_collection};
  CatalogDescriptor descriptor;
  descriptor.name = std::string(name);
  descriptor.declared_types = std::move(declared_types);
  descriptor.column_rules = std::move(column_rules);
  if (schema) descriptor.schema = std::string(*schema);
  descriptor.collection = id;
  descriptor.layout_id = next_layout;

  // The write phase: a failure from here on leaves records in the transaction, so the handle
  // is poisoned until it is rolled back.
  auto writes = [&]() -> Result<void> {
    ZV_TRY(write_collection_definition(*this, layout, descriptor));
    ZV_TRY(write_entity_sequence(*this, id, 1));
    PageWalStore* store = ZV_TRY(require_writer(*this));
    Key name_key = collection_name_key(schema, name);
    // The name record maps the name to the collection ID in big-endian order: ID 258 is stored as
    // 00 00 01 02.
    uint8_t id_bytes[4];
    kernel::store_be<uint32_t>(id_bytes, id.value);
    ZV_TRY(writer_put(*store, kernel::Bytes(name_key.data(), name_key.size()),
                      kernel::Bytes(id_bytes, 4)));
    ZV_TRY(admit_feature(*this, feature::kLiveRowCounts));
    store = ZV_TRY(require_writer(*this));
    Key count_key = collection_key_prefix(kLiveRowCountTag, id);
    // Two big-endian 64-bit numbers: 0 live rows, then revision 1.
    uint8_t count[16];
    kernel::store_be<uint64_t>(count, 0);
    kernel::store_be<uint64_t>(count + 8, 1);
    ZV_TRY(writer_put(*store, kernel::Bytes(count_key.data(), count_key.size()),
                      kernel::Bytes(count, 16)));
    // Drops any pending change held under this ID, so that it cannot be added to the fresh zero
    // count.
    row_count_deltas().erase(id);
    // Each allocator advances by one: a create that took collection 7 and layout 12 leaves 8 and
    // 13.
    return write_collection_header(*this, next_collection + 1, next_layout + 1);
  };
  if (auto written = writes(); !written) {
    set_poisoned();
    return std::unexpected(std::move(written).error());
  }
  return id;
}

}  // namespace zorvial::engine
