// This folder: bulk loading of sorted runs into new trees: bulk_build (this file), the pages a
// build has reserved and not yet written (packed_page_run.h) and the scratch files of each level's
// separators (separator_spill.h).
//
// bulk_build: packs a stream of entries in ascending key order into a new B-tree in one pass.
//
// Terms: leaves and interior pages are filled to about 3650 of their 4056 payload bytes; each
// level's first keys with their page numbers go to a checksummed scratch file from which the
// next level is packed, until one page, the root, remains. Memory holds one page under
// construction plus the scratch buffers, whatever the input size.
//
// Invariants:
//   (1) input keys rise strictly: an equal key fails with DuplicateKey, a lower one fails too,
//       so a broken tree is never built;
//   (2) every separator is the whole first key of the page it names;
//   (3) scratch files live in a private directory (mode 0700) created exclusively inside the
//       caller's scratch directory, are created exclusively at mode 0600 without following
//       links, and are removed, with the private directory, on success and on every failure.
//
// The store wraps this call: it refuses a poisoned store or a snapshot, runs its checkpoint
// check, sets its pending flag, empties its path cache, and poisons itself when the build fails
// after taking its first entry (BulkProgress::took_first_entry), since no page it changed is
// undone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/kernel/src/btree/record.h"
#include "core/kernel/src/pool/buffer_pool.h"

namespace zorvial::kernel {

// One input entry. With overflow set, value is the 12-byte marker of an out-of-line value
// already written.
struct BulkEntry {
  Bytes key;
  Bytes value;
  bool overflow = false;
};

// The entry source of a build (an index build's merged sort, or anything else).
class BulkSource {
 public:
  virtual ~BulkSource() = default;
  // The next entry, none at the end. The views stay valid until the next call. A source whose
  // own input fails keeps the failure itself and answers none.
  virtual std::optional<BulkEntry> next() = 0;
};

struct BulkBuildResult {
  uint32_t root = 0;  // 0 when the input was empty and no tree exists
  uint64_t entries = 0;
};

struct BulkProgress {
  // Set once the first entry is taken: a failure after it leaves pages changed in the pool.
  bool took_first_entry = false;
};

// Builds the tree of `tree_id` from `source`, with scratch files under `scratch_dir` (made
// with its missing parents). Errors: DuplicateKey ("bulk load input contained a duplicate
// key"); Io invalid data "bulk load input keys are out of order"; TooLarge for a leaf record
// over 4052 bytes, an interior key over 4046 bytes or a last separator that cannot get a page
// of two children; Io invalid data "overflow marker scratch value is not exactly 12 bytes";
// scratch file errors and their fixed texts; the pool's allocation errors.
[[nodiscard]] KResult<BulkBuildResult> bulk_build(BufferPool& pool, uint16_t tree_id,
                                                  BulkSource& source,
                                                  const std::string& scratch_dir,
                                                  BulkProgress& progress);

}  // namespace zorvial::kernel
