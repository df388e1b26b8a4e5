// A real database in a private temporary directory for the tests of the call bodies, with the
// verbs the writer's scope would run around a write body (commit, roll back) and reopen.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "dist/ffi/db_error.h"
#include "engine/collections/database.h"
#include "engine/collections/flush.h"
#include "engine/collections/names.h"
#include "engine/collections/open.h"
#include "engine/collections/restore.h"
#include "engine/collections/writes/row_put.h"
#include "engine/lib/json_text.h"

namespace zorvial::dist::testing {

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zv-dist-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    reopen();
  }
  void TearDown() override {
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  engine::Database& db() { return *db_; }
  void reopen() {
    db_.reset();
    engine::StoreConfig config;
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

  std::string dir_;
  std::optional<engine::Database> db_;
};

// The text a DbError carrying an engine error shows.
inline std::string engine_text(const DbError& e) {
  if (const auto* engine_error = std::get_if<engine::Error>(&e.payload()))
    return engine_error->display();
  if (const auto* unknown = std::get_if<UnknownCollection>(&e.payload())) {
    return "unknown collection " + unknown->collection;
  }
  return "another DbError";
}

}  // namespace zorvial::dist::testing
