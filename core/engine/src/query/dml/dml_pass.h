// This folder: the batched UPDATE and DELETE pass (this file), and the entity-scan and
// scalar-posting walks that drive its candidates in batches of at most 256 when the driver
// answers every filter itself (dml_candidates.h).
//
// The batched write pass of a predicated SQL UPDATE or DELETE over one collection.
//
// The pass finds its rows by driving the statement's prepared query in batches: each batch
// resumes the walk just after the previous batch's last candidate, collects at most
// kDmlBatchCandidates candidates completely, and only then rewrites or deletes them one by one.
// Two walks serve the batches:
//   the driver's own walk (dml_candidates.h), for an Entities driver or a Scalar Eq or Range
//     driver that answers every filter of the query;
//   the query's pages (drive_page), for every other query: any driver, and every filter the
//     driver does not answer tested on each candidate as the select loop tests it; a page
//     holds at most kDmlBatchCandidates rows. It ends when the walk has no more candidates, when
//     the `rows_written` limit
// is reached (an outcome, not an error: the statement executor refuses the statement with
// rows_written_refusal), or at the first failure.
//
// Invariants:
// (1) A batch holds at most 256 candidates, whatever the number of rows the pass changes.
// (2) Each batch runs under the statement's budget less the work of the batches before it;
//     `rows_written`, `groups` and the deadline are passed unchanged.
// (3) An UPDATE never writes the field of the index its candidates ride (a scalar, spatial,
//     text or vector driver: the row would be re-filed under the walk and could be met twice):
//     it is refused before any write.
// (4) Every row expression reads the row as stored, never the row being built, so SET items
//     do not see one another.
// (5) A candidate whose row is gone when its turn comes is skipped and not counted.
// (6) Rows written stay in the open transaction whatever the outcome; after a refusal that
//     follows written rows, InvalidInput, Corrupt and Unsupported messages say how many.
//
// (7) A raised statement interrupt stops the pass before the next candidate is walked or
//     written; a passed deadline stops it at the next batch's first step, at most
//     kDmlBatchCandidates writes later.
//
// Runs in the single writer's open transaction on the caller's thread; the interrupt is the
// only state another thread touches.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/query/model/prepared_query.h"
#include "core/engine/src/query/model/query_spec.h"

namespace zorvial::engine {

inline constexpr uint64_t kDmlBatchCandidates = 256;
inline constexpr size_t kRestrictProbeSeeksPerDirection = 256;

// A row expression of an UPDATE SET item: a callable over the row's stored document. Copies
// share one guard, set while the expression is being evaluated.
class RowExpr {
 public:
  using Function = std::function<Result<JsonValue>(const JsonValue& document)>;
  explicit RowExpr(Function function);

  // The expression's value over `document`. Errors: InvalidInput "a patch expression re-entered
  // its own patch" when called while the same expression is being evaluated; the function's
  // own error unchanged.
  [[nodiscard]] Result<JsonValue> evaluate(const JsonValue& document) const;

 private:
  struct State {
    Function function;
    bool evaluating = false;
  };
  std::shared_ptr<State> state_;
};

// One SET item: a column and its value, a constant or a row expression.
struct SetItem {
  std::string column;
  std::variant<JsonValue, RowExpr> value;
};

enum class DmlKind : uint8_t { Delete = 0, Update = 1 };
enum class EdgeMode : uint8_t { Restrict = 0, Cascade = 1 };

struct DmlPassSpec {
  CollectionId collection;
  DmlKind kind = DmlKind::Update;
  std::vector<SetItem> set;                 // UPDATE: in statement order
  EdgeMode edge_mode = EdgeMode::Restrict;  // DELETE
  // The query of the pass that prepares its own: passed to prepare_query unchanged.
  std::vector<FilterSpec> filters;
  DriverRequest driver;
};

struct DmlPassOutcome {
  uint64_t rows_written = 0;
  bool completed = true;  // false: stopped at the `rows_written` limit
};

// Runs the pass. Errors: Failed (poisoned writer) or ReadOnly; InvalidInput "an UPDATE sets at
// least one column"; InvalidInput of the ride-index refusal; prepare_query's and
// drive_write_candidates' (BudgetExceeded and Cancelled among them); InvalidInput "write candidate
// belongs to another collection"; Corrupt "stored row is not an object"; the row expressions';
// put_row's; InvalidInput of the RESTRICT refusal (nothing of that row touched, the writer
// usable); Corrupt "stored edge has unknown type/context identity"; cascade_graph_delete's;
// remove_fetched_row's (poisoning); Cancelled when `interrupt` (the statement's; null: none)
// is raised. See (6) for the suffix of messages after written rows.
[[nodiscard]] Result<DmlPassOutcome> apply_dml_pass(Database& db, const DmlPassSpec& spec,
                                                    QueryBudget budget,
                                                    const Interrupt* interrupt = nullptr);

// The pass over the candidates of `prepared`, a query prepared on `db` over spec.collection
// (its filters and driver stand in for the spec's, which are not read). The query is run from
// its start and left run; it is not run again by the pass. Errors: those above but
// prepare_query's, and InvalidInput "the write pass's collection is not the one its query
// reads"; begin_query_run's and the page drive's (BudgetExceeded and Cancelled among them).
[[nodiscard]] Result<DmlPassOutcome> apply_dml_pass(Database& db, PreparedQuery& prepared,
                                                    const DmlPassSpec& spec, QueryBudget budget,
                                                    const Interrupt* interrupt = nullptr);

// The statement's refusal when the pass stopped at the `rows_written` limit; `word` is "UPDATE"
// or "DELETE".
std::string rows_written_refusal(std::string_view word, uint64_t limit, uint64_t written);

}  // namespace zorvial::engine
