// Constant-value row rewrites: a stored row with some declared fields set to constants, written
// from its stored bytes without decoding or re-encoding the fields left alone (the UPDATE
// pass's SET of constants).
//
// A rewrite writes exactly what put_row writes for the stored document with those members set
// (row_put.h): the same record bytes (dense_record.h, patch_record), the same `_updated_unix`,
// the same index entries. Where it cannot vouch for that it answers NotApplicable having
// written nothing, and the caller takes put_row's way, which then gives every refusal and
// error in its own order. It applies to a row when:
//   - its collection has no column rules, and its current layout has no vector field;
//   - every patched column is a declared field of that layout of kind text, int, real, bool
//     or json, and every live index is scalar, spatial point or spatial geometry (each reads
//     one field of the document);
//   - the row is stored under that layout, every part of it checks, its "__z7_key" is present
//     and, with timestamps, both stored timestamps are present and the clock is not before
//     the epoch;
//   - every patched value encodes, and the record stays within the record limit.
// Index maintenance sees the old and new values of the patched fields that an index reads and
// nothing else: an index over an untouched field compares equal entries and writes nothing.
//
// (1) Nothing is written before every check above passed.
// (2) A row whose record comes out byte for byte as stored is not rewritten.
// (3) From the first write on, a failure poisons the writer, as put_row's writes do.
//
// For one statement on the single writer's thread: the collection's indexes are read once,
// with the first row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/schema/layout.h"

namespace zorvial::engine {

enum class RowPatchOutcome : uint8_t { NotApplicable, Gone, Written };

class ConstantRowPatch {
 public:
  // The members to set, by column name. REQUIRES: distinct names, none of them managed.
  explicit ConstantRowPatch(std::vector<std::pair<std::string, JsonValue>> members);

  // Rewrites the row `entity` of the descriptor's collection. Gone: no such row, nothing
  // written. NotApplicable: see above, nothing written; also when the layout or the index list
  // cannot be read. Errors: the row read's (Failed, Kernel); then, poisoning the writer,
  // write_row_and_indexes' and the row write's.
  [[nodiscard]] Result<RowPatchOutcome> apply(Database& db, const CatalogDescriptor& descriptor,
                                              EntityId entity);

 private:
  // What the rewrite needs of one layout: the patches by field ordinal, the managed fields'
  // ordinals, the fields an index reads. `usable` false: NotApplicable for every row.
  struct Plan {
    uint32_t layout_id = 0;
    bool timestamps = false;
    bool usable = false;
    LayoutRef layout;
    std::vector<FieldPatch> patches;  // ascending ordinal
    uint64_t key_ordinal = 0;
    uint64_t created_ordinal = 0;
    uint64_t updated_ordinal = 0;
    std::vector<bool> indexed;  // per field
  };

  Result<const Plan*> plan_for(Database& db, const CatalogDescriptor& descriptor);

  std::vector<std::pair<std::string, JsonValue>> members_;
  std::optional<bool> indexes_usable_;  // none until the index list is read
  std::vector<std::string> indexed_fields_;
  std::optional<Plan> plan_;
};

}  // namespace zorvial::engine
