// The complement universes of a membership build: for a NOT over a leaf, every row that the
// leaf's family could have matched, as a bitmap of the query collection's span, built from the
// family's own records without reading a row. The walk subtracts the leaf's set from it.
//
//   point_posting_universe   NOT over a point leaf: every sequence with a posting in the point
//                            index ('t' ord(index) hilbert ord(sequence)), whatever its point;
//   text_norm_universe       NOT over a text leaf: every sequence whose document-length record
//                            ('v' ord(index) ord(sequence)) holds a length, or that has none and
//                            a norm block ('{' ord(index) ord(block)) presents;
//   collection_row_universe  NOT over a semi-join id set: every row key ('@' ord(collection)
//                            ord(sequence)).
//
// Invariants: (1) when the span's bitmap does not fit the 8 MiB cap the universe is Overflow
// and nothing is read, stepped or charged; (2) otherwise the result is a Bitmap of exactly
// bitmap_bytes bytes, never Sorted; (3) every read of a pass, the one that ends it included,
// costs two meter steps and one unit of the family's resource (spatial_postings, text_postings,
// primary_reads); (4) cursors and the partial bitmap are released on every outcome.
#pragma once

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/sets/membership_set.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

// Every posting of the point `index` decoded and checked, its sequence's bit set. An index
// whose own tree has no root yet gives the all-zero bitmap without a charge.
// Errors: the seek's (Failed, Kernel StorePoisoned, the tree's kernel error); the meter's
// (spatial_postings); Kernel or Unsupported from the cursor; decode_point_posting's Corrupt
// texts; Corrupt "membership posting sequence is zero", "membership posting sequence past the
// collection span".
[[nodiscard]] QResult<MembershipSet> point_posting_universe(Database& db,
                                                            const IndexDescriptor& index,
                                                            uint64_t bitmap_bytes, bool fits,
                                                            BudgetMeter& meter);

// The norm-block pass, then the document-length pass, so that a document-length record decides
// its sequence over any block: a 4-byte length sets the bit, an empty value (legal only when
// the header admits packed text) clears it. Sequences 0 and above the span are passed over.
// Errors: the seeks'; the meter's (text_postings); Kernel or Unsupported from the cursors;
// Corrupt "text norm block key", "text norm head key", decode_ord_u64's,
// decode_norm_block's and decode_text_doc_length's texts.
[[nodiscard]] QResult<MembershipSet> text_norm_universe(Database& db, IndexId text_index,
                                                        const MembershipSpan& span,
                                                        BudgetMeter& meter);

// One bit per row key of `collection`; the row values are never read.
// Errors: the seek's; the meter's (primary_reads); Kernel or Unsupported from the cursor;
// decode_ord_u64's texts; Corrupt "entity identity" (a sequence 0 or bytes after it),
// "membership posting sequence past the collection span".
[[nodiscard]] QResult<MembershipSet> collection_row_universe(Database& db, CollectionId collection,
                                                             uint64_t bitmap_bytes, bool fits,
                                                             BudgetMeter& meter);

}  // namespace zorvial::engine
