// The rows a statement answers when the compiler itself produces them (an edge-table read, a
// catalog listing): the output column names and the rows, each a list of values in output
// order with an optional row identity. The caller turns them into JSON objects like every
// other row answer.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/json/json.h"
#include "lang/src/base/row_value.h"

namespace zorvial::lang {

struct AnswerRow {
  std::vector<RowValue> values;
  std::optional<engine::EntityId> id;  // absent for edges and listings
  bool operator==(const AnswerRow&) const = default;
};

struct RowAnswer {
  std::vector<std::string> columns;
  std::vector<AnswerRow> rows;
  bool operator==(const RowAnswer&) const = default;
};

// A listing of JSON rows (one value per column) as a row answer: the names copied, every value
// a Json cell holding a copy of it, every row without identity.
RowAnswer collect_result_columns(std::span<const std::string> columns,
                                 std::span<const std::vector<engine::JsonValue>> rows);

}  // namespace zorvial::lang
