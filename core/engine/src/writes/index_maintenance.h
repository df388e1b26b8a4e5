// Index maintenance of one row change: every index of the row's collection brought in step
// with the change from the old document to the new one (insert: no old; removal: no new).
//
// Only index entries are written here; the row record, its vector sidecars, the external-key
// mapping and the live row count are the caller's. The first error ends the call with the
// entries of earlier indexes left in the transaction; callers poison the handle.
//
// Entries per family (ord(n) is the order-preserving key integer):
//   scalar          'p' ord(index) scalar-key ord(sequence) -> empty (its own tree when it has
//                   one); which postings change, and the unique check: index/scalar/scalar_postings
//   exact vector    's' ord(index) ord(sequence) -> layout id u32 BE, field ordinal u16 BE
//   spatial point   't' ord(index) hilbert u32 BE ord(sequence) -> lon, lat f64 LE (own tree too)
//   spatial geometry one 0x7C cell key per covering cell -> the covering's 16-byte box
//   text            the live records update_text_index keeps (index/text/text_maintenance.h),
//                   from the analyzed texts of the old and the new document's field
//   quantized vector 'y' ord(index) ord(sequence) -> the row's quantized entry
//                   (index/vector/quantized_maintenance)
//   vamana graph    the row's node '}' and adjacency 7F records, through vamana_remove and
//                   vamana_insert when its record changes (index/vector/vamana_maintenance)
//
// (1) Dropping indexes are left untouched; Building and Ready ones are maintained alike.
// (2) Each family compares the old entry with the new one and writes nothing when they are
//     equal; a pure insert reads no stored entry.
// (3) The collection's index list is cached on the handle with the index generation it was
//     read under, and reused while the generation stays (a descriptor rewrite during the call,
//     a per-index tree's new root, raises it and the list is read again next time).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/text/analyzer.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/engine/src/schema/layout.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// The analyzed text a new document gives each text index of its collection that is building
// or ready (none for an absent or null field). A put computes them before it changes anything,
// so that a text the analyzer refuses leaves the store untouched, and hands them to
// write_row_and_indexes. Errors: catalog_entry's and collection_indexes' (on a list cache
// miss); InvalidInput "indexed text field holds a value that is not text" and the analyzer's
// limit messages.
struct NewRowTexts {
  std::vector<std::pair<IndexId, std::optional<AnalyzedText>>> texts;
};
[[nodiscard]] Result<NewRowTexts> analyze_new_row_texts(Database& db, CollectionId collection,
                                                        const JsonValue& document);

// `new_layout` and `new_sidecars` describe the new row (the layout it is encoded under and
// its vector sidecars); both are ignored without a new document. Errors: catalog_entry's and
// collection_indexes' (on a list cache miss); Corrupt "exact vector descriptor family/kind",
// "current indexed vector field is absent", "current indexed vector field changed kind",
// "exact vector sidecar length", "non-finite exact vector sidecar", "vector field ordinal
// overflow", "spatial point descriptor family/options", "spatial geometry descriptor
// family/options"; current_quantized_entry's and keep_vamana_node's; the text analysis's (as
// analyze_new_row_texts', for the texts `new_texts` does not give) and update_text_index's;
// scalar_posting_change's (index/scalar/scalar_postings.h) and the helpers' errors below; the
// spatial extraction and covering errors; Failed, ReadOnly, Kernel / Unsupported of the store.
[[nodiscard]] Result<void> write_row_and_indexes(Database& db, EntityId entity,
                                                 const JsonValue* old_document,
                                                 const JsonValue* new_document,
                                                 const Layout* new_layout,
                                                 std::span<const VectorSidecarEntry> new_sidecars,
                                                 const NewRowTexts* new_texts = nullptr);

// Writes one entry into the index's tree: the store tree, or its own tree, created on the
// first entry; when its root page changes the descriptor records it and is rewritten (the
// index generation rises). Errors: Failed, ReadOnly, Kernel(StorePoisoned), Kernel(ReadOnly)
// for a snapshot store, Kernel(TooLarge) before anything changes, the checkpoint's and the
// write's kernel errors (a failed write poisons the store; Unsupported for an unsupported page
// format), encode_index_descriptor's.
[[nodiscard]] Result<void> put_index_entry(Database& db, IndexDescriptor& descriptor,
                                           kernel::Bytes key, kernel::Bytes value);

}  // namespace zorvial::engine
