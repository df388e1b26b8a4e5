/*
 * Scans index or row records and marks each sequence found in a bitmap, from which a NOT can
 * subtract its leaf's set. The three universes share metered_prefix_pass and differ in key prefix,
 * budget resource and the way a sequence is read from an entry. Point postings and row keys go
 * through MembershipSet::insert_sequence, which can refuse a sequence with an error. The text
 * universe sets and clears bits directly, so it must test the span itself first.
 */
#include "core/engine/src/query/membership/membership_universes.h"

#include <limits>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/norm_block.h"
#include "core/engine/src/index/text/text_records.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/keys/point_posting.h"
#include "core/engine/src/query/reads/index_reads.h"
#include "core/engine/src/records/row_keys.h"

namespace zorvial::engine {

namespace {

// One pass over the keys that begin with `prefix` in `tree`, each read metered as one step and
// one unit of `resource`; `visit` sees every entry of the prefix.
template <class Visit>
QResult<void> metered_prefix_pass(Database& db, const TreeSelector& tree, const Key& prefix,
                                  BudgetResource resource, BudgetMeter& meter, Visit&& visit) {
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, tree, prefix));
  while (true) {
    // Step and charge come before the peek, so a budget refusal stops the pass before the read it
    // would not cover. The read that finds the end is paid for too: three entries cost four units
    // of `resource`.
    ZV_TRY(meter.step());
    ZV_TRY(meter.charge(resource, 1));
    std::optional<kernel::EntryView> entry = ZV_TRY(cursor.peek());
    // Keys are ordered, so the entries of the prefix lie together after the seek; the pass ends at
    // the first key outside it or at the end of the tree.
    if (!entry || !key_has_prefix(entry->key, prefix)) return {};
    // The visitor receives a view of the entry and must be done with it before the cursor moves
    // on.
    ZV_TRY(visit(*entry));
    cursor.step();
  }
}

// The sequence right after `prefix` in `key`, which must end there; Corrupt `what` otherwise
// (and for sequence 0 when `nonzero`).
Result<uint64_t> trailing_sequence(kernel::Bytes key, size_t prefix_size, bool nonzero,
                                   const char* what) {
  // Decoding moves `at` past the sequence, so any difference from the key's size afterwards means
  // that extra bytes follow it.
  size_t at = prefix_size;
  uint64_t sequence = ZV_TRY(decode_ord_u64(key, at));
  if (at != key.size() || (nonzero && sequence == 0)) return std::unexpected(Error::corrupt(what));
  return sequence;
}

// Sequences count from 1 and bits from 0: sequence 1 is bit 0 of byte 0, and sequence 10 is bit 1
// of byte 1, as 9 / 8 = 1 and 9 % 8 = 1. There is no bounds check; sequence 0 would wrap to a huge
// index, so callers must test the range first.
void set_sequence_bit(std::vector<uint8_t>& bitmap, uint64_t sequence) {
  bitmap[(sequence - 1) / 8] |= static_cast<uint8_t>(1u << ((sequence - 1) % 8));
}

void clear_sequence_bit(std::vector<uint8_t>& bitmap, uint64_t sequence) {
  // The complement is taken on a 32-bit or wider unsigned value and then cut back to a byte: for
  // sequence 10 the mask is 0xFD, which keeps the other seven bits.
  bitmap[(sequence - 1) / 8] &= static_cast<uint8_t>(~(1u << ((sequence - 1) % 8)));
}

}  // namespace

QResult<MembershipSet> point_posting_universe(Database& db, const IndexDescriptor& index,
                                              uint64_t bitmap_bytes, bool fits,
                                              BudgetMeter& meter) {
  if (!fits) return MembershipSet::overflow();
  const Key prefix = point_entry_prefix(index.id);
  std::vector<uint8_t> bitmap(bitmap_bytes, 0);
  // Taken only by an index that has a tree of its own; one without it goes on to the pass through
  // index_tree_of.
  if (index.tree && index.tree->root_page == 0) return MembershipSet::bitmap(std::move(bitmap));
  ZV_TRY(metered_prefix_pass(db, index_tree_of(index), prefix, BudgetResource::SpatialPostings,
                             meter, [&](const kernel::EntryView& entry) -> Result<void> {
                               // The whole posting is decoded although only its sequence is used,
                               // so a malformed entry fails the build instead of silently missing
                               // from the universe.
                               PointPosting posting =
                                   ZV_TRY(decode_point_posting(prefix, entry.key, entry.value));
                               return MembershipSet::insert_sequence(bitmap, posting.sequence);
                             }));
  return MembershipSet::bitmap(std::move(bitmap));
}

QResult<MembershipSet> text_norm_universe(Database& db, IndexId text_index,
                                          const MembershipSpan& span, BudgetMeter& meter) {
  if (!span.fits) return MembershipSet::overflow();
  std::vector<uint8_t> bitmap(span.bitmap_bytes, 0);
  // Guards the unchecked bit helpers: 0 would wrap below the first bit, and a sequence above the
  // span could fall past the end of the bitmap.
  auto in_span = [&](uint64_t sequence) { return sequence >= 1 && sequence <= span.span; };

  const Key blocks = index_tag_key(kTextNormBlockTag, text_index);
  std::vector<NormEntry> entries;
  ZV_TRY(metered_prefix_pass(
      db, MainTree{}, blocks, BudgetResource::TextPostings, meter,
      [&](const kernel::EntryView& entry) -> Result<void> {
        uint64_t block =
            ZV_TRY(trailing_sequence(entry.key, blocks.size(), false, "text norm block key"));
        ZV_TRY(decode_norm_block(entry.value, entries));
        for (const NormEntry& present : entries) {
          // Block 3 with offset 5 stands for sequence 3 * 256 + 5 = 773. The division tests for
          // overflow before multiplying: block 2^56 with offset 5 would otherwise wrap round to 5
          // and mark the wrong row. Such a value becomes the 64-bit maximum instead, which in_span
          // rejects for any smaller span.
          uint64_t sequence = block > (std::numeric_limits<uint64_t>::max() - present.offset) / 256
                                  ? std::numeric_limits<uint64_t>::max()
                                  : block * 256 + present.offset;
          if (in_span(sequence)) set_sequence_bit(bitmap, sequence);
        }
        return {};
      }));

  const Key heads = index_tag_key(kTextDocLengthTag, text_index);
  const bool empty_allowed = (db.feature_word() & feature::kPackedText) != 0;
  ZV_TRY(metered_prefix_pass(db, MainTree{}, heads, BudgetResource::TextPostings, meter,
                             [&](const kernel::EntryView& entry) -> Result<void> {
                               uint64_t sequence = ZV_TRY(trailing_sequence(
                                   entry.key, heads.size(), false, "text norm head key"));
                               std::optional<uint32_t> length =
                                   ZV_TRY(decode_text_doc_length(entry.value, empty_allowed));
                               // The span test comes after both decodes, so a damaged key or
                               // length is reported even when its sequence would be ignored.
                               if (!in_span(sequence)) return {};
                               // If the blocks marked sequence 10 and its own record is empty, the
                               // bit is cleared here; were the passes swapped, the block would set
                               // it again.
                               if (length)
                                 set_sequence_bit(bitmap, sequence);
                               else
                                 clear_sequence_bit(bitmap, sequence);
                               return {};
                             }));
  return MembershipSet::bitmap(std::move(bitmap));
}

QResult<MembershipSet> collection_row_universe(Database& db, CollectionId collection,
                                               uint64_t bitmap_bytes, bool fits,
                                               BudgetMeter& meter) {
  if (!fits) return MembershipSet::overflow();
  const Key prefix = collection_key_prefix(kRowKeyTag, collection);
  std::vector<uint8_t> bitmap(bitmap_bytes, 0);
  ZV_TRY(metered_prefix_pass(db, MainTree{}, prefix, BudgetResource::PrimaryReads, meter,
                             [&](const kernel::EntryView& entry) -> Result<void> {
                               // Passing true for `nonzero` makes a row key with sequence 0 fail
                               // as a bad entity identity before insert_sequence sees it.
                               uint64_t sequence = ZV_TRY(trailing_sequence(
                                   entry.key, prefix.size(), true, "entity identity"));
                               return MembershipSet::insert_sequence(bitmap, sequence);
                             }));
  return MembershipSet::bitmap(std::move(bitmap));
}

}  // namespace zorvial::engine
