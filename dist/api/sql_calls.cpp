// The one-shot SQL calls: zorvial_query, zorvial_execute and zorvial_explain.
#include "dist/api/handle.h"
#include "dist/api/sql_frame_stub.h"
#include "dist/api/zorvial.h"

using namespace zorvial::dist;  // NOLINT: the exported calls are thin frames over the library

extern "C" {

char* zorvial_query(zorvial_db* db, const char* sql, const char* params) {
  return sql_call<char*>(nullptr, "zorvial_query", db, "db", sql, params, true);
}

int64_t zorvial_execute(zorvial_db* db, const char* sql, const char* params) {
  return sql_call<int64_t>(-1, "zorvial_execute", db, "db", sql, params, true);
}

char* zorvial_explain(zorvial_db* db, const char* sql, const char* params) {
  return sql_call<char*>(nullptr, "zorvial_explain", db, "db", sql, params, true);
}

}  // extern "C"
