/*
 * Flattens type descriptors into the positional rows of pg_type. It neither sorts nor filters, so
 * row order and content are whatever the caller passes; within this layer that is the list from
 * pg_type_rows.
 */
#include "lang/src/virtual/pg_type_rows.h"

#include <limits>
#include <utility>

namespace zorvial::lang {

// Takes the descriptors by value so that their strings can be moved into the rows; a caller that
// passes a temporary pays for no copy.
std::vector<std::vector<RowValue>> collect_catalog_rows(std::vector<PgTypeDescriptor> types) {
  using V = RowValue;
  std::vector<std::vector<RowValue>> rows;
  rows.reserve(types.size());
  for (PgTypeDescriptor& type : types) {
    // A namespace OID past the signed range cannot occur (OIDs are 32-bit); it saturates.
    const int64_t namespace_oid =
        type.namespace_oid > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
            ? std::numeric_limits<int64_t>::max()
            : static_cast<int64_t>(type.namespace_oid);
    // By-value is derived from the length: int8 with 8 gives true, text and the array types with
    // -1 give false. Element and array are 0 where a type has none.
    rows.push_back({V::integer(type.oid), V::text(std::move(type.name)), V::integer(namespace_oid),
                    V::integer(10), V::integer(type.length), V::boolean(type.length > 0),
                    V::text("b"), V::text(std::move(type.category)), V::boolean(false),
                    V::boolean(true), V::text(","), V::integer(0), V::integer(type.element),
                    V::integer(type.array), V::boolean(false), V::integer(0), V::integer(-1),
                    V::integer(0)});
  }
  return rows;
}

}  // namespace zorvial::lang
