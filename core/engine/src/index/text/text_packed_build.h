// The packed build of a text index: fills a newly registered text index from the rows its
// collection already holds with packed records (text_segment.h, norm_block.h) in place of
// one live posting per (term, row) and one length per row, then marks the index ready.
//
// Order of work:
// 1. Purge: every 'z', 'u' and 'w' record of the index is deleted, 4096 keys per commit.
// 2. Reset: a nonzero 'x' is rewritten as (0, 0) and committed.
// 3. Scan: the collection's rows in key order, in batches of 65536 rows. Each term keeps one
//    open segment in memory, closed when the next posting would take it past 3600 bytes;
//    after a batch that leaves more than 64 MiB of open segment bodies every open segment is
//    closed. What a batch closed is published, sorted by key.
// 4. Finish: the last norm block, every term's open segment and its 'w' record are
//    published; then the norm blocks, 'x' = (documents, tokens), and the descriptor as ready,
//    and a commit.
//
// Publishing counts (value bytes / 64) + 1 units per record; every `chunk_size` units make a
// chunk, and every `commit_interval` chunks the transaction commits. The count runs across all
// publications and the norm blocks of one build. The packed-text feature of the header is set
// before the first packed record is written (it switches every text index of the database to
// packed mode and is never cleared).
//
// The build is not atomic: a failure ends it at once, what earlier commits made durable stays,
// the rest is the caller's open transaction, and the index stays building. It runs on the
// writer's thread inside its write transaction for its whole length.
#pragma once

#include <cstdint>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

inline constexpr uint64_t kTextPurgeBatch = 4096;
inline constexpr uint64_t kTextScanBatch = 65536;
inline constexpr uint64_t kTextBuildMemoryThreshold = 64ull << 20;
inline constexpr uint64_t kTextPublishUnitBytes = 64;

// Builds text index `d` (building) from its collection's rows and writes it ready; on success
// `d` is ready. REQUIRES: chunk_size >= 1, commit_interval >= 1. Errors: Corrupt "text
// descriptor family/options" (not a plain text index of version 1), "missing text corpus
// statistics"; the row reads' (decode_entity_key's, the layout-id read's, load_layout's,
// the record's); InvalidInput "historical indexed text field changed kind" and the analyzer's
// limit messages; Corrupt "zero text posting frequency", "text document frequency overflow",
// "text segment postings must ascend", "text document count overflow", "text token count
// overflow", the builders' own; admit_packed_text_feature's ("missing index header");
// Failed, ReadOnly and the kernel's errors of the reads, writes and commits.
[[nodiscard]] Result<void> build_packed_text_index(Database& db, IndexDescriptor& d,
                                                   uint64_t chunk_size, uint64_t commit_interval);

// How a building text index is to be filled: by the packed build (it holds no document
// length, 'v' or '{'), or row by row through the live records (it holds lengths but no
// packed segment, rows having been written while it was building).
enum class TextBuildRoad : uint8_t { Packed, RowByRow };

// The road for building text index `index`. Errors: InvalidInput "this text index's packed
// build was interrupted after it published documents; cancel it with begin_drop_index and
// create it again" when it holds lengths and packed segments; the readers' errors.
[[nodiscard]] Result<TextBuildRoad> text_build_road(Database& db, IndexId index);

}  // namespace zorvial::engine
