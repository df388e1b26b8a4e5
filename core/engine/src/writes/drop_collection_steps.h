// The second half of a collection drop: its removal in bounded, resumable steps.
//
// The first half, begin_drop_collection in index/graph/drop_collection_begin.h (below this
// folder, beside the graph whose edges its RESTRICT probe reads), marks the collection DROPPING
// (a drop state in its descriptor, phase 0, counter 0), sets the drop-in-flight bit 0x200 of
// the header, makes it the handle's dropping collection and commits. From then on every lookup
// refuses the collection and no edge may be linked onto its rows. drop_collection_step then
// removes one bounded batch per call and records its progress in the descriptor:
//
//   phase 0 "indexes"                one index-drop step of the lowest IndexId
//   phase 1 "vector sidecars"        up to 256 keys under 0x60 ord(collection)
//   phase 2 "rows"                   up to 256 rows under 0x40 ord(collection), under CASCADE
//                                    each row's incident edges first (at most 256 per row)
//   phase 3 "external-key mappings"  up to 256 keys under 0x20 ord(collection)
//   phase 4 "descriptor"             proves every keyspace of the collection empty, then removes
//                                    the name, live row count, descriptor, sequence and current
//                                    layout records (10 entries) and clears the header's bit
//
// A batch of fewer than 256 advances the phase; a full one stays, so a phase whose last batch is
// exactly 256 advances on the following, empty step.
// (1) The committed progress is the phase byte plus the keys that survive: a step after a crash
//     or a rollback resumes from the last committed phase without a scan.
// (2) A step's writes are durable only when the caller commits, and every caller commits after
//     each step (drop_collection_and_flush): one transaction holding a whole drop can pass the
//     WAL or page budget and then never commit.
// (3) A row with more than 256 incident edges is cascaded 256 edges per step and kept until it
//     has none, so a CASCADE drop always finishes.
// (4) Any failed step poisons the handle; the caller rolls back and steps again.
// Runs on the caller's thread inside the single writer's transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/graph/drop_collection_begin.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

class Database;

inline constexpr size_t kDropBatchKeys = 256;
// The endpoint-set runs the final step examines at most.
inline constexpr size_t kMaxEndpointRuns = 4096;

// What one step did.
struct DropStepResult {
  uint64_t removed = 0;  // entries removed by this step
  uint64_t total = 0;    // the descriptor's removed-entries counter after it
  DropPhase phase = DropPhase::Indexes;
  bool done = false;
  bool operator==(const DropStepResult&) const = default;
};

// One bounded step. Errors: the writer check's; load_catalog_descriptor's; InvalidInput "call
// begin_drop_collection first"; the phase's errors (index drop, cursors, deletes, the cascade,
// decode_entity_key); phase 4's Corrupt "drop of `{name}` reached its last step with its
// {label} keyspace not empty" / "... with its graph endpoint-set keyspace not empty" and
// InvalidInput "drop of `{name}` cannot prove its graph endpoint-set keyspace empty: more than
// 4096 distinct (context, edge type, direction) runs". Every failure poisons the handle.
[[nodiscard]] Result<DropStepResult> drop_collection_step(Database& db, CollectionId collection);

// Repeats a step and a commit (flush_allocators) until a step reports done; the final
// removed-entries counter. The first error of a step or a commit is returned.
[[nodiscard]] Result<uint64_t> drop_collection_and_flush(Database& db, CollectionId collection);

// The endpoint-set key builders and decoder are in catalog/format/catalog_keys.h.

}  // namespace zorvial::engine
