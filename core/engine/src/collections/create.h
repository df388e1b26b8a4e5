// Collection layouts as create and alter build them: "__z7_key" (text) first, then the
// declared fields in order, then `_created_unix` and `_updated_unix` (int) when the collection
// keeps timestamps. Database::create_collection itself is declared with the handle.
#pragma once

#include <cstdint>
#include <span>

#include "engine/lib/error.h"
#include "engine/lib/layout.h"

namespace zorvial::engine {

// The layout `layout_id` of the declared fields. Errors (InvalidInput): "managed/reserved field
// declaration" for `_id`, `_key`, "__z7_key", `_collection` (and the two timestamp fields when
// timestamps are kept), then the layout encoder's refusals as their texts.
[[nodiscard]] Result<Layout> build_collection_layout(uint32_t layout_id, std::span<const LayoutField> fields,
                                                     bool timestamps);

}  // namespace zorvial::engine
