// Relation names resolved against a real catalog, and engine errors as SQL callers see them.
#include "lang/src/catalog/relation_names.h"

#include <gtest/gtest.h>

#include <string>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::lang {
namespace relation_names_test {

using namespace std::string_literals;
using engine::CollectionId;
using engine::Error;

TEST(RelationNames, ResolvesBareNamesInPublicAndQualifiedOnesInTheirSchema) {
  engine::testing::TempDir dir;
  engine::Database db = engine::testing::open_ok(dir.path());
  ASSERT_TRUE(engine::write_schema_record(db, "sales"));
  engine::Result<CollectionId> in_sales = db.create_collection("sales", "orders", {}, {}, {});
  engine::Result<CollectionId> in_public = db.create_collection("public", "orders", {}, {}, {});
  ASSERT_TRUE(in_sales && in_public);
  ASSERT_TRUE(engine::flush_allocators(db));

  EXPECT_EQ(*resolve_qualified_collection(db, "orders"), *in_public);
  EXPECT_EQ(*resolve_qualified_collection(db, "sales\0orders"s), *in_sales);
  EXPECT_EQ(*require_collection(db, "sales\0orders"s), *in_sales);
  EXPECT_EQ(*resolve_qualified_collection(db, "sales\0items"s), std::nullopt);
  EXPECT_EQ(*resolve_qualified_collection(db, "crm\0orders"s), std::nullopt);

  struct Case {
    std::string qualified;
    std::string display;
  };
  const Case missing[] = {
      {"sales\0items"s, "engine: no collection named `sales.items`"},
      {"items", "engine: no collection named `items`"},
      {"crm\0orders"s, "engine: no collection named `crm.orders`"},
  };
  for (const Case& c : missing) {
    QlResult<CollectionId> found = require_collection(db, c.qualified);
    ASSERT_FALSE(found) << c.display;
    EXPECT_EQ(found.error().kind(), QlError::Kind::Engine);
    EXPECT_EQ(found.error().display(), c.display);
  }

  // A lookup that fails is its engine error, never "no collection".
  db.set_poisoned();
  QlResult<std::optional<CollectionId>> poisoned = resolve_qualified_collection(db, "orders");
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().display(), "engine: Failed");
  EXPECT_EQ(require_collection(db, "items").error().display(), "engine: Failed");
  db.clear_poisoned();
}

TEST(RelationNames, ConstraintsKeepTheirSqlstateAndTheRestShowTheirDebugForm) {
  QlError unique = sql_error_from_engine(
      Error::constraint("23505", "duplicate key value violates unique constraint"));
  EXPECT_EQ(unique.kind(), QlError::Kind::Sqlstate);
  EXPECT_EQ(unique.code(), "23505"s);
  EXPECT_EQ(unique.display(), "duplicate key value violates unique constraint (SQLSTATE 23505)");

  struct Case {
    Error error;
    std::string display;
  };
  const Case cases[] = {
      {Error::not_found("collection"), "engine: NotFound(\"collection\")"},
      {Error::invalid_input("a \"quoted\" text"),
       "engine: InvalidInput(\"a \\\"quoted\\\" text\")"},
      {Error::failed(), "engine: Failed"},
      {Error::budget_exceeded(engine::BudgetResource::Candidates, 10, 11),
       "engine: BudgetExceeded { resource: Candidates, limit: 10, attempted: 11 }"},
      // Backslashes and control characters of a text payload are escaped.
      {Error::invalid_input("a\\b\nc\td\x01"), "engine: InvalidInput(\"a\\\\b\\nc\\td\\u{1}\")"},
      {Error::cancelled(), "engine: Cancelled"},
      {Error::read_only(), "engine: ReadOnly"},
      {Error::from_kernel(kernel::KernelError::store_poisoned()), "engine: Kernel(StorePoisoned)"},
      // A Constraint is the only kind that keeps a SQLSTATE; the others never gain one.
      {Error::already_exists(), "engine: AlreadyExists"},
  };
  for (const Case& c : cases) {
    QlError converted = sql_error_from_engine(c.error);
    EXPECT_EQ(converted.kind(), QlError::Kind::Engine);
    EXPECT_EQ(converted.display(), c.display);
  }
}

}  // namespace relation_names_test
}  // namespace zorvial::lang
