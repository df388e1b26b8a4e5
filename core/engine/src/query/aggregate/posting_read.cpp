/*
 * Reads a scalar index as a run of keys sharing one prefix, splitting each key into value bytes
 * and row sequence. open_postings stores the prefix and the codec kind in the cursor, and
 * next_posting relies on both to find the end of the run and the length of the value.
 * prefix_successor supplies the start key for a caller that wants to jump past a value.
 */
#include "core/engine/src/query/aggregate/posting_read.h"

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/keys/scalar_index_key.h"

namespace zorvial::engine {

QResult<PostingCursor> open_postings(Database& db, const IndexDescriptor& index,
                                     const std::vector<uint8_t>* start_key) {
  PostingCursor postings;
  Key prefix = scalar_posting_prefix(index.id);
  postings.prefix.assign(prefix.begin(), prefix.end());
  postings.kind = scalar_kind_of(index.kind);
  const std::vector<uint8_t>& start = start_key ? *start_key : postings.prefix;
  TreeSelector tree = index.tree ? TreeSelector(*index.tree) : TreeSelector(MainTree{});
  postings.cursor = ZV_TRY(tx_cursor_seek(db, tree, kernel::Bytes(start.data(), start.size())));
  return postings;
}

// For example, {0x61, 0xFF} becomes {0x62}, while {0xFF} has no successor.
std::optional<std::vector<uint8_t>> prefix_successor(std::vector<uint8_t> bytes) {
  while (!bytes.empty() && bytes.back() == 0xFF) bytes.pop_back();
  if (bytes.empty()) return std::nullopt;
  // Cannot wrap, since the loop left a last byte below 0xFF.
  ++bytes.back();
  return bytes;
}

QResult<bool> next_posting(PostingCursor& postings, BudgetMeter& meter, PostingRead& read) {
  // Charged before the read, so the call that finds the end costs a posting too.
  ZV_TRY(meter.charge(BudgetResource::ScalarPostings, 1));
  auto entry = ZV_TRY(postings.cursor.next());
  const kernel::Bytes prefix(postings.prefix.data(), postings.prefix.size());
  // A key outside the prefix belongs to something else in the same tree, so it ends the walk just
  // as running out of entries does.
  if (!entry || !key_has_prefix(kernel::Bytes(entry->key.data(), entry->key.size()), prefix)) {
    postings.cursor.close();
    return false;
  }
  const kernel::Bytes rest =
      kernel::Bytes(entry->key.data(), entry->key.size()).subspan(prefix.size());
  // The key stores no separate value length: decoding tells where the value stops and the sequence
  // begins.
  const uint64_t used = ZV_TRY(decode_scalar_key(postings.kind, rest));
  if (used > rest.size()) return std::unexpected(Error::corrupt("truncated scalar value key"));
  size_t position = used;
  const uint64_t sequence = ZV_TRY(decode_ord_u64(rest, position));
  if (!entry->value.empty() || sequence == 0 || position != rest.size())
    return std::unexpected(Error::corrupt("scalar index entry"));
  read.value.assign(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(used));
  read.sequence = sequence;
  return true;
}

}  // namespace zorvial::engine
