// The verbs the vector index tests share over the "docs" collection of IndexFixture: put and
// delete rows by key, roll back, and register and build an index of one family.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/index_fixture.h"
#include "core/engine/tests/support/json_fixture.h"

namespace zorvial::engine::testing {

class VectorIndexFixture : public IndexFixture {
 protected:
  void put(const std::string& key, const std::string& doc) {
    auto done = put_entry(db(), docs_, key, json(doc));
    ASSERT_TRUE(done) << key << ": " << done.error().display();
  }
  void remove(const std::string& key) {
    auto done = delete_row(db(), docs_, kernel::bytes_of(key));
    ASSERT_TRUE(done) << key << ": " << done.error().display();
  }
  void rollback() {
    auto done = restore_catalog_after_rollback(db());
    ASSERT_TRUE(done) << done.error().display();
  }

  // Registers an index of `family` over emb and builds it; the build commits as it goes.
  IndexId build_index(const std::string& name, IndexFamily family, uint64_t rows_per_unit) {
    IndexId id = create(family_request(docs_, name, family));
    commit();
    auto built = build_index_step(db(), id, rows_per_unit);
    EXPECT_TRUE(built) << built.error().display();
    commit();
    EXPECT_EQ(descriptor(id).state, IndexState::Ready);
    return id;
  }
};

}  // namespace zorvial::engine::testing
