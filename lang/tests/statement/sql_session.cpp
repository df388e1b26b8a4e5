/*
 * Opens a database in a temporary directory and runs statements on it, settling each one before
 * its result is returned. The calls run, run_prepared and explain pass their outcome through
 * settled, which flushes after a success and restores the catalog after a failure. The members db_
 * and sql_ are filled together by open and emptied together by restart, so a test of db_ alone
 * tells whether both can be used.
 */
#include "lang/tests/statement/sql_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "lang/src/statement/explain_call.h"
#include "lang/src/statement/prepared_plan.h"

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
    // Both optionals stay empty after a failed open, and the statement calls then answer
    // Unsupported instead of dereferencing them.
    return;
  }
  db_.emplace(std::move(*opened));
  sql_.emplace(*db_);
}

void SqlSession::restart() {
  // The SqlDatabase was built over *db_, so it goes first, and the database is closed before open
  // uses the same path again.
  sql_.reset();
  db_.reset();
  open();
}

QlResult<StatementOutcome> SqlSession::run(std::string_view sql, std::vector<ParamValue> params) {
  if (!db_) return std::unexpected(QlError::unsupported("the database did not open"));
  return settled(sql, sql_->sql(sql, std::move(params), unlimited_budget(), nullptr));
}

std::vector<QlResult<StatementOutcome>> SqlSession::run_prepared(
    std::string_view sql, std::vector<std::vector<ParamValue>> lists) {
  std::vector<QlResult<StatementOutcome>> outcomes;
  std::optional<PreparedPlan> plan;
  for (std::vector<ParamValue>& params : lists) {
    if (!db_) {
      outcomes.push_back(std::unexpected(QlError::unsupported("the database did not open")));
      continue;
    }
    // Starts out as success, so a first prepare that works goes straight to the run below.
    QlResult<void> ready;
    if (!plan) {
      auto prepared = prepare_sql(*sql_, sql, std::move(params), unlimited_budget());
      if (prepared)
        plan.emplace(std::move(*prepared));
      else
        ready = std::unexpected(std::move(prepared).error());
    } else {
      ready = plan->rebind(*sql_, std::move(params));
      if (!ready) plan.reset();
    }
    QlResult<StatementOutcome> outcome =
        ready ? sql_->run(*plan, unlimited_budget(), nullptr)
              : QlResult<StatementOutcome>(std::unexpected(std::move(ready).error()));
    outcomes.push_back(settled(sql, std::move(outcome)));
  }
  return outcomes;
}

QlResult<std::string> SqlSession::explain(std::string_view sql, std::vector<ParamValue> params) {
  if (!db_) return std::unexpected(QlError::unsupported("the database did not open"));
  return settled(sql, explain_statement(*sql_, sql, std::move(params)));
}

template <class T>
QlResult<T> SqlSession::settled(std::string_view sql, QlResult<T> outcome) {
  if (outcome) {
    auto committed = engine::flush_allocators(*db_);
    sql_->clear_statement_settings();
    if (committed) return outcome;
    // A failed flush turns the success into an error and falls through to the restore, the path a
    // failed statement takes.
    outcome = std::unexpected(QlError::from_engine_error(committed.error()));
  }
  auto restored = engine::restore_catalog_after_rollback(*db_);
  sql_->clear_statement_settings();
  if (!restored) ADD_FAILURE() << "rollback after `" << sql << "`: " << restored.error().display();
  return outcome;
}

}  // namespace zorvial::lang::testing
