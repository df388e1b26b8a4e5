/*
 * Takes SQL text through parsing, compilation and execution on one private database, and settles
 * each statement before its result is returned. Both public calls go through execute, which
 * chooses dispatch or dispatch_explain by the road it is given, and then through settled, which
 * flushes the allocators after a success or restores the catalog after a failure. The database and
 * the SQL layer built on it are shared by all calls; the SQL layer is created after the database
 * and dropped before it.
 */
#include "lang/tests/exec/sql_session.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/kernel/src/base/panic.h"
#include "lang/src/compile/bind/compile_seams.h"
#include "lang/src/compile/edges/read_edge_rows.h"
#include "lang/src/compile/exec/standard_seams.h"
#include "lang/src/compile/explain/explain_statement.h"
#include "lang/src/compile/mod/compile_statement.h"
#include "lang/src/compile/walk/run_aggregate_plan.h"
#include "lang/src/compile/walk/run_select_plan.h"
#include "lang/src/parser/parser.h"

namespace zorvial::lang::testing {

namespace {

// A small page cache: many sessions run one after another in one test binary.
engine::StoreConfig session_config() {
  engine::StoreConfig config;
  // 4 << 20 is 4,194,304 bytes, or 4 MiB.
  config.budget_bytes = 4u << 20;
  return config;
}

// The C interface's refusal of a statement its EXPLAIN call does not run.
constexpr std::string_view kExplainRefusal =
    "explain_sql/sql_explain RUNS the statement to explain it, so it takes a SELECT or an "
    "aggregate. A DROP TABLE or a predicated UPDATE/DELETE is explained WITHOUT being run: "
    "`db.sql(\"EXPLAIN <statement>\")`, which prepares and describes it.";

// The statements the EXPLAIN call runs or, for a predicated write under EXPLAIN, describes.
bool explained_by_running(Statement::Tag tag) {
  using Tag = Statement::Tag;
  return tag == Tag::Select || tag == Tag::ExplainSelect || tag == Tag::ExplainWrite ||
         tag == Tag::GraphSelect || tag == Tag::ExplainGraphSelect;
}

}  // namespace

// path_ is derived from dir_, so dir_ must be declared first in the class: members are initialized
// in declaration order, not in the order written here.
SqlSession::SqlSession() : dir_("sql"), path_(dir_.sub("db")) { open(); }

// A failed open is recorded as a test failure and leaves db_ and sql_ empty. The public calls test
// db_ before they touch either.
void SqlSession::open() {
  auto opened = engine::open_database(path_, session_config());
  if (!opened) {
    ADD_FAILURE() << "open " << path_ << ": " << opened.error().display();
    return;
  }
  db_.emplace(std::move(*opened));
  sql_.emplace(*db_);
}

// sql_ refers to the database, so it goes first; the old database must then be gone before the
// same path is opened again. Both objects are built anew, so only what the database stored at that
// path can carry over.
void SqlSession::restart() {
  sql_.reset();
  db_.reset();
  open();
}

QlResult<StatementOutcome> SqlSession::run(std::string_view sql, std::vector<ParamValue> params) {
  if (!db_) return std::unexpected(QlError::unsupported("the database did not open"));
  // The argument is evaluated before settled is entered, so the statement has finished, with its
  // result or its error, when the flush or the restore begins.
  return settled(sql, execute(sql, std::move(params), Road::Run));
}

QlResult<std::string> SqlSession::explain(std::string_view sql, std::vector<ParamValue> params) {
  if (!db_) return std::unexpected(QlError::unsupported("the database did not open"));
  // An error leaves here only after settled has handled it, so a failed EXPLAIN has its catalog
  // restored like a failed run.
  StatementOutcome outcome = ZV_TRY(settled(sql, execute(sql, std::move(params), Road::Explain)));
  auto* plan = std::get_if<StatementOutcome::Plan>(&outcome.value);
  // Every successful branch of dispatch_explain builds a Plan, so any other alternative is a
  // programming error, not a result to report.
  if (plan == nullptr) kernel::panic("an EXPLAIN answers a Plan");
  return std::move(plan->text);
}

// Ends a statement in one of two ways. After a success the allocators are flushed and the outcome
// is passed on. After a failure, including one from parsing or compilation, the catalog is
// restored and the statement's error is returned. Statement settings are cleared on both paths, so
// they do not reach the next statement.
QlResult<StatementOutcome> SqlSession::settled(std::string_view sql,
                                               QlResult<StatementOutcome> outcome) {
  if (outcome) {
    auto committed = engine::flush_allocators(*db_);
    sql_->clear_statement_settings();
    if (committed) return outcome;
    // A failed flush turns the success into an error and falls through to the restore, so the
    // caller does not see a result whose flush failed.
    outcome = std::unexpected(QlError::from_engine_error(committed.error()));
  }
  auto restored = engine::restore_catalog_after_rollback(*db_);
  sql_->clear_statement_settings();
  // A failed restore is recorded as a test failure of its own; the caller still gets the
  // statement's original error.
  if (!restored) ADD_FAILURE() << "rollback after `" << sql << "`: " << restored.error().display();
  return outcome;
}

QlResult<StatementOutcome> SqlSession::execute(std::string_view sql, std::vector<ParamValue> params,
                                               Road road) {
  Statement statement = ZV_TRY(parse(sql));
  // Checked on the parsed tag before compilation, so a refused statement reaches neither the
  // compiler nor the database.
  if (road == Road::Explain && !explained_by_running(statement.tag()))
    return std::unexpected(QlError::unsupported(std::string(kExplainRefusal)));
  // Filled during compilation and handed on to the dispatch call, so it has to live until that
  // call returns.
  std::vector<std::string> notices;
  CompileCall call;
  // The settings are read again for each statement, so compilation sees the values that sql_ holds
  // at that moment.
  call.ef_search = sql_->settings().ef_search;
  call.seams = standard_compile_seams(sql_->settings());
  CompileOutcome compiled =
      ZV_TRY(compile_statement(*db_, std::move(statement), std::move(params), notices, call));
  return road == Road::Explain ? dispatch_explain(compiled, notices) : dispatch(compiled, notices);
}

QlResult<StatementOutcome> SqlSession::dispatch(const CompileOutcome& compiled,
                                                std::vector<std::string>& notices) {
  using C = CompiledStatement;
  const engine::StatementStop stop;
  // The lambda spells out its return type because its branches return different things: outcomes,
  // std::unexpected errors, and errors that ZV_TRY returns from the lambda itself.
  return std::visit(
      [&](const auto& kind) -> QlResult<StatementOutcome> {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, C::Select>) {
          RowAnswer rows = ZV_TRY(run_row_select(*db_, kind.plan, sql_->settings(), stop));
          return StatementOutcome{StatementOutcome::Rows{std::move(rows)}};
        } else if constexpr (std::is_same_v<K, C::ExplainSelect>) {
          // This also reads the live settings, as the plain SELECT above does, so the explanation
          // is made under the same settings as a run.
          return StatementOutcome{StatementOutcome::Plan{ZV_TRY(explain_rows(
              *db_, kind.plan, sql_->settings(), notices, compiled.rebind_reasons, stop))}};
        } else if constexpr (std::is_same_v<K, C::Aggregate>) {
          RowAnswer rows = ZV_TRY(run_aggregate_plan(*db_, kind.plan, stop));
          return StatementOutcome{StatementOutcome::Rows{std::move(rows)}};
        } else if constexpr (std::is_same_v<K, C::ExplainAggregate>) {
          return StatementOutcome{StatementOutcome::Plan{
              ZV_TRY(explain_aggregate(*db_, kind.plan, notices, compiled.rebind_reasons, stop))}};
        } else if constexpr (std::is_same_v<K, C::EdgeRows>) {
          RowAnswer rows = ZV_TRY(read_edge_rows(kind.read, *db_));
          return StatementOutcome{StatementOutcome::Rows{std::move(rows)}};
        } else if constexpr (std::is_same_v<K, C::Catalog>) {
          if (kind.listing.explain) {
            return std::unexpected(not_built("EXPLAIN of a catalog listing"));
          }
          // The listing already carries its columns and rows from compilation, so they are copied
          // into the answer without reading the database here.
          RowAnswer rows;
          rows.columns = kind.listing.columns;
          for (const auto& values : kind.listing.rows) rows.rows.push_back(AnswerRow{values, {}});
          return StatementOutcome{StatementOutcome::Rows{std::move(rows)}};
        } else if constexpr (std::is_same_v<K, C::Write>) {
          // Writes are executed by the SQL layer, while the reads above work on the database
          // directly. The budget is a default one.
          return sql_->execute_compiled(kind.plan, notices, engine::QueryBudget{}, nullptr);
        } else if constexpr (std::is_same_v<K, C::Text>) {
          // A compiled text is passed on as a Plan; nothing is executed for it.
          return StatementOutcome{StatementOutcome::Plan{kind.text}};
        } else if constexpr (std::is_same_v<K, C::Gql>) {
          return std::unexpected(not_built("GRAPH_TABLE"));
        } else {
          // Makes the chain exhaustive: a new statement kind stops the build here until it gets a
          // branch of its own.
          static_assert(std::is_same_v<K, C::ExplainGql>);
          return std::unexpected(not_built("EXPLAIN of a GQL query"));
        }
      },
      compiled.statement.value);
}

QlResult<StatementOutcome> SqlSession::dispatch_explain(const CompileOutcome& compiled,
                                                        std::vector<std::string>& notices) {
  using C = CompiledStatement;
  const engine::StatementStop stop;
  return std::visit(
      [&](const auto& kind) -> QlResult<StatementOutcome> {
        using K = std::decay_t<decltype(kind)>;
        // A SELECT with or without the EXPLAIN keyword is explained the same way here, whereas
        // dispatch returns rows for the first and a plan for the second.
        if constexpr (std::is_same_v<K, C::Select> || std::is_same_v<K, C::ExplainSelect>) {
          return StatementOutcome{StatementOutcome::Plan{ZV_TRY(explain_rows(
              *db_, kind.plan, sql_->settings(), notices, compiled.rebind_reasons, stop))}};
        } else if constexpr (std::is_same_v<K, C::Aggregate> ||
                             std::is_same_v<K, C::ExplainAggregate>) {
          return StatementOutcome{StatementOutcome::Plan{
              ZV_TRY(explain_aggregate(*db_, kind.plan, notices, compiled.rebind_reasons, stop))}};
        } else if constexpr (std::is_same_v<K, C::Text>) {
          // Only an EXPLAIN of a predicated write passes the statement check as a Text: its
          // prepared description, nothing run.
          return StatementOutcome{StatementOutcome::Plan{kind.text}};
        } else if constexpr (std::is_same_v<K, C::Gql> || std::is_same_v<K, C::ExplainGql>) {
          return std::unexpected(not_built("EXPLAIN of a GQL query"));
        } else {
          // Backs up the tag check in execute: a statement may pass by its tag and still compile
          // to edge rows, a catalog listing or a write, which are refused here without being
          // executed. Unlike dispatch, this branch also accepts new kinds at build time and
          // refuses them at run time.
          return std::unexpected(QlError::unsupported(std::string(kExplainRefusal)));
        }
      },
      compiled.statement.value);
}

}  // namespace zorvial::lang::testing
