// Two checks of what SQL may declare and change on a table: the column-rule check of create
// and alter (which DEFAULT and NOT NULL rules may sit on which declared fields), and the
// assignment check of an UPDATE patch. At write time the generators run without looking at the
// field's kind, so this check is what keeps a now() value out of a text field and a UUID out of an
// int one.
//
// A rule list passes when every rule
//   (1) names a declared field (byte-for-byte), and a Text one when it makes the field the
//       row's key,
//   (2) has a DEFAULT, NOT NULL or the row's key,
//   (3) puts now() only on an Int field, and uuid4(), uuid5() or ulid() only on a Text field,
//   (4) is the only rule of its field.
// A patch holds at most kMaxPatchColumns assignments, no column twice and no managed field.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/schema/column_rule.h"
#include "core/engine/src/schema/layout.h"

namespace zorvial::engine {

// Checks the rules in order, each against (1) to (4) in order; the first violation is the
// answer, as InvalidInput: "the column rule for `{}` names a field the collection has not
// got", "the column rule for `{}` makes it the row's key, and a key is TEXT", "the column rule
// for `{}` sets neither a DEFAULT nor NOT NULL", "DEFAULT now() on `{}`:
// a stored instant is Kind::Int microseconds, and `{}` is {}", "DEFAULT uuid4()/uuid5() on
// `{}`: a UUID is written as text, and `{}` is {}" (the field twice, then its kind: Text, Int,
// ..., Vector(3)), "`{}` carries two column rules". An empty list passes.
[[nodiscard]] Result<void> declared_type_check(std::span<const LayoutField> fields,
                                               std::span<const ColumnRule> rules);

inline constexpr size_t kMaxPatchColumns = 64;

// The assignments of one UPDATE, in SET order.
using Patch = std::vector<std::pair<std::string, JsonValue>>;

// Appends (column, value) to `patch`. Refusals (InvalidInput), in this order, each leaving
// `patch` unchanged: "patched column must contain 1..1024 UTF-8 bytes"; "`{}` is a
// managed/reserved field and is not patchable" (_id, _key, __z7_key, _collection,
// _created_unix, _updated_unix); "`{}` is set twice by one patch"; "a patch sets at most 64
// columns".
[[nodiscard]] Result<void> check_patch_columns(Patch& patch, std::string_view column,
                                               JsonValue value);

}  // namespace zorvial::engine
