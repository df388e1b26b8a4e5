// The service barrier: on a service handle the transaction words are refused, because the
// service's own commit is its one transaction boundary and fires the change feed once per durable
// commit. Both tests answer the refusal, a Statement Message "{WORD}: {reason}" (code 1), or
// nothing when the statement may run.
#pragma once

#include <optional>
#include <string_view>

#include "dist/ffi/db_error.h"
#include "lang/src/api/api.h"

namespace zorvial::dist {

inline constexpr std::string_view kServiceBarrierReason =
    "BEGIN, COMMIT and ROLLBACK are the service's own barrier: use zorvial_tx_commit or "
    "zorvial_tx_rollback so the change feed fires exactly once, after durability";

// The transaction word a statement's text opens with, as the face read it with the statement
// (lang::read_statement: after leading Unicode White_Space, the longest run of ASCII letters,
// upper-cased, when it is BEGIN, START, COMMIT, ROLLBACK or END). Nothing has been compiled.
std::optional<DbError> barrier_refusal_of_word(std::optional<std::string_view> word);

// A compiled Begin, Commit, Rollback, BeginBulk or EndBulk plan (BEGIN, COMMIT, ROLLBACK, BEGIN,
// END), whatever its text looked like. Checked after compiling and before running.
std::optional<DbError> barrier_refusal_of_plan(const lang::PreparedPlan& plan);

}  // namespace zorvial::dist
