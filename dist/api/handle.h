// This folder: the public header zorvial.h, the manual of the C interface, and the exported calls,
// one file per group: open and close (open_calls.cpp), records (record_calls.cpp), graph
// (graph_calls.cpp), collections (collection_calls.cpp), scan cursors (scan_calls.cpp),
// transactions (tx_calls.cpp), service mode and maintenance (service_calls.cpp), the one-shot
// SQL calls (sql_calls.cpp), prepared statements (statement_calls.cpp), the query cursor's open
// (query_cursor_calls.cpp), and the calls without a database (frame_calls.cpp); beside them the
// opaque handles (this file) and the host's paging cursor (cursor_handle.h).
//
// The opaque handles of the C header: `zorvial_db` over one Db, `zorvial_tx` over the writer
// guard of one explicit transaction, and the frame of a call that takes a database handle.
//
// Invariants: a `zorvial_db` owns its Db from the open call to zorvial_close; a `zorvial_tx`
// holds its guard while the transaction is open and is released by its commit or rollback.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "dist/api/zorvial.h"
#include "dist/ffi/frame.h"
#include "dist/src/service/db.h"

struct zorvial_db {
  std::unique_ptr<zorvial::dist::Db> db;
};

struct zorvial_tx {
  // Present while the transaction is open; taken out when it commits or rolls back.
  std::optional<zorvial::dist::WriterGuard> guard;
};

namespace zorvial::dist {

using TxHandle = zorvial_tx;

// The frame of a call on `handle`: the last error cleared, then "`db` is NULL" (code 5) for
// NULL, then `body(Db&)` under the panic guard. The body answers R and reports its own
// failures (fail_with).
template <class R, class F>
R with_db(R failure, zorvial_db* handle, F&& body) {
  last_error_clear();
  return guarded(failure, [&]() -> R {
    if (handle == nullptr) return fail_with(failure, "`db` is NULL", Code::kInvalid);
    return std::forward<F>(body)(*handle->db);
  });
}

}  // namespace zorvial::dist
