/*
 * Plans GQL expressions against a fixture database, evaluates them over hand-built rows and
 * compares the debug rendering or error text with an expected string. Most cases go through
 * value_of, which wraps the expression in a query, plans it, picks the RETURN expression and hands
 * it to evaluate. The rest build a GqlExpr directly or call helpers such as compare_values and
 * eval_spatial_form without a plan. SetUp has to insert the rows before it resolves the entity ids
 * that tests bind to slots. evaluate starts a new budget from limits_ and leaves its counters in
 * work_, so a check on work_ refers to the latest evaluation.
 */
#include "lang/src/gql/run/evaluate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/json/json_text.h"
#include "lang/src/gql/plan_gql_query.h"
#include "lang/src/gql/run/ef_search_flag.h"
#include "lang/tests/gql/plan/plan_fixture.h"

namespace zorvial::lang::testing {
namespace evaluate_test {

using engine::GqlValue;
using engine::Truth;

// The planner's fixture with rows: ann (age 41, a bio, a point) and bob (age 7, NULLs), and a
// table `item` holding a vector and a JSON column.
class GqlEvaluateTest : public PlanFixture {
 protected:
  // The base SetUp runs first because the statements here need its database and person table; ids
  // are resolved last, once the rows exist.
  void SetUp() override {
    PlanFixture::SetUp();
    ok("INSERT INTO person (_key, name, age, score, bio, loc) VALUES ('ann', 'Ann', 41, 2.5, "
       "'graph databases are fun', ST_SetSRID(ST_MakePoint(10, 20), 4326)), ('bob', NULL, 7, NULL, "
       "NULL, NULL)");
    ok("CREATE TABLE item (emb VECTOR(3), doc JSON) WITH (index: none)");
    // i1's doc is not JSON syntax and reads back as a JSON string. i2's zero vector has no
    // direction, which the cosine distance test relies on.
    ok("INSERT INTO item (_key, emb, doc) VALUES ('i1', '[1,2,3]', 'text in json'), "
       "('i2', '[0,0,0]', '{\"a\": 1}')");
    ann_ = entity(person_, "ann");
    bob_ = entity(person_, "bob");
    i1_ = entity(collection("item"), "i1");
    i2_ = entity(collection("item"), "i2");
  }

  // The lookup has two layers: the outer result can be an error, the inner one an absent key.
  // Either fails the test but still returns a default id, since a gtest ASSERT cannot be used in a
  // function that returns a value.
  engine::EntityId entity(engine::CollectionId collection, std::string_view key) {
    auto row = engine::resolve_external_key(
        db(), collection, kernel::Bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()),
        false, false);
    EXPECT_TRUE(row && *row) << key;
    return row && *row ? (*row)->entity : engine::EntityId{};
  }

  // The plan of `body` over the base graph, failing the test on an error.
  std::optional<GqlPlan> plan_of(const std::string& body) {
    auto select = parse_select("SELECT * FROM GRAPH_TABLE (base " + body + ")");
    // The streamed text is evaluated only when the expectation fails, so error() is not called on
    // a successful result.
    EXPECT_TRUE(select) << body << ": " << select.error().display();
    if (!select) return std::nullopt;
    std::vector<std::string> notices;
    auto plan = plan_gql_query(db(), *select, notices);
    EXPECT_TRUE(plan) << body << ": " << plan.error().display();
    if (!plan) return std::nullopt;
    return std::move(*plan);
  }

  // The first returned column's expression of the plan's last projection.
  static const GqlExpr* returned(const GqlPlan& plan) {
    // Walking backwards makes the last projection win. The pointer returned refers into
    // plan.exprs, so it is good only while that plan lives; a plan with no projection gives
    // nullptr.
    for (auto step = plan.steps.rbegin(); step != plan.steps.rend(); ++step)
      if (const auto* project = std::get_if<ProjectStep>(&step->step))
        return &plan.exprs[project->columns.front()];
    return nullptr;
  }

  // `RETURN <expr> AS x` (after `match` when given) evaluated over a row whose every slot holds
  // `element`: the value's debug rendering, or "error: " and the display text.
  std::string value_of(const std::string& expr, std::vector<GqlValue> params = {},
                       const std::string& match = "", GqlValue element = GqlValue::null()) {
    // With no match the query body is just the RETURN. Filling every slot with the element means a
    // test need not know which slot the planner gave its variable.
    auto plan = plan_of(match + " RETURN " + expr + " AS x");
    if (!plan) return "no plan";
    auto value = evaluate(*plan, *returned(*plan), params, element);
    if (!value) return "error: " + display(value.error());
    return kernel::debug_string(*value);
  }

  // Evaluates one expression over a row whose slots all hold the same element. The row has at
  // least 8 slots even when plan.width is 0, so a hand-built expression can read slot 0 with an
  // empty GqlPlan.
  EvalResult<GqlValue> evaluate(const GqlPlan& plan, const GqlExpr& expr,
                                std::span<const GqlValue> params, GqlValue element) {
    std::vector<GqlValue> row(std::max<size_t>(plan.width, 8), element);
    engine::GqlBudget work(limits_, interrupt_);
    engine::EvalEnv env{db(), params, work};
    auto value = eval_expr(plan, expr, RowView::of(row), env);
    // The budget is local, so its counters are copied out before it goes away. This happens on
    // failure too, and overwrites those of the call before.
    work_ = work.meter().work();
    return value;
  }

  // An EvalError holds either a language error, which displays itself, or an engine error, which
  // is first turned into a QlError so that both give comparable text.
  static std::string display(const EvalError& error) {
    if (error.is_language()) return std::get<QlError>(error.error).display();
    return QlError::from_engine_error(std::get<engine::QueryError>(error.error)).display();
  }

  // Read when evaluate builds its budget, so a test can lower a limit just before calling
  // value_of.
  engine::GqlLimits limits_;
  engine::NoInterrupt interrupt_;
  // Counters of the last evaluate call only; they do not add up across calls.
  engine::QueryWork work_;
  engine::EntityId ann_, bob_, i1_, i2_;
};

// One table row for expressions that need no parameters. The whole string is compared, so the
// wording and the SQLSTATE are both pinned.
struct ValueCase {
  const char* expr;
  const char* expected;  // the debug rendering, or "error: " and the display text
};

// 1 / 0 serves as a probe: it would raise an error if evaluated, so a plain value proves that the
// operand, COALESCE argument or CASE branch holding it was skipped.
TEST_F(GqlEvaluateTest, ThreeValuedLogicAndComparisons) {
  // NULL is handled ahead of type checks: [1] = NULL is NULL while [1] = [1] is refused. IN gives
  // NULL when nothing equals the subject but an item is NULL, and FALSE only when every comparison
  // was definite. NULLIF(1, NULL) stays 1 because an unknown comparison does not count as equal.
  const ValueCase cases[] = {
      {"NULL = NULL", "Null"},
      {"1 = 1.0", "Bool(true)"},
      {"'a' < 'b'", "Bool(true)"},
      {"TRUE >= FALSE", "Bool(true)"},
      {"2.5 <> 2", "Bool(true)"},
      {"1 = 'a'", "error: an integer = text does not compare (SQLSTATE 42804)"},
      {"TRUE < 'a'", "error: a boolean < text does not compare (SQLSTATE 42804)"},
      {"[1] = [1]", "error: a list = a list does not compare (SQLSTATE 42804)"},
      {"[1] = NULL", "Null"},
      {"1 IN (2, NULL, 1)", "Bool(true)"},
      {"1 IN (NULL, 2)", "Null"},
      {"NULL IN (1, 2)", "Null"},
      {"3 IN (1, 2)", "Bool(false)"},
      {"1 IN (1, 'a')", "Bool(true)"},  // the scan stops at the first equal item
      {"FALSE AND 1 / 0 = 1", "Bool(false)"},
      {"TRUE OR 1 / 0 = 1", "Bool(true)"},
      {"NULL AND FALSE", "Bool(false)"},
      {"NULL AND TRUE", "Null"},
      {"NULL OR TRUE", "Bool(true)"},
      {"NULL OR FALSE", "Null"},
      {"NOT NULL", "Null"},
      {"NOT FALSE", "Bool(true)"},
      {"NULL IS NULL", "Bool(true)"},
      {"1 IS NOT NULL", "Bool(true)"},
      {"COALESCE(NULL, 2, 1 / 0)", "Int(2)"},
      {"COALESCE(NULL, NULL)", "Null"},
      {"NULLIF(1, 1)", "Null"},
      {"NULLIF(1, NULL)", "Int(1)"},
      {"NULLIF(1, 'a')", "error: an integer = text does not compare (SQLSTATE 42804)"},
      {"CASE 2 WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE 1 / 0 END", R"(Text("two"))"},
      {"CASE 2 WHEN 3 THEN 'three' END", "Null"},
      {"CASE 1 WHEN 'a' THEN 1 END", "error: an integer = text does not compare (SQLSTATE 42804)"},
      {"CASE WHEN NULL THEN 1 WHEN TRUE THEN 2 END", "Int(2)"},
      {"LENGTH(NULL)", "Null"},
  };
  // The expression is streamed so that a failing row can be told from the others, and EXPECT lets
  // the remaining rows run.
  for (const ValueCase& c : cases) EXPECT_EQ(value_of(c.expr), c.expected) << c.expr;
}

TEST_F(GqlEvaluateTest, OperatorsAndFunctionsReachTheLibrary) {
  // Arithmetic evaluates both operands before NULL takes effect, so 1 / 0 fails on either side of
  // a NULL. The || operator yields NULL for a NULL operand, whereas CONCAT skips it. LENGTH counts
  // characters, not bytes. SUBSTRING positions start at 1, so start 0 with length 3 covers
  // positions 0 to 2 and returns the two characters that exist. A list mixing integers and floats
  // widens to Float.
  const ValueCase cases[] = {
      {"7 / 2", "Int(3)"},
      {"-(2)", "Int(-2)"},
      {"9223372036854775807 + 1", "error: bigint out of range (SQLSTATE 22003)"},
      {"NULL + 1 / 0", "error: division by zero (SQLSTATE 22012)"},
      {"1 / 0 + NULL", "error: division by zero (SQLSTATE 22012)"},
      {"NULL + 1", "Null"},
      {"'a' || NULL", "Null"},
      {"'a' || 1", R"(Text("a1"))"},
      {"CONCAT('a', NULL, 1, true)", R"(Text("a1true"))"},
      {"LENGTH('h\u00e9llo')", "Int(5)"},
      {"SUBSTRING('hello', 0, 3)", R"(Text("he"))"},
      {"CAST(NULL AS BIGINT)", "Null"},
      {"CAST(2.5 AS BIGINT)", "Int(3)"},
      {"[1, 2.5]", "List(ListRef { items: [Float(1.0), Float(2.5)], elem: Float })"},
  };
  for (const ValueCase& c : cases) EXPECT_EQ(value_of(c.expr), c.expected) << c.expr;
  // A refusal by the planner would come back as "no plan", so this error has to arise in
  // evaluation, with $1 bound to text.
  EXPECT_EQ(value_of("[$1, 1]", {GqlValue::text("a")}),
            "error: a list literal holds values of one kind, and this one holds a value of type "
            "TEXT and a value of type BIGINT (SQLSTATE 42804)");
}

TEST_F(GqlEvaluateTest, HorizontalAggregatesFoldTheListSlot) {
  // The element type is labelled Int whatever the items are, which allows the mixed list of 1, 1.0
  // and NULL further down.
  auto ints = [](std::vector<GqlValue> items) {
    return *GqlValue::list(std::move(items), engine::GqlType(engine::GqlType::Kind::Int));
  };
  // Aggregate `function` over the list in slot 0, its argument `arg` (the element itself when
  // none), evaluated over a row holding `list`.
  auto fold = [&](uint8_t function, bool distinct, const GqlValue& list,
                  std::optional<GqlExpr> arg = std::nullopt) -> std::string {
    // FoldedElement{0} reads the element currently being folded from the list in slot 0; it is the
    // default argument of the aggregate.
    GqlExpr element{GqlExpr::FoldedElement{0}};
    GqlExpr expr{
        GqlExpr::HorizontalAggregate{arg ? std::move(*arg) : element, 0, function, distinct}};
    // The expression holds all it needs, so an empty plan is enough; evaluate pads the row and
    // puts the list in slot 0.
    auto value = evaluate(GqlPlan{}, expr, {}, list);
    return value ? kernel::debug_string(*value) : "error: " + display(value.error());
  };
  const GqlValue max = GqlValue::integer(9223372036854775807);
  // The running total passes the bigint maximum after the second item and comes back with the -1.
  // Only the final total is held to the bigint range, so this succeeds while the next case, which
  // ends one above the maximum, is refused.
  EXPECT_EQ(fold(1, false, ints({max, GqlValue::integer(1), GqlValue::integer(-1)})),
            "Int(9223372036854775807)");
  EXPECT_EQ(fold(1, false, ints({max, GqlValue::integer(1)})),
            "error: bigint out of range (SQLSTATE 22003)");
  // Distinct treats 1 and 1.0 as the same value and the NULL is not counted, which leaves 1 and 2.
  EXPECT_EQ(fold(0, true,
                 ints({GqlValue::integer(1), GqlValue::real(1.0), GqlValue::integer(2),
                       GqlValue::null()})),
            "Int(2)");
  // The argument is evaluated once per element, the element read through the folded slot.
  GqlExpr times_ten{
      GqlExpr::Arith{2, GqlExpr{GqlExpr::FoldedElement{0}}, gql_literal(GqlValue::integer(10))}};
  // 1 * 10 + 2 * 10 = 30; applying the argument to the list as a whole could not give this.
  EXPECT_EQ(fold(1, false, ints({GqlValue::integer(1), GqlValue::integer(2)}), times_ten),
            "Int(30)");
  // The two items compare equal, and the result keeps the first one, still an Int rather than a
  // Float.
  EXPECT_EQ(fold(4, false, ints({GqlValue::integer(1), GqlValue::real(1.0)})), "Int(1)");
  // A NULL list folds to NULL; it is not treated as an empty list.
  EXPECT_EQ(fold(1, false, GqlValue::null()), "Null");
}

TEST_F(GqlEvaluateTest, LongOperatorChainsEvaluate) {
  std::string sum = "1";
  std::string conjunction = "TRUE";
  // Starting at 1, the loop adds 199 terms to the first, making 200 operands in each chain.
  for (int term = 1; term < 200; ++term) {
    sum += " + 1";
    // The single NULL sits deep inside the chain, with TRUE on both sides.
    conjunction += term == 150 ? " AND NULL" : " AND TRUE";
  }
  EXPECT_EQ(value_of(sum), "Int(200)");
  EXPECT_EQ(value_of(conjunction), "Null");
  // The TRUE terms after the NULL leave the result NULL, but a final FALSE decides it, so
  // evaluation has to go on past the NULL to the end.
  EXPECT_EQ(value_of(conjunction + " AND FALSE"), "Bool(false)");
}

TEST_F(GqlEvaluateTest, AConditionIsTrueFalseOrNull) {
  // The planner accepts NOT over an integer property, so the kind is checked only when the
  // condition meets a value.
  auto plan = plan_of("MATCH (n:person) FILTER NOT n.age RETURN n.name AS x");
  ASSERT_TRUE(plan);
  // The first expression the plan holds whose text is the NOT is the filter's condition.
  const GqlExpr* condition = nullptr;
  for (size_t id = 0; id < plan->exprs.size(); ++id)
    if (plan->exprs[id].is<GqlExpr::Not>()) condition = &plan->exprs[id];
  // condition points into plan->exprs, so the plan must stay alive and unchanged until both
  // evaluations are done.
  ASSERT_NE(condition, nullptr);
  // Every slot holds ann, so the variable n is bound wherever the planner put it and n.age reads
  // 41.
  std::vector<GqlValue> row(std::max<size_t>(plan->width, 8), GqlValue::node(ann_));
  engine::GqlBudget work(limits_, interrupt_);
  engine::EvalEnv env{db(), {}, work};
  auto truth = eval_predicate(*plan, *condition, RowView::of(row), env);
  // This tests that the result holds an error, not that the condition came out false.
  ASSERT_FALSE(truth);
  EXPECT_EQ(display(truth.error()),
            "a condition is true, false or null, not an integer (SQLSTATE 42804)");

  // With n unmatched, n.age is NULL and so is its negation. That is a valid condition with an
  // unknown truth, not an error.
  std::vector<GqlValue> unmatched(row.size(), GqlValue::null());
  auto unknown = eval_predicate(*plan, *condition, RowView::of(unmatched), env);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, Truth::Unknown);
}

TEST_F(GqlEvaluateTest, CompareValuesAgreesWithTheValueOrder) {
  // Every admitted pair answers what the total order says; the rest refuse.
  const std::vector<GqlValue> values = {
      GqlValue::integer(-3),    GqlValue::integer(2), GqlValue::real(2.0),  GqlValue::real(2.5),
      GqlValue::real(NAN),      GqlValue::text("a"),  GqlValue::text("b"),  GqlValue::boolean(true),
      GqlValue::boolean(false), GqlValue::bytes({1}), GqlValue::node(ann_), GqlValue::node(bob_)};
  for (const GqlValue& left : values) {
    for (const GqlValue& right : values) {
      // The operator codes are, in order, =, <>, <, <=, > and >=, matching the positions in
      // expected below. Twelve values on each side and six operators make 864 combinations.
      for (uint8_t op = 0; op < 6; ++op) {
        auto answer = compare_values(op, left, right);
        const bool numbers =
            (left.kind() == GqlValue::Kind::Int || left.kind() == GqlValue::Kind::Float) &&
            (right.kind() == GqlValue::Kind::Int || right.kind() == GqlValue::Kind::Float);
        const bool ordered =
            left.kind() == GqlValue::Kind::Bool || left.kind() == GqlValue::Kind::Text;
        // Int and Float compare freely with each other; otherwise both kinds must match. Bool and
        // Text take all six operators, while the remaining kinds take only = and <>, so ann = bob
        // is answered but ann < bob is refused.
        const bool admitted = numbers || (left.kind() == right.kind() && (ordered || op <= 1));
        // ASSERT stops the test before a missing answer could be dereferenced. The cast to int
        // makes op print as a number, since a uint8_t prints as a character.
        ASSERT_EQ(answer.has_value(), admitted) << kernel::debug_string(left) << " op " << int(op)
                                                << " " << kernel::debug_string(right);
        if (!admitted) continue;
        // The expected answer comes from the value order rather than from C++ operators. This
        // matters for NaN, which equals itself in a total order although NAN == NAN is false in
        // C++.
        const auto order = GqlValue::cmp(left, right);
        const bool expected[] = {order == 0, order != 0, order<0, order <= 0, order> 0, order >= 0};
        EXPECT_EQ(answer->as_bool(), expected[op]);
      }
    }
  }
  // JSON values support equality but have no order, so the same kind passes with code 0 below and
  // fails with code 2 here.
  auto refused =
      compare_values(2, GqlValue::json(engine::JsonValue(1)), GqlValue::json(engine::JsonValue(2)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "JSON < JSON does not compare (SQLSTATE 42804)");
  auto equal =
      compare_values(0, GqlValue::json(engine::JsonValue(1)), GqlValue::json(engine::JsonValue(1)));
  ASSERT_TRUE(equal);
  EXPECT_TRUE(equal->as_bool());
  // A NULL operand is not a refusal: the call succeeds and the value it returns is NULL.
  auto unknown = compare_values(0, GqlValue::null(), GqlValue::text("a"));
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->is_null());
}

TEST_F(GqlEvaluateTest, InOverAListValue) {
  auto list = [](std::vector<GqlValue> items) {
    return *GqlValue::list(std::move(items), engine::GqlType(engine::GqlType::Kind::Int));
  };
  auto in = [&](GqlValue subject, std::vector<GqlValue> items) {
    // The temporary list lives until the end of this full expression, so the items passed from it
    // stay valid throughout the call.
    auto answer = eval_in_values(subject, list(std::move(items)).as_list().items());
    return answer ? kernel::debug_string(*answer) : answer.error().display();
  };
  EXPECT_EQ(in(GqlValue::integer(1), {GqlValue::integer(2), GqlValue::integer(1)}), "Bool(true)");
  EXPECT_EQ(in(GqlValue::integer(1), {GqlValue::null(), GqlValue::integer(2)}), "Null");
  EXPECT_EQ(in(GqlValue::integer(1), {}), "Bool(false)");

  // Through the evaluator: an empty list answers FALSE without reading its subject, NULL
  // included; a list variable that is not a list is refused.
  GqlExpr in_empty{GqlExpr::InExpr{GqlExpr{GqlExpr::Property{"name", 0}}, gql_literal(list({}))}};
  // The right side is the plain number 3, standing where a list is expected.
  GqlExpr in_number{
      GqlExpr::InExpr{gql_literal(GqlValue::integer(1)), gql_literal(GqlValue::integer(3))}};
  // Slot 0 holds a real node, so evaluating the subject of in_empty would have to read the store
  // and would show up in the counters.
  std::vector<GqlValue> row = {GqlValue::node(ann_)};
  engine::GqlBudget work(limits_, interrupt_);
  engine::EvalEnv env{db(), {}, work};
  auto empty = eval_expr(GqlPlan{}, in_empty, RowView::of(row), env);
  ASSERT_TRUE(empty);
  EXPECT_EQ(kernel::debug_string(*empty), "Bool(false)");
  // Zero reads proves that the subject n.name was never evaluated; the FALSE result alone would
  // not show it.
  EXPECT_EQ(work.meter().work().primary_reads, 0u);
  auto not_a_list = eval_expr(GqlPlan{}, in_number, RowView::of(row), env);
  ASSERT_FALSE(not_a_list);
  EXPECT_EQ(display(not_a_list.error()),
            "IN takes a list here, not a value of type BIGINT (SQLSTATE 42804)");
  // With items in the list, a NULL subject gives NULL, unlike the empty list above.
  EXPECT_EQ(value_of("NULL IN [1, 2]"), "Null");
  EXPECT_EQ(value_of("2 IN [1, 2]"), "Bool(true)");
}

TEST_F(GqlEvaluateTest, PropertiesReadTheStoreEveryTime) {
  const std::string match = "MATCH (n:person)";
  EXPECT_EQ(value_of("n.name", {}, match, GqlValue::node(ann_)), R"(Text("Ann"))");
  EXPECT_EQ(value_of("n._key", {}, match, GqlValue::node(ann_)), R"(Text("ann"))");
  EXPECT_EQ(value_of("n.age = 41 AND n.score > 2", {}, match, GqlValue::node(ann_)), "Bool(true)");
  // The left comparison is true, so the right one runs as well. Each of the two properties costs
  // its own read, though both belong to the same node.
  EXPECT_EQ(work_.primary_reads, 2u);
  EXPECT_EQ(value_of("n.name", {}, match, GqlValue::node(bob_)), "Null");
  // An unmatched OPTIONAL variable is NULL, and so is its property.
  EXPECT_EQ(value_of("n.name", {}, match, GqlValue::null()), "Null");
  // This refers to the call just above: a NULL element is answered without a store read.
  EXPECT_EQ(work_.primary_reads, 0u);
  // A property read on a slot holding a number is NULL too.
  EXPECT_EQ(value_of("n.name", {}, match, GqlValue::integer(5)), "Null");

  const std::string items = "MATCH (n:item)";
  EXPECT_EQ(value_of("n.doc", {}, items, GqlValue::node(i1_)), R"(Json("text in json"))");
}

TEST_F(GqlEvaluateTest, EdgePropertiesReadTheBag) {
  const engine::EdgeKey key{ann_, engine::GraphContextId{0}, engine::EdgeTypeId{1}, bob_};
  auto bag = std::make_shared<const engine::JsonValue>(
      *engine::parse_json_text(R"({"since": 2001, "w": [1, 2]})"));
  // The edge is built in memory and carries its property bag with it. Slot 1 holds a node so that
  // reading an edge property from the wrong kind of value can be tried.
  const std::vector<GqlValue> row = {GqlValue::edge(engine::EdgeRef{key, 0, bag}),
                                     GqlValue::node(ann_)};
  auto read = [&](uint16_t slot, const char* name) {
    GqlExpr expr{GqlExpr::EdgeProperty{name, slot}};
    engine::GqlBudget work(limits_, interrupt_);
    engine::EvalEnv env{db(), {}, work};
    auto value = eval_expr(GqlPlan{}, expr, RowView::of(row), env);
    // No edge is read from the graph, so the values can only come from the bag inside the EdgeRef.
    EXPECT_EQ(work.meter().work().graph_edges, 0u);
    return value ? kernel::debug_string(*value) : "error: " + display(value.error());
  };
  // A scalar in the bag becomes the matching GQL value, an array stays JSON, and names are
  // case-sensitive, so SINCE finds nothing.
  EXPECT_EQ(read(0, "since"), "Int(2001)");
  EXPECT_EQ(read(0, "w"), "Json([1,2])");
  EXPECT_EQ(read(0, "SINCE"), "Null");
  // An edge property of a slot that holds no edge is NULL.
  EXPECT_EQ(read(1, "since"), "Null");
}

TEST_F(GqlEvaluateTest, VectorDistances) {
  const std::string items = "MATCH (n:item)";
  EXPECT_EQ(value_of("n.emb <-> '[1,2]'", {}, items, GqlValue::node(i1_)),
            "error: different vector dimensions 3 and 2 (SQLSTATE 22000)");
  // i1 holds [1,2,3], so the differences are 0, 0 and 2 and the Euclidean distance is 2.
  EXPECT_EQ(value_of("n.emb <-> '[1,2,5]'", {}, items, GqlValue::node(i1_)), "Float(2.0)");
  EXPECT_EQ(work_.vector_lanes, 3u + 3u);  // the sidecar read, then the distance
  // This operator gives the negated inner product: 1*1 + 2*0 + 3*0 = 1, hence -1.
  EXPECT_EQ(value_of("n.emb <#> '[1,0,0]'", {}, items, GqlValue::node(i1_)), "Float(-1.0)");
  // [2,4,6] is [1,2,3] scaled by two. Cosine distance ignores length, so parallel vectors are 0
  // apart.
  EXPECT_EQ(value_of("n.emb <=> '[2,4,6]'", {}, items, GqlValue::node(i1_)), "Float(0.0)");
  // The zero vector has norm 0, so the cosine is undefined; the result is NaN rather than an
  // error.
  EXPECT_EQ(value_of("n.emb <=> '[1,2,3]'", {}, items, GqlValue::node(i2_)), "Float(NaN)");
  // A NULL operand wins over the zero vector: the answer is NULL, not NaN.
  EXPECT_EQ(value_of("n.emb <=> $1", {GqlValue::null()}, items, GqlValue::node(i2_)), "Null");
  EXPECT_EQ(value_of("n.emb <-> $1", {GqlValue::integer(3)}, items, GqlValue::node(i1_)),
            "error: a vector distance takes a vector, not Int(3) (SQLSTATE 42804)");
  EXPECT_EQ(value_of("n.emb <-> $1", {GqlValue::json(*engine::parse_json_text("[1, \"a\", 3]"))},
                     items, GqlValue::node(i1_)),
            "error: a vector holds a non-number (SQLSTATE 42804)");
  EXPECT_EQ(value_of("n.emb <-> $1", {GqlValue::json(*engine::parse_json_text("[1, 2, 3]"))}, items,
                     GqlValue::node(i1_)),
            "Float(0.0)");
}

TEST_F(GqlEvaluateTest, AsVectorArg) {
  auto vector_of = [](const GqlValue& value) -> std::string {
    // Three outcomes are told apart: an error, an empty optional for NULL, and the lanes. The
    // outer result has to be checked before the optional is opened.
    auto lanes = as_vector_arg(value);
    if (!lanes) return lanes.error().display();
    if (!*lanes) return "none";
    return kernel::debug_string(GqlValue::vector(std::move(**lanes)));
  };
  EXPECT_EQ(vector_of(GqlValue::null()), "none");
  EXPECT_EQ(vector_of(GqlValue::text("[1, 2.5]")), "Vector([1.0, 2.5])");
  EXPECT_EQ(vector_of(GqlValue::vector({0.5f})), "Vector([0.5])");
  // The first number is 2^64 - 1, too large for a signed 64-bit integer. It is accepted and rounds
  // to 2^64 as a float lane.
  EXPECT_EQ(vector_of(GqlValue::json(*engine::parse_json_text("[18446744073709551615, -1]"))),
            "Vector([1.8446744073709552e19, -1.0])");
  EXPECT_EQ(vector_of(GqlValue::json(*engine::parse_json_text("{\"a\": 1}"))),
            "a vector distance takes a vector, not Json({\"a\":1}) (SQLSTATE 42804)");
}

TEST_F(GqlEvaluateTest, TextFormsPerNode) {
  const std::string match = "MATCH (n:person)";
  EXPECT_EQ(value_of("to_tsvector('simple', n.bio) @@ to_tsquery('simple', 'graph')", {}, match,
                     GqlValue::node(ann_)),
            "Bool(true)");
  // ann's bio contains graph but not zzz, so & fails here, while | in the next case needs only one
  // of its terms.
  EXPECT_EQ(value_of("to_tsvector('simple', n.bio) @@ to_tsquery('simple', 'graph & zzz')", {},
                     match, GqlValue::node(ann_)),
            "Bool(false)");
  EXPECT_EQ(value_of("to_tsvector('simple', n.bio) @@ to_tsquery('simple', $1)",
                     {GqlValue::text("fun | zzz")}, match, GqlValue::node(ann_)),
            "Bool(true)");
  // A node whose row the index holds no text for matches nothing and scores 0.
  EXPECT_EQ(value_of("to_tsvector('simple', n.bio) @@ to_tsquery('simple', 'graph')", {}, match,
                     GqlValue::node(bob_)),
            "Bool(false)");
  EXPECT_EQ(value_of("bm25(n.bio, 'graph')", {}, match, GqlValue::node(bob_)), "Float(0.0)");
  EXPECT_EQ(value_of("bm25(n.bio, 'zzz')", {}, match, GqlValue::node(ann_)), "Float(0.0)");
  std::string score = value_of("bm25(n.bio, 'graph')", {}, match, GqlValue::node(ann_));
  // The exact score is left open; only a float other than zero is required, in contrast to the two
  // cases above.
  EXPECT_TRUE(score.starts_with("Float(") && score != "Float(0.0)") << score;
  // An unmatched variable scores NULL, whereas bob, a matched node with no text, scores 0.0.
  EXPECT_EQ(value_of("bm25(n.bio, 'graph')", {}, match, GqlValue::null()), "Null");
  // A NULL query is refused rather than passed through as NULL, unlike a NULL node.
  EXPECT_EQ(value_of("bm25(n.bio, $1)", {GqlValue::null()}, match, GqlValue::node(ann_)),
            "error: a text query is NULL (SQLSTATE 42804)");
  EXPECT_EQ(value_of("bm25(n.bio, $1)", {GqlValue::integer(4)}, match, GqlValue::node(ann_)),
            "error: a text query is text, not 4 (SQLSTATE 42804)");
  EXPECT_EQ(value_of("bm25(n.bio, 'graph')", {}, match, GqlValue::node(i1_)),
            "error: a text form met a node of a collection its label does not name (SQLSTATE "
            "42804)");
}

TEST_F(GqlEvaluateTest, SpatialFormsPerRow) {
  const std::string match = "MATCH (n:person)";
  const GqlValue ann = GqlValue::node(ann_);
  // ann is at longitude 10, latitude 20. A point at latitude 21 is about 111 km away, outside a
  // radius of 10 m and inside 200000 m. The literal 1e999 overflows to infinity and is refused.
  // Argument order matters: the point lies within the envelope but does not contain it.
  const ValueCase cases[] = {
      {"ST_DWITHIN(n.loc, ST_MAKEPOINT(10, 20)::geography, 10)", "Bool(true)"},
      {"ST_DWITHIN(n.loc, ST_MAKEPOINT(10, 21)::geography, 10)", "Bool(false)"},
      {"ST_DWITHIN(n.loc, ST_MAKEPOINT(10, 21)::geography, 200000)", "Bool(true)"},
      {"ST_DWITHIN(n.loc, ST_MAKEPOINT(10, 20)::geography, NULL)", "Null"},
      {"ST_DWITHIN(n.loc, ST_MAKEPOINT(1e999, 0)::geography, 10)",
       "error: parameter: `inf` is not a finite number: a shape, a radius or a text query takes "
       "finite numbers"},
      {"ST_DWITHIN(n.loc, ST_MAKEPOINT(10, 20)::geography, 'x')",
       "error: ST_DWithin's radius is a number, not \"x\" (SQLSTATE 42804)"},
      {"ST_INTERSECTS(n.loc, ST_MAKEENVELOPE(0, 0, 15, 25)::geography)", "Bool(true)"},
      {"ST_INTERSECTS(n.loc, ST_MAKEENVELOPE(11, 0, 15, 25)::geography)", "Bool(false)"},
      {"ST_WITHIN(n.loc, ST_MAKEENVELOPE(0, 0, 15, 25, 4326))", "Bool(true)"},
      {"ST_CONTAINS(n.loc, ST_MAKEENVELOPE(0, 0, 15, 25, 4326))", "Bool(false)"},
      {"ST_DISTANCE(n.loc, ST_MAKEPOINT(10, 20)::geography)", "Float(0.0)"},
  };
  for (const ValueCase& c : cases)
    EXPECT_EQ(value_of(c.expr, {}, match, ann), c.expected) << c.expr;
  // bob's location is NULL, so the answer is NULL rather than false.
  EXPECT_EQ(value_of("ST_DWITHIN(n.loc, ST_MAKEPOINT(10, 20)::geography, 10)", {}, match,
                     GqlValue::node(bob_)),
            "Null");
  // For a parameter the message names the placeholder $1, where the literal above is reported by
  // its value.
  EXPECT_EQ(value_of("ST_DWITHIN(n.loc, ST_MAKEPOINT($1, 20)::geography, 10)",
                     {GqlValue::real(NAN)}, match, ann),
            "error: parameter: `$1` is not a finite number: a shape, a radius or a text query "
            "takes finite numbers");

  const GeoArg point{GeoArg::Point{ValueExpr::Num{1, true, WholeNumber{false, 1}},
                                   ValueExpr::Num{2, true, WholeNumber{false, 2}}}};
  // `&&` tests the bounding boxes: a point against the box of another point.
  const GqlValue at_one_two =
      GqlValue::geo(*engine::parse_json_text(R"({"type": "Point", "coordinates": [1, 2]})"));
  // This calls the form directly with no radius and no parameters. Both boxes shrink to the same
  // point (1, 2), so they overlap.
  auto overlaps = eval_spatial_form(4, at_one_two, point, std::nullopt, {});
  ASSERT_TRUE(overlaps) << overlaps.error().display();
  EXPECT_EQ(kernel::debug_string(*overlaps), "Bool(true)");
  // The same GeoJSON shape is held as a JSON value here instead of a geo value, and both kinds are
  // accepted as geometry.
  const GqlValue elsewhere =
      GqlValue::json(*engine::parse_json_text(R"({"type": "Point", "coordinates": [1, 3]})"));
  auto apart = eval_spatial_form(4, elsewhere, point, std::nullopt, {});
  ASSERT_TRUE(apart);
  EXPECT_EQ(kernel::debug_string(*apart), "Bool(false)");
  auto distance = eval_spatial_form(kSpatialDistance, elsewhere, point, std::nullopt, {});
  ASSERT_TRUE(distance);
  EXPECT_NEAR(distance->as_float(), 110574.0, 100.0);  // one degree of latitude at 2 degrees

  auto refused = eval_spatial_form(1, GqlValue::integer(3), point, std::nullopt, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "a spatial function takes a geometry, not Int(3) (SQLSTATE 42804)");
}

TEST_F(GqlEvaluateTest, TheEfSearchFlagIsPerThreadAndScoped) {
  EXPECT_FALSE(ef_search_in_force());
  {
    EfSearchScope set(true);
    EXPECT_TRUE(ef_search_in_force());
    {
      // The inner scope overrides the outer one. On leaving, it must bring back the value it
      // found, true here, rather than simply clear the flag.
      EfSearchScope unset(false);
      EXPECT_FALSE(ef_search_in_force());
    }
    EXPECT_TRUE(ef_search_in_force());
  }
  EXPECT_FALSE(ef_search_in_force());
}

TEST_F(GqlEvaluateTest, EngineErrorsAreCarriedAsTheyAre) {
  const engine::QueryError budget =
      engine::QueryError::budget_exceeded(engine::BudgetResource::PrimaryReads, 0, 1);
  EXPECT_EQ(kernel::debug_string(copy_query_error(budget)), kernel::debug_string(budget));
  // The copy is checked for both a budget error and an error wrapped from the kernel, by comparing
  // debug renderings.
  const engine::QueryError kernel_error =
      engine::Error::from_kernel(kernel::KernelError::store_poisoned());
  EXPECT_EQ(kernel::debug_string(copy_query_error(kernel_error)),
            kernel::debug_string(kernel_error));

  // This limit applies only to the budget that evaluate creates, so planning still succeeds. The
  // first property read is then attempt 1 against a limit of 0.
  limits_.budget.primary_reads = 0;
  EXPECT_EQ(value_of("n.name", {}, "MATCH (n:person)", GqlValue::node(ann_)),
            "error: engine: BudgetExceeded { resource: PrimaryReads, limit: 0, attempted: 1 }");
}

}  // namespace evaluate_test
}  // namespace zorvial::lang::testing
