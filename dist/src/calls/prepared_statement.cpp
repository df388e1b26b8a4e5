#include "dist/src/calls/prepared_statement.h"

#include <utility>
#include <variant>

#include "dist/src/calls/service_barrier.h"
#include "dist/src/calls/sql_answers.h"
#include "dist/src/plans/handle_plans.h"
#include "lang/src/api/api.h"

namespace zorvial::dist {

using lang::PreparedPlan;
using lang::QlResult;
using lang::SqlDatabase;

namespace {

// The catalog generation a run checks its plan against, read twice: before the run takes its
// view or writer (the plan cache's lock, which the first read may take to make the cache, is
// never held with those) and again inside it (an atomic read). A plan compiled under an older
// generation than either is stale. The writer advances the generation after it republishes a
// catalog change and before it releases the writer, so any view the run can hold between the
// two reads is covered by one of them; a compile is labelled with the earlier read, so a race
// with a catalog change only ever costs one more compile.
class GenerationCheck {
 public:
  explicit GenerationCheck(Db& db)
      : cache_(plan_cache_of(db)), before_(cache_.generation().load()) {}
  // Inside the view: the generation to label a plan with, or none when it moved meanwhile.
  std::optional<uint64_t> settled() const {
    uint64_t inside = cache_.generation().load();
    return inside == before_ ? std::optional<uint64_t>(before_) : std::nullopt;
  }
  uint64_t before() const { return before_; }

 private:
  HandlePlanCache& cache_;
  uint64_t before_;
};

}  // namespace

DbResult<PreparedStatement> PreparedStatement::prepare(std::string_view text) {
  uint64_t param_count = 0;
  auto parsed = lang::parse(text, param_count);
  if (!parsed) return std::unexpected(DbError(std::move(parsed).error()));
  return PreparedStatement(std::string(text), std::move(*parsed), param_count);
}

QlResult<const PreparedPlan*> PreparedStatement::ready(SqlDatabase& view,
                                                       std::optional<uint64_t> generation,
                                                       uint64_t label,
                                                       std::vector<lang::ParamValue> params) {
  if (!plan_) {
    auto compiled = lang::compile_plan(view, *parsed_, param_count_, std::move(params),
                                       lang::unlimited_budget(), nullptr);
    if (!compiled) return std::unexpected(std::move(compiled).error());
    plan_ = std::move(*compiled);
    plan_->parsed = std::move(parsed_);
  } else {
    bool stale = generation != generation_ || !plan_->serves_again();
    QlResult<void> made =
        stale ? plan_->recompile(view, std::move(params)) : plan_->rebind(view, std::move(params));
    if (!made) {
      // The parsed form outlives the plan, so the next run compiles afresh without parsing.
      parsed_ = std::move(plan_->parsed);
      plan_.reset();
      return std::unexpected(std::move(made).error());
    }
  }
  generation_ = label;
  return &*plan_;
}

DbResult<std::string> PreparedStatement::query(Db& db, std::vector<lang::ParamValue> params) {
  GenerationCheck generation(db);
  return db.read_sql(
      [&](SqlDatabase& view) -> DbResult<std::string> {
        auto plan = ready(view, generation.settled(), generation.before(), std::move(params));
        if (!plan) return std::unexpected(DbError(std::move(plan).error()));
        auto outcome = view.query(**plan);
        if (!outcome) return std::unexpected(DbError(std::move(outcome).error()));
        std::vector<ResultRow> rows = ZV_TRY(query_result(std::move(*outcome), sql_));
        return rows_to_json_text(rows);
      },
      "zorvial_stmt_query");
}

DbResult<uint64_t> PreparedStatement::execute(Db& db, std::vector<lang::ParamValue> params) {
  GenerationCheck generation(db);
  return db.write(
      [&](WriterGuard& guard) -> DbResult<uint64_t> {
        SqlDatabase& writer = guard.sql();
        auto ready_plan =
            ready(writer, generation.settled(), generation.before(), std::move(params));
        if (!ready_plan) return std::unexpected(DbError(std::move(ready_plan).error()));
        const PreparedPlan& plan = **ready_plan;
        if (guard.is_service()) {
          if (auto refusal = barrier_refusal_of_plan(plan))
            return std::unexpected(std::move(*refusal));
        }
        // A failing DDL statement may already have committed some of its steps, so the note
        // does not wait for success.
        if (plan.changes_catalog()) {
          guard.note_catalog_change();
          guard.let_idle_snapshot_go();
        }
        const lang::WritePlan* write = lang::write_plan_of(plan);
        lang::QlResult<lang::StatementOutcome> outcome =
            write != nullptr
                ? writer.execute_compiled(*write, plan.notices, lang::unlimited_budget(), nullptr)
                : writer.query(plan);
        if (!outcome) return std::unexpected(DbError(std::move(outcome).error()));
        uint64_t count = ZV_TRY(execute_result(std::move(*outcome), sql_));
        record_statement_rows(guard, count);
        return count;
      },
      "zorvial_stmt_execute");
}

Rebindable PreparedStatement::rebindable() const {
  if (!plan_) return Rebindable::kNotCompiled;
  if (plan_->reasons.empty() && plan_->serves_again()) return Rebindable::kInPlace;
  return Rebindable::kRecompiles;
}

}  // namespace zorvial::dist
