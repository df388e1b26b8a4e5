// The describe answer: what the catalog knows of one collection, as one JSON object.
//
// Everything is gathered under the caller's one hold of the read access (so fields, indexes,
// flag and count describe one state) and the answer is built from the gathered views:
//
//   {"fields":[field...],"indexes":[index...],"name":N,"rows":count|null,"timestamps":bool}
//   field: {"declared":text|null,"dimension":n (vector only),"kind":word,"name":text,
//           "primary_key":bool}
//   index: {"family":word,"field":text,"name":text,"ready":bool,"unique":bool}
//
// The key field "_key" (text, declared "TEXT", primary key) comes first, then the layout's
// fields in layout order. `rows` is the maintained count only; no walk stands in for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "dist/ffi/db_error.h"

namespace zorvial::dist {

struct FieldView {
  engine::Kind kind;
  std::string name;
  std::optional<std::string> declared;
  bool primary_key = false;
};

struct IndexView {
  std::string name;
  std::string field;
  bool unique = false;
  bool ready = false;
  engine::IndexFamily family = engine::IndexFamily::Scalar;
};

// The answer's words for kinds and index families.
std::string_view kind_word(engine::Kind::Code code);
std::string_view index_family_word(engine::IndexFamily family);

// The index views of the descriptors, in their order.
std::vector<IndexView> index_views(const std::vector<engine::IndexDescriptor>& descriptors);

// The describe answer of the default schema's `collection`, or nothing when there is no
// collection of that name. `name` in the answer is `collection` as given. Errors:
// resolve_collection's, collection_layout's, catalog_entry's, collection_indexes',
// live_row_count's.
[[nodiscard]] DbResult<std::optional<engine::JsonValue>> describe_collection(
    engine::Database& db, std::string_view collection);

}  // namespace zorvial::dist
