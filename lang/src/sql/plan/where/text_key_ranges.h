// Text-key predicates, each compiled into one atomic over a scalar index of text keys:
//   lower(col) = v           equality on the expression index over lower(col)
//   col->>'m' = v            equality on the expression index over that member
//   col LIKE 'abc%', starts_with(col, 'abc'), and both over lower(col): a prefix range
//                            [Included(prefix), Excluded(successor)) on the column's scalar index
//                            or the lower(col) index.
// The value is compared as written: the lower(col) index holds each row's lowercased text, so
// lower(name) = 'ABC' matches no row, as SQL says; nothing lowercases the value.
//
// The value is folded at prepare (a `$n` records its rebind reason) and the atomic keeps no slot.
// An accepted predicate pushes one explain note; the `->>` note is pushed before its value is
// bound and stays when binding fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/engine/src/base/ids.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/where/folded_atom.h"
#include "lang/src/syntax/sql/boolean_filter.h"

namespace zorvial::lang {

// The atomic of `shape` over `column`. Errors, in order: the column lookup's; "{}: `->>`
// extracts from a JSONB column, and `{}` is not one" or "{}: `{}` is not a TEXT column, and a
// text-key range is over text keys" (unsupported); find_index's; the value's ("expected text,
// found {}"); for a prefix: the LIKE refusal (Tier 2) for a pattern that is not 'prefix%', and
// the unsupported "{}: an empty prefix admits every row ...", "{}: a NUL inside a prefix has no
// successor ..." and "{}: this prefix's upper bound is a byte string that is not valid UTF-8
// ...".
[[nodiscard]] QlResult<FoldedAtom> compile_text_key_atom(CompileContext& context,
                                                         engine::CollectionId collection,
                                                         std::string_view column,
                                                         const TextFnShape& shape);

// The prefix of a LIKE pattern that is a prefix test: at least two bytes, a final `%`, and no
// `%`, `_` or backslash before it. Nothing for any other pattern.
std::optional<std::string_view> like_prefix(std::string_view pattern);

// The least text above every text that starts with `prefix`: trailing 0xFF bytes dropped and
// the last remaining byte raised by one; nothing when only 0xFF bytes (or none) remain. The
// result may be a byte string that is not UTF-8.
std::optional<std::string> prefix_successor(std::string_view prefix);

}  // namespace zorvial::lang
