// This folder: a GQL plan bound onto the engine's operators and run (bind_plan.h), and the host
// of one execution: PlanHost (this file), the language side the engine's operators call back
// into, the seed queries it answers (seed_query.h), the evaluator (evaluate.h) and the host
// forms (host_forms.h).
//
// PlanHost: the GqlHost of one opened plan. It evaluates the plan's expressions by id over a
// row (the evaluator's eval_expr and eval_predicate, with no folded element), builds the engine
// query of an index seed for a row, and keeps the language error of the run.
//
// The error slot. The engine carries no language type: a language error raised by a host call
// reaches the operator as the engine error InvalidInput carrying the error's display text
// ("bigint out of range (SQLSTATE 22003)"), and the typed QlError is kept in the slot, replacing
// the one kept before, so the slot holds the most recent language error. When the opened plan
// fails, the binder takes the slot with take_host_error and reports the typed error in place of
// the text-only engine error. An engine error (a store read, a budget cap, a cancel) passes
// through a host call unchanged and never enters the slot.
//
// Ownership and threads: the host borrows the plan, which outlives it (the plan is shared
// read-only by concurrent executions, each with its own host). A host belongs to one execution
// on one thread; the slot is guarded by a single-threaded borrow flag, never a lock.
#pragma once

#include <cstdint>
#include <optional>

#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/functions/gql/eval_error.h"
#include "lang/src/gql/plan/gql_plan.h"

namespace zorvial::lang {

class PlanHost final : public engine::GqlHost {
 public:
  // `ef_search`: the statement's SET LOCAL ef_search setting when it runs (none: unset), which
  // makes a vector seed approximate. While the host evaluates, the running statement's
  // ef_search flag (ef_search_flag.h) is in force when the setting is given (or already was),
  // so that the evaluator's "SET LOCAL ef_search is set" and the seed agree.
  explicit PlanHost(const GqlPlan& plan, std::optional<uint64_t> ef_search = std::nullopt)
      : plan_(plan), ef_search_(ef_search) {}

  PlanHost(const PlanHost&) = delete;
  PlanHost& operator=(const PlanHost&) = delete;

  // The value of expression `expression` over `row`. REQUIRES: the id lies in the plan's
  // expression table (a planner invariant; a panic otherwise).
  [[nodiscard]] engine::QResult<engine::GqlValue> eval(uint32_t expression,
                                                       const engine::GqlRow& row,
                                                       engine::EvalEnv& env) override;
  // The condition `predicate` over `row`: TRUE, FALSE or unknown; a value of another kind is
  // the 42804 "a condition is true, false or null, not {}".
  [[nodiscard]] engine::QResult<engine::Truth> test(uint32_t predicate, const engine::GqlRow& row,
                                                    engine::EvalEnv& env) override;
  // The prepared engine query of seed specification `seed` for `row`, or none when the seed
  // yields no rows for it (seed_query.h). REQUIRES: the index lies in the plan's seed table.
  [[nodiscard]] engine::QResult<std::optional<engine::PreparedQuery>> seed_arguments(
      uint32_t seed, const engine::GqlRow& row, engine::EvalEnv& env) override;
  // Keeps 22003 "bigint out of range" and answers the engine error that stands for it.
  engine::QueryError overflow_error() override;

  // The engine error an operator receives for `error`: a language error is kept in the slot
  // (dropping the one before) and answered as InvalidInput with its display text; an engine
  // error is answered unchanged and the slot is not touched.
  engine::QueryError record_error(EvalError error);
  // The error the run reports for the engine error `error` it failed with: the kept language
  // error (the slot is emptied), else QlError::from_engine_error(error).
  QlError take_host_error(const engine::QueryError& error);

  // Whether the slot holds a language error.
  bool holds_error() const { return error_.has_value(); }
  const GqlPlan& plan() const { return plan_; }
  std::optional<uint64_t> ef_search() const { return ef_search_; }

 private:
  const GqlPlan& plan_;
  std::optional<uint64_t> ef_search_;
  std::optional<QlError> error_;
  bool slot_borrowed_ = false;
};

}  // namespace zorvial::lang
