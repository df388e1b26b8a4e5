// Row SELECTs compiled from SQL and run end to end: every output source projected, the answer in
// the plan's order and cut at its LIMIT, equal to the engine run directly over the tests' own
// translation of the plan, and the preparation's and the run's errors as SQL callers see them.
#include "lang/src/run/run_select_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "lang/src/run/project_row.h"
#include "lang/tests/run/walk_fixture.h"
#include "lang/tests/sql/plan/select/select_plan_query.h"

namespace zorvial::lang {
namespace run_select_plan_test {

// Each test compiles its SQL with select_plan, runs the plan against the fixture's database and
// checks the RowAnswer. Stored rows are known by sequence number, which keys_ maps to the row's
// key, so expectations can be written as k1, k2 and so on instead of as engine ids.
class RunSelect : public testing::WalkFixture {
 protected:
  // A failed run is recorded as a test failure and comes back as an empty RowAnswer, so the test
  // goes on. A caller that indexes into rows must therefore assert their count first.
  RowAnswer run(std::string_view sql, ReadSettings settings = {}) {
    const SelectPlan plan = select_plan(sql);
    auto answer = run_row_select(db(), plan, settings, {});
    EXPECT_TRUE(answer) << sql << ": " << answer.error().display();
    return answer ? std::move(*answer) : RowAnswer{};
  }

  // A statement that succeeds answers "ran", so a test expecting an error text fails with a
  // readable difference instead of reading an error that is not there.
  std::string error_of(std::string_view sql) {
    const SelectPlan plan = select_plan(sql);
    auto answer = run_row_select(db(), plan, {}, {});
    return answer ? std::string("ran") : answer.error().display();
  }

  // The keys of the answer, read through the rows' identities.
  std::vector<std::string> keys(const RowAnswer& answer) {
    std::vector<std::string> out;
    for (const AnswerRow& row : answer.rows) {
      EXPECT_TRUE(row.id);
      // A row without an identity still takes a place in the list, as "?", so the keys after it
      // keep their positions when the lists are compared.
      out.push_back(row.id ? keys_[row.id->sequence] : "?");
    }
    return out;
  }

  // The reverse of keys_, found by scanning its (sequence, key) pairs. An unknown key fails the
  // test and yields a default id, so the comparison using it still runs.
  engine::EntityId id(const std::string& key) {
    for (const auto& [sequence, stored] : keys_)
      if (stored == key) return engine::EntityId{t_, sequence};
    ADD_FAILURE() << "no row " << key;
    return {};
  }
};

TEST_F(RunSelect, ProjectsIdsKeysColumnsInSelectListOrder) {
  const RowAnswer answer =
      run("SELECT _id, _key, a, name, a AS again FROM t WHERE a >= 2 "
          "ORDER BY a LIMIT 3");
  EXPECT_EQ(answer.columns, (std::vector<std::string>{"_id", "_key", "a", "name", "again"}));
  // The values of a run 2, 3, 4 over k3, k1, k5, so key order could not pass for the requested
  // order. Each expected row holds its id twice: once as the projected _id value and once as the
  // row's own identity.
  const std::vector<AnswerRow> expected = {
      {{RowValue::id(id("k3")), RowValue::text("k3"), RowValue::integer(2), RowValue::text("z"),
        RowValue::integer(2)},
       id("k3")},
      {{RowValue::id(id("k1")), RowValue::text("k1"), RowValue::integer(3), RowValue::text("x"),
        RowValue::integer(3)},
       id("k1")},
      {{RowValue::id(id("k5")), RowValue::text("k5"), RowValue::integer(4), RowValue::text("w"),
        RowValue::integer(4)},
       id("k5")},
  };
  EXPECT_EQ(answer.rows, expected);
}

// Null and Missing are different answers: the third row stores a null n, the fourth has no n at
// all. The j of the first row is too large for a signed 64-bit integer and so comes back as a
// real.
TEST_F(RunSelect, ProjectedJsonNumbersNullsAndMissingValues) {
  const RowAnswer answer = run("SELECT j, n, r FROM t ORDER BY _id");
  // The loop below indexes the answer by the expected rows, so a shorter answer has to stop the
  // test here.
  ASSERT_EQ(answer.rows.size(), 5u);
  const std::vector<std::vector<RowValue>> expected = {
      {RowValue::real(1.8446744073709552e19), RowValue::integer(10), RowValue::real(1.5)},
      {RowValue::integer(-5), RowValue::integer(20), RowValue::real(9.0)},
      {RowValue::real(2.5), RowValue::null(), RowValue::real(4.0)},
      {RowValue::json(engine::testing::json(R"({"m": [1, 2]})")), RowValue::missing(),
       RowValue::real(-2.0)},
      {RowValue::missing(), RowValue::missing(), RowValue::missing()},
  };
  for (size_t row = 0; row < expected.size(); ++row)
    EXPECT_EQ(answer.rows[row].values, expected[row]) << "row " << row;
}

// The ordering value cannot be projected as it is: for k3 the squared distance 0.02 has to come
// out as its root, about 0.1414.
TEST_F(RunSelect, RankingValueIsTheDistanceTheRowWasOrderedBy) {
  // The walk orders by the squared distance (0.02 for k3); `<->` answers the Euclidean one.
  const RowAnswer answer =
      run("SELECT w <-> '[1,0,0]' AS d, _key FROM t ORDER BY w <-> '[1,0,0]' LIMIT 2");
  ASSERT_EQ(answer.rows.size(), 2u);
  EXPECT_EQ(answer.rows[0].values,
            (std::vector<RowValue>{RowValue::real(0), RowValue::text("k1")}));
  // The kind is asserted before as_float reads the value. The comparison allows 1e-6 because the
  // root is not exact in floating point, while k1 equals the query vector and gives exactly 0.
  ASSERT_EQ(answer.rows[1].values[0].kind(), RowValue::Kind::Float);
  EXPECT_NEAR(answer.rows[1].values[0].as_float(), std::sqrt(0.02), 1e-6);
  EXPECT_EQ(answer.rows[1].values[1], RowValue::text("k3"));
}

// Row expressions run over the converted projected values, which plain columns share; the
// first failing row fails the statement with the expression's own error.
TEST_F(RunSelect, RowExpressionsEvaluateOverTheProjectedValues) {
  // The column name is selected plainly and also feeds upper and concat, so the test shows that
  // the expressions leave the shared value intact. concat writes the integer as text: 'y', '-' and
  // 1 give "y-1".
  const RowAnswer answer =
      run("SELECT name, upper(name) AS big, length(body) AS chars, concat(name, '-', a) AS tag "
          "FROM t WHERE a <= 2 ORDER BY a");
  EXPECT_EQ(answer.columns, (std::vector<std::string>{"name", "big", "chars", "tag"}));
  ASSERT_EQ(answer.rows.size(), 2u);
  EXPECT_EQ(answer.rows[0].values,
            (std::vector<RowValue>{RowValue::text("y"), RowValue::text("Y"), RowValue::integer(11),
                                   RowValue::text("y-1")}));
  EXPECT_EQ(answer.rows[1].values,
            (std::vector<RowValue>{RowValue::text("z"), RowValue::text("Z"), RowValue::integer(3),
                                   RowValue::text("z-2")}));

  // k5 has no r: concat skips the Missing value.
  const RowAnswer missing = run("SELECT concat(r, 'x'), upper(name) FROM t WHERE _key = 'k5'");
  ASSERT_EQ(missing.rows.size(), 1u);
  EXPECT_EQ(missing.rows[0].values,
            (std::vector<RowValue>{RowValue::text("x"), RowValue::text("W")}));

  // The statement compiles, and the error arises while a row is evaluated. It becomes the answer
  // of the whole statement, with no partial rows.
  EXPECT_EQ(error_of("SELECT split_part(name, '', 1) FROM t"),
            "unsupported: split_part(s, '', n): an empty delimiter splits nothing");
}

// Every order kind and the shortlist setting, against the engine run directly.
TEST_F(RunSelect, AnswersInTheOrderTheEngineGivesThePlan) {
  struct Case {
    const char* sql;
    // The shortlist setting, given alike to the reference query and to ReadSettings. Empty means
    // that the statement runs without one.
    std::optional<uint64_t> ef;
  };
  // The cases vary what drives the order: a column in both directions, _id, no ORDER BY, distances
  // over geography and vectors, text rank, a computed expression and a key range. Some have a
  // LIMIT and some do not, since the cut has to fall on the same rows too.
  const Case cases[] = {
      {"SELECT a FROM t WHERE a > 1 ORDER BY a DESC", {}},
      {"SELECT a FROM t WHERE a <> 3 ORDER BY _id LIMIT 3", {}},
      {"SELECT a FROM t ORDER BY r", {}},
      {"SELECT a FROM t WHERE NOT (name = 'x' OR a = 2)", {}},
      {"SELECT a FROM t ORDER BY loc <-> ST_MakePoint(1.9, 0)::geography LIMIT 4", {}},
      {"SELECT a FROM t ORDER BY w <-> '[0,1,0]'", {}},
      {"SELECT a FROM t ORDER BY w <-> '[0,1,0]' LIMIT 3", 40},
      {"SELECT a FROM t ORDER BY q <=> '[0,0,1]' LIMIT 2", {}},
      {"SELECT a FROM t WHERE to_tsvector('simple', body) @@ to_tsquery('simple', 'cat') ORDER BY "
       "ts_rank_cd(to_tsvector('simple', "
       "body), to_tsquery('simple', 'cat')) DESC",
       {}},
      {"SELECT a FROM t ORDER BY 2 * a - r DESC LIMIT 4", {}},
      {"SELECT a FROM t WHERE _key BETWEEN 'k2' AND 'k4'", {}},
  };
  for (const Case& c : cases) {
    const SelectPlan plan = select_plan(c.sql);
    // The reference is built from the same SelectPlan as the answer. A difference therefore lies
    // in how the plan is translated or run, not in how the SQL was compiled.
    testing::SelectPlanQuery reference(plan, c.ef);
    auto rows = reference.run(db());
    ASSERT_TRUE(rows) << c.sql << ": " << rows.error().display();
    std::vector<std::string> expected;
    // The reference yields page rows without projected values, so both sides are reduced to keys,
    // in order, before they are compared.
    for (const engine::PageRow& row : *rows) expected.push_back(keys_[row.sequence]);
    auto answer = run_row_select(db(), plan, ReadSettings{c.ef}, {});
    ASSERT_TRUE(answer) << c.sql << ": " << answer.error().display();
    EXPECT_EQ(keys(*answer), expected) << c.sql;
    // Two empty lists would be equal whatever the order, so each case must select at least one
    // row.
    EXPECT_FALSE(expected.empty()) << c.sql;
  }
}

TEST_F(RunSelect, PreparationAndRunErrorsReachTheCaller) {
  std::string where = "a = 1";
  // One conjunct stands before the loop and 64 are appended, which makes 65, the smallest count
  // that exceeds the limit of 64.
  for (int conjunct = 0; conjunct < 64; ++conjunct) where += " AND a = 1";
  EXPECT_EQ(error_of("SELECT a FROM t WHERE " + where),
            "engine: InvalidInput(\"query has more than 64 filters\")");

  engine::InterruptFlag cancel;
  // The flag is raised before the run starts, so the outcome does not depend on timing. The other
  // member of StatementStop stays empty, leaving the flag as the only thing that can end the
  // statement.
  cancel.raise();
  const SelectPlan plan = select_plan("SELECT a FROM t");
  auto answer = run_row_select(db(), plan, {}, engine::StatementStop{&cancel, std::nullopt});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().display(), "engine: Cancelled");
}

TEST_F(RunSelect, PreparedQueryOutlivesTheWalkedFilters) {
  const SelectPlan plan = select_plan("SELECT a FROM t WHERE name = 'x' OR _key = 'k2'");
  // Preparation and execution are called separately here, so the prepared query has to stand on
  // its own once prepare_select_plan has returned.
  auto prepared = prepare_select_plan(db(), plan, {});
  ASSERT_TRUE(prepared) << prepared.error().display();
  // The projector holds pointers to the database and the plan, so both must stay alive until
  // run_select has finished.
  const RowProjector projector{&db(), &plan};
  auto rows = engine::run_select(projector, *prepared);
  ASSERT_TRUE(rows) << rows.error().display();
  std::vector<std::string> found;
  for (const AnswerRow& row : *rows) found.push_back(keys_[row.id->sequence]);
  // k2 matches through its key, k1 and k4 through name = 'x'. Both sides of the OR thus contribute
  // rows.
  EXPECT_EQ(found, (std::vector<std::string>{"k1", "k2", "k4"}));
}

// A row deleted between its page and its projection keeps its identity and loses its key; a
// field past the page row's columns is Missing.
TEST_F(RunSelect, KeyOfARowGoneBeforeTheProjectionIsMissing) {
  const SelectPlan plan = select_plan("SELECT _id, _key, a, name FROM t");
  // The page row is built by hand with a sequence that no stored row has, which reproduces the
  // deletion without a race. It carries one column although the plan reads two, a and name.
  engine::PageRow gone;
  gone.sequence = 999;
  gone.collection = t_;
  gone.columns.push_back(
      engine::ProjectedColumn{"a", engine::ColumnValue::of(engine::JsonValue(7))});
  auto row = project_row(db(), plan, gone);
  ASSERT_TRUE(row) << row.error().display();
  // _id needs only the collection and sequence of the page row, and a comes from its columns. _key
  // has to be looked up in the database, finds nothing and is Missing.
  EXPECT_EQ(row->values,
            (std::vector<RowValue>{RowValue::id(engine::EntityId{t_, 999}), RowValue::missing(),
                                   RowValue::integer(7), RowValue::missing()}));
  EXPECT_EQ(row->id, (engine::EntityId{t_, 999}));
}

TEST(ProjectedValues, ConvertAsTheAnswerRowsHoldThem) {
  using engine::ColumnValue;
  using engine::JsonValue;
  struct Case {
    ColumnValue value;
    RowValue expected;
  };
  // Integers turn into reals just past the signed 64-bit range: 9223372036854775807 stays an
  // integer, and one more becomes a real. A null column and a JSON null both give Null, while an
  // absent column gives Missing.
  const Case cases[] = {
      {ColumnValue::absent(), RowValue::missing()},
      {ColumnValue::null(), RowValue::null()},
      {ColumnValue::of(JsonValue()), RowValue::null()},
      {ColumnValue::of(JsonValue(true)), RowValue::boolean(true)},
      {ColumnValue::of(JsonValue(uint64_t{18446744073709551615u})),
       RowValue::real(1.8446744073709552e19)},
      {ColumnValue::of(JsonValue(uint64_t{9223372036854775807u})),
       RowValue::integer(9223372036854775807)},
      {ColumnValue::of(JsonValue(uint64_t{9223372036854775808u})),
       RowValue::real(9223372036854775808.0)},
      {ColumnValue::of(JsonValue(int64_t{-5})), RowValue::integer(-5)},
      {ColumnValue::of(JsonValue(2.5)), RowValue::real(2.5)},
      {ColumnValue::of(JsonValue("é")), RowValue::text("é")},
      {ColumnValue::of(JsonValue::array({1, 2})), RowValue::json(JsonValue::array({1, 2}))},
  };
  for (const Case& c : cases)
    EXPECT_EQ(row_value_of_column(c.value), c.expected) << c.expected.describe();
}

TEST(OrderValues, ConvertAsTheAnswerRowsHoldThem) {
  using engine::OrderValue;
  auto scalar = [](engine::SlotValue value) {
    OrderValue out;
    out.kind = OrderValue::Kind::Scalar;
    out.scalar = std::move(value);
    return out;
  };
  // present defaults to false, and of the kinds built here only Edge depends on it: a Distance of
  // 1.25 converts without it, while an Edge that is not present becomes Null.
  auto number = [](OrderValue::Kind kind, double value, bool present = false) {
    OrderValue out;
    out.kind = kind;
    out.number = value;
    out.present = present;
    return out;
  };
  struct Case {
    OrderValue value;
    RowValue expected;
  };
  // An order value without a number or scalar to show becomes Null, never Missing, unlike an
  // absent column. The braces of a SlotValue give its kind, then the bool, integer, real and text
  // members, of which the kind selects one.
  const Case cases[] = {
      {OrderValue{}, RowValue::null()},
      {number(OrderValue::Kind::Driver, 0), RowValue::null()},
      {number(OrderValue::Kind::Missing, 0), RowValue::null()},
      {scalar({}), RowValue::null()},
      {scalar({engine::SlotValue::Kind::Bool, true, 0, 0, {}}), RowValue::boolean(true)},
      {scalar({engine::SlotValue::Kind::I64, false, -3, 0, {}}), RowValue::integer(-3)},
      {scalar({engine::SlotValue::Kind::F64, false, 0, 0.5, {}}), RowValue::real(0.5)},
      {scalar({engine::SlotValue::Kind::Text, false, 0, 0, "t"}), RowValue::text("t")},
      {number(OrderValue::Kind::Distance, 1.25), RowValue::real(1.25)},
      {number(OrderValue::Kind::Bm25, 2), RowValue::real(2)},
      {number(OrderValue::Kind::Score, -1), RowValue::real(-1)},
      {number(OrderValue::Kind::Edge, 4, true), RowValue::real(4)},
      {number(OrderValue::Kind::Edge, 0, false), RowValue::null()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(row_value_of_order(c.value), c.expected) << c.expected.describe();
}

}  // namespace run_select_plan_test
}  // namespace zorvial::lang
