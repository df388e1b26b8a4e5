// The call-body fixture with two more verbs: a collection's id by name and an uncommitted put.
#pragma once

#include <string_view>

#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/src/writes/row_put.h"
#include "dist/tests/support/calls_fixture.h"

namespace zorvial::dist::testing {

class DatabaseTest : public CallsTest {
 protected:
  // The collection of `name` in the default schema (it must exist).
  engine::CollectionId id_of(std::string_view name) {
    auto found = engine::resolve_collection(db(), "public", name);
    EXPECT_TRUE(found && *found) << name;
    return found && *found ? **found : engine::CollectionId{};
  }
  // Puts the row `key` with the document written as JSON text (not committed).
  engine::EntityId put(std::string_view collection, std::string_view key, std::string_view json) {
    auto document = engine::parse_json_text(json);
    EXPECT_TRUE(document) << json;
    auto put = engine::put_entry(db(), id_of(collection), key, *document);
    EXPECT_TRUE(put) << put.error().display();
    return put ? *put : engine::EntityId{};
  }
};

}  // namespace zorvial::dist::testing
