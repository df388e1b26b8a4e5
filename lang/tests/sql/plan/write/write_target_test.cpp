// The target of a write statement: nothing for a missing name, a table of rows without a
// binding, an edge table with its ends and PRIMARY KEY; and the names derived from a table's
// qualified name.
#include "lang/src/sql/plan/write/write_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/index/graph/edge_table_definition.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/sql/plan/write/table_names.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace write_target_test {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class WriteTargetTest : public testing::CompileFixture {};

TEST_F(WriteTargetTest, EdgeTablesAreToldApartFromTablesOfRows) {
  using engine::Kind;
  engine::CollectionId person = table("person", {{"name", Kind{Kind::Text}}});
  // Up to the definition below, `follows` is a table like `person`; its column names alone do not
  // make it an edge table.
  engine::CollectionId follows =
      table("follows", {{"src", Kind{Kind::Text}}, {"dst", Kind{Kind::Text}}});
  std::vector<engine::EdgeTableBinding::Reference> ends = {{"src", person}, {"dst", person}};
  std::vector<std::string> key = {"src", "dst"};
  ASSERT_TRUE(engine::validate_edge_table_definition(db(), follows, ends, key));
  commit();

  CompileContext c = context();
  // Two layers are checked: the call succeeds, and the optional inside it is empty. An unknown
  // name is therefore not an error at this level, and the caller decides what to answer.
  auto missing = write_target(c, "nobody");
  ASSERT_TRUE(missing) << missing.error().display();
  EXPECT_EQ(*missing, std::nullopt);
  // A `person` exists without a schema, yet `crm.person` does not fall back to it.
  auto qualified_missing = write_target(c, qualify_name("crm", "person"));
  ASSERT_TRUE(qualified_missing) << qualified_missing.error().display();
  EXPECT_EQ(*qualified_missing, std::nullopt);

  auto rows = write_target(c, "person");
  // The test can fail through an error or through an empty optional, and error() may be asked for
  // in the first case alone, so the message picks between them.
  ASSERT_TRUE(rows && *rows) << (rows ? "none" : rows.error().display());
  EXPECT_EQ(**rows, (WriteTarget{person, std::nullopt}));

  // The schema `PUBLIC`, here in capitals, leads to the same table as the bare name.
  auto edges = write_target(c, qualify_name("PUBLIC", "follows"));
  ASSERT_TRUE(edges && *edges) << (edges ? "none" : edges.error().display());
  EXPECT_EQ((*edges)->collection, follows);
  ASSERT_TRUE((*edges)->edge_table);
  EXPECT_EQ((*edges)->edge_table->references, ends);
  EXPECT_EQ((*edges)->edge_table->key, key);
}

TEST(TableNamesTest, NamesDerivedFromAQualifiedName) {
  // The display form joins schema and table with a dot, the index name with underscores: `crm`,
  // `users` and `email` give crm_users_email_key. Without a schema that part and its separator are
  // left out.
  const std::string qualified = qualify_name("crm", "users");
  EXPECT_EQ(bare_relation_name(qualified), "users");
  EXPECT_EQ(bare_relation_name("users"), "users");
  EXPECT_EQ(no_table_named(qualified).display(), "engine: no table named `crm.users`");
  EXPECT_EQ(no_table_named("users").display(), "engine: no table named `users`");
  EXPECT_EQ(unique_key_index_name(qualified, "email"), "crm_users_email_key");
  EXPECT_EQ(unique_key_index_name("users", "email"), "users_email_key");
}

}  // namespace write_target_test
}  // namespace zorvial::lang
