/*
 * Stamps the key into a document taken by value, so a caller's own copy stays unchanged.
 */
#include "dist/src/calls/row_document.h"

#include <utility>

namespace zorvial::dist {

engine::JsonValue document_with_key(engine::JsonValue document, std::string_view key) {
  if (document.is_object())
    document.as_object().insert_or_assign(kRowKeyMember, engine::JsonValue(key));
  return document;
}

}  // namespace zorvial::dist
