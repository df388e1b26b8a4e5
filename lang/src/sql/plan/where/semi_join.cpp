/*
 * Compiles a semi-join into a KeySet of outer row ids, computed while the statement is prepared.
 * bind_semi_join looks the table name up as an edge type first. If one exists, endpoint_set lists
 * the entities at one end of its edges; otherwise row_key_set reads the named column from the
 * inner collection and resolves each text value as an external key of the outer one. Both paths
 * draw on the context's budget and interrupt, and both refuse a set that grows past its bound
 * instead of shortening it.
 */
#include "lang/src/sql/plan/where/semi_join.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/index/graph/endpoint_sets.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/query/api.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/syntax/sql/ascii_case.h"

namespace zorvial::lang {

namespace {

QlError over_cap(std::string_view display) {
  return QlError::engine(kernel::str_cat("a semi-join over `", display, "` named more than ",
                                         kMaxSemiJoinIds,
                                         " outer rows: the set is held in memory and is bounded, "
                                         "not spilled"));
}

// The edge type named `table`, or none. A file without the graph feature has no edge type, and
// no edge type has a name of 0 or more than 128 bytes; every other failure of the lookup is the
// statement's.
QlResult<std::optional<engine::EdgeTypeId>> edge_type_named(engine::Database& db,
                                                            std::string_view table) {
  // These names are answered as "no edge type" before the lookup, so they go on to be tried as a
  // collection and do not fail the statement here.
  if ((db.feature_word() & engine::feature::kGraph) == 0 || table.empty() ||
      table.size() > engine::kMaxGraphNameBytes)
    return std::optional<engine::EdgeTypeId>();
  auto found = engine::lookup_edge_type(db, table);
  if (!found) return std::unexpected(sql_error_from_engine(std::move(found.error())));
  return *found;
}

QlResult<BoundPredicate> endpoint_set(CompileContext& context, engine::CollectionId outer,
                                      engine::EdgeTypeId edge_type, std::string_view display,
                                      std::string_view column) {
  // Direction 0 lists the entities at the source end and 1 those at the destination end. The
  // column name is matched without regard to ASCII case, so `Source` works as `source` does.
  uint8_t direction = 0;
  if (ascii_equals_ignoring_case(column, "destination")) {
    direction = 1;
  } else if (!ascii_equals_ignoring_case(column, "source")) {
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "a semi-join on `", display, ".", column,
        "`: an edge type's columns are `source` and `destination`, which are the two ends the "
        "edge keyspace is filed by")));
  }
  engine::Database& db = context.db();
  // The feature bit selects only the explain note; the listing call below is the same either way.
  if ((db.feature_word() & engine::feature::kEndpointSets) != 0) {
    context.explain_notes.push_back(
        kernel::str_cat("semi-join over `", display, ".", column,
                        "`: endpoint set -- one posting per distinct entity in one range"));
  } else {
    context.explain_notes.push_back(kernel::str_cat(
        "semi-join over `", display, ".", column,
        "`: edge walk -- this file carries no endpoint sets, so the walk seeks past each "
        "matched entity's edges"));
  }
  auto listed = engine::list_endpoint_entities(db, outer, edge_type, direction, context.budget,
                                               context.interrupt);
  if (!listed) {
    // A budget error can come from two limits, told apart by the values it carries. It is reported
    // as the cap only when its limit equals kMaxEndpointListing and the statement's own graph
    // budget is larger. With a statement budget at or below that bound, the budget error itself is
    // passed on.
    const engine::Error& error = listed.error();
    // The listing's own bound, not the statement's budget: the set would pass the cap.
    if (error.kind() == engine::Error::Kind::BudgetExceeded &&
        error.resource() == engine::BudgetResource::GraphVisited &&
        error.limit() == engine::kMaxEndpointListing &&
        context.budget.graph_visited > engine::kMaxEndpointListing)
      return std::unexpected(over_cap(display));
    return std::unexpected(sql_error_from_engine(std::move(listed.error())));
  }
  return BoundPredicate{BoundPredicate::KeySet{std::move(*listed)}};
}

// Orders by sequence, then by collection, so that equal ids end up next to each other. std::unique
// removes only adjacent duplicates and relies on this.
bool id_order(const engine::EntityId& a, const engine::EntityId& b) {
  if (a.sequence != b.sequence) return a.sequence < b.sequence;
  return a.collection.value < b.collection.value;
}

// Sorts `ids` by (sequence, collection) and keeps each once.
void sort_distinct(std::vector<engine::EntityId>& ids) {
  std::sort(ids.begin(), ids.end(), id_order);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// Called once null and string have been ruled out, so what is left after these tests is an object.
const char* json_kind_words(const engine::JsonValue& value) {
  if (value.is_bool()) return "a boolean";
  if (value.is_number()) return "a number";
  if (value.is_array()) return "an array";
  return "an object";
}

// The projected value of `column` in `row`; null when the row has none.
const engine::ColumnValue* column_value(const engine::PageRow& row, std::string_view column) {
  // The returned pointer borrows `row` and is good only while its page lives.
  for (const engine::ProjectedColumn& projected : row.columns)
    if (projected.name == column) return &projected.value;
  return nullptr;
}

QlResult<BoundPredicate> row_key_set(CompileContext& context, engine::CollectionId outer,
                                     std::string_view table, std::string_view display,
                                     std::string_view column) {
  engine::Database& db = context.db();
  const engine::CollectionId inner = ZV_TRY(require_collection(db, table));
  // The spec holds a span over this vector, so it is declared here to outlive the whole paging
  // loop.
  const std::vector<std::string> projection{std::string(column)};
  engine::QuerySpec spec;
  spec.collection = inner;
  spec.projection = std::span<const std::string>(projection);
  auto prepared = engine::prepare_query(db, spec);
  if (!prepared) return std::unexpected(QlError::from_engine_error(prepared.error()));

  // Duplicates are dropped whenever the list doubles past the cap, so the list never holds
  // more than twice the cap (plus one page) while only distinct ids count against it.
  std::vector<engine::EntityId> ids;
  // The size at which the next compaction runs, not the cap on distinct ids.
  size_t compact_above = kMaxSemiJoinIds;
  for (;;) {
    auto page = engine::drive_candidates(*prepared, context.budget, context.interrupt,
                                         engine::DriveMember::sql_compilation());
    if (!page) return std::unexpected(QlError::from_engine_error(page.error()));
    for (const engine::PageRow& row : page->rows) {
      const engine::ColumnValue* value = column_value(row, column);
      // A missing or null value names no outer row, so it is skipped and neither fails the
      // statement nor counts against the cap.
      if (value == nullptr || value->kind != engine::ColumnValue::Kind::Value ||
          value->value.is_null())
        continue;
      if (!value->value.is_string())
        return std::unexpected(QlError::unsupported(kernel::str_cat(
            "a semi-join over `", display, "` projects `", column, "`, which holds ",
            json_kind_words(value->value),
            ": an outer row is named by its external key, which is text, so there is no id this "
            "column could name")));
      // This view points into the current page's string and is used up before the next page
      // replaces it.
      const std::string_view key = value->value.as_string();
      auto found = engine::resolve_external_key(
          db, outer, kernel::Bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()), false,
          false);
      if (!found) return std::unexpected(sql_error_from_engine(std::move(found.error())));
      // A key that resolves to no outer row adds nothing; it is not an error.
      if (*found) ids.push_back((*found)->entity);
    }
    if (ids.size() > compact_above) {
      sort_distinct(ids);
      if (ids.size() > kMaxSemiJoinIds) return std::unexpected(over_cap(display));
      // Raising the threshold to twice the distinct count stops a nearly full list from being
      // sorted again on every page. Were the cap 100, a compaction leaving 80 ids would set it to
      // 160, and one leaving 30 would keep it at 100.
      compact_above = std::max(kMaxSemiJoinIds, 2 * ids.size());
    }
    if (page->done) break;
  }
  // Needed even after earlier compactions: ids added since the last one may repeat, and a list
  // that never passed the threshold has not been sorted at all. The cap is then checked on
  // distinct ids, because up to twice that many may have gathered.
  sort_distinct(ids);
  if (ids.size() > kMaxSemiJoinIds) return std::unexpected(over_cap(display));
  return BoundPredicate{BoundPredicate::KeySet{std::move(ids)}};
}

}  // namespace

QlResult<BoundPredicate> bind_semi_join(CompileContext& context, engine::CollectionId outer,
                                        std::string_view table, std::string_view column) {
  const std::string display = display_qualified_name(table);
  // Recorded before any lookup and for both paths, since the ids are fixed at compile time and a
  // KeySet has no slot through which new parameters could change them.
  context.add_rebind_reason(kernel::str_cat("a semi-join over `", display, ".", column,
                                            "` builds its membership set while the statement "
                                            "compiles (QL_CONTRACT §3)"));
  std::optional<engine::EdgeTypeId> edge_type = ZV_TRY(edge_type_named(context.db(), table));
  // An edge type wins over a collection of the same name, which is then not consulted.
  if (edge_type) return endpoint_set(context, outer, *edge_type, display, column);
  return row_key_set(context, outer, table, display, column);
}

}  // namespace zorvial::lang
