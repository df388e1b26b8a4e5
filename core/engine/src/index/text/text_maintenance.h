// Per-row maintenance of a text index: update_text_index keeps the live records of one index
// (text_records.h: 'u' postings, 'v' document length, 'w' term statistics, 'x' corpus
// statistics) in step with one row, given the analyzed text of the indexed field before and
// after the row's write. The row write path calls it for every text index that is building or
// ready; a build calls it with the same text twice for a row that already has a length, which
// then writes nothing and only checks the stored records.
//
// (1) A row without a stored length counts as not indexed: its old text contributes nothing
//     and the call indexes the new text as an insert.
// (2) Every record read is checked against the old text before anything is derived from it,
//     so a stored state that disagrees with the row's text is reported as Corrupt, never
//     made worse.
// (3) Packed mode (text_point_read.h, packed_text_mode): postings and lengths of the packed
//     build are never rewritten; live records are laid over them. A term that a packed row
//     loses gets a 'u' of frequency 0, a packed row that is deleted an empty 'v'. A row with
//     only live records is written and deleted as in legacy mode.
// (4) Only what changes is written. The order of writes is fixed: for each term of the union
//     of the two texts, in ascending byte order, its posting, then its term statistics; then
//     the document length; then the corpus statistics.
//
// The call stops at the first failure and undoes nothing: what it already wrote stays in the
// open transaction, and the caller fails the write. It runs on the writer's thread, inside its
// open write transaction, and keeps no state between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/text/analyzer.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// Told of each write right after it succeeded: a put of `value` under `key`, or a removal of
// `key` when `value` is none.
using TextWriteObserver =
    std::function<void(kernel::Bytes key, std::optional<kernel::Bytes> value)>;

// Brings the records of text index `d` for row `sequence` from `old_text` to `new_text`; none
// stands for a row that did not exist, is deleted, or whose field is absent or null.
// Errors (Corrupt): "text descriptor family/options" (not a plain text index of version 1),
// "text norm exists for absent old value", "text norm disagrees with primary text", "ready
// text index is missing a document norm", "text corpus statistics underflow", "text posting
// frequency length", "zero text posting frequency", "text posting disagrees with primary
// text", "unexpected text posting", "text posting is missing", "text posting has no term
// statistics", "text document frequency exceeds corpus", "text document frequency overflow",
// "text document frequency underflow", "text document count underflow", "text document count
// overflow", "text token count underflow", "text token count overflow"; the readers' errors
// unchanged ("missing text corpus statistics", Failed for a poisoned handle, Kernel,
// Unsupported); ReadOnly and the put's or delete's Kernel error from the writes.
[[nodiscard]] Result<void> update_text_index(Database& db, const IndexDescriptor& d,
                                             uint64_t sequence,
                                             const std::optional<AnalyzedText>& old_text,
                                             const std::optional<AnalyzedText>& new_text);

// As above, telling `observe` of every write in the order it happens.
[[nodiscard]] Result<void> update_text_index(Database& db, const IndexDescriptor& d,
                                             uint64_t sequence,
                                             const std::optional<AnalyzedText>& old_text,
                                             const std::optional<AnalyzedText>& new_text,
                                             const TextWriteObserver& observe);

// The corpus statistics a newly registered text index starts from, (0, 0), written into the
// open transaction; the statement that creates the index writes it before the build. Errors:
// ReadOnly, Failed, and the put's Kernel error (which poisons the store).
[[nodiscard]] Result<void> write_empty_text_corpus(Database& db, IndexId index);

}  // namespace zorvial::engine
