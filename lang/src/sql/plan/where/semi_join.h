// bind_semi_join: a semi-join leaf (the outer rows whose external key is among the values of one
// column of another table) answered while the statement is prepared. The inner side is walked
// once and its values become a KeySet atomic, a list of the outer collection's entity ids that
// the engine's boolean filter tree uses as a membership set.
//
//   - An edge type of that name, with the column `source` or `destination` (any ASCII case):
//     the outer entities that are that end of some edge of the type, ascending, from the
//     endpoint listing (its endpoint sets, or an edge walk in a file without them).
//   - Otherwise a row table: every row's value of the column, a text naming an outer row by its
//     external key (a key that names no row is skipped, absent and null values too); sorted by
//     (sequence, collection), each id once.
//
// The set is held in memory and bounded: more than kMaxSemiJoinIds distinct outer rows fail the
// statement, on either path; nothing is ever truncated. Both walks run under the context's
// budget and interrupt, and every failure (a read fault in the edge type lookup included) fails
// the statement with nothing left behind.
//
// The plan holds stored data read at prepare, so binding records the rebind reason "a semi-join
// over `{table}.{column}` builds its membership set while the statement compiles (QL_CONTRACT
// §3)" and marks the statement as one that is never served twice; it pushes one explain note on
// the edge path.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/engine/src/base/ids.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/where/bound_predicate.h"

namespace zorvial::lang {

inline constexpr uint64_t kMaxSemiJoinIds = 1048576;

// The KeySet of `table`.`column` over `outer`. `table` is in the internal qualified form;
// messages print its display form. Errors: the edge type lookup's; on the edge path "a semi-join
// on `{}.{}`: an edge type's columns are `source` and `destination`, which are the two ends the
// edge keyspace is filed by" (unsupported) and the listing's; on the row path "no collection
// named `{}`", the query's preparation and walk (budget, cancel), the external-key lookups', and
// "a semi-join over `{}` projects `{}`, which holds {}: an outer row is named by its external
// key, which is text, so there is no id this column could name" (unsupported); on both "a
// semi-join over `{}` named more than 1048576 outer rows: the set is held in memory and is
// bounded, not spilled" (engine).
[[nodiscard]] QlResult<BoundPredicate> bind_semi_join(CompileContext& context,
                                                      engine::CollectionId outer,
                                                      std::string_view table,
                                                      std::string_view column);

}  // namespace zorvial::lang
