// Row reads by identity: the primary scan of one collection in EntityId order, resumable after
// any row; the point read of one row; and the point read of the SQL write pass, which also
// hands back the row's raw vector sidecars.
//
// Every read goes through the handle it is given: a writer sees its own transaction's
// uncommitted rows, a snapshot handle its published state. None of them writes, and none of
// them sets the poisoned flag. A row comes back as its external key (the record's member
// "__z7_key", removed from the document) and its document; nothing else is added to it.
//
// RowScan states: open (a cursor at the first candidate key) -> finished (the end of the tree,
// the first key past the collection's row prefix, or an error). A finished scan yields nothing
// more. A scan holds one pinned leaf until it is dropped, so callers that keep a position across
// calls keep only the last EntityId and open a new scan after it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/records/row_reader.h"

namespace zorvial::engine {

class RowScan {
 public:
  // The next row after the previous one (and after the resume position), or nothing at the
  // end. Errors: the cursor's (Kernel, Unsupported for a kernel UnsupportedFormat),
  // decode_entity_key's, decode_record_json's; after an error the scan is finished.
  [[nodiscard]] Result<std::optional<DecodedRow>> next();
  // The next row as next() finds it, its document appended to `out` as JSON text by `writer`
  // (with `key_member` holding the external key) instead of decoded; answers its EntityId, or
  // nothing at the end (`out` untouched). Walks the leaf's entries in place, without copying
  // them. Errors: as next(), with `out` untouched.
  [[nodiscard]] Result<std::optional<EntityId>> next_text(RecordTextWriter& writer,
                                                          std::string_view key_member,
                                                          std::string& out);

 private:
  friend Result<RowScan> open_row_scan(Database& db, CollectionId collection,
                                       std::optional<EntityId> resume);
  RowScan(Database& db, TxCursor cursor, Key prefix, std::optional<EntityId> resume)
      : db_(&db), cursor_(std::move(cursor)), prefix_(std::move(prefix)), resume_(resume) {}
  // Marks the scan finished and releases its pinned leaf.
  void finish() {
    finished_ = true;
    cursor_.close();
  }

  // The next row to hand out, its record borrowed from the cursor until the next call on it;
  // the cursor stays on it until step(). Nothing at the end. Errors: the cursor's and
  // settle's; after an error the scan is finished.
  struct RowView {
    EntityId entity;
    kernel::Bytes record;
  };
  [[nodiscard]] Result<std::optional<RowView>> peek_row();

  // The entity of the cursor's entry when it is the next row to hand out (inside the prefix,
  // past the resume position); nothing at the end, after which the scan is finished.
  [[nodiscard]] Result<std::optional<EntityId>> settle(kernel::Bytes key);

  Database* db_;
  TxCursor cursor_;
  Key prefix_;
  std::optional<EntityId> resume_;
  bool finished_ = false;
};

// A scan of `collection`'s rows, after `resume` when given. Errors: catalog_entry's (unknown
// or DROPPING collection), InvalidInput "cursor belongs to another collection", Failed when the
// handle is poisoned, Kernel(StorePoisoned), the seek's kernel error.
[[nodiscard]] Result<RowScan> open_row_scan(Database& db, CollectionId collection,
                                            std::optional<EntityId> resume);

// The row `entity` with vector values in its document, or nothing when there is no such row.
// Errors: catalog_entry's, Failed, Kernel (StorePoisoned among them), Unsupported,
// decode_record_json's.
[[nodiscard]] Result<std::optional<DecodedRow>> read_row_document(Database& db, EntityId entity);

// A row of the SQL write pass with its raw vector sidecars (in field order).
struct WriteCandidate {
  DecodedRow row;
  std::vector<RawSidecar> sidecars;
};

// The candidate `entity` of a statement over `collection`, or nothing when there is no such
// row; vector values go into the document only `with_vectors`. The catalog is not consulted.
// Errors: InvalidInput "write candidate belongs to another collection", Failed, Kernel,
// Unsupported, decode_record_json's.
[[nodiscard]] Result<std::optional<WriteCandidate>> read_write_candidate(Database& db,
                                                                         CollectionId collection,
                                                                         EntityId entity,
                                                                         bool with_vectors);

}  // namespace zorvial::engine
