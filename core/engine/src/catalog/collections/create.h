// Collection layouts as create and alter build them: "__z7_key" (text) first, then the
// declared fields in order, then `_created_unix` and `_updated_unix` (int) when the collection
// keeps timestamps. Database::create_collection itself is declared with the handle.
#pragma once

#include <cstdint>
#include <span>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/schema/layout.h"

namespace zorvial::engine {

class Database;

// The layout `layout_id` of the declared fields. Errors (InvalidInput): "managed/reserved field
// declaration" for `_id`, `_key`, "__z7_key", `_collection` (and the two timestamp fields when
// timestamps are kept), then the layout encoder's refusals as their texts.
[[nodiscard]] Result<Layout> build_collection_layout(uint32_t layout_id,
                                                     std::span<const LayoutField> fields,
                                                     bool timestamps);

// The definition writes that create and alter share: the feature bits the descriptor needs
// (declared types 0x800, column rules 0x1000), the layout's replicas, then the descriptor's.
// The first failure ends it; the caller poisons the handle.
[[nodiscard]] Result<void> write_collection_definition(Database& db, const Layout& layout,
                                                       const CatalogDescriptor& descriptor);

}  // namespace zorvial::engine
