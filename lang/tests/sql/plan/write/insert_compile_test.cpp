// INSERT compiled against real tables: where each row's key comes from, the documents typed
// against the columns, ON CONFLICT against the table's identity, edge tables with their ends and
// PRIMARY KEY, and the routing's refusal of a row INSERT without a column list.
#include "lang/src/sql/plan/write/insert_compile.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/index/graph/edge_table_definition.h"
#include "core/engine/src/json/json_text.h"
#include "lang/src/statement/compile_dispatch.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace insert_compile_test {

// Compiles INSERT text against tables built in SetUp and compares the outcome, flattened to one
// string, with a literal. A statement goes through parse and compile_dispatch; plan_text and
// conflict_text then render the write plan, while an error from either step is rendered as its
// display text, so accepted and refused statements share one table of cases. The compile context
// is passed by reference because notices and rebind reasons gather in it, and the later tests read
// them after the compile.
struct InsertCase {
  const char* sql;
  const char* expected;  // the plan as plan_text writes it, or the error's display text
};

// Fail renders as nothing, so a plan without a conflict suffix is one whose choice is Fail. The
// target columns keep the order the choice holds, which lets a case tell (dst, src) from (src,
// dst). For DO UPDATE the column names alone are written, not the values they are set to.
std::string conflict_text(const ConflictChoice& choice) {
  if (choice.kind == ConflictChoice::Kind::Fail) return "";
  std::string out = " ON CONFLICT (";
  for (size_t at = 0; at < choice.target.size(); ++at) out += (at ? ", " : "") + choice.target[at];
  out += ")";
  if (choice.kind == ConflictChoice::Kind::DoNothing) return out + " DO NOTHING";
  out += " DO UPDATE";
  for (const std::string& column : choice.update_columns) out += " " + column;
  return out;
}

// "key {document} | key {document}" for a row table, "{document} | ..." for an edge table, then
// the conflict choice.
std::string plan_text(const WritePlan& plan) {
  // The text built so far decides the separator: while it is empty the row is the first one. Two
  // keyed rows give `a {"n":1} | b {"n":2}`. For edge rows the same test writes the `edges `
  // prefix, which sets the two kinds of plan apart.
  std::string out;
  if (const auto* insert = std::get_if<WritePlan::Insert>(&plan.value)) {
    for (const WritePlan::InsertRow& row : insert->rows)
      out +=
          (out.empty() ? "" : " | ") + row.external_key + " " + engine::to_json_text(row.document);
    return out + conflict_text(insert->conflict);
  }
  if (const auto* edges = std::get_if<WritePlan::InsertEdges>(&plan.value)) {
    for (const engine::JsonValue& row : edges->rows)
      out += (out.empty() ? "edges " : " | ") + engine::to_json_text(row);
    return out + conflict_text(edges->conflict);
  }
  // An unexpected kind of plan becomes a plain mismatch in the comparison instead of an exception
  // from std::get.
  return "another plan";
}

// Holds one table of rows, the table both edge ends refer to, and two edge tables that differ only
// in their name and key.
class InsertCompile : public testing::CompileFixture {
 protected:
  // The base set-up runs first because table(), db() and commit() used below are inherited from
  // it.
  void SetUp() override {
    CompileFixture::SetUp();
    using engine::Kind;
    // The last argument gives a column its declared SQL type on top of its storage kind: `d` is
    // stored as an integer but declared DATE, so a date literal has to become a number.
    rows_ = table("t",
                  {{"name", Kind{Kind::Text}},
                   {"n", Kind{Kind::Int}},
                   {"d", Kind{Kind::Int}},
                   {"v", Kind::vector(3)},
                   {"p", Kind{Kind::Point}},
                   {"j", Kind{Kind::Json}}},
                  {{"d", "DATE"}});
    // Has to exist before the edge tables, since edge_table() reads person_ for both ends.
    person_ = table("person", {{"name", Kind{Kind::Text}}});
    // follows has the key (src, dst) and likes has none. The empty key is what a refusal on likes
    // prints as `PRIMARY KEY ()`.
    follows_ = edge_table("follows", {"src", "dst"});
    likes_ = edge_table("likes", {});
  }

  // src and dst referencing person, since TIMESTAMPTZ and w REAL.
  engine::CollectionId edge_table(const std::string& name, std::vector<std::string> key) {
    using engine::Kind;
    engine::CollectionId id = table(name,
                                    {{"src", Kind{Kind::Text}},
                                     {"dst", Kind{Kind::Text}},
                                     {"since", Kind{Kind::Int}},
                                     {"w", Kind{Kind::Real}}},
                                    {{"since", "TIMESTAMPTZ"}});
    // Both ends point at the same table, so an edge joins two persons.
    std::vector<engine::EdgeTableBinding::Reference> ends = {{"src", person_}, {"dst", person_}};
    auto defined = engine::validate_edge_table_definition(db(), id, ends, key);
    // An EXPECT rather than an ASSERT, because the fatal form needs a function that returns void.
    // The message, and with it the call to error(), is evaluated on failure alone.
    EXPECT_TRUE(defined) << defined.error().display();
    commit();
    return id;
  }

  // A parse error is moved into this function's own result type, so callers handle a failed parse
  // and a failed compile the same way.
  QlResult<CompiledStatement> compile(CompileContext& context, const std::string& sql) {
    auto parsed = parse(sql);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return compile_dispatch(context, std::move(*parsed));
  }

  // Gives the error's display text, the rendered plan, or `not a write` for a statement that
  // compiled to something else.
  std::string compiled_text(CompileContext& context, const std::string& sql) {
    auto compiled = compile(context, sql);
    if (!compiled) return compiled.error().display();
    const auto* write = std::get_if<CompiledStatement::Write>(&compiled->value);
    return write ? plan_text(write->plan) : "not a write";
  }

  void expect_cases(std::span<const InsertCase> cases) {
    for (const InsertCase& c : cases) {
      // A new context for each case keeps notices and rebind reasons from carrying over to the
      // next. `this->` is needed because the local variable already hides the member function
      // inside its own initializer.
      CompileContext context = this->context();
      EXPECT_EQ(compiled_text(context, c.sql), c.expected) << c.sql;
    }
  }

  engine::CollectionId rows_, person_, follows_, likes_;
};

// `_key` gives the key wherever it stands in the column list and stays out of the document.
// Without it the first column gives the key, and that column must be TEXT; its value is then in
// the document too.
TEST_F(InsertCompile, RowTablesTakeTheKeyFromKeyOrTheFirstTextColumn) {
  // The first three cases fix an order of checks: a missing column list is refused before the
  // table is looked up, so `missing` gets the same refusal as `t`. A column listed twice keeps its
  // last value, here 2 for `n`. One bad row refuses the whole statement, even after a good one.
  const InsertCase cases[] = {
      {"INSERT INTO t VALUES ('a')",
       "unsupported: INSERT INTO t VALUES with no column list: name the columns, `_key` among "
       "them"},
      {"INSERT INTO missing VALUES ('a')",
       "unsupported: INSERT INTO missing VALUES with no column list: name the columns, `_key` "
       "among them"},
      {"INSERT INTO crm.users VALUES ('a')",
       "unsupported: INSERT INTO crm.users VALUES with no column list: name the columns, `_key` "
       "among them"},
      {"INSERT INTO missing (_key) VALUES ('a')", "engine: no collection named `missing`"},
      {"INSERT INTO crm.users (_key) VALUES ('a')", "engine: no collection named `crm.users`"},
      {"INSERT INTO t (name, n) VALUES ('a', 1)", R"(a {"n":1,"name":"a"})"},
      {"INSERT INTO t (n, name) VALUES (1, 'a')",
       "unsupported: INSERT INTO t names no `_key` and its first column `n` is not TEXT: "
       "a row's key is a string, so either name `_key` or put the TEXT PRIMARY KEY "
       "first"},
      {"INSERT INTO t (nope, n) VALUES ('a', 1)", "engine: no column `nope` in this collection"},
      {"INSERT INTO t (n, _key, n) VALUES (1, 'k', 2)", R"(k {"n":2})"},
      {"INSERT INTO t (_key, nope) VALUES ('k', 1)", "engine: no column `nope` in this collection"},
      {"INSERT INTO t (_key, n) VALUES (1, 1)",
       "expected text and the literal is 1 (SQLSTATE 42804)"},
      {"INSERT INTO t (_key, n) VALUES ('a', 1), ('b', 2)", R"(a {"n":1} | b {"n":2})"},
      {"INSERT INTO t (_key, n) VALUES ('a', 1), ('b', 'x')",
       R"(`n` is an integer column and the literal is "x" (SQLSTATE 42804))"},
  };
  expect_cases(cases);
}

TEST_F(InsertCompile, TheKeyNoticeComesOnlyWhenTheFirstColumnGivesTheKey) {
  CompileContext keyed = context();
  // The compile fills the context, so it has to come before the look at notices; an ASSERT stops
  // the test if the plan itself is wrong.
  ASSERT_EQ(compiled_text(keyed, "INSERT INTO t (name, n) VALUES ('a', 1)"),
            R"(a {"n":1,"name":"a"})");
  // Comparing the whole vector also proves that there is exactly one notice.
  EXPECT_EQ(keyed.notices,
            std::vector<std::string>{
                "INSERT INTO t: the external key comes from `name`, the first column; the value is "
                "ALSO stored as that declared field (QL_CONTRACT §5 deviation 13)"});
  CompileContext refused = context();
  // find() returning something other than npos means the text contains `unsupported`: `n` comes
  // first and is not TEXT. A refused statement must leave no notice behind.
  ASSERT_NE(compiled_text(refused, "INSERT INTO t (n, name) VALUES (1, 'a')").find("unsupported"),
            std::string::npos);
  EXPECT_TRUE(refused.notices.empty());
  CompileContext named = context();
  ASSERT_EQ(compiled_text(named, "INSERT INTO t (_key, name) VALUES ('k', 'a')"),
            R"(k {"name":"a"})");
  EXPECT_TRUE(named.notices.empty());
}

TEST_F(InsertCompile, ValuesAreTypedAgainstTheirColumns) {
  // The least 64-bit integer is accepted, while 9223372036854775808, one past the greatest, is
  // refused, as is 3.0 despite being whole. A DATE becomes microseconds since 1970: 2024-05-01 is
  // 1714521600 seconds, hence 1714521600000000. The JSON column holds its value as text, so the
  // rendered document shows the inner quotes escaped.
  const InsertCase cases[] = {
      {"INSERT INTO t (_key, n) VALUES ('a', -9223372036854775808)",
       R"(a {"n":-9223372036854775808})"},
      {"INSERT INTO t (_key, n) VALUES ('a', 9223372036854775808)",
       "`n` is an integer column and the literal is 9223372036854775808 (SQLSTATE 42804)"},
      {"INSERT INTO t (_key, n) VALUES ('a', 3.0)",
       "`n` is an integer column and the literal is 3.0 (SQLSTATE 42804)"},
      {"INSERT INTO t (_key, d) VALUES ('a', '2024-05-01 10:00:00')",
       "`d` is declared DATE, which is midnight UTC of its day; `\"2024-05-01 "
       "10:00:00\"` carries a time of day and would be truncated silently (SQLSTATE 42804)"},
      {"INSERT INTO t (_key, d) VALUES ('a', '2024-05-01')", R"(a {"d":1714521600000000})"},
      {"INSERT INTO t (_key, v) VALUES ('a', '[1,2]')",
       "`v` is VECTOR(3) and the literal has 2 dimension(s) (SQLSTATE 42804)"},
      {"INSERT INTO t (_key, p) VALUES ('a', 'LINESTRING(0 0,1 1)')",
       "`p` is GEOMETRY(Point,4326) and the literal is not a Point (SQLSTATE 42804)"},
      {"INSERT INTO t (_key, p) VALUES ('a', 'POINT(500 0)')",
       "`p`: longitude is outside [-180, 180] (SQLSTATE 42804)"},
      {R"(INSERT INTO t (_key, j) VALUES ('a', '{"a":1}'))", R"(a {"j":"{\"a\":1}"})"},
  };
  expect_cases(cases);
}

TEST_F(InsertCompile, TheConflictTargetOfARowTableIsItsKey) {
  // The accepted target depends on where this statement's key comes from: (name) passes when
  // `name` gives the key and is refused once `_key` is listed. The same holds for SET name, which
  // is refused when `name` is the key and allowed beside an explicit `_key`. A clause without a
  // target is refused as `()`.
  const InsertCase cases[] = {
      {"INSERT INTO t (_key) VALUES ('a') ON CONFLICT DO NOTHING",
       "unsupported: ON CONFLICT () on `t`: the conflict target of a table of rows is its key, "
       "`_key`"},
      {"INSERT INTO t (_key) VALUES ('a') ON CONFLICT (_key) DO NOTHING",
       "a {} ON CONFLICT (_key) DO NOTHING"},
      {"INSERT INTO t (name) VALUES ('a') ON CONFLICT (name) DO NOTHING",
       R"(a {"name":"a"} ON CONFLICT (name) DO NOTHING)"},
      {"INSERT INTO t (_key, name) VALUES ('a', 'b') ON CONFLICT (name) DO NOTHING",
       "unsupported: ON CONFLICT (name) on `t`: the conflict target of a table of rows is its "
       "key, `_key`"},
      {"INSERT INTO t (_key, n) VALUES ('a', 1) ON CONFLICT (_key, n) DO NOTHING",
       "unsupported: ON CONFLICT (_key, n) on `t`: the conflict target of a table of rows is its "
       "key, `_key`"},
      {"INSERT INTO t (name, n) VALUES ('a', 1) ON CONFLICT (_key) DO UPDATE SET name = "
       "EXCLUDED.name",
       "unsupported: ON CONFLICT DO UPDATE SET name: the key is the row's identity; a new key is "
       "a new row"},
      {"INSERT INTO t (_key, name, n) VALUES ('k', 'a', 1) ON CONFLICT (_key) DO UPDATE SET n = "
       "EXCLUDED.n, name = EXCLUDED.name",
       R"(k {"n":1,"name":"a"} ON CONFLICT (_key) DO UPDATE n name)"},
  };
  expect_cases(cases);
}

TEST_F(InsertCompile, EdgeTablesTakeTheirEndsByKeyAndTheirPrimaryKeyAsTarget) {
  // Edge tables do accept VALUES without a column list, matched by position to src, dst, since, w;
  // each row must then have four values, and rows are counted from 1. An explicit NULL stays in
  // the document as null, whereas an omitted column is absent. The conflict target may name the
  // key columns in either order but must cover both, so (src, src) is refused.
  const InsertCase cases[] = {
      {"INSERT INTO follows VALUES ('a', 'b', 1700000000000000, 0.5)",
       R"(edges {"dst":"b","since":1700000000000000,"src":"a","w":0.5})"},
      {"INSERT INTO follows VALUES ('a', 'b', 1, 0.5, 9)",
       "syntax error at byte 0: row 1 has 5 value(s) for 4 column(s) of `follows`"},
      {"INSERT INTO follows VALUES ('a', 'b', 1, 0.5), ('a', 'c', 1)",
       "syntax error at byte 0: row 2 has 3 value(s) for 4 column(s) of `follows`"},
      {"INSERT INTO follows (src, dst, since) VALUES ('a', NULL, '2023-11-14 22:13:20Z')",
       R"(edges {"dst":null,"since":1700000000000000,"src":"a"})"},
      {"INSERT INTO follows (src, dst) VALUES (1, 'b')",
       "`src` names a row by its TEXT key, not 1 (SQLSTATE 42804)"},
      {"INSERT INTO follows (src, w) VALUES ('a', 'x')",
       R"(`w` is REAL and the literal is "x" (SQLSTATE 42804))"},
      {"INSERT INTO follows (src, nope) VALUES ('a', 1)",
       "engine: no column `nope` in this collection"},
      {"INSERT INTO follows (src, dst) VALUES ('a', 'b') ON CONFLICT (dst, src) DO NOTHING",
       R"(edges {"dst":"b","src":"a"} ON CONFLICT (dst, src) DO NOTHING)"},
      {"INSERT INTO follows (src, dst, w) VALUES ('a', 'b', 1) ON CONFLICT (src, dst) DO UPDATE "
       "SET w = EXCLUDED.w",
       R"(edges {"dst":"b","src":"a","w":1} ON CONFLICT (src, dst) DO UPDATE w)"},
      {"INSERT INTO follows (src, dst) VALUES ('a', 'b') ON CONFLICT (src) DO NOTHING",
       "unsupported: ON CONFLICT (src) on `follows`: the conflict target is the table's PRIMARY "
       "KEY (src, dst)"},
      {"INSERT INTO follows (src, dst) VALUES ('a', 'b') ON CONFLICT (src, src) DO NOTHING",
       "unsupported: ON CONFLICT (src, src) on `follows`: the conflict target is the table's "
       "PRIMARY KEY (src, dst)"},
      {"INSERT INTO likes (src, dst) VALUES ('a', 'b') ON CONFLICT (src, dst) DO NOTHING",
       "unsupported: ON CONFLICT (src, dst) on `likes`: the conflict target is the table's "
       "PRIMARY KEY ()"},
  };
  expect_cases(cases);
}

// A statement of thousands of parameters records each reason once, in the order first met,
// also past a reason added to the list directly; the reference is a scan of the list.
TEST_F(InsertCompile, ManyRebindReasonsStayDistinctInTheOrderFirstMet) {
  CompileContext c = context();
  std::vector<std::string> expected;
  // Scans the whole list for each reason, which is slow but plain enough to serve as the
  // reference.
  auto add_expected = [&](const std::string& reason) {
    for (const std::string& seen : expected)
      if (seen == reason) return;
    expected.push_back(reason);
  };
  // 7919 and 1500 share no factor, so the first 1500 steps give each residue once, in scattered
  // order: $0, $419, $838 and so on. From i = 1500 the same sequence repeats. The largest product,
  // 4999 * 7919, fits in 32 bits.
  for (uint32_t i = 0; i < 5000; ++i) {
    // Every residue below 1500 in turn, then each again: repeats once the index is in use.
    const std::string reason = "$" + std::to_string(i * 7919u % 1500u) + " is folded";
    add_expected(reason);
    c.record_rebind_reason(reason);
    // By now all 1500 distinct reasons are recorded. The push bypasses record_rebind_reason, which
    // must still recognise the same text on the next call and not add it again.
    if (i == 2000) {
      c.rebind_reasons.push_back("added directly");
      add_expected("added directly");
      c.record_rebind_reason("added directly");
    }
  }
  // 1500 residues plus the one added directly.
  EXPECT_EQ(c.rebind_reasons.size(), 1501u);
  EXPECT_EQ(c.rebind_reasons, expected);
}

TEST_F(InsertCompile, PlansNameTheirTableAndParametersAreRebindReasons) {
  // Bound in order: $1 is the text k and $2 the integer 7. Both values end up in the plan itself,
  // which is why each parameter leaves a rebind reason.
  CompileContext c = context({ParamValue{ParamValue::Text{"k"}}, ParamValue{ParamValue::Int{7}}});
  auto compiled = compile(c, "INSERT INTO t (_key, n) VALUES ($1, $2)");
  ASSERT_TRUE(compiled) << compiled.error().display();
  const auto& plan = std::get<CompiledStatement::Write>(compiled->value).plan;
  // Pins the number of the plan's kind, 0 here and 17 for edge rows below, and stops the test
  // before std::get could throw on another alternative.
  ASSERT_EQ(plan.tag(), 0u);
  EXPECT_EQ(std::get<WritePlan::Insert>(plan.value).collection, rows_);
  EXPECT_EQ(plan_text(plan), R"(k {"n":7})");
  // The wording differs by use: a parameter read as the key is `text`, one read for a column is `a
  // value`.
  EXPECT_EQ(c.rebind_reasons,
            (std::vector<std::string>{"$1 is folded at prepare by text read into the plan",
                                      "$2 is folded at prepare by a value read into the plan"}));

  CompileContext edge = context();
  auto edges = compile(edge, "INSERT INTO follows (src, dst) VALUES ('a', 'b')");
  ASSERT_TRUE(edges) << edges.error().display();
  const auto& edge_plan = std::get<CompiledStatement::Write>(edges->value).plan;
  ASSERT_EQ(edge_plan.tag(), 17u);
  EXPECT_EQ(std::get<WritePlan::InsertEdges>(edge_plan.value).edge_table, follows_);

  // With both `name` and `_key` in the list, the result is the column asked for; a list with
  // neither gives no value.
  EXPECT_EQ(find_key_assignment({"n", "name", "_key"}, "name"), "name");
  EXPECT_EQ(find_key_assignment({"n"}, "_key"), std::nullopt);
}

}  // namespace insert_compile_test
}  // namespace zorvial::lang
