// CREATE INDEX and DROP INDEX, and the registration and build of one index that CREATE TABLE
// and ALTER TABLE share with CREATE INDEX.
//
// The nine definitions (IndexTarget variants 0 to 8) register under these families, each with
// the feature bits its descriptor admits and the field kind it needs:
//   Scalar           scalar           0       bool, int, real or text
//   Lower            scalar lower()   (expression registration)   text
//   JsonMember       scalar ->>       (expression registration)   json
//   Text             text             0x10    text
//   Point            spatial point    0x8     point
//   Geometry         spatial geometry 0x100   geo
//   ExactVector      exact vector     0x4     vector
//   QuantizedVector  quantized vector 0x20    vector
//   Vamana           Vamana graph     0x8000  vector
// The kind check comes before the registration, so a wrong field registers nothing.
#pragma once

#include <string_view>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/run/exec_context.h"
#include "lang/src/run/statement_outcome.h"
#include "lang/src/sql/plan/write/table_plans.h"
#include "lang/src/sql/plan/write/write_plan.h"

namespace zorvial::lang {

// Registers the index, commits, builds it over the existing rows and commits again. A build
// refused by a constraint (a UNIQUE violation, 23505) is rolled back and its index dropped
// before the constraint error is answered; any other build failure is answered with the index
// left registered. Errors (the engine's invalid-input texts): "index name and field require
// 1..128 UTF-8 bytes", "index field must be declared", the family's "... index requires ..."
// text, the expression registration's; then the registration's, the build's and the commits'.
// REQUIRES: the caller has committed the open transaction.
[[nodiscard]] QlResult<void> create_index_from_definition(engine::Database& db,
                                                          engine::CollectionId collection,
                                                          std::string_view name,
                                                          const IndexTarget& target);

// Commit; the index; answers Written 0. A plan that resumes a stopped build builds that index
// on from its committed batches (a text index whose stopped packed build cannot go on is
// dropped and built afresh under its name) and answers Written 0, or the plan's resumed notice
// after the compiler's notices.
[[nodiscard]] QlResult<StatementOutcome> run_create_index(const WritePlan::CreateIndex& plan,
                                                          ExecContext& context);

// Commit; the index dropped whole (drop_index_whole); answers Written 0.
[[nodiscard]] QlResult<StatementOutcome> run_drop_index(const WritePlan::DropIndex& plan,
                                                        ExecContext& context);

}  // namespace zorvial::lang
