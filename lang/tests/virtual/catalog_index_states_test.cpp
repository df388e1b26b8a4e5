// Index states and an engine-registered unique expression index, as the catalog relations show
// them: states a SQL statement never leaves behind (building at a cursor, dropping) are set up
// in the engine, then read through SQL.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_drop.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/names.h"
#include "lang/tests/virtual/catalog_rows_fixture.h"

namespace zorvial::lang::testing {
namespace catalog_index_states_test {

using engine::IndexFamily;
using engine::IndexRequest;

// Each test starts with a table `t` and its collection id, so that it can register indexes through
// the engine and read them back through SQL.
class CatalogIndexStates : public ::testing::Test {
 protected:
  void SetUp() override {
    // With `index: none` the listings hold just the indexes a test makes. The column order
    // matters: `_key` takes position 1, so n, m and email are 2, 3 and 4, the numbers expected in
    // indkey.
    run_ok(session_, "CREATE TABLE t (n INT, m INT, email TEXT) WITH (index: none)");
    auto collection = engine::resolve_collection(session_.db(), "public", "t");
    // Two checks, since the lookup can fail or can succeed and find nothing. A fatal failure in
    // SetUp keeps the test body from running, so collection_ is not used unset.
    ASSERT_TRUE(collection && *collection);
    collection_ = **collection;
  }

  // Registers a scalar index over `field`; it stays Building at cursor 0 until a build runs.
  engine::IndexId register_index(const std::string& name, const std::string& field,
                                 engine::Kind kind, bool unique = false,
                                 std::optional<engine::IndexExpression> expression = {}) {
    IndexRequest request;
    request.collection = collection_;
    request.name = name;
    request.field = field;
    request.kind = kind;
    request.unique = unique;
    request.family = IndexFamily::Scalar;
    request.per_index_tree = true;
    // An index over an expression needs this feature bit in its request; a plain field index
    // leaves the bits at their default.
    if (expression) request.admission_bits = engine::feature::kExpressionIndex;
    request.expression = std::move(expression);
    auto id = engine::create_index(session_.db(), request);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. After a failure the test goes on with a default id and is still reported as failed.
    EXPECT_TRUE(id) << name << ": " << id.error().display();
    return id ? *id : engine::IndexId{};
  }

  // Called after the direct engine calls and before the next SQL statement. Its ASSERT leaves only
  // this function, so the caller continues after a failure.
  void commit() {
    auto done = engine::flush_allocators(session_.db());
    ASSERT_TRUE(done) << done.error().display();
  }

  SqlSession session_;
  engine::CollectionId collection_;
};

// Makes one index for each state, then checks that db_indexes and pg_index agree about them. The
// rows are expected in the order the indexes were made.
TEST_F(CatalogIndexStates, BuildingAndDroppingIndexesShowTheirStates) {
  register_index("t_n_new", "n", engine::Kind{engine::Kind::Int});
  // A build that has moved its cursor: the descriptor as a batch of the row road leaves it.
  const engine::IndexId moved = register_index("t_n_moved", "n", engine::Kind{engine::Kind::Int});
  // Reads the descriptor, moves its cursor and encodes it again. The 42 is an arbitrary mark that
  // differs from the starting 0 and must come back in the state text.
  auto descriptor = engine::cached_index_descriptor(session_.db(), moved);
  ASSERT_TRUE(descriptor) << descriptor.error().display();
  descriptor->build_cursor = 42;
  auto rewritten = engine::encode_index_descriptor(session_.db(), *descriptor);
  ASSERT_TRUE(rewritten) << rewritten.error().display();
  const engine::IndexId dropped =
      register_index("t_m_dropping", "m", engine::Kind{engine::Kind::Int});
  // Only begins the drop. Nothing here finishes it, so the index stays listed as dropping.
  auto begun = engine::begin_drop_index(session_.db(), dropped);
  ASSERT_TRUE(begun) << begun.error().display();
  commit();
  run_ok(session_, "CREATE INDEX t_email_ready ON t (email)");

  EXPECT_EQ(catalog_json_rows(session_, "SELECT name, state FROM db_indexes"),
            (std::vector<std::string>{
                R"j({"name":"t_n_new","state":"building (after 0)"})j",
                R"j({"name":"t_n_moved","state":"building (after 42)"})j",
                R"j({"name":"t_m_dropping","state":"dropping"})j",
                R"j({"name":"t_email_ready","state":"ready"})j",
            }));
  // A building index is live but neither ready nor valid, a dropping one is none of the three, and
  // a finished one is all three. The JSON keys come in alphabetical order, not in the order of the
  // SELECT.
  EXPECT_EQ(
      catalog_json_rows(session_, "SELECT indisvalid, indisready, indislive, indkey FROM pg_index"),
      (std::vector<std::string>{
          R"j({"indislive":true,"indisready":false,"indisvalid":false,"indkey":"2"})j",
          R"j({"indislive":true,"indisready":false,"indisvalid":false,"indkey":"2"})j",
          R"j({"indislive":false,"indisready":false,"indisvalid":false,"indkey":"3"})j",
          R"j({"indislive":true,"indisready":true,"indisvalid":true,"indkey":"4"})j",
      }));
  // Every state counts as an index of the table.
  EXPECT_EQ(catalog_json_rows(session_, "SELECT relhasindex FROM pg_class"),
            (std::vector<std::string>{R"j({"relhasindex":true})j"}));
  // The cursor must survive the restart, so the state has to come from what was stored and not
  // from memory.
  session_.restart();
  EXPECT_EQ(catalog_json_rows(session_, "SELECT state FROM db_indexes WHERE name = 't_n_moved'"),
            (std::vector<std::string>{R"j({"state":"building (after 42)"})j"}));
}

// CREATE INDEX makes no unique expression index; the engine registers one.
TEST_F(CatalogIndexStates, AUniqueLowerIndexReadsAsItsDefinition) {
  // Replaces the table from SetUp with one whose only declared column is email, which moves email
  // from position 4 to 2. The collection has to be resolved again, as collection_ still holds the
  // id of the dropped table.
  run_ok(session_, "DROP TABLE t");
  run_ok(session_, "CREATE TABLE t (email TEXT) WITH (index: none)");
  auto collection = engine::resolve_collection(session_.db(), "public", "t");
  ASSERT_TRUE(collection && *collection);
  collection_ = **collection;
  register_index("t_email_idx", "email", engine::Kind{engine::Kind::Text}, true,
                 engine::IndexExpression{engine::IndexExpression::Kind::Lower, ""});
  commit();
  // The definition is assembled from the registered parts: the unique flag gives UNIQUE and the
  // Lower expression wraps the field as lower(email).
  EXPECT_EQ(
      catalog_json_rows(session_, "SELECT indexdef FROM pg_indexes"),
      (std::vector<std::string>{
          R"j({"indexdef":"CREATE UNIQUE INDEX t_email_idx ON public.t USING btree (lower(email))"})j"}));
  // Here the same index is shown in pieces, with the bare field and the expression in separate
  // columns; the Scalar family reads as btree.
  EXPECT_EQ(
      catalog_json_rows(session_, "SELECT family, field, expression FROM db_indexes"),
      (std::vector<std::string>{R"j({"expression":"lower","family":"btree","field":"email"})j"}));
  // indkey gives the position of the column that the expression reads.
  EXPECT_EQ(catalog_json_rows(session_, "SELECT indisunique, indkey FROM pg_index"),
            (std::vector<std::string>{R"j({"indisunique":true,"indkey":"2"})j"}));
}

}  // namespace catalog_index_states_test
}  // namespace zorvial::lang::testing
