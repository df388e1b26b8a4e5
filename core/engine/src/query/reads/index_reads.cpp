/*
 * Point reads and backward seeks both pick their tree through index_tree_of, so the two see the
 * same entries for a given descriptor.
 */
#include "core/engine/src/query/reads/index_reads.h"

namespace zorvial::engine {

TreeSelector index_tree_of(const IndexDescriptor& index) {
  if (index.tree) return *index.tree;
  return MainTree{};
}

Result<std::optional<std::vector<uint8_t>>> read_index_entry(Database& db,
                                                             const IndexDescriptor& index,
                                                             kernel::Bytes key) {
  // ZV_TRY unwraps only the outer result; the inner one still holds either a kernel error or an
  // optional that is empty for an absent key.
  auto found = ZV_TRY(tx_get(db, index_tree_of(index), key));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  return std::move(*found);
}

Result<TxReverseCursor> index_reverse_seek(Database& db, const IndexDescriptor& index,
                                           kernel::Bytes key) {
  return tx_reverse_seek(db, index_tree_of(index), key);
}

}  // namespace zorvial::engine
