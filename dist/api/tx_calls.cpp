// The exported calls of explicit transactions: begin takes the handle's writer into a
// transaction handle; put, delete and link write through its guard without a lock or a commit
// of their own; commit or rollback ends the write and releases the handle.
//
// Invariants:
//   (1) a transaction handle is live from zorvial_tx_begin until the start of its commit or
//       rollback; the live handles are kept in a table, so a handle that was already committed
//       or rolled back is refused with a clear text instead of being read after its release;
//   (2) an operation that fails before it writes leaves the transaction usable; one that fails
//       after writing part of its work (the engine poisons the writer) makes the commit refuse,
//       so that part never becomes durable: the transaction must be rolled back;
//   (3) changes are recorded in the guard's change set only when a subscriber listens, and
//       become one event at the commit;
//   (4) a SQL statement runs in the transaction's write, as zorvial_execute's does, but ends
//       nothing: a statement that would commit or end the write on its own (a schema change,
//       a transaction word) is refused before it runs, in both modes, so a rollback discards
//       every write of the transaction and a commit publishes them all.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "core/kernel/src/base/str.h"
#include "dist/api/handle.h"
#include "dist/src/calls/graph.h"
#include "dist/src/calls/records.h"
#include "dist/src/calls/service_execute.h"

namespace zorvial::dist {
namespace {

constexpr std::string_view kFinished = "this transaction has already been committed or rolled back";

struct LiveTransactions {
  std::mutex mu;
  std::unordered_set<const zorvial_tx*> handles;
};

LiveTransactions& live() {
  static LiveTransactions* table = new LiveTransactions;  // never destroyed: used at exit too
  return *table;
}

bool is_live(const zorvial_tx* tx) {
  LiveTransactions& t = live();
  std::lock_guard lock(t.mu);
  return t.handles.contains(tx);
}

// The frame of a call on an open transaction: the last error cleared, "`tx` is NULL", the
// finished state, then `body(WriterGuard&)` under the panic guard.
template <class R, class F>
R with_tx(R failure, zorvial_tx* tx, F&& body) {
  last_error_clear();
  return guarded(failure, [&]() -> R {
    if (tx == nullptr) return fail_with(failure, "`tx` is NULL", Code::kInvalid);
    if (!is_live(tx) || !tx->guard) return fail_with(failure, kFinished, Code::kInvalid);
    return std::forward<F>(body)(*tx->guard);
  });
}

// Runs a write body on the transaction's database; a failure that poisoned the writer marks
// the guard, so the commit refuses (invariant 2).
template <class T, class F>
DbResult<T> write_step(WriterGuard& guard, F&& body) {
  engine::Database& database = guard.database();
  bool was_poisoned = database.poisoned() || database.store().poisoned();
  DbResult<T> result = std::forward<F>(body)(database);
  if (!result && !was_poisoned && (database.poisoned() || database.store().poisoned()))
    guard.mark_failed_after_write();
  return result;
}

void record_keys(WriterGuard& guard, const RecordChanges& changes) {
  for (const KeyChanged& k : changes.keys) {
    record_key_change(guard, changes.collection, k.key,
                      k.kind == decltype(k.kind)::Put ? ChangeKind::Put : ChangeKind::Delete);
  }
}

// tx_finish: takes the handle out of the live table, commits or rolls back, releases it.
int32_t finish(zorvial_tx* tx, bool commit) {
  last_error_clear();
  return guarded<int32_t>(-1, [&]() -> int32_t {
    if (tx == nullptr) return fail_with(-1, "`tx` is NULL", Code::kInvalid);
    {
      LiveTransactions& t = live();
      std::lock_guard lock(t.mu);
      if (t.handles.erase(tx) == 0) return fail_with(-1, kFinished, Code::kInvalid);
    }
    // Released in every case, a panic included; the guard's own destructor frees the writer.
    std::unique_ptr<zorvial_tx> owned(tx);
    std::optional<WriterGuard> guard = std::exchange(owned->guard, std::nullopt);
    if (!guard) return fail_with(-1, kFinished, Code::kInvalid);
    auto ended = commit ? std::move(*guard).commit() : std::move(*guard).rollback();
    if (!ended) return fail_with(-1, ended.error());
    return 0;
  });
}

}  // namespace
}  // namespace zorvial::dist

using namespace zorvial::dist;  // NOLINT: the exported calls are thin frames over the library
namespace engine = zorvial::engine;

extern "C" {

zorvial_tx* zorvial_tx_begin(zorvial_db* db) {
  return with_db<zorvial_tx*>(nullptr, db, [&](Db& d) -> zorvial_tx* {
    auto guard = WriterGuard::acquire(d, "zorvial_tx_begin");
    if (!guard) return fail_with<zorvial_tx*>(nullptr, guard.error());
    auto tx = std::make_unique<zorvial_tx>();
    tx->guard.emplace(std::move(*guard));
    LiveTransactions& t = live();
    std::lock_guard lock(t.mu);
    t.handles.insert(tx.get());
    return tx.release();
  });
}

int32_t zorvial_tx_put(zorvial_tx* tx, const char* collection, const char* key,
                       const char* document) {
  return with_tx<int32_t>(-1, tx, [&](WriterGuard& guard) -> int32_t {
    auto name = c_str_arg(collection, "collection");
    if (!name) return -1;
    auto k = c_str_arg(key, "key");
    if (!k) return -1;
    auto value = parse_json_arg(document, "document");
    if (!value) return -1;
    auto fields = build_put_document(*value, *k);
    if (!fields) return fail_with(-1, fields.error());
    RecordChanges changes;
    auto put = write_step<engine::EntityId>(guard, [&](engine::Database& database) {
      return put_record(database, *name, *k, std::move(*fields),
                        guard.recording() ? &changes : nullptr);
    });
    if (!put) return fail_with(-1, put.error());
    record_keys(guard, changes);
    return 0;
  });
}

int32_t zorvial_tx_delete(zorvial_tx* tx, const char* collection, const char* key) {
  return with_tx<int32_t>(-1, tx, [&](WriterGuard& guard) -> int32_t {
    auto name = c_str_arg(collection, "collection");
    if (!name) return -1;
    auto k = c_str_arg(key, "key");
    if (!k) return -1;
    RecordChanges changes;
    auto removed = write_step<bool>(guard, [&](engine::Database& database) {
      return delete_record(database, *name, *k, guard.recording() ? &changes : nullptr);
    });
    if (!removed) return fail_with(-1, removed.error());
    record_keys(guard, changes);
    return *removed ? 1 : 0;
  });
}

int32_t zorvial_tx_link(zorvial_tx* tx, const char* from_collection, const char* from_key,
                        const char* edge_type, const char* to_collection, const char* to_key) {
  return with_tx<int32_t>(-1, tx, [&](WriterGuard& guard) -> int32_t {
    auto from_c = c_str_arg(from_collection, "from_collection");
    if (!from_c) return -1;
    auto from_k = c_str_arg(from_key, "from_key");
    if (!from_k) return -1;
    auto type = c_str_arg(edge_type, "edge_type");
    if (!type) return -1;
    auto to_c = c_str_arg(to_collection, "to_collection");
    if (!to_c) return -1;
    auto to_k = c_str_arg(to_key, "to_key");
    if (!to_k) return -1;
    auto edge = write_step<engine::EdgeKey>(guard, [&](engine::Database& database) {
      return link_rows(database, RowAddress{*from_c, *from_k}, *type, RowAddress{*to_c, *to_k},
                       engine::JsonValue(engine::JsonObject{}));
    });
    if (!edge) return fail_with(-1, edge.error());
    record_edge_type_change(guard, edge->edge_type);
    return 0;
  });
}

int64_t zorvial_tx_execute(zorvial_tx* tx, const char* sql, const char* params) {
  return with_tx<int64_t>(-1, tx, [&](WriterGuard& guard) -> int64_t {
    auto text = c_str_arg(sql, "sql");
    if (!text) return -1;
    auto values = parse_params(params);
    if (!values) return -1;
    auto count = service_execute(guard, *text, params_to_values(*values), true);
    if (!count) return fail_with<int64_t>(-1, count.error());
    return static_cast<int64_t>(*count);
  });
}

int32_t zorvial_tx_commit(zorvial_tx* tx) { return finish(tx, true); }

int32_t zorvial_tx_rollback(zorvial_tx* tx) { return finish(tx, false); }

}  // extern "C"
