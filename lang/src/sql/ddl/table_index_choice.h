// Which index a column gets without being asked (its automatic index) and which index a key of
// CREATE TABLE's WITH clause stands for (the index sugar).
//
// Automatic families: a text, int, real or bool column gets a non-unique btree; a geo column a
// geometry gist and a point column a point gist; a json or vector column gets none (a vector
// index is a trade between exact and quantized the user decides).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/engine/src/base/ids.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/plan/write/table_plans.h"

namespace zorvial::lang {

// The automatic index of `column` of kind `kind`, or none for a kind without one.
std::optional<IndexTarget> automatic_index(const std::string& column, engine::Kind kind);

// What a WITH key names over one column: the index, and the text that explains what the key
// became.
struct SugarIndex {
  IndexTarget target;
  std::string explanation;
};

// The index `key` (lower case, compared byte for byte) stands for over `column` of `kind`.
// Refuses (unsupported) a key that is no index key, and a known key over a column of a kind its
// family does not index.
[[nodiscard]] QlResult<SugarIndex> sugar_index(std::string_view key, const std::string& column,
                                               engine::Kind kind);

}  // namespace zorvial::lang
