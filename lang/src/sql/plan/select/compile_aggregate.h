// compile_aggregate: the compiler every parsed SELECT over a table meets first. A statement that
// folds rows (an aggregate in the select list, DISTINCT, GROUP BY or HAVING) becomes an
// AggregatePlan; any other is answered as not folding and goes to the row SELECT compiler.
//
// The folded dialect is narrow, because groups stream in the order of one index: GROUP BY takes
// one key, a column or `col / n` (the latter only over an Int column's ready scalar index, whose
// order the truncating division keeps); DISTINCT is a group with no accumulators; a folded
// answer reports only its group key and its accumulators; ORDER BY names the group key
// (ascending) or an accumulator. HAVING compares one accumulator with a number read into the
// plan, which records a rebind reason when it comes from a parameter.
//
// The checks run in a fixed order and the first failing one is the answer: FROM ALL, the table,
// the WHERE conjuncts (a constant conjunct meets predicate binding's refusal), the group key,
// the select items, HAVING, ORDER BY. The catalog is read through the context's cache, once
// per collection per statement.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/select/aggregate_plan.h"
#include "lang/src/syntax/sql/select.h"

namespace zorvial::lang {

// The plan of a folded SELECT; none when the statement does not fold; or the first refusal.
[[nodiscard]] QlResult<std::optional<AggregatePlan>> compile_aggregate(
    CompileContext& context, const SelectStatement& select);

// The accumulator of `function` over `argument`: count(*) takes nothing; any other function over
// `*` is "{}(*) is not a function"; a column must exist, and sum and avg take only an Int or Real
// one ("{}({}): sum and avg take a numeric column"). Its input is the column's ready scalar index
// when there is one, else the column read from rows.
[[nodiscard]] QlResult<AccumulatorSpec> check_aggregate_input(CompileContext& context,
                                                              engine::CollectionId collection,
                                                              AggregateFn function,
                                                              const AggregateArg& argument);

// The first READY scalar index over the plain column (no expression), in the collection's index
// order; none when there is none. An index over lower(col) or col->>'m' keys other values
// than the column's and never answers here.
[[nodiscard]] QlResult<std::optional<engine::IndexId>> scalar_index_on(
    CompileContext& context, engine::CollectionId collection, std::string_view column);

// Whether an output whose source is the group key carries `name`.
bool find_group_key_output(const std::vector<std::string>& names,
                           const std::vector<AggregatePlan::OutputSource>& sources,
                           std::string_view name);

// One accumulator as the select list or HAVING wrote it, kept while compiling to reuse an
// accumulator and to find an alias.
struct AggregateEntry {
  AggregateArg argument;
  AggregateFn function;
  std::optional<std::string> alias;
};

// The position of the first entry whose alias is `name`, or, for an entry without alias, whose
// function's SQL name ("count", "sum", "min", "max", "avg") is `name`.
std::optional<uint64_t> find_aggregate_alias(const std::vector<AggregateEntry>& entries,
                                             std::string_view name);

// True for exactly "DATE".
bool is_date_type(std::string_view declared);

}  // namespace zorvial::lang
