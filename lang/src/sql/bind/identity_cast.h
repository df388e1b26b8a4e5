// The casts the dialect keeps: a `::type` is accepted only when it leaves the value unchanged,
// that is when the type word spells the operand's own type as a column declaration spells it.
// `::date` and `::text` are conversions of their own and never reach this check.
#pragma once

#include <string>
#include <string_view>

#include "core/engine/src/base/ids.h"
#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

// Whether the upper-cased cast word `type` names the type of a value of `kind` whose declared
// type text is `declared` (null when none): TEXT or VARCHAR for text; INT, INT4, INTEGER,
// SMALLINT, INT8 or BIGINT for int; REAL, FLOAT4, FLOAT8 or DOUBLE PRECISION for real; BOOL or
// BOOLEAN; JSON or JSONB; GEOMETRY or GEOGRAPHY for geo and point (a point is a geometry);
// VECTOR. An int declared DATE takes only DATE, one declared TIMESTAMP or TIMESTAMPTZ only
// TIMESTAMP or TIMESTAMPTZ.
bool identity_cast(engine::Kind kind, const std::string* declared, std::string_view type);

// "cast `::{}` has no Tier-1 meaning here" (unsupported), the word as given.
QlError cast_refused(std::string_view type);

}  // namespace zorvial::lang
