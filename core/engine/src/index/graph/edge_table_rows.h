// Rows of SQL edge tables: a row inserted into an edge table names its two ends by the TEXT
// keys of rows in the referenced collections, and its other columns become the edge's
// properties. prepare_edge_table_row checks the row against the table, resolves both ends,
// applies the table's column rules to the properties and answers the edge the statement then
// writes (edge_records.h). Nothing here writes to the store, so every refusal
// leaves the transaction as it was.
//
// Refusals carry the SQLSTATEs of the dialect: 23502 for a missing end, a missing key column
// and a NOT NULL column rule, 23503 for an end whose key is not present.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/graph/bound_edge_table.h"
#include "core/engine/src/json/json.h"

namespace zorvial::engine {

// The edge of one row: both ends, the table's edge type, the base graph context 0.
struct PreparedEdge {
  EdgeKey edge;
  JsonValue properties;  // an object
};

// The ends one statement has resolved, by referenced collection and key, so that a row many of
// its edges name is looked up once. Valid while the statement only writes edges: none of the
// rows it names is deleted or given another key meanwhile. Holds at most kMaxResolvedEnds keys;
// a later end is resolved each time.
class ResolvedEnds {
 public:
  static constexpr size_t kMaxResolvedEnds = 65536;

  const EntityId* find(CollectionId collection, std::string_view key) const;
  void add(CollectionId collection, std::string_view key, EntityId entity);

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using ByKey = std::unordered_map<std::string, EntityId, TextHash, std::equal_to<>>;
  // An edge table references at most two collections.
  std::vector<std::pair<CollectionId, ByKey>> collections_;
  size_t count_ = 0;
};

// The edge of `row`; the first failure in this order is answered: InvalidInput "an edge row is
// an object"; InvalidInput "`{table}` has no column `{member}`" for the first undeclared
// member; resolve_edge_endpoint's errors for the source, then the destination; the column
// rules' (NOT NULL refusals as Constraint 23502, through
// not_null_sqlstate); Constraint 23502 "null value in key column `{column}` of `{table}`" for
// a key column (not an end) that the properties lack or hold as null; edge_table_row_to_edge's.
// The properties are the row's members without the two ends and without JSON nulls, with the
// column rules' defaults added.
[[nodiscard]] Result<PreparedEdge> prepare_edge_table_row(Database& db, const BoundEdgeTable& table,
                                                          const JsonValue& row);
// The same, each end looked up in `ends` first and added to it once resolved.
[[nodiscard]] Result<PreparedEdge> prepare_edge_table_row(Database& db, const BoundEdgeTable& table,
                                                          const JsonValue& row, ResolvedEnds& ends);

// The entity named by the end column `column` of `row`. Errors: Constraint 23502 "null value
// in column `{column}` of `{table}`: an edge has two ends" (absent or null); InvalidInput
// "`{column}` names a row by its TEXT key, not {value as JSON text}" (not a string);
// resolve_external_key's; for an unmapped key catalog_entry's of `references`, then Constraint
// 23503 "insert into `{table}` violates its reference `{column}`: key ({key}) is not present in
// `{collection name}`".
[[nodiscard]] Result<EntityId> resolve_edge_endpoint(Database& db, const JsonValue& row,
                                                     std::string_view table_name,
                                                     std::string_view column,
                                                     CollectionId references);
// The same, the key looked up in `ends` first (after the checks of the value) and added to it
// once resolved.
[[nodiscard]] Result<EntityId> resolve_edge_endpoint(Database& db, const JsonValue& row,
                                                     std::string_view table_name,
                                                     std::string_view column,
                                                     CollectionId references, ResolvedEnds& ends);

}  // namespace zorvial::engine
