/*
 * Turns an empty collection into an SQL edge table and then lets one property graph declare it,
 * both by rewriting the collection's catalog descriptor. Each step loads the descriptor, checks
 * the request against it, changes the loaded value in memory, encodes it once so that an oversized
 * binding is refused early, and then writes. The first step leaves a binding without declaration,
 * which the second requires and fills in with a newly allocated edge type. A failed write wrapped
 * in poison_on_failure marks the handle, and both steps refuse a handle so marked.
 */
#include "core/engine/src/index/graph/edge_table_definition.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/schema/layout.h"
#include "core/kernel/src/base/debug_fmt.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::str_cat;

namespace {

// Compared with the header's edge_type_count before the new type is counted: at 4095 one more type
// is admitted, at 4096 it is refused.
constexpr uint32_t kMaxEdgeTypes = 4096;

// Names match byte for byte, so two spellings that differ in case are different columns.
bool contains(std::span<const std::string> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The result points into `fields`, so the caller keeps the layout alive while using it;
// validate_edge_table_definition does so through its local LayoutRef.
const LayoutField* find_field(const std::vector<LayoutField>& fields, std::string_view name) {
  for (const LayoutField& field : fields)
    if (field.name == name) return &field;
  return nullptr;
}

// The writes of one catalog step: a failure poisons the handle.
template <class T>
Result<T> poison_on_failure(Database& db, Result<T> result) {
  // The result passes through unchanged, so the caller still reports the original error.
  // Afterwards both steps answer Error::failed(), because the catalog may hold only part of a
  // step's writes.
  if (!result) db.set_poisoned();
  return result;
}

}  // namespace

// Besides checking, this writes: on success the feature bit and the new descriptor are in the
// catalog. The checks run from cheap to costly, with names and kinds against the layout first and
// the row scan last.
Result<void> validate_edge_table_definition(Database& db, CollectionId table,
                                            std::span<const EdgeTableBinding::Reference> references,
                                            std::span<const std::string> key) {
  if (db.read_only()) return std::unexpected(Error::read_only());
  if (db.poisoned()) return std::unexpected(Error::failed());
  db.set_pending_writes(true);
  CatalogDescriptor descriptor = ZV_TRY(catalog_entry(db, table));
  if (descriptor.binding)
    return std::unexpected(
        Error::invalid_input(str_cat("`", descriptor.name, "` is already an edge table")));
  LayoutRef layout = ZV_TRY(load_layout(db, descriptor.layout_id));
  if (references.empty())
    return std::unexpected(
        Error::invalid_input("an edge table has at least one REFERENCES column"));

  std::vector<std::string> seen;
  for (const EdgeTableBinding::Reference& reference : references) {
    // The external key field is refused like a missing column even if the layout lists it: a row's
    // own key can't serve as an end.
    const LayoutField* field = find_field(layout->fields, reference.column);
    if (field == nullptr || field->name == kExternalKeyField)
      return std::unexpected(Error::invalid_input(
          str_cat("REFERENCES names `", reference.column, "`, a column the table has not got")));
    if (field->kind.code != Kind::Text)
      return std::unexpected(Error::invalid_input(str_cat(
          "REFERENCES column `", reference.column, "` is ", kernel::debug_string(field->kind),
          ": an end is named by its row's key, which is TEXT")));
    // With references {src, src} the first pass records `src` and the second finds it here. `seen`
    // later doubles as the set of possible ends for the PRIMARY KEY check.
    if (contains(seen, reference.column))
      return std::unexpected(
          Error::invalid_input(str_cat("`", reference.column, "` carries REFERENCES twice")));
    seen.push_back(reference.column);
    CatalogDescriptor referenced = ZV_TRY(catalog_entry(db, reference.collection));
    // The table itself is no edge table yet, so it may be referenced.
    if (referenced.binding && referenced.collection != table)
      return std::unexpected(
          Error::invalid_input(str_cat("`", reference.column, "` references `", referenced.name,
                                       "`, an edge table: an edge joins two rows")));
  }

  // An empty key means the table has none; find_edge_by_key_columns then finds no match for any
  // row.
  if (!key.empty()) {
    std::vector<std::string> key_seen;
    bool names_an_end = false;
    for (const std::string& column : key) {
      const LayoutField* field = find_field(layout->fields, column);
      if (field == nullptr || field->name == kExternalKeyField)
        return std::unexpected(Error::invalid_input(
            str_cat("PRIMARY KEY names `", column, "`, a column the table has not got")));
      // Distinct key columns matter later: find_edge_by_key_columns takes a key of size 2 that
      // holds both ends to be exactly those two ends.
      if (contains(key_seen, column))
        return std::unexpected(
            Error::invalid_input(str_cat("PRIMARY KEY names `", column, "` twice")));
      key_seen.push_back(column);
      // Any REFERENCES column counts here, since the source and destination are not chosen yet.
      // With references {a, b}, the key {a, weight} passes and {weight} is refused.
      names_an_end = names_an_end || contains(seen, column);
    }
    if (!names_an_end)
      return std::unexpected(Error::invalid_input(
          "an edge table's PRIMARY KEY must name an end: a key over properties alone needs an "
          "index over edge properties, which does not exist (docs/core/EDGE_TABLES.md §3)"));
  }

  {
    // The scan pins a leaf: it ends before the writes below.
    RowScan rows = ZV_TRY(open_row_scan(db, table, std::nullopt));
    // One call is enough: the first row found refuses the table, and the rest are not read.
    if (ZV_TRY(rows.next()))
      return std::unexpected(
          Error::invalid_input(str_cat("`", descriptor.name,
                                       "` holds rows: a table that is declared an edge "
                                       "table must be empty, because its rows are not edges")));
  }

  // The empty third member marks the table as bound but undeclared, the state that
  // declare_edge_table insists on.
  descriptor.binding = EdgeTableBinding{
      std::vector<EdgeTableBinding::Reference>(references.begin(), references.end()),
      std::vector<std::string>(key.begin(), key.end()), std::nullopt};
  // The encoder's size refusals come before the first write.
  ZV_TRY(encode_catalog_descriptor(descriptor));
  // The feature bit goes in before the binding, because scan_edge_table takes a clear bit to mean
  // that there are no edge tables and skips the catalog.
  ZV_TRY(poison_on_failure(db, admit_feature(db, feature::kEdgeTables)));
  return poison_on_failure(db, write_catalog_descriptor(db, descriptor));
}

namespace {

// Does the work of intern_graph_name apart from emptying the edge table map, so it must be called
// through that function. It may return early at any check; the wrapper still clears the map.
Result<EdgeTypeId> declare_edge_table(Database& db, CollectionId table,
                                      std::string_view edge_type_name,
                                      const EdgeTableDeclarationInput& input) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  if (db.read_only()) return std::unexpected(Error::read_only());
  db.set_pending_writes(true);

  CatalogDescriptor descriptor = ZV_TRY(catalog_entry(db, table));
  const std::string& name = descriptor.name;
  if (!descriptor.binding)
    return std::unexpected(Error::invalid_input(str_cat("`", name, "` is not an edge table")));
  // A reference into `descriptor`: setting the declaration through it changes the very descriptor
  // that is encoded and written below.
  EdgeTableBinding& binding = *descriptor.binding;
  // Reads look for the table's edges under its one declared edge type, so a second declaration
  // would hide the edges stored under the first.
  if (binding.declaration)
    return std::unexpected(
        Error::invalid_input(str_cat("`", name, "` is already declared by a property graph")));
  for (const std::string* end : {&input.source, &input.destination}) {
    bool referenced = std::any_of(binding.references.begin(), binding.references.end(),
                                  [&](const auto& reference) { return reference.column == *end; });
    if (!referenced)
      return std::unexpected(
          Error::invalid_input(str_cat("`", name, "` has no REFERENCES column `", *end, "`")));
  }
  // A key is checked for duplicates at one end of the new row's edge; a key that fixes neither
  // end would let two rows with equal keys and different ends both in.
  if (!binding.key.empty() && !contains(binding.key, input.source) &&
      !contains(binding.key, input.destination))
    return std::unexpected(Error::invalid_input(str_cat(
        "`", name, "`'s PRIMARY KEY names neither `", input.source, "` nor `", input.destination,
        "`: a key is checked at one end of an edge, so it must name the source "
        "or the destination")));

  // size() counts bytes, not characters, so a name in multi-byte characters reaches the limit with
  // fewer of them.
  if (edge_type_name.empty() || edge_type_name.size() > kMaxGraphNameBytes)
    return std::unexpected(Error::invalid_input("edge type name requires 1..128 UTF-8 bytes"));
  // The first declaration of a database that has never linked brings the graph in.
  ZV_TRY(admit_graph_feature(db));
  GraphHeader header = ZV_TRY(read_graph_header(db));
  // The lookup is limited to edge type names, and a hit ends the declaration: an existing type is
  // not reused for this table.
  if (ZV_TRY(read_graph_name(db, kEdgeTypeName, edge_type_name)))
    return std::unexpected(Error::already_exists());
  if (header.edge_type_count >= kMaxEdgeTypes)
    return std::unexpected(Error::invalid_input("graph name dictionary limit is 4096"));
  // At the maximum, the increment below would wrap to 0 and later declarations would hand out
  // identities already in use.
  if (header.edge_type_allocator == std::numeric_limits<uint64_t>::max())
    return std::unexpected(Error::invalid_input("graph name identities exhausted"));

  // The allocator holds the next free identity: at 7, the new type is 7 and the header is written
  // back with 8.
  EdgeTypeId edge_type{header.edge_type_allocator};
  binding.declaration =
      EdgeTableBinding::Declaration{input.source, input.destination, edge_type, input.graph};
  // The binding's size refusals come before the first write.
  ZV_TRY(encode_catalog_descriptor(descriptor));

  header.edge_type_allocator += 1;
  header.edge_type_count += 1;
  // Name, header and descriptor belong together. If the name were stored but the header not, the
  // next declaration would allocate the same identity again, which is why a failure at any of the
  // three poisons the handle.
  ZV_TRY(poison_on_failure(db, write_graph_name(db, GraphName{std::string(edge_type_name),
                                                              edge_type.value, kEdgeTypeName})));
  ZV_TRY(poison_on_failure(db, write_graph_header(db, header)));
  ZV_TRY(poison_on_failure(db, write_catalog_descriptor(db, descriptor)));
  return edge_type;
}

}  // namespace

// The outcome is kept in a variable rather than returned at once on error, so that the map is
// emptied on failure too.
Result<EdgeTypeId> intern_graph_name(Database& db, CollectionId table,
                                     std::string_view edge_type_name,
                                     const EdgeTableDeclarationInput& declaration) {
  auto declared = declare_edge_table(db, table, edge_type_name, declaration);
  // A map cached before this call lacks the new edge type; the next scan_edge_table rebuilds it
  // from the catalog.
  db.edge_table_map().clear();
  return declared;
}

}  // namespace zorvial::engine
