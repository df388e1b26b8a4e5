/*
 * Lists the name dictionary in one forward walk over the keys that begin with the lookup tag,
 * splitting the entries by their kind byte. The first bad record fails the whole read, so a caller
 * gets no partial list.
 */
#include "core/engine/src/index/graph/graph_names.h"

#include <string_view>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/unicode/utf8_check.h"

namespace zorvial::engine {

using kernel::Bytes;

Result<GraphNames> read_graph_names(Database& db) {
  const uint8_t tag = kGraphNameLookupTag;
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(&tag, 1)));
  GraphNames names;
  size_t accepted = 0;
  while (true) {
    auto entry = ZV_TRY(cursor.peek());
    if (!entry || entry->key.empty() || entry->key[0] != kGraphNameLookupTag) break;
    Bytes key = entry->key;
    // The size test comes first so that key[1] exists when it is read.
    if (key.size() == 1 || key[1] > kGraphContextName)
      return std::unexpected(Error::corrupt("graph name lookup key"));
    if (accepted >= kGraphNameReadBound)
      return std::unexpected(Error::corrupt("graph name dictionary bound exceeded"));
    std::string_view name(reinterpret_cast<const char*>(key.data()) + 2, key.size() - 2);
    // check_utf8 yields a true value when the bytes are not valid UTF-8.
    if (check_utf8(name)) return std::unexpected(Error::corrupt("graph name lookup encoding"));
    size_t position = 0;
    uint64_t id = ZV_TRY(decode_ord_u64(entry->value, position));
    if (id == 0 || position != entry->value.size())
      return std::unexpected(Error::corrupt("graph name lookup value"));
    auto& list = key[1] == kEdgeTypeName ? names.edge_types : names.contexts;
    list.push_back(GraphNameEntry{id, std::string(name)});
    ++accepted;
    // Advances only after the name and id have been copied out of the entry.
    cursor.step();
  }
  return names;
}

}  // namespace zorvial::engine
