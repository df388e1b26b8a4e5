// These files: SELECT over an edge table and the read that answers it. An edge table has no
// index over its edges' properties, so its SELECT is narrow: the table's columns, a WHERE of
// `column = value` conditions joined by AND that names an end, one ORDER BY column and a
// LIMIT. compile_edge_table_select.h checks a SELECT against that and fills an EdgeRowsPlan
// (this file); run/read_edge_rows.h runs the plan when the statement runs;
// explain/edge_select_explain.h prints what EXPLAIN answers instead of reading.
//
// EdgeRowsPlan: the compiled read. Invariants: (1) every projection position and the order's
// column are below row_columns.size(); (2) projection and output_names have the same length;
// (3) end_filter is a JSON object of column -> value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/json/json.h"

namespace zorvial::lang {

// How a JSON integer in a column is answered: as it is, as a timestamp text or as a date text.
enum class EdgeDateKind : uint8_t { None, Timestamp, Date };

// A declared column of the edge table, in layout order.
struct EdgeRowColumn {
  std::string name;
  EdgeDateKind date_kind = EdgeDateKind::None;
  bool operator==(const EdgeRowColumn&) const = default;
};

struct EdgeRowOrder {
  size_t column = 0;  // a row-column position
  bool descending = false;
  bool operator==(const EdgeRowOrder&) const = default;
};

struct EdgeRowsPlan {
  std::optional<uint64_t> limit;
  std::string table;  // the edge table's display name (bare in "public", else schema.name)
  engine::CollectionId collection;
  std::vector<EdgeRowColumn> row_columns;
  std::vector<size_t> projection;  // one row-column position per output column
  std::vector<std::string> output_names;
  std::optional<EdgeRowOrder> order;
  engine::JsonValue end_filter;  // the edge read's filter
  bool operator==(const EdgeRowsPlan&) const = default;
};

}  // namespace zorvial::lang
