// DROP INDEX: the index is found by name across every collection, and a name that more than one
// collection holds is refused instead of dropping one of them.
#include "lang/src/sql/ddl/drop_index.h"

#include <gtest/gtest.h>

#include <string>

#include "core/engine/src/index/graph/schemas.h"
#include "lang/tests/sql/ddl/ddl_fixture.h"

namespace zorvial::lang {
namespace drop_index_test {

using engine::Kind;
using engine::LayoutField;

// Compiles DROP INDEX statements against a small database and compares each one-line answer with
// the expected plan, notice or error. SetUp makes three tables, one of them in schema `app`, and
// indexes them so that one name is held by `t` alone, one by `app.docs` alone and one by all
// three. The tests go through answer(), which compiles a statement and does not run its plan, so
// one case does not change what the next case finds.
class DropIndex : public testing::DdlFixture {
 protected:
  void SetUp() override {
    DdlFixture::SetUp();
    auto schema = engine::create_schema(db(), "app");
    ASSERT_TRUE(schema) << schema.error().display();
    const engine::CollectionId docs =
        db().create_collection("app", "docs", {LayoutField{"a", Kind{Kind::Text}}}, {}, {}).value();
    t_ = table("t", {LayoutField{"a", Kind{Kind::Text}}, LayoutField{"b", Kind{Kind::Int}}});
    const engine::CollectionId u = table("u", {LayoutField{"a", Kind{Kind::Text}}});
    t_only_ = named_index(t_, "t_only", "b", Kind{Kind::Int});
    docs_only_ = named_index(docs, "docs_only", "a", Kind{Kind::Text});
    // The `shared` indexes are made on docs, u, t, and the tables in the order docs, t, u. The
    // expected refusal lists t, u, app.docs, so it pins a listing order that follows neither.
    named_index(docs, "shared", "a", Kind{Kind::Text});
    named_index(u, "shared", "a", Kind{Kind::Text});
    named_index(t_, "shared", "a", Kind{Kind::Text});
  }

  engine::CollectionId t_;
  engine::IndexId t_only_;
  engine::IndexId docs_only_;
};

TEST_F(DropIndex, FindsTheIndexByNameInWhicheverTableHoldsIt) {
  const std::string shared =
      "error: unsupported: DROP INDEX shared: 3 tables hold an index of that name (t, u, "
      "app.docs) and DROP INDEX names no table, so nothing was dropped";
  // The ids saved by SetUp build the expected "#id" parts, so the cases do not depend on how ids
  // are numbered.
  const std::pair<std::string, std::string> cases[] = {
      {"DROP INDEX t_only", "DropIndex t_only #" + std::to_string(t_only_.value)},
      {"DROP INDEX IF EXISTS t_only", "DropIndex t_only #" + std::to_string(t_only_.value)},
      {"DROP INDEX docs_only", "DropIndex docs_only #" + std::to_string(docs_only_.value)},
      {"DROP INDEX nosuch", "error: engine: no index named `nosuch`"},
      {"DROP INDEX IF EXISTS nosuch", "notice: DROP INDEX IF EXISTS nosuch: no such index"},
      // Names compare byte for byte.
      {"DROP INDEX \"T_ONLY\"", "error: engine: no index named `T_ONLY`"},
      // Several tables hold the name: refused with or without IF EXISTS.
      {"DROP INDEX shared", shared},
      {"DROP INDEX IF EXISTS shared", shared},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(answer(sql), expected) << sql;
}

TEST_F(DropIndex, ANameTwoTablesHoldIsRefusedNamingBoth) {
  // `t` already has the index `shared` on the same column `a`; the clash tested here is of the
  // name `pair` between tables, not of the column.
  named_index(t_, "pair", "a", Kind{Kind::Text});
  const engine::CollectionId v = table("v", {LayoutField{"a", Kind{Kind::Text}}});
  named_index(v, "pair", "a", Kind{Kind::Text});
  EXPECT_EQ(answer("DROP INDEX pair"),
            "error: unsupported: DROP INDEX pair: 2 tables hold an index of that name (t, v) and "
            "DROP INDEX names no table, so nothing was dropped");
}

}  // namespace drop_index_test
}  // namespace zorvial::lang
