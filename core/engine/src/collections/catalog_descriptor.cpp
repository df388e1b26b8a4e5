/*
 * Refuses each catalog descriptor record with Unsupported, without looking at its bytes.
 */
#include "engine/collections/catalog_descriptor.h"

namespace zorvial::engine {

Result<CatalogDescriptor> decode_catalog_descriptor(kernel::Bytes) {
  return std::unexpected(Error::unsupported("catalog descriptors are not decoded yet"));
}

}  // namespace zorvial::engine
