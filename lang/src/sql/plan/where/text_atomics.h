// The text atomics: a full-text leaf bound to the text index of its column as one TextMatch
// the engine answers from that index's postings. `!term` alone is the complement of the term's
// atomic; search() runs its typo-tolerant expansion once at prepare, which records the
// statement's search binding and, when the dictionary walk stopped at its bound, says so in the
// notices and the explain notes.
#pragma once

#include <optional>

#include "core/engine/src/base/ids.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/where/bound_predicate.h"
#include "lang/src/sql/plan/where/tsquery.h"
#include "lang/src/syntax/sql/boolean_filter.h"

namespace zorvial::lang {

// The atomic of `leaf`: Not(Text) for a complement, else Text over the column's text index.
// Errors: bind_text's on the value; find_index's with "a text index"; parse_tsquery's
// refusals; for search(), the expansion's engine errors.
[[nodiscard]] QlResult<BoundPredicate> bind_text_leaf(CompileContext& context,
                                                      engine::CollectionId collection,
                                                      const Predicate::Text& leaf);

// The query's match, and the query as a slot when its value reads a parameter.
struct BoundTextMatch {
  TextMatch match;
  std::optional<TsQuery> slot;
};
[[nodiscard]] QlResult<BoundTextMatch> bind_text_match(BindContext& bind, const TsQuery& query);

// The rebind of a text slot: its value as text, read with the slot's own flags.
[[nodiscard]] QlResult<TextMatch> bind_tsquery_text(BindContext& bind, const TsQuery& slot);

}  // namespace zorvial::lang
