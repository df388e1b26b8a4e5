// A real database in a private temporary directory for the call body tests, with verbs to
// create collections, commit, roll back, parse JSON and look at a DbError.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/testing/temp_dir.h"
#include "dist/ffi/db_error.h"

namespace zorvial::dist::testing {

using engine::CollectionId;
using engine::Database;
using engine::JsonValue;
using engine::Kind;
using engine::LayoutField;

// Tests derive from this fixture and reach the database through db(), which needs a successful
// reopen() first. SetUp() does the first one, and if its assertion fails, gtest skips the test
// body.
class CallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    reopen();
  }
  void TearDown() override { db_.reset(); }

  Database& db() { return *db_; }
  void reopen() {
    // The old database is destroyed before the same path is opened again, so two never hold it at
    // once. If the open then fails, db_ stays empty and db() must not be called.
    db_.reset();
    engine::StoreConfig config;
    // 1 << 20 is 1,048,576 bytes, a budget of 1 MiB.
    config.budget_bytes = 1 << 20;
    auto opened = engine::open_database(dir_ + "/db", config);
    ASSERT_TRUE(opened) << opened.error().display();
    db_.emplace(std::move(*opened));
  }
  void commit() {
    auto flushed = engine::flush_allocators(db());
    ASSERT_TRUE(flushed) << flushed.error().display();
  }
  void rollback() {
    auto restored = engine::restore_catalog_after_rollback(db());
    ASSERT_TRUE(restored) << restored.error().display();
  }
  // A committed collection of `fields` in schema "public".
  CollectionId create(std::string_view name, std::vector<LayoutField> fields = {}) {
    auto created = db().create_collection("public", name, std::move(fields), {}, {});
    EXPECT_TRUE(created) << created.error().display();
    // Runs even when the creation failed, and is handed the whole database, so a test that means
    // to roll back other changes should create its collections first.
    commit();
    // A failed creation is recorded without stopping the test, which goes on with a default id.
    return created ? *created : CollectionId{};
  }

  static JsonValue json(std::string_view text) {
    auto parsed = engine::parse_json_text(text);
    EXPECT_TRUE(parsed) << parsed.error().display();
    return parsed ? std::move(*parsed) : JsonValue();
  }
  static std::string text(const JsonValue& value) { return engine::to_json_text(value); }

  // The engine error's display text; empty when the error is of another variant.
  static std::string engine_text(const DbError& error) {
    const auto* e = std::get_if<engine::Error>(&error.payload());
    return e ? e->display() : std::string();
  }
  // "{call} refused: {reason}" for a refusal; empty otherwise.
  static std::string refusal(const DbError& error) {
    const auto* r = std::get_if<Refused>(&error.payload());
    return r ? r->call + " refused: " + r->reason : std::string();
  }
  static std::optional<std::string> unknown_collection(const DbError& error) {
    const auto* u = std::get_if<UnknownCollection>(&error.payload());
    // nullopt means another variant, so a collection with an empty name can still be told apart
    // from it.
    return u ? std::optional<std::string>(u->collection) : std::nullopt;
  }
  static std::optional<std::pair<std::string, std::string>> no_row(const DbError& error) {
    const auto* n = std::get_if<NoRow>(&error.payload());
    // The collection comes first in the pair, the key second.
    return n ? std::optional(std::pair(n->collection, n->key)) : std::nullopt;
  }

  // Declared before db_, so it is destroyed after it: the directory outlives the open database
  // even without TearDown().
  kernel::testing::TempDir temp_{"calls"};
  std::string dir_;
  std::optional<Database> db_;
};

}  // namespace zorvial::dist::testing
