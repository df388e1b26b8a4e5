// What the GQL runtime's tests share: a fake host that evaluates each expression id by a small
// closure (and can be told to fail as a language error would), a test source operator that
// yields given rows and counts its pulls, and a page runner that builds a fresh GqlBudget and
// ExecCtx per page, as plan binding does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/gql/ops/build_operator.h"
#include "core/engine/src/query/gql/ops/operator.h"
#include "core/engine/src/query/gql/ops/operator_plan.h"
#include "core/engine/src/query/gql/value/gql_value.h"
#include "core/engine/src/query/gql/value/value_order.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine::testing {

inline GqlValue gint(int64_t i) { return GqlValue::integer(i); }
inline GqlValue gfloat(double d) { return GqlValue::real(d); }
inline GqlValue gtext(std::string s) { return GqlValue::text(std::move(s)); }
inline GqlValue gnull() { return GqlValue::null(); }
inline GqlValue gnode(uint32_t collection, uint64_t sequence) {
  return GqlValue::node(EntityId{CollectionId{collection}, sequence});
}

inline bool same_value(const GqlValue& a, const GqlValue& b) { return GqlValue::cmp(a, b) == 0; }
inline bool same_row(const GqlRow& a, const GqlRow& b) {
  if (a.size() != b.size()) return false;
  for (size_t slot = 0; slot < a.size(); ++slot)
    if (!same_value(a[slot], b[slot])) return false;
  return true;
}
inline std::string row_text(const GqlRow& row) {
  std::string out = "(";
  for (size_t slot = 0; slot < row.size(); ++slot) {
    if (slot > 0) out += ", ";
    out += kernel::debug_string(row[slot]);
  }
  return out + ")";
}

// The language side of a test: expression `id` is exprs[id]; predicates are expressions whose
// value is read as a truth value (Bool, or Null for unknown; anything else fails as the
// evaluator would). A closure fails the call by returning an error; `language_error` makes the
// error a language error raised in the host would become.
class FakeHost final : public GqlHost {
 public:
  using Expr = std::function<QResult<GqlValue>(const GqlRow& row, EvalEnv& env)>;
  using Seeds = std::function<QResult<std::optional<PreparedQuery>>(
      uint32_t seed, const GqlRow& row, EvalEnv& env)>;

  // Adds an expression and answers its id.
  uint32_t add(Expr expr) {
    exprs.push_back(std::move(expr));
    return static_cast<uint32_t>(exprs.size() - 1);
  }
  // An expression reading one slot.
  uint32_t slot(uint16_t s) {
    return add([s](const GqlRow& row, EvalEnv&) -> QResult<GqlValue> { return row.at(s); });
  }
  uint32_t constant(GqlValue v) {
    return add([v](const GqlRow&, EvalEnv&) -> QResult<GqlValue> { return v; });
  }

  // The engine error a QlError with this display text becomes.
  static QueryError language_error(std::string display) {
    return QueryError(Error::invalid_input(std::move(display)));
  }

  QResult<GqlValue> eval(uint32_t expression, const GqlRow& row, EvalEnv& env) override {
    ++evals;
    if (expression >= exprs.size()) kernel::panic("an expression id past the table");
    return exprs[expression](row, env);
  }
  QResult<Truth> test(uint32_t predicate, const GqlRow& row, EvalEnv& env) override {
    ++tests;
    GqlValue value = ZV_TRY(eval(predicate, row, env));
    if (value.is_null()) return Truth::Unknown;
    if (value.kind() != GqlValue::Kind::Bool)
      return std::unexpected(language_error("42804: a predicate must be a boolean"));
    return value.as_bool() ? Truth::True : Truth::False;
  }
  QResult<std::optional<PreparedQuery>> seed_arguments(uint32_t seed, const GqlRow& row,
                                                       EvalEnv& env) override {
    if (!seeds) kernel::panic("the test gave no seed arguments");
    return seeds(seed, row, env);
  }
  QueryError overflow_error() override {
    return language_error("bigint out of range (SQLSTATE 22003)");
  }

  std::vector<Expr> exprs;
  Seeds seeds;
  uint64_t evals = 0;
  uint64_t tests = 0;
};

// An operator that yields copies of `rows` in order, then the end (again after every end when
// `repeat`), optionally failing at a given pull; counts its pulls.
class TestSource final : public Operator {
 public:
  struct Shared {
    std::vector<GqlRow> rows;
    uint64_t pulls = 0;
    std::optional<uint64_t> fail_at;  // the pull (from 1) that fails
    bool repeat = true;
  };
  explicit TestSource(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  QResult<std::optional<GqlRow>> next(ExecCtx&) override {
    ++shared_->pulls;
    if (shared_->fail_at && shared_->pulls == *shared_->fail_at)
      return std::unexpected(QueryError(Error::invalid_input("test source failure")));
    if (position_ < shared_->rows.size()) return shared_->rows[position_++];
    if (shared_->repeat) position_ = 0;
    return std::nullopt;
  }

 private:
  std::shared_ptr<Shared> shared_;
  size_t position_ = 0;
};

// Runs a root page by page, each page under a fresh GqlBudget and ExecCtx, as plan binding
// does.
class GqlRun {
 public:
  GqlRun(Database& db, GqlHost& host, std::vector<GqlValue> params = {})
      : db_(db), host_(host), params_(std::move(params)) {}

  GqlLimits limits;
  NoInterrupt interrupt;

  // Pulls `root` to its end in pages of `page_rows`; answers the rows or the first error.
  QResult<std::vector<GqlRow>> run(Operator& root, uint64_t page_rows = 8192) {
    std::vector<GqlRow> rows;
    while (true) {
      GqlBudget budget(limits, interrupt);
      ExecCtx ctx{db_, host_, params_, budget, ++page_, std::nullopt, std::nullopt};
      for (uint64_t taken = 0; taken < page_rows; ++taken) {
        std::optional<GqlRow> row = ZV_TRY(root.next(ctx));
        if (!row) {
          last_holdings_ = holdings(budget);
          return rows;
        }
        rows.push_back(std::move(*row));
      }
      last_holdings_ = holdings(budget);
    }
  }

  // One page's context for a test that pulls by hand; the budget lives in the runner.
  ExecCtx& page() {
    budget_ = std::make_unique<GqlBudget>(limits, interrupt);
    ctx_ = std::make_unique<ExecCtx>(
        ExecCtx{db_, host_, params_, *budget_, ++page_, std::nullopt, std::nullopt});
    return *ctx_;
  }
  GqlBudget& budget() { return *budget_; }

  // sort_bytes, list_bytes, queue_entries, predecessor_arcs held at the end of the last page.
  struct Holdings {
    uint64_t sort_bytes = 0, list_bytes = 0, queue_entries = 0, predecessor_arcs = 0;
    bool operator==(const Holdings&) const = default;
  };
  static Holdings holdings(const GqlBudget& budget) {
    return {budget.current(BudgetResource::SortBytes), budget.current(BudgetResource::ListBytes),
            budget.current(BudgetResource::QueueEntries),
            budget.current(BudgetResource::PredecessorArcs)};
  }
  const Holdings& last_holdings() const { return last_holdings_; }
  std::span<const GqlValue> params() const { return params_; }

 private:
  Database& db_;
  GqlHost& host_;
  std::vector<GqlValue> params_;
  uint64_t page_ = 0;
  Holdings last_holdings_;
  std::unique_ptr<GqlBudget> budget_;
  std::unique_ptr<ExecCtx> ctx_;
};

// A database for operators that read nothing, and a host.
class GqlOpsTest : public ::testing::Test {
 protected:
  void SetUp() override { db_.emplace(open_ok(dir_.sub("db"))); }
  Database& db() { return *db_; }

  TempDir dir_;
  std::optional<Database> db_;
  FakeHost host_;
};

}  // namespace zorvial::engine::testing
