// The query cursor's open: zorvial_query_open (its pages and release are the cursor calls').
#include "dist/api/handle.h"
#include "dist/api/sql_frame_stub.h"
#include "dist/api/zorvial.h"

using namespace zorvial::dist;  // NOLINT: the exported calls are thin frames over the library

extern "C" {

zorvial_cursor* zorvial_query_open(zorvial_db* db, const char* sql, const char* params, uint64_t) {
  return sql_call<zorvial_cursor*>(nullptr, "zorvial_query_open", db, "db", sql, params, true);
}

}  // extern "C"
