/*
 * Works out which posting a row change takes out of a scalar index and which it puts in, and
 * refuses a value that another row already holds in a unique index. The old and new documents each
 * go through the same key derivation, and equal keys end the work early. Otherwise the new key is
 * checked against the tree before either posting is built. The tree is only read here: the answer
 * names the keys to remove and add, and writing them is left to the caller.
 */
#include "core/engine/src/index/scalar/scalar_postings.h"

#include <utility>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/keys/scalar_index_key.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::Bytes;

Result<std::vector<uint8_t>> scalar_index_value(std::string_view field, Kind kind,
                                                const std::optional<IndexExpression>& expression,
                                                const JsonValue& document) {
  const JsonValue* member = document.find(field);
  if (!expression) return scalar_value_key(kind, member);
  std::optional<JsonValue> rendered = render_value_text(*expression, member);
  // An expression that gives nothing is passed on as absent, so the row is still indexed, under
  // the NULL key.
  return scalar_value_key(kind, rendered ? &*rendered : nullptr);
}

Error unique_violation(const IndexDescriptor& d) {
  return Error::constraint(
      "23505", kernel::str_cat("duplicate key value violates unique constraint `", d.name,
                               "`: Key (", d.field, ") already exists"));
}

Result<void> check_scalar_unique(Database& db, const IndexDescriptor& d, Bytes value_key,
                                 uint64_t sequence) {
  // NULL never conflicts, so a unique index accepts many rows without the field.
  if (!d.unique || (value_key.size() == 1 && value_key[0] == kScalarNullKey)) return {};
  // The prefix stops before the sequence, so the scan meets this value's postings from every row.
  // It relies on no value key being the start of a longer one, whose leftover bytes would not read
  // as a single sequence.
  Key prefix = scalar_posting_prefix(d.id);
  prefix.insert(prefix.end(), value_key.begin(), value_key.end());
  TreeSelector tree = d.tree ? TreeSelector(*d.tree) : TreeSelector(MainTree{});
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, tree, Bytes(prefix)));
  while (true) {
    std::optional<kernel::OwnedEntry> entry = ZV_TRY(cursor.next());
    if (!entry || !key_has_prefix(entry->key, prefix)) return {};
    auto holder = posting_sequence(Bytes(entry->key).subspan(prefix.size()));
    if (!holder || !entry->value.empty())
      return std::unexpected(Error::corrupt("unique scalar entry"));
    // The row's own posting is no conflict, so the scan goes on to look for another holder.
    if (*holder == sequence) continue;
    return std::unexpected(unique_violation(d));
  }
}

Result<ScalarPostingChange> scalar_posting_change(Database& db, const IndexDescriptor& d,
                                                  uint64_t sequence, const JsonValue* old_document,
                                                  const JsonValue* new_document) {
  std::optional<std::vector<uint8_t>> old_key;
  std::optional<std::vector<uint8_t>> new_key;
  if (old_document)
    old_key = ZV_TRY(scalar_index_value(d.field, d.kind, d.expression, *old_document));
  if (new_document)
    new_key = ZV_TRY(scalar_index_value(d.field, d.kind, d.expression, *new_document));
  ScalarPostingChange change;
  // Returning here also skips the unique check, since the row adds no value it did not already
  // have.
  if (old_key && new_key && *old_key == *new_key) return change;
  if (new_key) ZV_TRY(check_scalar_unique(db, d, Bytes(*new_key), sequence));
  if (old_key) change.removed = posting_key(d.id, Bytes(*old_key), sequence);
  if (new_key) change.added = posting_key(d.id, Bytes(*new_key), sequence);
  return change;
}

}  // namespace zorvial::engine
