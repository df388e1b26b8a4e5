// explain_statement: the EXPLAIN text the C interface's EXPLAIN call answers. The statement is
// prepared with `params` under the unlimited budget, then explained by running it: a row SELECT
// (or an EXPLAIN of one) and an aggregate (with or without EXPLAIN). An EXPLAIN of a predicated
// UPDATE or DELETE, of a DROP TABLE or of an ALTER TABLE is described and not run. Every other
// statement is refused with the Unsupported text below once it has compiled, before anything of
// it runs: a parse, parameter or compile error of a statement of another kind is reported as
// itself. A GQL query (or an EXPLAIN of one) is run and explained as its EXPLAIN statement is.
// The plan cache is not used and nothing is written. Errors: the parser's, the compiler's, the
// run's, or those refusals.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lang/src/base/param_value.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/statement/sql_database.h"

namespace zorvial::lang {

inline constexpr std::string_view kExplainCallRefusal =
    "zorvial_explain RUNS the statement to explain it, so it takes a SELECT or an "
    "aggregate. A DROP TABLE or a predicated UPDATE/DELETE is explained WITHOUT being run: "
    "`EXPLAIN <statement>` through zorvial_explain, which prepares and describes it.";

[[nodiscard]] QlResult<std::string> explain_statement(SqlDatabase& db, std::string_view text,
                                                      std::vector<ParamValue> params);

}  // namespace zorvial::lang
