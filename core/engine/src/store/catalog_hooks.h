// CatalogHooks: the calls the store makes into the catalog layer above it while it opens,
// creates or admits a database.
//
// The store's open and snapshot admission need the catalog at fixed steps, and make these
// calls in this order:
//   opening a database:   verify_typed_catalog -> (publication) -> load_collection_header ->
//                         assemble -> load_catalog -> (allowances)
//   creating a database:  assemble -> write_collection_header -> flush_allocators
//   admitting a snapshot: verify_typed_catalog -> (reader bound check) -> assemble ->
//                         load_catalog
// The collections layer implements them around its Database, so the store never names that
// layer's types: it sees the collection header only as the resource policy it carries.
//
// One object serves one open or one admission. It keeps the header of its last
// verify_typed_catalog or load_collection_header for assemble (none when neither ran: a new
// database); after assemble it holds the database, which its owner takes once the open has
// succeeded and drops with the hooks when a later step failed. Thread-safety: the thread of the
// open only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/engine/src/base/error.h"
#include "core/kernel/src/error/kernel_error.h"

namespace zorvial::engine {

class PageWalStore;

// Limits a database carries for its store: byte and page allowances for the writer and a bound
// on snapshot slots.
struct ResourcePolicy {
  uint64_t data_bytes = ~uint64_t{0};
  uint64_t wal_bytes = ~uint64_t{0};
  uint32_t tracked_pages = ~uint32_t{0};
  uint32_t reader_bound = ~uint32_t{0};
};

class CatalogHooks {
 public:
  virtual ~CatalogHooks() = default;

  // Checks the collection header and the index and graph catalogs of `store`; writes nothing.
  // Answers the header's resource policy, if it carries one. On failure: Corrupt {0,
  // "typed-collection catalog refused before open"}, with the detailed engine error placed in
  // `detail`, which the caller reports instead.
  [[nodiscard]] virtual kernel::KResult<std::optional<ResourcePolicy>> verify_typed_catalog(
      PageWalStore& store, std::optional<Error>& detail) = 0;
  // Reads the collection header from its replicas in the main tree; answers its resource
  // policy, if any. Errors: the catalog's, when the replicas are missing, damaged or disagree.
  [[nodiscard]] virtual Result<std::optional<ResourcePolicy>> load_collection_header(
      PageWalStore& store) = 0;
  // Builds the database around `store` with the kept header: a copy of the directory path,
  // the read-only flag (false for the writer, true for a snapshot), the system clock, not
  // poisoned; every other part empty.
  virtual void assemble(std::unique_ptr<PageWalStore> store, bool read_only) = 0;

  // The calls below work on the assembled database. REQUIRES: assemble ran.
  virtual PageWalStore& store() = 0;
  // Loads and checks the catalog records; called last by every open and admission.
  [[nodiscard]] virtual Result<void> load_catalog() = 0;
  // Writes the collection header replicas (dirty pages, nothing committed).
  [[nodiscard]] virtual Result<void> write_collection_header(uint32_t next_collection_id,
                                                             uint32_t next_layout_id) = 0;
  // Writes the transaction's pending allocator records, then commits.
  [[nodiscard]] virtual Result<void> flush_allocators() = 0;
};

}  // namespace zorvial::engine
