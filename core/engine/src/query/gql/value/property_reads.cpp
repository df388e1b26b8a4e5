/*
 * Reads properties, property names and text scores of the nodes and edges that GQL values hold by
 * reference. Row reads and edge record reads charge the meter before they touch the store, so a
 * refused charge costs no lookup. Node reads decode the dense record against the layout that the
 * record itself names, while edge reads go to the store only when the reference carries no bag.
 * The text functions take another path: a one-row engine query narrowed to the node and driven
 * with the caller's meter.
 */
#include "core/engine/src/query/gql/value/property_reads.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/query/exec/page/row_projection.h"
#include "core/engine/src/query/exec/run/drive_candidates.h"
#include "core/engine/src/query/plan/prepare_query.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/layout_descriptor.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/records/row_reader.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

namespace {

constexpr std::string_view kKeyProperty = "_key";
constexpr std::string_view kStoredKeyMember = "__z7_key";

std::unexpected<QueryError> property_read_corrupt(std::string message) {
  return std::unexpected(QueryError(Error::corrupt(std::move(message))));
}

// A stored vector member: every element a number, each read through its f64 value and then
// rounded to f32.
QResult<GqlValue> property_vector_of(const JsonValue& member) {
  if (!member.is_array()) return property_read_corrupt("projected vector");
  const JsonArray& items = member.as_array();
  std::vector<float> lanes;
  lanes.reserve(items.size());
  for (const JsonValue& item : items) {
    std::optional<double> number = item.to_f64();
    // One element that is not a number refuses the whole vector, since skipping it would shift the
    // lanes after it.
    if (!number) return property_read_corrupt("projected vector");
    lanes.push_back(static_cast<float>(*number));
  }
  return GqlValue::vector(std::move(lanes));
}

// The value of a declared member by its column's kind.
QResult<GqlValue> property_value_of_kind(Kind kind, JsonValue member) {
  switch (kind.code) {
    case Kind::Json:
      return GqlValue::json(std::move(member));
    case Kind::Geo:
    case Kind::Point:
      return GqlValue::geo(std::move(member));
    case Kind::Vector:
      return property_vector_of(member);
    // These scalar kinds leave the switch and share the from_json conversion that undeclared
    // members get in read_node_property.
    case Kind::Text:
    case Kind::Int:
    case Kind::Real:
    case Kind::Bool:
      break;
  }
  return GqlValue::from_json(member);
}

// A linear search by exact bytes. The result points into the layout, so the caller must hold its
// LayoutRef while using it; null means the member is not declared.
const LayoutField* property_declared_field(const Layout& layout, std::string_view name) {
  for (const LayoutField& field : layout.fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

// The main-tree key of a node's row: tag, ord(collection), ord(sequence), at most 19 bytes.
struct NodeRowKey {
  // One tag byte and two ordinals of at most 9 bytes each (a width byte and up to 8 value bytes)
  // come to 19, so the pushes need no bounds check.
  std::array<uint8_t, 19> bytes{};
  size_t length = 0;
  kernel::Bytes view() const { return kernel::Bytes(bytes.data(), length); }
};

// Appends 0x80 + width and then the value's low width bytes, most significant first, using the
// fewest bytes that hold it. Byte order thus follows numeric order, because a wider value has a
// larger first byte. For example 300 is 0x012C, so it becomes 82 01 2C; zero still takes one value
// byte and becomes 81 00.
void node_key_push_ord(NodeRowKey& key, uint64_t value) {
  // The loop stops at 8 before it shifts, because shifting a uint64_t by 64 bits is undefined.
  size_t width = 1;
  while (width < 8 && (value >> (8 * width)) != 0) ++width;
  key.bytes[key.length++] = static_cast<uint8_t>(0x80 + width);
  for (size_t byte = width; byte-- > 0;)
    key.bytes[key.length++] = static_cast<uint8_t>(value >> (8 * byte));
}

// The bytes must equal the key the row is stored under, or the point lookup in read_node_property
// finds nothing and reports damage.
NodeRowKey node_row_key(EntityId id) {
  NodeRowKey key;
  key.bytes[key.length++] = kRowKeyTag;
  node_key_push_ord(key, id.collection.value);
  node_key_push_ord(key, id.sequence);
  return key;
}

constexpr std::string_view kSearchNotPerNode =
    "the typo-tolerant search() is not read per node: its dictionary walk can stop at a bound "
    "with a notice a per-node answer cannot carry";

// The one page of an engine query over the node's collection limited to the node, with the
// text atom as its filter or as its BM25 order.
QResult<QueryPage> node_text_page(Database& db, EntityId id, const NodeTextQuery& query,
                                  bool ranked, BudgetMeter& meter) {
  // Refused before a query is prepared, so nothing is charged for it.
  if (query.mode == TextMode::Search)
    return std::unexpected(QueryError(Error::invalid_input(std::string(kSearchNotPerNode))));
  std::vector<FilterSpec> filters;
  // The set holds this node alone, which is why a limit of 1 is enough.
  filters.push_back(FilterSpec::set({id}));
  QuerySpec spec;
  spec.limit = 1;
  spec.collection = id.collection;
  // As an order, the text atom makes the returned row carry its score, which node_bm25 needs. As a
  // filter it only decides whether a row comes back, which is all node_text_match asks.
  if (ranked) {
    spec.order = OrderSpec{OrderSpec::Bm25{query.index, query.terms, query.mode}};
  } else {
    filters.push_back(FilterSpec::text(query.index, query.terms, query.mode));
  }
  spec.filters = filters;
  // A named local, so that the storage behind the projection's span lives until the page has been
  // produced.
  const std::vector<std::string> no_projection;
  spec.projection = std::span<const std::string>(no_projection);
  PreparedQuery prepared = ZV_TRY(prepare_query(db, spec));
  ZV_TRY(begin_query_run(prepared));
  return drive_candidates(prepared, meter);
}

const char* order_value_kind_name(OrderValue::Kind kind) {
  // Indexed by the enum's numeric value, so the names must stay in the order of OrderValue::Kind
  // and grow with it.
  static constexpr std::array<const char*, 8> kNames = {
      "EntityId", "Scalar", "Distance", "Bm25", "Driver", "Score", "Edge", "Missing"};
  return kNames[static_cast<size_t>(kind)];
}

}  // namespace

// Unlike read_node_property, this takes the whole record as owned bytes and hands them on to
// decode_row, which suits callers that need more than one member.
QResult<StoredRow> read_node_row(Database& db, EntityId id, BudgetMeter& meter) {
  ZV_TRY(meter.charge(BudgetResource::PrimaryReads, 1));
  RowCursor rows(db, false);
  std::optional<std::vector<uint8_t>> record =
      ZV_TRY(read_candidate_row(rows, id.sequence, id.collection));
  // A node reference stands for an existing row, so absence is reported as damage and not turned
  // into Null.
  if (!record) return property_read_corrupt("a graph node's row is missing");
  // Counted only once a record was found. The counter stays at its maximum instead of wrapping to
  // zero.
  uint64_t& decodes = meter.work().row_decodes;
  if (decodes != std::numeric_limits<uint64_t>::max()) ++decodes;
  return decode_row(db, std::move(*record));
}

// Builds the key on the stack, views the record in its leaf, decodes one member by the record's
// own layout and releases the leaf. Only then does it resolve vector data from the sidecar and
// convert the value by the declared kind.
QResult<GqlValue> read_node_property(Database& db, EntityId id, std::string_view name,
                                     BudgetMeter& meter) {
  ZV_TRY(meter.charge(BudgetResource::PrimaryReads, 1));
  // The record is read where it lies in its leaf, which stays pinned only until the member is
  // decoded: no key, path or record is allocated.
  const NodeRowKey key = node_row_key(id);
  kernel::ReadPin leaf;
  std::vector<uint8_t> spill;
  // Three outcomes are nested here: ZV_TRY passes on an engine error, the inner result holds a
  // kernel error, and the optional inside it tells whether the row exists.
  auto found = ZV_TRY(tx_get_view(db, key.view(), leaf, spill));
  if (!found) return std::unexpected(QueryError(Error::from_kernel(std::move(found).error())));
  if (!*found) return property_read_corrupt("a graph node's row is missing");
  uint64_t& decodes = meter.work().row_decodes;
  if (decodes != std::numeric_limits<uint64_t>::max()) ++decodes;
  // A view and not a copy, so it must not be used once the leaf is released.
  const kernel::Bytes record = **found;
  const uint32_t layout_id = ZV_TRY(record_layout_id(record));
  const LayoutRef layout = ZV_TRY(load_layout(db, layout_id));
  // Only the exact name "_key" is translated. Asking for "__z7_key" directly reaches the same
  // member.
  const std::string_view member = name == kKeyProperty ? kStoredKeyMember : name;
  FieldRead read = ZV_TRY(read_declared_field(*layout, record, member));
  // Released before the sidecar step, so the row's leaf is not kept pinned during that work.
  leaf.release();
  const LayoutField* declared = property_declared_field(*layout, member);
  ColumnValue value =
      ZV_TRY(project_vector_sidecar(db, id.sequence, id.collection, std::move(read), meter));
  // Absent and NULL members must leave here, because a conversion such as property_vector_of would
  // report them as damage.
  if (value.kind != ColumnValue::Kind::Value) return GqlValue::null();
  if (declared == nullptr) return GqlValue::from_json(value.value);
  return property_value_of_kind(declared->kind, std::move(value.value));
}

// A carried bag is returned as the same shared pointer. A fetched one is new and is not stored
// back in the edge, so asking again for the same reference pays for another read.
QResult<std::shared_ptr<const JsonValue>> read_edge_bag(Database& db, const EdgeRef& edge,
                                                        BudgetMeter& meter) {
  if (edge.bag) return edge.bag;
  ZV_TRY(meter.charge(BudgetResource::GraphEdges, 1));
  const Key key = edge_record_key(kPrimaryEdgeTag, edge.key, edge.id);
  auto found = ZV_TRY(tx_get(db, kernel::Bytes(key.data(), key.size())));
  if (!found) return std::unexpected(QueryError(Error::from_kernel(std::move(found).error())));
  if (!*found) return property_read_corrupt("a graph edge's record is missing");
  const std::vector<uint8_t>& stored = **found;
  JsonValue properties =
      ZV_TRY(decode_edge_properties(kernel::Bytes(stored.data(), stored.size())));
  return std::make_shared<const JsonValue>(std::move(properties));
}

QResult<GqlValue> read_edge_property(Database& db, const EdgeRef& edge, std::string_view name,
                                     BudgetMeter& meter) {
  // A bag the reader decoded is read in place, without taking a reference to it.
  std::shared_ptr<const JsonValue> read;
  if (!edge.bag) read = ZV_TRY(read_edge_bag(db, edge, meter));
  // The member points into the bag, so a fetched bag must stay owned by read until from_json has
  // run.
  const JsonValue* member = (edge.bag ? *edge.bag : *read).find(name);
  if (member == nullptr) return GqlValue::null();
  return GqlValue::from_json(*member);
}

QResult<std::vector<std::string>> read_node_property_names(Database& db, EntityId id,
                                                           BudgetMeter& meter) {
  StoredRow row = ZV_TRY(read_node_row(db, id, meter));
  const Layout& layout = *row.layout;
  auto corrupt_row = [](const RecordError& error) {
    return property_read_corrupt(kernel::str_cat("dense-v3 row: ", error.message()));
  };
  // The layout is checked before the decoder works against it. Both failures become the same kind
  // of Corrupt error, each with its own reason.
  if (auto valid = validate_layout_fields(layout.fields); !valid) return corrupt_row(valid.error());
  // Vector fields are not members of the decoded document. The decoder reports their positions in
  // layout.fields here, and their names are appended below.
  std::vector<uint64_t> vector_ordinals;
  auto document = decode_record_document(
      layout, kernel::Bytes(row.record.data(), row.record.size()), &vector_ordinals);
  if (!document) return corrupt_row(document.error());
  std::vector<std::string> names;
  for (const JsonMember& member : document->as_object()) names.push_back(member.name);
  for (uint64_t ordinal : vector_ordinals) names.push_back(layout.fields[ordinal].name);
  // Two sources were joined, so the list is not in order yet: document names b and d with a vector
  // field c must come out as b, c, d.
  std::sort(names.begin(), names.end());
  return names;
}

QResult<std::vector<std::string>> read_edge_property_names(Database& db, const EdgeRef& edge,
                                                           BudgetMeter& meter) {
  std::shared_ptr<const JsonValue> bag = ZV_TRY(read_edge_bag(db, edge, meter));
  std::vector<std::string> names;
  if (!bag->is_object()) return names;
  for (const JsonMember& member : bag->as_object()) names.push_back(member.name);
  std::sort(names.begin(), names.end());
  return names;
}

QResult<bool> node_text_match(Database& db, EntityId id, const NodeTextQuery& query,
                              BudgetMeter& meter) {
  QueryPage page = ZV_TRY(node_text_page(db, id, query, false, meter));
  // Only the presence of a row matters; its contents are not looked at.
  return !page.rows.empty();
}

QResult<double> node_bm25(Database& db, EntityId id, const NodeTextQuery& query,
                          BudgetMeter& meter) {
  QueryPage page = ZV_TRY(node_text_page(db, id, query, true, meter));
  if (page.rows.empty()) return 0.0;
  const OrderValue& order = page.rows.front().order_value;
  // The number is a BM25 score only under this kind. Returning it under another would pass off a
  // different rank key as a score.
  if (order.kind != OrderValue::Kind::Bm25)
    return property_read_corrupt(
        kernel::str_cat("a BM25 order reported ", order_value_kind_name(order.kind)));
  return order.number;
}

}  // namespace zorvial::engine
