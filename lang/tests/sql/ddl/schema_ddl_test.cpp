// CREATE SCHEMA and DROP SCHEMA: the schema's existence, read in the statement's transaction,
// gives the plan, the IF [NOT] EXISTS notice or the error.
#include "lang/src/sql/ddl/schema_ddl.h"

#include <gtest/gtest.h>

#include <string>

#include "core/engine/src/index/graph/schemas.h"
#include "lang/tests/sql/ddl/ddl_fixture.h"

namespace zorvial::lang {
namespace schema_ddl_test {

class SchemaDdl : public testing::DdlFixture {
 protected:
  void SetUp() override {
    DdlFixture::SetUp();
    auto made = engine::create_schema(db(), "app");
    ASSERT_TRUE(made) << made.error().display();
    commit();
  }
};

struct Case {
  const char* sql;
  const char* expected;
};

TEST_F(SchemaDdl, ExistenceDecidesBetweenPlanNoticeAndError) {
  const Case cases[] = {
      // "public" always exists.
      {"CREATE SCHEMA public", "error: engine: schema `public` already exists"},
      {"CREATE SCHEMA IF NOT EXISTS public",
       "notice: CREATE SCHEMA IF NOT EXISTS public: the schema is already there, so nothing was "
       "created"},
      {"CREATE SCHEMA app", "error: engine: schema `app` already exists"},
      {"CREATE SCHEMA IF NOT EXISTS app",
       "notice: CREATE SCHEMA IF NOT EXISTS app: the schema is already there, so nothing was "
       "created"},
      {"CREATE SCHEMA crm", "CreateSchema crm"},
      {"CREATE SCHEMA IF NOT EXISTS crm", "CreateSchema crm"},
      // Schema names compare byte for byte.
      {"CREATE SCHEMA \"App\"", "CreateSchema App"},
      {"DROP SCHEMA app", "DropSchema app"},
      {"DROP SCHEMA IF EXISTS app", "DropSchema app"},
      {"DROP SCHEMA crm", "error: engine: no schema named `crm`"},
      {"DROP SCHEMA IF EXISTS crm", "notice: DROP SCHEMA IF EXISTS crm: no such schema"},
      // What a drop requires of the schema is decided when the plan runs.
      {"DROP SCHEMA public", "DropSchema public"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.sql), c.expected) << c.sql;
}

TEST_F(SchemaDdl, ASchemaCreatedInTheOpenTransactionExists) {
  auto made = engine::create_schema(db(), "crm");
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(answer("CREATE SCHEMA crm"), "error: engine: schema `crm` already exists");
  EXPECT_EQ(answer("DROP SCHEMA crm"), "DropSchema crm");
}

TEST_F(SchemaDdl, APoisonedHandleIsAnErrorNotAMissingSchema) {
  db().set_poisoned();
  const std::string drop = answer("DROP SCHEMA IF EXISTS app");
  EXPECT_EQ(drop.rfind("error: engine: ", 0), 0u) << drop;
}

}  // namespace schema_ddl_test
}  // namespace zorvial::lang
