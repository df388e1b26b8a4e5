// CREATE SCHEMA and DROP SCHEMA: the reserved names, existence, the refusal of a schema that
// still holds collections, and the feature bit that stays.
#include "core/engine/src/index/graph/schemas.h"

#include <gtest/gtest.h>

#include <string>

#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/graph/schema_check.h"
#include "core/engine/src/writes/drop_collection_steps.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine {
namespace schemas_test {

using testing::shown;

// Flattens a result into one comparable string. The kind is the display text up to its first
// parenthesis, or all of it when there is none, since substr then takes the whole string. The
// message follows only if it is not empty, so an error without one reads as plain "AlreadyExists".
std::string outcome(const Result<void>& result) {
  if (result) return "ok";
  std::string kind = result.error().display();
  kind = kind.substr(0, kind.find('('));
  return result.error().message().empty() ? kind : kind + ": " + result.error().message();
}

class Schemas : public testing::RowWriteTest {
 protected:
  // A failed lookup is recorded as a test failure and then reads as false, so the error result is
  // never dereferenced.
  bool exists(std::string_view name) {
    auto found = schema_exists(handle_lookup(db()), name);
    EXPECT_TRUE(found) << shown(found.error());
    return found && *found;
  }
  // Commits at once, so later steps see a stored collection. On failure the default id is returned
  // and the test goes on.
  CollectionId create_in(std::string_view schema, std::string_view name) {
    auto created = db().create_collection(schema, name, {}, {}, {});
    EXPECT_TRUE(created) << shown(created.error());
    commit();
    return created ? *created : CollectionId{};
  }
  // Dropping takes two steps in this order: begin, then the call that carries the drop out and
  // flushes it.
  void drop(CollectionId c) {
    ASSERT_TRUE(begin_drop_collection(db(), c, DropMode::Cascade));
    ASSERT_TRUE(drop_collection_and_flush(db(), c));
  }
};

TEST_F(Schemas, CreateRefusesReservedAndBadlySizedNames) {
  const std::string kSize = "InvalidInput: a schema name must contain 1..63 UTF-8 bytes";
  // The message quotes the name as the caller typed it, although the reserved check ignores case.
  auto reserved = [](const std::string& name) {
    return "InvalidInput: unacceptable schema name `" + name +
           "`: `public`, `information_schema` and the `pg_` prefix are reserved";
  };
  // The length bounds are inclusive: 63 bytes pass, while 64 and 0 are refused. "pgx" passes
  // because the underscore belongs to the reserved prefix.
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"public", reserved("public")},
      {"PUBLIC", reserved("PUBLIC")},
      {"Information_Schema", reserved("Information_Schema")},
      {"pg_catalog", reserved("pg_catalog")},
      {"PG_x", reserved("PG_x")},
      {"", kSize},
      {std::string(64, 's'), kSize},
      {std::string(63, 's'), "ok"},
      {"pgx", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(create_schema(db(), c.name)), c.expected) << c.name;
  // Refusals of bad names are ordinary errors and must leave the handle usable.
  EXPECT_FALSE(db().poisoned());
}

TEST_F(Schemas, CreateOnceThenAlreadyExistsAndTheBitStays) {
  EXPECT_TRUE(exists("public"));
  // An empty name is answered with false and not with an error.
  EXPECT_FALSE(exists(""));
  EXPECT_FALSE(exists("sales"));
  EXPECT_EQ(db().feature_word() & feature::kSchemas, 0u);
  EXPECT_EQ(outcome(create_schema(db(), "sales")), "ok");
  // Creation leaves its writes pending. The feature bit and the new schema are visible on this
  // handle before the commit.
  EXPECT_TRUE(db().pending_writes());
  EXPECT_NE(db().feature_word() & feature::kSchemas, 0u);
  EXPECT_TRUE(exists("sales"));
  // Lookup is case-sensitive, unlike the check for reserved names.
  EXPECT_FALSE(exists("Sales"));
  commit();
  reopen();
  EXPECT_TRUE(exists("sales"));
  EXPECT_EQ(outcome(create_schema(db(), "sales")), "AlreadyExists");
  EXPECT_EQ(outcome(drop_schema(db(), "sales")), "ok");
  commit();
  reopen();
  EXPECT_FALSE(exists("sales"));
  // The bit survives the drop of the last schema, the commit and a reopen, so a set bit does not
  // prove that a schema exists.
  EXPECT_NE(db().feature_word() & feature::kSchemas, 0u);
  EXPECT_EQ(outcome(create_schema(db(), "sales")), "ok");
}

TEST_F(Schemas, DropRefusesPublicMissingAndNonEmptySchemas) {
  EXPECT_EQ(outcome(drop_schema(db(), "public")),
            "InvalidInput: schema `public` cannot be dropped");
  // Only the exact spelling `public` gets the special refusal. Any other casing is looked up like
  // an ordinary name and not found.
  EXPECT_EQ(outcome(drop_schema(db(), "PUBLIC")), "InvalidInput: schema `PUBLIC` does not exist");
  EXPECT_EQ(outcome(drop_schema(db(), "hr")), "InvalidInput: schema `hr` does not exist");
  ASSERT_EQ(outcome(create_schema(db(), "sales")), "ok");
  commit();
  // Created in the order b, a, so that the refusal naming `a` first shows that the report follows
  // the name and not the age of the collection.
  CollectionId b = create_in("sales", "b");
  CollectionId a = create_in("sales", "a");
  // A collection of the default schema with the schema's name is not in it.
  create_in("public", "sales");
  auto holds = [](const char* name) {
    return std::string("InvalidInput: schema `sales` still holds `") + name +
           "`: drop its collections first (DROP SCHEMA ... CASCADE is not built)";
  };
  EXPECT_EQ(outcome(drop_schema(db(), "sales")), holds("a"));
  drop(a);
  EXPECT_EQ(outcome(drop_schema(db(), "sales")), holds("b"));
  drop(b);
  // Two refused drops have gone before, and neither may poison the handle.
  EXPECT_FALSE(db().poisoned());
  EXPECT_EQ(outcome(drop_schema(db(), "sales")), "ok");
  // The drop is visible before it is committed.
  EXPECT_FALSE(exists("sales"));
  commit();
  EXPECT_EQ(outcome(drop_schema(db(), "sales")), "InvalidInput: schema `sales` does not exist");
}

TEST_F(Schemas, PoisonedHandleIsRefused) {
  db().set_poisoned();
  EXPECT_EQ(outcome(create_schema(db(), "sales")), "Failed");
  // The poison check comes first; otherwise this would report that `public` cannot be dropped.
  EXPECT_EQ(outcome(drop_schema(db(), "public")), "Failed");
}

}  // namespace schemas_test
}  // namespace zorvial::engine
