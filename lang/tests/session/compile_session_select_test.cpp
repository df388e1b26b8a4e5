// The session-function SELECT: one row of constants with its column names, the value reads and
// the equality of two values.
#include "lang/src/session/compile_session_select.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

#include "lang/src/statement/compile_dispatch.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace compile_session_select_test {

using V = RowValue;
using Names = std::vector<std::string>;

// Compiles session SELECTs through the general dispatch, so the tests cover the routing as well as
// the result. listing() builds on compile() and unwraps the catalog listing, while tests of a
// refusal call compile() directly.
class SessionSelectTest : public testing::CompileFixture {
 protected:
  QlResult<CompiledStatement> compile(const std::string& sql, std::vector<ParamValue> params = {}) {
    auto statement = parse(sql);
    if (!statement) return std::unexpected(statement.error());
    // Guards the premise of these tests: a text that parsed to another statement kind would be
    // compiled by a different path.
    EXPECT_EQ(statement->tag(), Statement::Tag::SystemSelect) << sql;
    CompileContext c = context(std::move(params));
    auto compiled = compile_dispatch(c, std::move(*statement));
    // Taken from the context before returning, since the context dies with this call. It is copied
    // for a failed compilation too, and each later compilation overwrites it.
    rebind_reasons_ = c.rebind_reasons;
    return compiled;
  }

  CatalogListing listing(const std::string& sql, std::vector<ParamValue> params = {}) {
    auto compiled = compile(sql, std::move(params));
    EXPECT_TRUE(compiled) << sql << ": " << compiled.error().display();
    if (!compiled) return {};
    // The listing carries values already read at prepare, such as the process id or a bound
    // parameter, so the compiled statement must not be marked for reuse.
    EXPECT_FALSE(compiled->reusable) << sql;
    const auto* catalog = std::get_if<CompiledStatement::Catalog>(&compiled->value);
    EXPECT_NE(catalog, nullptr) << sql;
    return catalog ? catalog->listing : CatalogListing{};
  }

  // Reasons of the latest compile() whose text parsed; read them before compiling something else.
  std::vector<std::string> rebind_reasons_;
};

TEST_F(SessionSelectTest, OneRowOfConstants) {
  struct Case {
    std::string sql;
    Names columns;
    std::vector<V> row;
  };
  // A column is named by its alias, else by its function, else ?column?. The user spellings share
  // one name, so `user` and `session_user` both come back as current_user. An unknown setting
  // yields NULL, not an error. Comparing across kinds, as in 1 = 'a', is false, whereas a NULL on
  // either side makes the answer NULL.
  const Case cases[] = {
      {"SELECT version()", {"version"}, {V::text("PostgreSQL 16.0 (zorvial 0.18.0)")}},
      {"SELECT db_version()", {"db_version"}, {V::text("zorvial 0.18.0")}},
      {"SELECT current_database() AS db", {"db"}, {V::text("zorvial")}},
      {"SELECT current_schema, current_user, session_user, user, current_role",
       {"current_schema", "current_user", "current_user", "current_user", "current_user"},
       {V::text("public"), V::text("postgres"), V::text("postgres"), V::text("postgres"),
        V::text("postgres")}},
      {"SELECT postgis_version()",
       {"postgis_version"},
       {V::text("3.4 USE_GEOS=0 USE_PROJ=0 USE_STATS=0")}},
      {"SELECT current_setting('no_such_setting')", {"current_setting"}, {V::null()}},
      {"SELECT current_setting('TimeZone'), current_setting('client_encoding') AS e",
       {"current_setting", "e"},
       {V::text("UTC"), V::text("UTF8")}},
      {"SELECT pg_backend_pid()", {"pg_backend_pid"}, {V::integer(::getpid())}},
      {"SELECT 1, 'a', 2.5, NULL, true",
       {"?column?", "?column?", "?column?", "?column?", "?column?"},
       {V::integer(1), V::text("a"), V::real(2.5), V::null(), V::boolean(true)}},
      {"SELECT 1 = 1", {"?column?"}, {V::boolean(true)}},
      {"SELECT 1 = 1.0", {"?column?"}, {V::boolean(true)}},
      {"SELECT 2.5 = 2.50, 2.5 = 2 AS x", {"?column?", "x"}, {V::boolean(true), V::boolean(false)}},
      {"SELECT 1 = 'a'", {"?column?"}, {V::boolean(false)}},
      {"SELECT '1' = 1", {"?column?"}, {V::boolean(false)}},
      {"SELECT 'a' = 'a', 'a' = 'A'",
       {"?column?", "?column?"},
       {V::boolean(true), V::boolean(false)}},
      {"SELECT NULL = 1", {"?column?"}, {V::null()}},
      {"SELECT 1 = NULL, NULL = NULL", {"?column?", "?column?"}, {V::null(), V::null()}},
      {"SELECT true = true, true = 1",
       {"?column?", "?column?"},
       {V::boolean(true), V::boolean(false)}},
  };
  for (const Case& c : cases) {
    const CatalogListing shown = listing(c.sql);
    EXPECT_EQ(shown.columns, c.columns) << c.sql;
    // The expected value wraps the row in a list of one, so an extra row fails as surely as a
    // wrong value.
    EXPECT_EQ(shown.rows, std::vector<std::vector<V>>{c.row}) << c.sql;
    EXPECT_EQ(shown.driver_note, "rows(session): one row of constants; no catalog is read");
    // Such a SELECT has nothing to filter, order, limit or deduplicate, so those parts of the
    // listing must stay unset.
    EXPECT_TRUE(shown.filters.empty() && !shown.order && !shown.limit && !shown.distinct &&
                !shown.explain);
  }
  // The statement text is put together from the column names, so the alias db stands in place of
  // its function and the constant appears as ?column?.
  EXPECT_EQ(listing("SELECT version(), current_database() AS db, 1").statement,
            "SELECT version, db, ?column?");
  // A pgcrypto call is answered by pgcrypto at prepare: a fresh bcrypt salt.
  const CatalogListing salt = listing("SELECT GEN_SALT('bf')");
  // The call was written in capitals, yet the column name is lower case.
  EXPECT_EQ(salt.columns, Names{"gen_salt"});
  // The sizes and the kind are asserted first because the lines below index the row and read it as
  // text. The salt is random, so only its prefix can be compared: bcrypt's 2a form with cost 06.
  ASSERT_EQ(salt.rows.size(), 1u);
  ASSERT_EQ(salt.rows[0].size(), 1u);
  ASSERT_EQ(salt.rows[0][0].kind(), V::Kind::Text);
  EXPECT_TRUE(salt.rows[0][0].as_text().starts_with("$2a$06$")) << salt.rows[0][0].as_text();
}

TEST_F(SessionSelectTest, TheProcessIdIsReadOncePerCompilation) {
  const CatalogListing first = listing("SELECT pg_backend_pid(), pg_backend_pid() AS again");
  // Two calls in one SELECT must agree with each other; the second compilation is then compared
  // with the process's own id.
  EXPECT_EQ(first.rows[0][0], first.rows[0][1]);
  EXPECT_EQ(listing("SELECT pg_backend_pid()").rows,
            (std::vector<std::vector<V>>{{V::integer(::getpid())}}));
}

TEST_F(SessionSelectTest, ParametersAreReadAtPrepare) {
  // The Float 1.0 equals the integer 1 by value, so the first column is true, and $2 passes
  // through as its text.
  const CatalogListing shown = listing(
      "SELECT $1 = 1, $2", {ParamValue{ParamValue::Float{1.0}}, ParamValue{ParamValue::Text{"x"}}});
  EXPECT_EQ(shown.rows, (std::vector<std::vector<V>>{{V::boolean(true), V::text("x")}}));
  // Each parameter gives two reasons, in parameter order, including $2, which takes part in no
  // comparison.
  EXPECT_EQ(rebind_reasons_,
            (Names{"$1 is folded at prepare by a filter over a catalog view, which is applied at "
                   "prepare",
                   "$1 is folded at prepare by a value read into the plan",
                   "$2 is folded at prepare by a filter over a catalog view, which is applied at "
                   "prepare",
                   "$2 is folded at prepare by a value read into the plan"}));
  // No values are passed, so $1 has nothing to be read from and compilation fails, naming the
  // parameter and the count of 0.
  auto unbound = compile("SELECT 1 = $1");
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error().display(), "parameter: $1 is not bound; 0 parameter(s) were given");
}

TEST(SessionValuesEqual, NumbersByValueOtherKindsWithinTheirKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto json = [](const char* text) { return V::json(engine::testing::json(text)); };
  struct Case {
    V a;
    V b;
    bool equal;
  };
  // The large integers rule out comparing by conversion to double: 9007199254740993 is 2^53 + 1
  // and would round to 2^53, and the largest int64_t would round to 2^63, making both pairs look
  // equal. NaN differs from itself, and missing equals missing but not null. Ids need the same
  // collection and the same number within it. Inside JSON, numbers compare by value at each depth
  // and object members in either order, but array order counts.
  const Case cases[] = {
      {V::integer(1), V::real(1.0), true},
      {V::real(-0.0), V::real(0.0), true},
      {V::real(nan), V::real(nan), false},
      {V::integer(9007199254740993), V::real(9007199254740992.0), false},
      {V::integer(std::numeric_limits<int64_t>::max()), V::real(9223372036854775808.0), false},
      {V::integer(1), V::text("1"), false},
      {V::boolean(true), V::integer(1), false},
      {V::missing(), V::missing(), true},
      {V::missing(), V::null(), false},
      {V::id(engine::EntityId{engine::CollectionId{1}, 2}),
       V::id(engine::EntityId{engine::CollectionId{1}, 2}), true},
      {V::id(engine::EntityId{engine::CollectionId{1}, 2}),
       V::id(engine::EntityId{engine::CollectionId{2}, 2}), false},
      {json("[1, 2.0, {\"a\": 18446744073709551615}]"),
       json("[1.0, 2, {\"a\": 18446744073709551615}]"), true},
      {json("{\"a\": 1, \"b\": [true]}"), json("{\"b\": [true], \"a\": 1.0}"), true},
      {json("{\"a\": 1}"), json("{\"a\": 1, \"b\": 2}"), false},
      {json("[1, 2]"), json("[2, 1]"), false},
      {json("\"1\""), json("1"), false},
      {json("null"), json("null"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session_values_equal(c.a, c.b), c.equal) << c.a.describe() << " = " << c.b.describe();
    // The swapped call checks symmetry, so a kind pair handled in one order only would fail here.
    EXPECT_EQ(session_values_equal(c.b, c.a), c.equal) << c.b.describe() << " = " << c.a.describe();
  }
}

}  // namespace compile_session_select_test
}  // namespace zorvial::lang
