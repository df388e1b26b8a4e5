// The row document a caller receives: the stored document with the member `_key` holding the
// row's external key. The record reads, the neighbour answer and the scan cursor all hand rows
// out in this one form.
#pragma once

#include <string_view>

#include "core/engine/src/json/json.h"

namespace zorvial::dist {

// The member of a row document that holds the row's external key.
inline constexpr std::string_view kRowKeyMember = "_key";

// When `document` is an object, sets its member `_key` to `key` as a JSON string, replacing a
// member of that name; any other value comes back unchanged.
engine::JsonValue document_with_key(engine::JsonValue document, std::string_view key);

}  // namespace zorvial::dist
