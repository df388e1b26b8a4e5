/*
 * Answers the engine's callbacks during a plan run: it evaluates expressions and conditions by id,
 * builds seed queries, and translates failures into errors the engine can carry. These calls pass
 * a failure through one recording step, which stores a language error in the slot and lets an
 * engine error through. Taking the host error afterwards empties the slot, so a second call falls
 * back to converting the engine error.
 */
#include "lang/src/gql/run/plan_host.h"

#include <string>
#include <utility>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/gql/run/ef_search_flag.h"
#include "lang/src/gql/run/evaluate.h"
#include "lang/src/gql/run/row_view.h"
#include "lang/src/gql/run/seed_query.h"

namespace zorvial::lang {

namespace {

const GqlExpr& host_expression(const GqlPlan& plan, uint32_t expression) {
  if (expression >= plan.exprs.size())
    kernel::panic(kernel::str_cat("lang/src/gql/run: expression ", expression,
                                  " lies outside the plan's ", plan.exprs.size(),
                                  " expression(s)"));
  return plan.exprs[expression];
}

// Holds the error slot's borrow flag for one access; a second borrow while one is held is a
// broken invariant.
class SlotBorrow {
 public:
  // The check precedes the set, so a nested borrow panics before it can touch the flag held by the
  // outer one.
  explicit SlotBorrow(bool& borrowed) : borrowed_(borrowed) {
    if (borrowed_) kernel::panic("the GQL host's error slot is already borrowed");
    borrowed_ = true;
  }
  ~SlotBorrow() { borrowed_ = false; }
  SlotBorrow(const SlotBorrow&) = delete;
  SlotBorrow& operator=(const SlotBorrow&) = delete;

 private:
  bool& borrowed_;
};

}  // namespace

engine::QResult<engine::GqlValue> PlanHost::eval(uint32_t expression, const engine::GqlRow& row,
                                                 engine::EvalEnv& env) {
  // The flag the vector seed's ordered-input condition reads agrees with the seed's own choice.
  EfSearchScope ef_scope(ef_search_.has_value() || ef_search_in_force());
  EvalResult<engine::GqlValue> value =
      eval_expr(plan_, host_expression(plan_, expression), RowView::of(row), env);
  if (!value) return std::unexpected(record_error(std::move(value.error())));
  return std::move(*value);
}

engine::QResult<engine::Truth> PlanHost::test(uint32_t predicate, const engine::GqlRow& row,
                                              engine::EvalEnv& env) {
  // The scope object lives until the return, covering the evaluation; the second operand keeps the
  // flag on when it was already in force and this host has no setting.
  EfSearchScope ef_scope(ef_search_.has_value() || ef_search_in_force());
  EvalResult<engine::Truth> truth =
      eval_predicate(plan_, host_expression(plan_, predicate), RowView::of(row), env);
  if (!truth) return std::unexpected(record_error(std::move(truth.error())));
  return *truth;
}

engine::QResult<std::optional<engine::PreparedQuery>> PlanHost::seed_arguments(
    uint32_t seed, const engine::GqlRow& row, engine::EvalEnv& env) {
  EvalResult<std::optional<engine::PreparedQuery>> query =
      seed_query(plan_, seed, row, env, ef_search_);
  if (!query) return std::unexpected(record_error(std::move(query.error())));
  return std::move(*query);
}

engine::QueryError PlanHost::overflow_error() {
  return record_error(QlError::sqlstate("bigint out of range", "22003"));
}

engine::QueryError PlanHost::record_error(EvalError error) {
  if (auto* engine_error = std::get_if<engine::QueryError>(&error.error))
    return std::move(*engine_error);
  QlError& language = std::get<QlError>(error.error);
  // The display text is taken before the error is moved into the slot, since a moved-from error
  // can no longer be relied on for its text.
  engine::QueryError handed = engine::Error::invalid_input(language.display());
  SlotBorrow borrow(slot_borrowed_);
  error_ = std::move(language);
  return handed;
}

QlError PlanHost::take_host_error(const engine::QueryError& error) {
  std::optional<QlError> kept;
  {
    SlotBorrow borrow(slot_borrowed_);
    // Swapping with an empty optional leaves the slot empty, which moving from it would not: a
    // moved-from optional still counts as filled.
    kept.swap(error_);
  }
  if (kept) return std::move(*kept);
  return QlError::from_engine_error(error);
}

}  // namespace zorvial::lang
