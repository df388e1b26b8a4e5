// Date/time predicates over a column declared DATE, TIMESTAMP or TIMESTAMPTZ (an int column of
// UTC microseconds), each compiled into exactly one range over the column's scalar index: the
// date/time function is folded at prepare and never evaluated per candidate.
//
// Forms, as the predicate text every message and note prints them:
//   0 EXTRACT(unit FROM col) op v
//   1 EXTRACT(unit FROM col) BETWEEN a AND b
//   2 date_trunc('unit', col) op v
//   3 date_trunc('unit', col) BETWEEN a AND b
//   4 col::date op v
//   5 col op t                 (t a value, or now() / current_date with an interval offset)
//   6 col BETWEEN x AND y      (x and y as t)
// A form whose pre-image is a set of ranges (`<>`, EXTRACT of a field other than year and
// epoch) is refused rather than answered by a scan.
//
// Ranges are exact over every instant: a unit start past the largest instant makes the range
// open above (or empty when the range would start there), and the empty range is
// (Excluded(max), Excluded(max)). A unit truncated below the smallest instant starts at it.
//
// Every value read into the plan records its rebind reason (a `$n`, a subquery's key); the
// clock records "now()/current_date is folded at prepare, and a rebind takes a NEW clock" and
// makes the plan one that is never served twice. An accepted predicate pushes one explain note.
#pragma once

#include <string_view>

#include "core/engine/src/base/ids.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/where/folded_atom.h"
#include "lang/src/syntax/sql/boolean_filter.h"

namespace zorvial::lang {

// The range atomic of `shape` over `column`. Errors, in order: the column lookup's; "{}: `{}`
// is not a declared TIMESTAMPTZ or DATE. QL_CONTRACT §4.2 ..." (unsupported) for any other
// column; find_index's; the values' ("{} compares against a whole number, not {}", "`{}`
// stores whole microseconds and {} is not a whole number", "`{}` is a declared timestamp and
// {} is neither a date/time literal nor a whole number of microseconds", the timestamp
// reader's, resolve_value's); the truncation units' ("date_trunc('{}', t): `{}` is an EXTRACT
// field, not a truncation unit"); the multi-range refusal (Tier 2); "the folded clock
// arithmetic overflows i64 microseconds" (unsupported).
[[nodiscard]] QlResult<FoldedAtom> compile_datetime_range(CompileContext& context,
                                                          engine::CollectionId collection,
                                                          std::string_view column,
                                                          const TimeShape& shape);

}  // namespace zorvial::lang
