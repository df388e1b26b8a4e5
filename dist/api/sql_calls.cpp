// The one-shot SQL calls: zorvial_query, zorvial_execute and zorvial_explain.
#include <string>
#include <vector>

#include "dist/api/handle.h"
#include "dist/api/zorvial.h"
#include "dist/src/calls/sql_statements.h"

namespace zorvial::dist {
namespace {

// The frame after the handle: `sql`, then `params` read and converted; nothing on failure (the
// last error is set).
struct SqlArguments {
  std::string_view sql;
  std::vector<lang::ParamValue> params;
};

std::optional<SqlArguments> read_sql_arguments(const char* sql, const char* params) {
  auto text = c_str_arg(sql, "sql");
  if (!text) return std::nullopt;
  auto values = parse_params(params);
  if (!values) return std::nullopt;
  return SqlArguments{*text, params_to_values(*values)};
}

}  // namespace
}  // namespace zorvial::dist

using namespace zorvial::dist;  // NOLINT: the exported calls are thin frames over the library

extern "C" {

char* zorvial_query(zorvial_db* db, const char* sql, const char* params) {
  return with_db<char*>(nullptr, db, [&](Db& d) -> char* {
    auto arguments = read_sql_arguments(sql, params);
    if (!arguments) return nullptr;
    auto rows = query_statement(d, arguments->sql, std::move(arguments->params));
    if (!rows) return fail_with<char*>(nullptr, rows.error());
    return answer_text(*rows);
  });
}

int64_t zorvial_execute(zorvial_db* db, const char* sql, const char* params) {
  return with_db<int64_t>(-1, db, [&](Db& d) -> int64_t {
    auto arguments = read_sql_arguments(sql, params);
    if (!arguments) return -1;
    auto count = execute_statement(d, arguments->sql, std::move(arguments->params));
    if (!count) return fail_with<int64_t>(-1, count.error());
    return static_cast<int64_t>(*count);
  });
}

char* zorvial_explain(zorvial_db* db, const char* sql, const char* params) {
  return with_db<char*>(nullptr, db, [&](Db& d) -> char* {
    auto arguments = read_sql_arguments(sql, params);
    if (!arguments) return nullptr;
    auto text = explain_sql(d, arguments->sql, std::move(arguments->params));
    if (!text) return fail_with<char*>(nullptr, text.error());
    return answer_text(*text);
  });
}

}  // extern "C"
