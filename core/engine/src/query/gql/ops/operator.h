// This folder: the GQL runtime's pull operators. The operator interface, the execution context
// and the host the operators call back into (this file); the accounting of held memory and
// counted rows (held_memory.h); the operator plan (operator_plan.h) and build_operator, which
// checks its shape and builds the operators (build_operator.h); one file per operator, and the
// aggregate accumulators the Aggregate operator folds with (accumulators.h).
//
// An operator yields at most one row per next() call: an error, the end (no row), or one row.
// An operator that answered the end may be asked again; streaming operators then pull their
// input again (so an OptionalApply's inner side runs once per outer row). Each operator owns its
// children; dropping one drops its subtree. No operator truncates: a cap or limit that does not
// hold fails the call with BudgetExceeded, and every error is passed up unchanged.
//
// The host is the language side: it evaluates the plan's expressions (by id) over a row. A
// language error raised in a host call reaches the operator as InvalidInput carrying the
// error's text (the host keeps the typed error to report in its place).
//
// Thread-safety: an operator tree, its context and its host are used by one thread at a time;
// value payloads are shared through atomic counts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/gql/value/gql_value.h"
#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine {

// SQL's three truth values as a host test answers them.
enum class Truth : uint8_t { True = 0, False = 1, Unknown = 2 };

// What a host call evaluates with: the database it reads, the bound parameters and the page's
// budget, which its store reads charge.
struct EvalEnv {
  Database& db;
  std::span<const GqlValue> params;
  GqlBudget& work;
};

// The language side's operations, called with an expression id (or a seed spec's index) and
// the current row.
class GqlHost {
 public:
  virtual ~GqlHost() = default;
  [[nodiscard]] virtual QResult<GqlValue> eval(uint32_t expression, const GqlRow& row,
                                               EvalEnv& env) = 0;
  [[nodiscard]] virtual QResult<Truth> test(uint32_t predicate, const GqlRow& row,
                                            EvalEnv& env) = 0;
  // No start (for example an argument is NULL), or the prepared engine query of an index seed.
  [[nodiscard]] virtual QResult<std::optional<PreparedQuery>> seed_arguments(uint32_t seed,
                                                                             const GqlRow& row,
                                                                             EvalEnv& env) = 0;
  // The error that stands for SQLSTATE 22003 "bigint out of range".
  virtual QueryError overflow_error() = 0;
};

// The context of one page of a run, passed to every next().
struct ExecCtx {
  Database& db;
  GqlHost& host;
  std::span<const GqlValue> params;
  GqlBudget& work;    // this page's budget
  uint64_t page = 1;  // the page number, from 1: operators re-register held memory when it moves
  // The rows a Buffered lends to its branches while one runs.
  std::optional<std::vector<GqlRow>> incoming;
  // The row an apply lends to the Argument leaf of its inner side.
  std::optional<GqlRow> lent;

  EvalEnv env() { return EvalEnv{db, params, work}; }
};

class Operator {
 public:
  virtual ~Operator() = default;
  // An error, the end (nullopt), or one row.
  [[nodiscard]] virtual QResult<std::optional<GqlRow>> next(ExecCtx& ctx) = 0;
};

using OperatorPtr = std::unique_ptr<Operator>;

}  // namespace zorvial::engine
