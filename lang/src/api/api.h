// The face of the language layer: the one header of lang the C interface includes. A session over
// an open database (SqlDatabase: compile, run, query, its settings), a statement parsed and
// compiled once (PreparedPlan, prepare_sql), its outcome (StatementOutcome with its rows of
// RowValue), the parameters (ParamValue), the one error (QlError), the EXPLAIN call, the GQL
// statement's values as SQL rows, the rows a cursor opens over, and the questions the C calls
// ask of a statement (statement_questions.h) in place of a switch over its kinds.
#pragma once

#include "lang/src/api/cursor_rows.h"
#include "lang/src/api/handle_plans.h"
#include "lang/src/api/statement_questions.h"
#include "lang/src/api/statement_text.h"
#include "lang/src/base/param_value.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"
#include "lang/src/run/statement_outcome.h"
#include "lang/src/statement/explain_call.h"
#include "lang/src/statement/gql_statement.h"
#include "lang/src/statement/prepared_plan.h"
#include "lang/src/statement/sql_database.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
