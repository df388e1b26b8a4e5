/*
 * Runs schema creation and removal as one engine call between two commits, so the change gets a
 * transaction to itself.
 */
#include "lang/src/run/schema/schema_namespaces.h"

#include "core/engine/src/index/graph/schemas.h"
#include "lang/src/run/schema/schema_steps.h"

namespace zorvial::lang {

QlResult<StatementOutcome> run_create_schema(const WritePlan::CreateSchema& plan,
                                             ExecContext& context) {
  ZV_TRY(commit_open_transaction(context.db));
  ZV_TRY(engine_step(engine::create_schema(context.db, plan.name)));
  ZV_TRY(commit_open_transaction(context.db));
  return StatementOutcome::written(0);
}

QlResult<StatementOutcome> run_drop_schema(const WritePlan::DropSchema& plan,
                                           ExecContext& context) {
  ZV_TRY(commit_open_transaction(context.db));
  // A refusal returns here, before the second commit, while the work committed above stays
  // durable.
  ZV_TRY(engine_step(engine::drop_schema(context.db, plan.name)));
  ZV_TRY(commit_open_transaction(context.db));
  return StatementOutcome::written(0);
}

}  // namespace zorvial::lang
