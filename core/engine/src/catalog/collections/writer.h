// The gates through which the catalog and row code reach the store: the writer check, the put
// and delete of one key in the open write transaction, the replicated record write, the notice
// of an index catalog change, and the header feature admission.
//
// Calling order of a write: require_writer, then writer_put / writer_delete (a replicated
// record repeats require_writer before each copy), then at commit flush_allocators. A failure
// after an operation's first store write poisons the handle (callers set it), so the
// transaction can only be rolled back.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// Failed when the handle is poisoned, else ReadOnly when it is read-only. Changes nothing.
[[nodiscard]] Result<void> check_writer_state(const Database& db);

// check_writer_state; then empties the index descriptor cache and answers the store.
[[nodiscard]] Result<PageWalStore*> require_writer(Database& db);

// Kernel(StorePoisoned) for a poisoned store, Kernel(ReadOnly) for a store without page-WAL
// state (a snapshot). Changes nothing.
[[nodiscard]] Result<void> check_store_writable(const PageWalStore& store);

// StorePoisoned, ReadOnly (no page WAL), the checkpoint test's failure (which poisons the
// store), then the put; a failed put poisons the store.
[[nodiscard]] kernel::KResult<void> writer_put(PageWalStore& store, kernel::Bytes key,
                                               kernel::Bytes value);
// As writer_put, for a removal; true when the key was present.
[[nodiscard]] kernel::KResult<bool> writer_delete(PageWalStore& store, kernel::Bytes key);

// The three copies of one replicated record: for copy 0, 1, 2 the writer check, then the put
// of `record` under key_of(copy). The first failure ends the write (copies already put stay
// in the uncommitted transaction).
[[nodiscard]] Result<void> write_replicated(
    Database& db, const std::function<std::vector<uint8_t>(uint8_t)>& key_of, kernel::Bytes record);

// An index catalog change: the index generation grows and the write path index list is
// dropped.
void note_catalog_change(Database& db);

// Sets `bit` in the header's feature word, upgrading a first-form header (feature word 1,
// index allocator 1, count 0), and writes the header back when it changed. Errors: the header
// read's and write's.
[[nodiscard]] Result<void> admit_feature(Database& db, uint64_t bit);

// The writes of one operation under the poison rule: each put or delete runs the writer check
// first, and once one has been attempted, any failure of the operation poisons the handle
// (refusals before the first write leave it usable).
class WriteScope {
 public:
  explicit WriteScope(Database& db) : db_(db) {}

  [[nodiscard]] Result<void> put(kernel::Bytes key, kernel::Bytes value);
  // Whether the key was present.
  [[nodiscard]] Result<bool> remove(kernel::Bytes key);

  // The operation's result; a failure once a write was attempted poisons the handle.
  template <class T>
  [[nodiscard]] Result<T> finish(Result<T> result) {
    if (!result && started_) db_.set_poisoned();
    return result;
  }

 private:
  Database& db_;
  bool started_ = false;
};

// The handle's main-tree lookup in the transaction's view: Failed when the handle is
// poisoned, then the store's lookup (StorePoisoned once the store is poisoned).
MainTreeLookup handle_lookup(Database& db);

}  // namespace zorvial::engine
