// A database made in the test for the compiler's tests: tables with declared columns, scalar
// indexes left building or built to READY, rows, and a compile context over the handle.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/json_fixture.h"
#include "core/engine/tests/support/store_test_util.h"
#include "lang/src/sql/bind/compile_context.h"

namespace zorvial::lang::testing {

class CompileFixture : public ::testing::Test {
 protected:
  void SetUp() override { db_.emplace(engine::testing::open_ok(dir_.sub("db"))); }

  engine::Database& db() { return *db_; }

  // A table of the public schema with these fields and declared SQL types.
  engine::CollectionId table(const std::string& name, std::vector<engine::LayoutField> fields,
                             std::vector<engine::DeclaredType> declared = {}) {
    auto id = db_->create_collection("public", name, std::move(fields), std::move(declared), {});
    EXPECT_TRUE(id) << id.error().display();
    commit();
    return id ? *id : engine::CollectionId{};
  }

  // A scalar index named `name` over `field`, registered and committed, left building.
  engine::IndexId named_index(engine::CollectionId collection, const std::string& name,
                              const std::string& field, engine::Kind kind) {
    engine::IndexRequest r;
    r.collection = collection;
    r.name = name;
    r.field = field;
    r.kind = kind;
    r.family = engine::IndexFamily::Scalar;
    r.per_index_tree = true;
    auto id = engine::create_index(*db_, r);
    EXPECT_TRUE(id) << id.error().display();
    commit();
    return id ? *id : engine::IndexId{};
  }

  // A scalar index over `field`, registered and committed; built to READY unless `build` is
  // false, which leaves it building.
  engine::IndexId scalar_index(engine::CollectionId collection, const std::string& field,
                               engine::Kind kind, bool build = true) {
    const engine::IndexId id =
        named_index(collection, "by_" + field + "_" + std::to_string(++indexes_), field, kind);
    if (!build) return id;
    auto built = engine::build_index_step(*db_, id, 256);
    EXPECT_TRUE(built) << built.error().display();
    commit();
    return id;
  }

  // The row's sequence.
  uint64_t put(engine::CollectionId collection, const std::string& key, const std::string& doc) {
    auto put = engine::put_entry(*db_, collection, key, engine::testing::json(doc));
    EXPECT_TRUE(put) << key << ": " << put.error().display();
    commit();
    return put ? put->sequence : 0;
  }

  void commit() {
    auto done = engine::flush_allocators(*db_);
    ASSERT_TRUE(done) << done.error().display();
  }

  CompileContext context(std::vector<ParamValue> params = {}) {
    return CompileContext(*db_, std::move(params));
  }

  kernel::testing::TempDir dir_;
  std::optional<engine::Database> db_;
  int indexes_ = 0;
};

}  // namespace zorvial::lang::testing
