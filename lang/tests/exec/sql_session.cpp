#include "lang/tests/exec/sql_session.h"

#include <gtest/gtest.h>

#include <utility>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "lang/src/compile/bind/compile_seams.h"
#include "lang/src/compile/edges/read_edge_rows.h"
#include "lang/src/compile/exec/standard_seams.h"
#include "lang/src/compile/mod/compile_statement.h"
#include "lang/src/compile/walk/run_aggregate_plan.h"
#include "lang/src/compile/walk/run_select_plan.h"
#include "lang/src/parser/parser.h"

namespace zorvial::lang::testing {

namespace {

// A small page cache: many sessions run one after another in one test binary.
engine::StoreConfig session_config() {
  engine::StoreConfig config;
  config.budget_bytes = 4u << 20;
  return config;
}

}  // namespace

SqlSession::SqlSession() : dir_("sql"), path_(dir_.sub("db")) { open(); }

void SqlSession::open() {
  auto opened = engine::open_database(path_, session_config());
  if (!opened) {
    ADD_FAILURE() << "open " << path_ << ": " << opened.error().display();
    return;
  }
  db_.emplace(std::move(*opened));
  sql_.emplace(*db_);
}

void SqlSession::restart() {
  sql_.reset();
  db_.reset();
  open();
}

QlResult<StatementOutcome> SqlSession::run(std::string_view sql, std::vector<ParamValue> params) {
  if (!db_) return std::unexpected(QlError::unsupported("the database did not open"));
  auto outcome = execute(sql, std::move(params));
  if (outcome) {
    auto committed = engine::flush_allocators(*db_);
    sql_->clear_statement_settings();
    if (committed) return outcome;
    outcome = std::unexpected(QlError::from_engine_error(committed.error()));
  }
  auto restored = engine::restore_catalog_after_rollback(*db_);
  sql_->clear_statement_settings();
  if (!restored) ADD_FAILURE() << "rollback after `" << sql << "`: " << restored.error().display();
  return outcome;
}

QlResult<StatementOutcome> SqlSession::execute(std::string_view sql,
                                               std::vector<ParamValue> params) {
  Statement statement = ZV_TRY(parse(sql));
  std::vector<std::string> notices;
  CompileCall call;
  call.ef_search = sql_->settings().ef_search;
  call.seams = standard_compile_seams(sql_->settings());
  CompileOutcome compiled =
      ZV_TRY(compile_statement(*db_, std::move(statement), std::move(params), notices, call));
  return dispatch(compiled.statement, notices);
}

QlResult<StatementOutcome> SqlSession::dispatch(const CompiledStatement& compiled,
                                                std::vector<std::string>& notices) {
  using C = CompiledStatement;
  const engine::StatementStop stop;
  return std::visit(
      [&](const auto& kind) -> QlResult<StatementOutcome> {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, C::Select>) {
          RowAnswer rows = ZV_TRY(run_row_select(*db_, kind.plan, sql_->settings(), stop));
          return StatementOutcome{StatementOutcome::Rows{std::move(rows)}};
        } else if constexpr (std::is_same_v<K, C::Aggregate>) {
          RowAnswer rows = ZV_TRY(run_aggregate_plan(*db_, kind.plan, stop));
          return StatementOutcome{StatementOutcome::Rows{std::move(rows)}};
        } else if constexpr (std::is_same_v<K, C::EdgeRows>) {
          RowAnswer rows = ZV_TRY(read_edge_rows(kind.read, *db_));
          return StatementOutcome{StatementOutcome::Rows{std::move(rows)}};
        } else if constexpr (std::is_same_v<K, C::Catalog>) {
          if (kind.listing.explain) {
            return std::unexpected(not_built("EXPLAIN of a catalog listing"));
          }
          RowAnswer rows;
          rows.columns = kind.listing.columns;
          for (const auto& values : kind.listing.rows) rows.rows.push_back(AnswerRow{values, {}});
          return StatementOutcome{StatementOutcome::Rows{std::move(rows)}};
        } else if constexpr (std::is_same_v<K, C::Write>) {
          return sql_->execute_compiled(kind.plan, notices, engine::QueryBudget{}, nullptr);
        } else if constexpr (std::is_same_v<K, C::Text>) {
          return StatementOutcome{StatementOutcome::Plan{kind.text}};
        } else if constexpr (std::is_same_v<K, C::Gql>) {
          return std::unexpected(not_built("GRAPH_TABLE"));
        } else {
          return std::unexpected(not_built("EXPLAIN"));
        }
      },
      compiled.value);
}

}  // namespace zorvial::lang::testing
