// The prepared statement calls: zorvial_prepare and the zorvial_stmt_* calls.
//
// zorvial_prepare parses the text and keeps its parsed form; the first run compiles it. Runs are
// unlimited and uninterrupted: neither the statement timeout nor zorvial_cancel reaches them.
#include <cstdint>
#include <string>
#include <utility>

#include "dist/api/statement_handle.h"

using namespace zorvial::dist;  // NOLINT: the exported calls are thin frames over the library

namespace {

// The frame of a call on a statement: the last error cleared, "`stmt` is NULL" (code 5), then
// `params` read and converted, then `body(zorvial_stmt&, params)` under the panic guard.
template <class R, class F>
R with_stmt(R failure, zorvial_stmt* stmt, const char* params, F&& body) {
  last_error_clear();
  return guarded(failure, [&]() -> R {
    if (stmt == nullptr) return fail_with(failure, "`stmt` is NULL", Code::kInvalid);
    auto parsed = parse_params(params);
    if (!parsed) return failure;
    return std::forward<F>(body)(*stmt, params_to_values(*parsed));
  });
}

}  // namespace

extern "C" {

zorvial_stmt* zorvial_prepare(zorvial_db* db, const char* sql) {
  return with_db<zorvial_stmt*>(nullptr, db, [&](Db& d) -> zorvial_stmt* {
    auto text = c_str_arg(sql, "sql");
    if (!text) return nullptr;
    DbResult<PreparedStatement> prepared = PreparedStatement::prepare(*text);
    if (!prepared) return fail_with<zorvial_stmt*>(nullptr, prepared.error());
    return new zorvial_stmt{&d, std::move(*prepared)};
  });
}

char* zorvial_stmt_query(zorvial_stmt* stmt, const char* params) {
  return with_stmt<char*>(nullptr, stmt, params, [](zorvial_stmt& s, auto values) -> char* {
    DbResult<std::string> rows = s.statement.query(*s.db, std::move(values));
    if (!rows) return fail_with<char*>(nullptr, rows.error());
    return answer_text(*rows);
  });
}

int64_t zorvial_stmt_execute(zorvial_stmt* stmt, const char* params) {
  return with_stmt<int64_t>(-1, stmt, params, [](zorvial_stmt& s, auto values) -> int64_t {
    DbResult<uint64_t> count = s.statement.execute(*s.db, std::move(values));
    if (!count) return fail_with<int64_t>(-1, count.error());
    return static_cast<int64_t>(*count);
  });
}

int32_t zorvial_stmt_rebindable(zorvial_stmt* stmt) {
  last_error_clear();
  return guarded<int32_t>(-1, [&]() -> int32_t {
    if (stmt == nullptr) return fail_with<int32_t>(-1, "`stmt` is NULL", Code::kInvalid);
    return static_cast<int32_t>(stmt->statement.rebindable());
  });
}

void zorvial_stmt_free(zorvial_stmt* stmt) {
  if (stmt == nullptr) return;
  guarded_release([&] { delete stmt; });
}

}  // extern "C"
