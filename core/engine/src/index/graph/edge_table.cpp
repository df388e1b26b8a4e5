/*
 * Turns collections into edge tables, ties each to a new edge type, and reads and updates its rows
 * as graph edges. The definition and declaration steps try out the encoding of the changed
 * descriptor before they write it, and a failed write poisons the handle. Key lookups and filters
 * take a BoundEdgeTable, read the edges at one end through read_edges_at_end and compare the
 * remaining columns in memory. Property updates pass through check_edge_update and end in
 * write_edge_record. The cached map from edge type to table lives on the Database, filled by
 * scan_edge_table and cleared by intern_graph_name.
 */
#include "engine/index/graph/edge_table.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "engine/collections/collection_lookup.h"
#include "engine/collections/external_keys.h"
#include "engine/collections/layout.h"
#include "engine/collections/names.h"
#include "engine/collections/row_read.h"
#include "engine/collections/tx_cursor.h"
#include "engine/collections/writer.h"
#include "engine/index/graph/adjacency.h"
#include "engine/index/graph/catalog/edge_codec.h"
#include "engine/index/graph/catalog/edge_lookups.h"
#include "engine/index/graph/catalog/graph_verify.h"
#include "engine/index/graph/edge_records.h"
#include "engine/index/graph/graph_dictionary.h"
#include "engine/lib/json_text.h"
#include "engine/store/catalog/catalog_keys.h"
#include "engine/store/dense_v3/dense_record.h"
#include "engine/store/scalar_key/ord_u64.h"
#include "kernel/base/debug_fmt.h"
#include "kernel/base/panic.h"
#include "kernel/base/str.h"

namespace zorvial::engine {

using kernel::Bytes;
using kernel::str_cat;

namespace {

constexpr size_t kMaxGraphNameBytes = 128;
// The limit is tested before a new type is counted: a count of 4095 still admits one more, a count
// of 4096 refuses.
constexpr uint32_t kMaxEdgeTypes = 4096;
// What a primary record costs beyond its value, for the configured record limit.
constexpr uint64_t kEdgeRecordOverhead = 64;

Bytes bytes_of(const Key& key) { return Bytes(key.data(), key.size()); }
Bytes text_bytes(std::string_view text) {
  return Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

Error refuse(std::string message) { return Error::invalid_input(std::move(message)); }

bool contains(std::span<const std::string> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Looks a column up by exact name. The pointer leads into `fields`, so that vector must stay alive
// and unchanged while it is used.
const LayoutField* find_field(const std::vector<LayoutField>& fields, std::string_view name) {
  for (const LayoutField& field : fields)
    if (field.name == name) return &field;
  return nullptr;
}

// The writes of one catalog step: a failure poisons the handle.
template <class T>
Result<T> poison_on_failure(Database& db, Result<T> result) {
  // The write has already run when its result arrives here; value or error passes through
  // unchanged. Plain checks are not wrapped, since a refusal must leave the handle usable.
  if (!result) db.set_poisoned();
  return result;
}

}  // namespace

// ---- Definitions -------------------------------------------------------------------------

Result<void> validate_edge_table_definition(Database& db, CollectionId table,
                                            std::span<const EdgeTableBinding::Reference> references,
                                            std::span<const std::string> key) {
  if (db.read_only()) return std::unexpected(Error::read_only());
  if (db.poisoned()) return std::unexpected(Error::failed());
  db.set_pending_writes(true);
  CatalogDescriptor descriptor = ZV_TRY(catalog_entry(db, table));
  if (descriptor.binding)
    return std::unexpected(refuse(str_cat("`", descriptor.name, "` is already an edge table")));
  LayoutRef layout = ZV_TRY(load_layout(db, descriptor.layout_id));
  if (references.empty())
    return std::unexpected(refuse("an edge table has at least one REFERENCES column"));

  // Collects the accepted REFERENCES columns; it catches a repeated column here and tells the key
  // check below which columns can be ends.
  std::vector<std::string> seen;
  for (const EdgeTableBinding::Reference& reference : references) {
    const LayoutField* field = find_field(layout->fields, reference.column);
    // The managed key field is part of the layout but is reported as missing, so it can become
    // neither an end nor, below, a key column.
    if (field == nullptr || field->name == kExternalKeyField)
      return std::unexpected(refuse(
          str_cat("REFERENCES names `", reference.column, "`, a column the table has not got")));
    if (field->kind.code != Kind::Text)
      return std::unexpected(refuse(str_cat("REFERENCES column `", reference.column, "` is ",
                                            kernel::debug_string(field->kind),
                                            ": an end is named by its row's key, which is TEXT")));
    if (contains(seen, reference.column))
      return std::unexpected(refuse(str_cat("`", reference.column, "` carries REFERENCES twice")));
    seen.push_back(reference.column);
    CatalogDescriptor referenced = ZV_TRY(catalog_entry(db, reference.collection));
    // The table itself is no edge table yet, so it may be referenced.
    if (referenced.binding && referenced.collection != table)
      return std::unexpected(
          refuse(str_cat("`", reference.column, "` references `", referenced.name,
                         "`, an edge table: an edge joins two rows")));
  }

  if (!key.empty()) {
    std::vector<std::string> key_seen;
    // No column is source or destination yet, so any REFERENCES column counts as an end. With
    // references a, b, c and the key (c, since) the definition passes; declare_edge_table then
    // refuses it if a and b are chosen as the ends.
    bool names_an_end = false;
    for (const std::string& column : key) {
      const LayoutField* field = find_field(layout->fields, column);
      if (field == nullptr || field->name == kExternalKeyField)
        return std::unexpected(
            refuse(str_cat("PRIMARY KEY names `", column, "`, a column the table has not got")));
      if (contains(key_seen, column))
        return std::unexpected(refuse(str_cat("PRIMARY KEY names `", column, "` twice")));
      key_seen.push_back(column);
      names_an_end = names_an_end || contains(seen, column);
    }
    if (!names_an_end)
      return std::unexpected(refuse(
          "an edge table's PRIMARY KEY must name an end: a key over properties alone needs an "
          "index over edge properties, which does not exist (docs/core/EDGE_TABLES.md §3)"));
  }

  {
    // The scan pins a leaf: it ends before the writes below.
    RowScan rows = ZV_TRY(open_row_scan(db, table, std::nullopt));
    // One step is enough, as a single row already refuses the table.
    if (ZV_TRY(rows.next()))
      return std::unexpected(
          refuse(str_cat("`", descriptor.name,
                         "` holds rows: a table that is declared an edge "
                         "table must be empty, because its rows are not edges")));
  }

  // The declaration stays empty until intern_graph_name fills it in; until then
  // bind_edge_table_columns refuses the table and scan_edge_table passes over it.
  descriptor.binding = EdgeTableBinding{
      std::vector<EdgeTableBinding::Reference>(references.begin(), references.end()),
      std::vector<std::string>(key.begin(), key.end()), std::nullopt};
  // The encoder's size refusals come before the first write.
  ZV_TRY(encode_catalog_descriptor(descriptor));
  // scan_edge_table looks at no descriptor while this bit is unset, so the binding written next
  // depends on it. If either write fails the handle is poisoned, so the bit cannot be committed
  // without its binding.
  ZV_TRY(poison_on_failure(db, admit_feature(db, feature::kEdgeTables)));
  return poison_on_failure(db, write_catalog_descriptor(db, descriptor));
}

namespace {

// Works on copies of the descriptor and the graph header: the changes are made in memory and the
// three writes at the end store them. It leaves the cached map alone, so it must be called through
// intern_graph_name.
Result<EdgeTypeId> declare_edge_table(Database& db, CollectionId table,
                                      std::string_view edge_type_name,
                                      const EdgeTableDeclarationInput& input) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  if (db.read_only()) return std::unexpected(Error::read_only());
  db.set_pending_writes(true);

  CatalogDescriptor descriptor = ZV_TRY(catalog_entry(db, table));
  const std::string& name = descriptor.name;
  if (!descriptor.binding)
    return std::unexpected(refuse(str_cat("`", name, "` is not an edge table")));
  EdgeTableBinding& binding = *descriptor.binding;
  // The reads find a table's edges by its one edge type, so a second declaration would put the
  // edges written under the first type out of the table's reach.
  if (binding.declaration)
    return std::unexpected(refuse(str_cat("`", name, "` is already declared by a property graph")));
  // Both ends must be among the references, since bind_edge_table_columns later finds each end's
  // collection there and reports Corrupt when one is absent.
  for (const std::string* end : {&input.source, &input.destination}) {
    bool referenced = std::any_of(binding.references.begin(), binding.references.end(),
                                  [&](const auto& reference) { return reference.column == *end; });
    if (!referenced)
      return std::unexpected(refuse(str_cat("`", name, "` has no REFERENCES column `", *end, "`")));
  }
  // A key is checked for duplicates at one end of the new row's edge; a key that fixes neither
  // end would let two rows with equal keys and different ends both in.
  if (!binding.key.empty() && !contains(binding.key, input.source) &&
      !contains(binding.key, input.destination))
    return std::unexpected(refuse(str_cat(
        "`", name, "`'s PRIMARY KEY names neither `", input.source, "` nor `", input.destination,
        "`: a key is checked at one end of an edge, so it must name the source "
        "or the destination")));

  // The length is counted in bytes, not characters: 128 ASCII letters fit, as do 64 characters of
  // two bytes each.
  if (edge_type_name.empty() || edge_type_name.size() > kMaxGraphNameBytes)
    return std::unexpected(refuse("edge type name requires 1..128 UTF-8 bytes"));
  // The first declaration of a database that has never linked brings the graph in.
  ZV_TRY(admit_graph_feature(db));
  GraphHeader header = ZV_TRY(read_graph_header(db));
  if (ZV_TRY(read_graph_name(db, kEdgeTypeName, edge_type_name)))
    return std::unexpected(Error::already_exists());
  if (header.edge_type_count >= kMaxEdgeTypes)
    return std::unexpected(refuse("graph name dictionary limit is 4096"));
  // The allocator is the next free id. At its maximum the increment below would wrap it to 0, and
  // check_edge_update would then take every edge type for unknown.
  if (header.edge_type_allocator == std::numeric_limits<uint64_t>::max())
    return std::unexpected(refuse("graph name identities exhausted"));

  // With the allocator at 7 the new type is 7 and the stored allocator becomes 8, so the identity
  // check in check_edge_update accepts 7 from then on.
  EdgeTypeId edge_type{header.edge_type_allocator};
  binding.declaration =
      EdgeTableBinding::Declaration{input.source, input.destination, edge_type, input.graph};
  // The binding's size refusals come before the first write.
  ZV_TRY(encode_catalog_descriptor(descriptor));

  header.edge_type_allocator += 1;
  header.edge_type_count += 1;
  // Name, header and descriptor belong together: a name stored without the raised allocator would
  // let the same id be given out twice. Each failure poisons the handle, so a partial set can only
  // be rolled back.
  ZV_TRY(poison_on_failure(db, write_graph_name(db, GraphName{std::string(edge_type_name),
                                                              edge_type.value, kEdgeTypeName})));
  ZV_TRY(poison_on_failure(db, write_graph_header(db, header)));
  ZV_TRY(poison_on_failure(db, write_catalog_descriptor(db, descriptor)));
  return edge_type;
}

}  // namespace

// Holds the result back until the map is cleared; returning early on an error would skip the
// clearing. The next scan_edge_table then rebuilds the map with the new edge type in it.
Result<EdgeTypeId> intern_graph_name(Database& db, CollectionId table,
                                     std::string_view edge_type_name,
                                     const EdgeTableDeclarationInput& declaration) {
  auto declared = declare_edge_table(db, table, edge_type_name, declaration);
  db.edge_table_map().clear();
  return declared;
}

// ---- Bound tables ------------------------------------------------------------------------

bool BoundEdgeTable::has_column(std::string_view column) const {
  // The managed key is a layout field but no column to callers, so a filter that names it is
  // refused like one with an unknown column.
  return column != kExternalKeyField && find_field(columns, column) != nullptr;
}

// Gathers from the catalog what the reads need, so that they load neither descriptor nor layout
// again. A catalog change made later does not show in the result.
Result<BoundEdgeTable> bind_edge_table_columns(Database& db, CollectionId table) {
  CatalogDescriptor descriptor = ZV_TRY(catalog_entry(db, table));
  const std::string& name = descriptor.name;
  if (!descriptor.binding)
    return std::unexpected(refuse(str_cat("`", name, "` is not an edge table")));
  const EdgeTableBinding& binding = *descriptor.binding;
  if (!binding.declaration)
    return std::unexpected(refuse(str_cat(
        "`", name,
        "` is an edge table no property graph has declared yet, so neither end is the source: "
        "declare it with CREATE PROPERTY GRAPH ... EDGE TABLES (",
        name, " SOURCE KEY (...) ... DESTINATION KEY (...) ...)")));
  BoundEdgeTable bound;
  bound.source_column = binding.declaration->source;
  bound.destination_column = binding.declaration->destination;
  // Matches each end column to the collection it references. The definition step refuses repeated
  // columns, so one reference at most fits an end; both ends may lead to the same collection.
  std::optional<CollectionId> source, destination;
  for (const EdgeTableBinding::Reference& reference : binding.references) {
    if (!source && reference.column == bound.source_column) source = reference.collection;
    if (!destination && reference.column == bound.destination_column)
      destination = reference.collection;
  }
  if (!source || !destination)
    return std::unexpected(
        Error::corrupt("edge table binding names a column it does not reference"));
  LayoutRef layout = ZV_TRY(load_layout(db, descriptor.layout_id));
  bound.name = name;
  bound.binding = binding;
  bound.columns = layout->fields;
  bound.layout_id = descriptor.layout_id;
  bound.table = table;
  bound.source_collection = *source;
  bound.destination_collection = *destination;
  // Must come last: `name` and `binding` are references into `descriptor`, and the copies above
  // read through them.
  bound.descriptor = std::move(descriptor);
  return bound;
}

// A trial encoding whose bytes are thrown away; only its success counts. It needs no catalog read,
// as the layout is rebuilt from the copies in `table`.
Result<void> edge_table_row_to_edge(const BoundEdgeTable& table, const JsonValue& properties) {
  ZV_ASSERT(properties.is_object(), "an edge's properties are an object");
  JsonValue row = properties;
  JsonObject& members = row.as_object();
  // The end columns and the managed key are layout fields that an edge's properties do not carry,
  // so short texts stand in for them. They go into a copy, and the caller's object keeps its
  // members.
  members.insert_or_assign(table.source_column, JsonValue("s"));
  members.insert_or_assign(table.destination_column, JsonValue("d"));
  members.insert_or_assign(kExternalKeyField, JsonValue("k"));
  Layout layout{table.layout_id, table.columns};
  if (auto encoded = encode_record(layout, row); !encoded)
    return std::unexpected(refuse(str_cat(
        "an edge of `", table.name, "` does not fit its columns: ", encoded.error().display())));
  return {};
}

// ---- Reads -------------------------------------------------------------------------------

namespace {

// The value of an edge's primary record. A missing record is damage: the reverse record that
// led here promises it.
Result<std::vector<uint8_t>> read_primary(Database& db, const EdgeKey& edge, uint64_t edge_id) {
  Key key = edge_record_key(kPrimaryEdgeTag, edge, edge_id);
  // Two kinds of failure are told apart: ZV_TRY returns the engine's error, after which `found`
  // may still hold a kernel error to convert. Only past both does an empty optional mean that the
  // record is absent.
  auto found = ZV_TRY(tx_get(db, bytes_of(key)));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  if (!*found) return std::unexpected(Error::corrupt("an edge's primary posting is missing"));
  return std::move(**found);
}

}  // namespace

// Walks the adjacency of one entity, limited to the table's edge type, and returns all its edges
// or an error. The inner block ends the cursor's life before any primary record is looked up
// separately.
Result<std::vector<EdgeWithProperties>> read_edges_at_end(Database& db, const BoundEdgeTable& table,
                                                          EntityId entity, uint8_t direction) {
  std::vector<EdgeWithProperties> edges;
  {
    AdjacencyCursor cursor = ZV_TRY(
        AdjacencyCursor::open_typed(db, entity, direction == kSourceEnd ? kOutgoing : kIncoming,
                                    GraphContextId{0}, table.edge_type()));
    while (auto record = ZV_TRY(cursor.next())) {
      // Tested before the push: exactly 65536 edges are returned, and one more record causes the
      // refusal.
      if (edges.size() == kMaxEdgeTableRead)
        return std::unexpected(
            refuse(str_cat("more than ", kMaxEdgeTableRead, " edges of `", table.name,
                           "` at one end: the read is complete or it is an error")));
      EdgeView view = ZV_TRY(cursor.current(*record));
      EdgeWithProperties edge;
      edge.edge = view.edge;
      edge.edge_id = view.edge_id;
      edge.far = view.far;
      // Without properties in the view the member keeps its default value, so the readers below
      // test is_object before they look a column up.
      if (view.properties) edge.properties = ZV_TRY(decode_edge_properties(*view.properties));
      edges.push_back(std::move(edge));
    }
  }
  // Incoming edges keep their properties in their primary records, read once the walk is done.
  if (direction != kSourceEnd) {
    for (EdgeWithProperties& edge : edges) {
      std::vector<uint8_t> value = ZV_TRY(read_primary(db, edge.edge, edge.edge_id));
      edge.properties = ZV_TRY(decode_edge_properties(bytes_of(value)));
    }
  }
  return edges;
}

Result<std::optional<EdgeWithProperties>> find_edge_by_key_columns(Database& db,
                                                                   const BoundEdgeTable& table,
                                                                   const EdgeKey& row,
                                                                   const JsonValue& values) {
  const std::vector<std::string>& key = table.binding.key;
  if (key.empty()) return std::nullopt;
  const bool keyed_by_source = contains(key, table.source_column);
  const bool keyed_by_destination = contains(key, table.destination_column);
  // The anchor: the source when the key fixes it, else the destination.
  std::vector<EdgeWithProperties> edges;
  if (keyed_by_source) {
    edges = ZV_TRY(read_edges_at_end(db, table, row.source, kSourceEnd));
  } else {
    edges = ZV_TRY(read_edges_at_end(db, table, row.destination, kDestinationEnd));
  }
  auto member = [](const JsonValue& object, std::string_view name) -> const JsonValue* {
    return object.is_object() ? object.find(name) : nullptr;
  };
  for (EdgeWithProperties& edge : edges) {
    // The read has already fixed the anchor's end, so these tests decide when the key names both
    // ends: reading at the source may give edges to entities 8 and 9, and only the one that
    // arrives at row.destination goes on.
    if (keyed_by_source && edge.edge.source != row.source) continue;
    if (keyed_by_destination && edge.edge.destination != row.destination) continue;
    bool equal = true;
    for (const std::string& column : key) {
      // Ends were compared as entities above; only the other key columns are looked up among the
      // properties.
      if (table.is_end(column)) continue;
      const JsonValue* stored = member(edge.properties, column);
      const JsonValue* given = member(values, column);
      // Presence counts as well as value. For a key column `since`, stored 2020 and given 2020
      // match and so do two absent values, but stored 2020 with none given differs.
      equal = (stored == nullptr && given == nullptr) ||
              (stored != nullptr && given != nullptr && *stored == *given);
      if (!equal) break;
    }
    if (equal) return std::move(edge);
  }
  return std::nullopt;
}

namespace {

// The entity a filter names at one end: absent (not named), none (a key of no row), or it.
struct FilterEnd {
  // Tells a filter without this column from one whose key matches no row: the first leaves the end
  // open, the second makes the whole result empty.
  bool named = false;
  std::optional<EntityId> entity;
};

Result<FilterEnd> resolve_filter_end(Database& db, const JsonValue& filter, std::string_view column,
                                     CollectionId collection) {
  const JsonValue* value = filter.find(column);
  if (value == nullptr) return FilterEnd{};
  if (!value->is_string())
    return std::unexpected(
        refuse(str_cat("`", column, "` names a row by its TEXT key, not ", to_json_text(*value))));
  // The text is looked up in the collection this end references, so the same text can name
  // different entities at the two ends.
  auto row =
      ZV_TRY(resolve_external_key(db, collection, text_bytes(value->as_string()), false, false));
  FilterEnd end;
  end.named = true;
  if (row) end.entity = row->entity;
  return end;
}

}  // namespace

Result<std::vector<EdgeWithProperties>> parse_edge_filter(Database& db, const BoundEdgeTable& table,
                                                          const JsonValue& filter) {
  if (!filter.is_object()) return std::unexpected(refuse("an edge filter is an object"));
  // The names are checked before an end is looked up, so an unknown column is an error even where
  // the ends would select nothing.
  for (const JsonMember& member : filter.as_object())
    if (!table.has_column(member.name))
      return std::unexpected(
          refuse(str_cat("`", table.name, "` has no column `", member.name, "`")));
  FilterEnd source =
      ZV_TRY(resolve_filter_end(db, filter, table.source_column, table.source_collection));
  FilterEnd destination = ZV_TRY(
      resolve_filter_end(db, filter, table.destination_column, table.destination_collection));

  // A key without a row empties the result before any edge is read, also when the other end does
  // name a row.
  if ((source.named && !source.entity) || (destination.named && !destination.entity))
    return std::vector<EdgeWithProperties>{};
  std::vector<EdgeWithProperties> read;
  // The source is preferred when both ends are named, and the destination is tested afterwards.
  // The read limit thus covers every edge of the type that leaves the source: with 65537 of them
  // the filter is refused even if a single edge would match.
  if (source.named) {
    read = ZV_TRY(read_edges_at_end(db, table, *source.entity, kSourceEnd));
  } else if (destination.named) {
    read = ZV_TRY(read_edges_at_end(db, table, *destination.entity, kDestinationEnd));
  } else {
    return std::unexpected(refuse(
        str_cat("a WHERE on `", table.name, "` must name `", table.source_column, "` or `",
                table.destination_column,
                "`: without an end the read is every edge of the type, and there is no index "
                "over edge properties (docs/core/EDGE_TABLES.md §4.5)")));
  }

  std::vector<EdgeWithProperties> kept;
  for (EdgeWithProperties& edge : read) {
    if (destination.named && edge.edge.destination != *destination.entity) continue;
    if (source.named && edge.edge.source != *source.entity) continue;
    bool passes = true;
    for (const JsonMember& member : filter.as_object()) {
      if (table.is_end(member.name)) continue;
      const JsonValue* stored =
          edge.properties.is_object() ? edge.properties.find(member.name) : nullptr;
      // An absent property fails, even against a JSON null in the filter. find_edge_by_key_columns
      // differs here, as it counts absence on both sides as equal.
      passes = stored != nullptr && *stored == member.value;
      if (!passes) break;
    }
    if (!passes) continue;
    if (kept.size() == kMaxEdgeTableRead)
      return std::unexpected(
          refuse(str_cat("more than ", kMaxEdgeTableRead, " edges of `", table.name,
                         "` match: the read is complete or it is an error")));
    kept.push_back(std::move(edge));
  }
  return kept;
}

Result<EdgeTableMap> scan_edge_table(Database& db) {
  if (auto cached = db.edge_table_map().get()) return std::move(*cached);
  EdgeTableMap map;
  // Without the bit no collection is scanned, and the empty map is stored below like any other.
  if ((db.feature_word() & feature::kEdgeTables) != 0) {
    // Every collection by its name mapping, read as its descriptor is: a collection being
    // dropped still holds its binding, and name resolution refuses it.
    std::vector<CollectionId> collections;
    // A key of the tag byte alone sorts before every longer key with that tag, so the walk begins
    // at the first name and stops at the first key with another tag.
    const uint8_t start[] = {kCollectionNameTag};
    TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(start, 1)));
    while (true) {
      auto entry = cursor.next();
      if (!entry) return std::unexpected(std::move(entry).error());
      if (!*entry || (*entry)->key.empty() || (*entry)->key[0] != kCollectionNameTag) break;
      auto name =
          ZV_TRY(decode_collection_name_key(Bytes((*entry)->key.data(), (*entry)->key.size())));
      // The decoder can yield other kinds of name key under this tag; only those that name a
      // collection are taken.
      if (!std::holds_alternative<CollectionNameKey>(name)) continue;
      // The value is the collection id in four big-endian bytes: 00 00 01 02 gives 258.
      if ((*entry)->value.size() != 4)
        return std::unexpected(Error::corrupt("collection-name mapping"));
      collections.push_back(CollectionId{kernel::load_be<uint32_t>((*entry)->value.data())});
    }
    cursor.close();
    // Descriptors are loaded in a second pass, once the cursor is closed. A table without a
    // declaration has no edge type to be listed under and is left out.
    for (CollectionId collection : collections) {
      CatalogDescriptor descriptor = ZV_TRY(load_catalog_descriptor(db, collection));
      if (descriptor.binding && descriptor.binding->declaration)
        map.insert_or_assign(descriptor.binding->declaration->edge_type, collection);
    }
  }
  db.edge_table_map().set(map);
  return map;
}

// The map does not hold the graph's name, so each table's descriptor is read again to compare it.
// The map is keyed by edge type; the sort brings the result into collection order.
Result<std::vector<CollectionId>> edge_table_lookup(Database& db, std::string_view graph) {
  EdgeTableMap map = ZV_TRY(scan_edge_table(db));
  std::vector<CollectionId> tables;
  for (const auto& [edge_type, collection] : map) {
    CatalogDescriptor descriptor = ZV_TRY(catalog_entry(db, collection));
    if (descriptor.binding && descriptor.binding->declaration &&
        descriptor.binding->declaration->graph == graph)
      tables.push_back(collection);
  }
  std::sort(tables.begin(), tables.end());
  return tables;
}

// ---- Property updates --------------------------------------------------------------------

namespace {

// Every check of a property update, none of which writes: the encoded value to write, or none
// when the edge does not exist.
Result<std::optional<std::vector<uint8_t>>> check_edge_update(Database& db, const EdgeRef& ref,
                                                              const JsonValue& properties) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  if (db.read_only()) return std::unexpected(Error::read_only());
  db.set_pending_writes(true);
  GraphHeader header = ZV_TRY(read_graph_header(db));
  const EdgeKey& edge = ref.edge;
  // Type ids are handed out from the allocator, so with an allocator of 8 the types 1 to 7 pass,
  // while 0 and 8 are refused.
  if (edge.edge_type.value == 0 || edge.edge_type.value >= header.edge_type_allocator)
    return std::unexpected(refuse("unknown edge type identity"));
  if (edge.context.value >= header.context_allocator)
    return std::unexpected(refuse("unknown graph context identity"));
  // Encoding comes before the existence check, so properties that cannot be encoded are an error
  // even for an edge that is not there.
  std::vector<uint8_t> encoded = ZV_TRY(encode_edge_properties(properties));
  const auto& collection_header = db.header();
  // Applies only where the database header has a policy block. With a limit of 1000 a value of 936
  // bytes passes, as 936 + 64 = 1000; one of 937 is refused.
  if (collection_header && collection_header->policy_block &&
      encoded.size() + kEdgeRecordOverhead > collection_header->policy_block->record_limit)
    return std::unexpected(refuse("encoded edge exceeds configured record limit"));
  // The edge is looked up by its reverse record, which a property update leaves untouched. An
  // empty optional tells the callers that there is nothing to write.
  if (!ZV_TRY(check_reverse_edge(handle_lookup(db), edge, ref.edge_id))) return std::nullopt;
  return encoded;
}

}  // namespace

// Shares check_edge_update with the batch update, so both refuse the same input with the same
// errors.
Result<bool> update_edge_properties(Database& db, const EdgeRef& edge,
                                    const JsonValue& properties) {
  auto encoded = ZV_TRY(check_edge_update(db, edge, properties));
  if (!encoded) return false;
  // write_edge_record poisons the handle when its put fails.
  return write_edge_record(db, edge.edge, edge.edge_id, bytes_of(*encoded));
}

Result<EdgeRef> edge_key_for_row(Database& db, const EdgeRef& edge, const JsonValue& properties) {
  ZV_TRY(update_edge_properties(db, edge, properties));
  return edge;
}

// Goes over the batch twice. The first pass keeps one slot per update, empty for an edge that does
// not exist, so that `encoded[entry]` and `updates[entry]` stay paired. All encoded values are
// held in memory at once.
Result<uint64_t> update_edge_table_rows(Database& db, std::span<const EdgeUpdate> updates) {
  std::vector<std::optional<std::vector<uint8_t>>> encoded;
  encoded.reserve(updates.size());
  for (const EdgeUpdate& update : updates)
    encoded.push_back(ZV_TRY(check_edge_update(db, update.edge, update.properties)));
  for (size_t entry = 0; entry < updates.size(); ++entry) {
    if (!encoded[entry]) continue;
    const EdgeRef& edge = updates[entry].edge;
    // Writes run in input order and each replaces the whole value, so of two updates to the same
    // edge the later one stays. A put that fails here poisons the handle, and the earlier puts of
    // the batch go with the rollback.
    ZV_TRY(write_edge_record(db, edge.edge, edge.edge_id, bytes_of(*encoded[entry])));
  }
  return updates.size();
}

}  // namespace zorvial::engine
