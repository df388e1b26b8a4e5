// The statements an explicit transaction refuses: zorvial_tx_execute must leave the transaction
// all or nothing, so a statement that would commit or end it on its own is refused after it
// compiles and before it runs.
//
// Refused kinds: every schema change (CREATE and ALTER TABLE, CREATE and DROP INDEX, CREATE and
// DROP SCHEMA, DROP TABLE, the edge-table CREATE, CREATE and DROP PROPERTY GRAPH), each of which
// commits what was written before it and itself; and the transaction words (BEGIN, COMMIT,
// ROLLBACK, BEGIN BULK, END BULK), which would end the transaction, discard it or move its
// durability point. Nothing of the transaction changes: its earlier writes stay pending.
#pragma once

#include <optional>
#include <string_view>

#include "dist/ffi/db_error.h"
#include "lang/src/api/api.h"

namespace zorvial::dist {

// Refused "zorvial_tx_execute on `{sql}`" (code 1) with, for a schema change, "the statement
// changes the schema, which commits on its own, so it cannot be part of an explicit
// transaction: run it through zorvial_execute outside the transaction (after zorvial_tx_commit
// or zorvial_tx_rollback); nothing of the transaction changed", and for a transaction word
// "{WORD} would end or nest the transaction on its own: end the transaction with
// zorvial_tx_commit or zorvial_tx_rollback; nothing of the transaction changed"; nothing for
// every other plan.
std::optional<DbError> transaction_refusal(const lang::PreparedPlan& plan, std::string_view sql);

}  // namespace zorvial::dist
