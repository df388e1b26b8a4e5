// compile_statement: the compiler's entry from prepared statements. It reads the handle's wall
// clock once (microseconds since 1970; 0 before 1970), builds the CompileContext of this one
// compilation from the handle, the parameters, the caller's notices and the per-call state, and
// runs compile_dispatch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/param_value.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/compiled/compiled_statement.h"
#include "lang/src/sql/bind/compile_seams.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

// The per-call state the caller hands in and the context carries unchanged.
struct CompileCall {
  CompileSeams seams;
  std::optional<uint64_t> ef_search;  // the handle's vector shortlist setting
  // The statement's budget and interrupt (null: none) for what compilation walks at prepare.
  engine::QueryBudget budget;
  const engine::Interrupt* interrupt = nullptr;
};

struct CompileOutcome {
  CompiledStatement statement;
  // Why values were folded at prepare, distinct, in the order met; empty when new parameters
  // may be bound into the statement's slots in place.
  std::vector<std::string> rebind_reasons;
};

// The clock reading a compilation uses: `micros` as the clock gave it, 0 when it is before 1970.
int64_t compile_clock_micros(int64_t micros);

// Compiles `statement`. The compilers' notices are appended to `notices`, on failure too.
// The statement is reusable only when nothing was taken at prepare from the clock, a call,
// stored data, or the catalog.
[[nodiscard]] QlResult<CompileOutcome> compile_statement(engine::Database& db, Statement statement,
                                                         std::vector<ParamValue> params,
                                                         std::vector<std::string>& notices,
                                                         CompileCall call = {});

}  // namespace zorvial::lang
