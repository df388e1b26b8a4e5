// The prepared statement calls: zorvial_prepare and the zorvial_stmt_* calls.
#include "dist/api/handle.h"
#include "dist/api/sql_frame_stub.h"
#include "dist/api/zorvial.h"

using namespace zorvial::dist;  // NOLINT: the exported calls are thin frames over the library

extern "C" {

zorvial_stmt* zorvial_prepare(zorvial_db* db, const char* sql) {
  return sql_call<zorvial_stmt*>(nullptr, "zorvial_prepare", db, "db", sql, nullptr, false);
}

char* zorvial_stmt_query(zorvial_stmt* stmt, const char* params) {
  return handle_call<char*>(nullptr, "zorvial_stmt_query", stmt, "stmt", params, true);
}

int64_t zorvial_stmt_execute(zorvial_stmt* stmt, const char* params) {
  return handle_call<int64_t>(-1, "zorvial_stmt_execute", stmt, "stmt", params, true);
}

int32_t zorvial_stmt_rebindable(zorvial_stmt* stmt) {
  return handle_call<int32_t>(-1, "zorvial_stmt_rebindable", stmt, "stmt", nullptr, false);
}

void zorvial_stmt_free(zorvial_stmt*) {}

}  // extern "C"
