// UPDATE and DELETE compiled through the dispatcher over tables made through the engine: the
// keyed and predicated forms over a table of rows, the edge-table forms and their refusals, the
// values typed against the columns, and the parameters folded into the plan.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/src/index/graph/edge_table_definition.h"
#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/debug_fmt.h"
#include "lang/src/statement/compile_dispatch.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace update_delete_test {

using engine::Kind;

// A write plan as one line: its variant, then what it carries (filters in their debug form,
// documents as compact JSON).
std::string plan_text(const WritePlan& plan) {
  // The list starts as "[" so a size above 1 means a filter is already in it and the next one
  // needs a separator. Two filters A and B give "[A, B]", and an empty list gives "[]", which is
  // how an unfiltered DELETE shows up in the expected lines.
  const auto filters_text = [](const std::vector<BoundPredicate>& filters) {
    std::string out = "[";
    for (const BoundPredicate& filter : filters)
      out += (out.size() > 1 ? ", " : "") + kernel::debug_string(filter);
    return out + "]";
  };
  // The variant holds one alternative at a time, so at most one of these checks matches and their
  // order does not affect the line. The line leaves out the collection or edge table id;
  // PlansNameTheirCollections checks ids on the plan itself.
  if (const auto* p = std::get_if<WritePlan::UpdateKey>(&plan.value))
    return "UpdateKey " + p->key + " " + engine::to_json_text(p->patch);
  if (const auto* p = std::get_if<WritePlan::DeleteKey>(&plan.value)) return "DeleteKey " + p->key;
  // The filters are printed in plan order and the assignments in the order the plan holds them, so
  // a change in either order shows up as a different line.
  if (const auto* p = std::get_if<WritePlan::UpdateWhere>(&plan.value)) {
    std::string out = "UpdateWhere " + filters_text(p->filters) + " SET ";
    for (size_t i = 0; i < p->assignments.size(); ++i) {
      const WritePlan::Assignment& assignment = p->assignments[i];
      // An assignment holds either a constant or something computed from the row. The second kind
      // prints as <expr> whatever it computes, so these tests tell that an expression was kept but
      // not which one; the READS list is the one trace of its content.
      const auto* constant = std::get_if<WritePlan::Assignment::Constant>(&assignment.value);
      out += (i ? ", " : "") + assignment.column + " = " +
             (constant ? engine::to_json_text(constant->value) : "<expr>");
    }
    // The first column brings the READS label with it, so a plan that reads no columns ends right
    // after its assignments. `n = n + 1` reads n and ends in " READS n".
    for (size_t i = 0; i < p->read_columns.size(); ++i)
      out += (i ? ", " : " READS ") + p->read_columns[i];
    return out;
  }
  // RESTRICT leaves no mark here: the cases expect the same line for it as for a DELETE without
  // either word.
  if (const auto* p = std::get_if<WritePlan::DeleteWhere>(&plan.value))
    return "DeleteWhere " + filters_text(p->filters) + (p->cascade ? " CASCADE" : "");
  // Both documents print as JSON with their members in name order, not in the order of the
  // statement: `src = 'a' AND dst = 'b'` comes out as {"dst":"b","src":"a"}.
  if (const auto* p = std::get_if<WritePlan::UpdateEdges>(&plan.value))
    return "UpdateEdges " + engine::to_json_text(p->end_filter) + " SET " +
           engine::to_json_text(p->set);
  if (const auto* p = std::get_if<WritePlan::DeleteEdges>(&plan.value))
    return "DeleteEdges " + engine::to_json_text(p->end_filter);
  // An unexpected variant becomes a text that equals no expected line, so the case fails with a
  // readable difference.
  return "another plan";
}

// Provides a table of rows `t`, a table `person` for edges to point at, and an edge table `e`
// between persons, all committed before a test body starts. Many expected texts depend on the
// column kinds, declared types and index set up here, so a change to the tables changes those
// answers.
class UpdateDelete : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    // `d` is stored as an integer but declared DATE. The declared type is what makes '2024-05-01'
    // turn into a number of microseconds and a literal with a time of day be refused.
    t_ = table("t",
               {{"name", Kind{Kind::Text}},
                {"n", Kind{Kind::Int}},
                {"d", Kind{Kind::Int}},
                {"j", Kind{Kind::Json}}},
               {{"d", "DATE"}});
    // Among the columns of `t`, `n` is the one given an index here. `name` has to stay without
    // one, because the cases expecting kNoNameIndex rely on a predicate over it being refused.
    scalar_index(t_, "n", Kind{Kind::Int});
    person_ = table("person", {{"name", Kind{Kind::Text}}});
    // `e` begins as an ordinary table with two text ends and two integer properties. `since` is
    // declared TIMESTAMPTZ, so a timestamp literal assigned to it is turned into microseconds.
    e_ = table("e",
               {{"src", Kind{Kind::Text}},
                {"dst", Kind{Kind::Text}},
                {"w", Kind{Kind::Int}},
                {"since", Kind{Kind::Int}}},
               {{"since", "TIMESTAMPTZ"}});
    // Both ends refer to `person`, so that table has to be created first: its id is needed here.
    const std::vector<engine::EdgeTableBinding::Reference> ends = {{"src", person_},
                                                                   {"dst", person_}};
    // This call is what makes `e` an edge table. The empty last argument declares no key columns;
    // WriteTargetTest covers a definition that has them.
    auto defined = engine::validate_edge_table_definition(db(), e_, ends, {});
    // A fatal failure in SetUp makes gtest skip the test body, so no case runs against a half-made
    // set of tables.
    ASSERT_TRUE(defined) << defined.error().display();
    commit();
  }

  // Parse errors and compile errors leave through the same result, so a case can expect either
  // kind without saying which stage produced it.
  QlResult<CompiledStatement> compile(CompileContext& c, const std::string& sql) {
    auto parsed = parse(sql);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return compile_dispatch(c, std::move(*parsed));
  }
  // The plan's line, or the error's display text.
  std::string answer(CompileContext& c, const std::string& sql) {
    // The caller keeps the context, so what the compilation recorded in it, such as the rebind
    // reasons, can be inspected after the line is returned.
    auto compiled = compile(c, sql);
    if (!compiled) return compiled.error().display();
    // A statement that compiles to something other than a write gets its own text instead of an
    // exception from the variant.
    const auto* write = std::get_if<CompiledStatement::Write>(&compiled->value);
    return write ? plan_text(write->plan) : "not a write";
  }
  // Each call builds a fresh context, so notices and reasons from one statement cannot reach the
  // next.
  std::string answer(const std::string& sql) {
    CompileContext c = context();
    return answer(c, sql);
  }

  engine::CollectionId t_;
  engine::CollectionId person_;
  engine::CollectionId e_;
};

// The cases expect this text for `_key` in both the keyed and the predicated UPDATE. For `_id`
// they expect it in the predicated form, while the keyed form answers that there is no such
// column.
const char kSetKey[] =
    "unsupported: UPDATE ... SET _key = ...: the external key is the row's identity; a new key "
    "is a new row (INSERT) and the old one is a DELETE";
const char kNoKeyOnEdges[] =
    "unsupported: `e` is an edge table and has no `_key`: name an end in the WHERE "
    "(docs/core/EDGE_TABLES.md §4)";
// Expected for OR, NOT, IS NULL, a cast around the column and a comparison other than equality.
// One such conjunct is enough: `src = 'a' AND w IS NULL` is refused although it names an end.
const char kEdgeWhere[] =
    "unsupported: a WHERE on edge table `e` is `column = value` joined by AND, naming an end: "
    "the read is that end's edges (docs/core/EDGE_TABLES.md §5.1)";
// Expected whenever a conjunct tests `name`, even beside an indexed one, as in `n > 3 AND name =
// 'x'`.
const char kNoNameIndex[] =
    "unsupported: a scalar index on `name` does not exist. QL_CONTRACT §6: every Tier-1 "
    "predicate on an indexed field is answered index-side, so the predicate compiles to a filter "
    "that NAMES an index; without one there is nothing to name";
// The filter for `n > 3`: the lower bound 3 is left out of the range and there is no upper bound.
const char kGreaterThan3[] = "Scalar(Range(Excluded(I64(3)), Unbounded))";

// A WHERE that is just `_key = 'a'` gives a keyed plan, provided the assigned values are
// constants. Adding `n > 3` to it, or assigning `n + 1`, moves the statement to the predicated
// plan, where the key becomes a range from "a" to "a", both ends included.
TEST_F(UpdateDelete, RowTables) {
  // When a column is assigned twice the later value stands: `n = 5, name = 'x', n = 6` leaves n at
  // 6. Assigning NULL keeps an explicit null in the patch instead of dropping the column. The date
  // 2024-05-01 is day 19844 since 1970, times 86,400 seconds and 1,000,000 gives 1714521600000000.
  // The value for the JSON column stays a string holding the JSON text.
  const std::pair<const char*, std::string> cases[] = {
      // At one key: a patch of values typed against the columns.
      {"UPDATE t SET n = 5 WHERE _key = 'a'", R"(UpdateKey a {"n":5})"},
      {"UPDATE t SET n = 5, name = 'x', n = 6 WHERE _key = 'a'",
       R"(UpdateKey a {"n":6,"name":"x"})"},
      {"UPDATE t SET d = '2024-05-01', j = '{\"a\":1}' WHERE _key = 'a'",
       R"(UpdateKey a {"d":1714521600000000,"j":"{\"a\":1}"})"},
      {"UPDATE t SET name = NULL WHERE _key = 'a'", R"(UpdateKey a {"name":null})"},
      // A row expression makes the statement predicated, the key comparison its filter.
      {"UPDATE t SET n = n + 1 WHERE _key = 'a'",
       R"(UpdateWhere [Key(Included("a"), Included("a"))] SET n = <expr> READS n)"},
      {"UPDATE t SET n = 2, name = upper(name) || name WHERE n > 3",
       std::string("UpdateWhere [") + kGreaterThan3 + "] SET n = 2, name = <expr> READS name"},
      {"DELETE FROM t WHERE _key = 'a'", "DeleteKey a"},
      {"DELETE FROM t WHERE n > 3", std::string("DeleteWhere [") + kGreaterThan3 + "]"},
      {"DELETE FROM t WHERE n > 3 RESTRICT", std::string("DeleteWhere [") + kGreaterThan3 + "]"},
      {"DELETE FROM t WHERE n > 3 CASCADE",
       std::string("DeleteWhere [") + kGreaterThan3 + "] CASCADE"},
      {"DELETE FROM t WHERE n > 3 AND _key = 'a'",
       std::string("DeleteWhere [") + kGreaterThan3 + R"(, Key(Included("a"), Included("a"))])"},
      {"DELETE FROM t", "DeleteWhere []"},
      // Refusals and binding errors.
      {"UPDATE t SET _key = 'b' WHERE _key = 'a'", kSetKey},
      {"UPDATE t SET _key = 'b' WHERE n > 3", kSetKey},
      {"UPDATE t SET _id = 1 WHERE n > 3", kSetKey},
      {"UPDATE t SET _id = 1 WHERE _key = 'a'", "engine: no column `_id` in this collection"},
      {"UPDATE t SET nosuch = 1 WHERE n > 3", "engine: no column `nosuch` in this collection"},
      {"UPDATE t SET n = 'x' WHERE _key = 'a'",
       "`n` is an integer column and the literal is \"x\" (SQLSTATE 42804)"},
      {"UPDATE t SET n = 3.0 WHERE n > 3",
       "`n` is an integer column and the literal is 3.0 (SQLSTATE 42804)"},
      {"UPDATE t SET d = '2024-05-01 10:00:00' WHERE n > 3",
       "`d` is declared DATE, which is midnight UTC of its day; `\"2024-05-01 "
       "10:00:00\"` carries a time of day and would be truncated silently (SQLSTATE 42804)"},
      {"UPDATE t SET n = nosuch + 1 WHERE n > 3", "engine: no column `nosuch` in this collection"},
      {"UPDATE t SET n = 1 WHERE _key = 1", "expected text and the literal is 1 (SQLSTATE 42804)"},
      {"DELETE FROM t WHERE _key = 1", "expected text and the literal is 1 (SQLSTATE 42804)"},
      // A WHERE conjunct no index answers is refused at prepare, never read by a scan.
      {"UPDATE t SET n = 1 WHERE name = 'x'", std::string(kNoNameIndex)},
      {"DELETE FROM t WHERE n > 3 AND name = 'x' CASCADE", std::string(kNoNameIndex)},
      {"UPDATE missing SET n = 1 WHERE _key = 'a'", "engine: no collection named `missing`"},
      {"UPDATE crm.missing SET n = n + 1 WHERE n > 3", "engine: no collection named `crm.missing`"},
      {"DELETE FROM missing WHERE _key = 'a'", "engine: no collection named `missing`"},
      {"DELETE FROM crm.missing", "engine: no collection named `crm.missing`"},
      {"DELETE FROM ALL WHERE n > 3",
       "refused: `DELETE FROM ALL` is Tier 2 -- QL_CONTRACT §2: `FROM ALL` is a concatenation "
       "driver -- every collection of the catalog "
       "in id order, each an ordinary bounded driver walk, with the resume key `(collection id, "
       "inner rank key)` and the collection id on every returned row. The driver is NOT built in "
       "this slice. What it needs and this slice does not have: a prepared query compiles its "
       "predicates against ONE collection (a predicate names an index, and an "
       "index belongs to a collection), so `FROM ALL` is one compiled plan per collection "
       "plus a refusal naming the collection whose index is missing -- not one plan over a wider "
       "driver. Refused rather than emulated as a loop of per-collection statements: that is N "
       "statements with N budgets and N cursors, which is neither one bounded walk nor one "
       "resumable one."},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the streamed statement tells which row of
  // the table failed.
  for (const auto& [sql, expected] : cases) EXPECT_EQ(answer(sql), expected) << sql;
}

// An edge plan carries a document of column values instead of index filters, which is why its
// WHERE is limited to equalities joined by AND. Parentheses around an AND make no difference: `src
// = 'a' AND (dst = 'b' AND w = 2)` yields one document with three members.
TEST_F(UpdateDelete, EdgeTables) {
  // Values are typed as for rows: '2023-11-14 22:13:20' is 1,700,000,000 seconds after 1970 in
  // UTC, so `since` becomes 1700000000000000 microseconds. An end takes a text key, so `src = 1`
  // is a type error. The pair of CASCADE cases shows the order of checks, since `w > 2` would
  // otherwise earn the WHERE refusal.
  const std::pair<const char*, std::string> cases[] = {
      {"UPDATE e SET w = 2 WHERE src = 'a'", R"(UpdateEdges {"src":"a"} SET {"w":2})"},
      {"UPDATE e SET since = '2023-11-14 22:13:20', dst = 'c' WHERE src = 'a' AND dst = 'b'",
       R"(UpdateEdges {"dst":"b","src":"a"} SET {"dst":"c","since":1700000000000000})"},
      {"DELETE FROM e WHERE src = 'a' AND (dst = 'b' AND w = 2)",
       R"(DeleteEdges {"dst":"b","src":"a","w":2})"},
      {"DELETE FROM e WHERE src = 'a' AND src = 'b'", R"(DeleteEdges {"src":"b"})"},
      {"DELETE FROM e WHERE src = 'a' RESTRICT", R"(DeleteEdges {"src":"a"})"},
      {"DELETE FROM e WHERE dst = NULL", R"(DeleteEdges {"dst":null})"},
      {"UPDATE e SET w = w + 1 WHERE src = 'a'",
       "unsupported: UPDATE e SET w = <expression>: an edge's property takes a value; a row "
       "expression over the edge has no atomic"},
      {"UPDATE e SET w = 2 WHERE _key = 'a'", kNoKeyOnEdges},
      {"DELETE FROM e WHERE _key = 'a'", kNoKeyOnEdges},
      {"DELETE FROM e WHERE src = 'a' OR dst = 'b'", kEdgeWhere},
      {"DELETE FROM e WHERE w > 2", kEdgeWhere},
      {"DELETE FROM e WHERE NOT (src = 'a')", kEdgeWhere},
      {"UPDATE e SET w = 2 WHERE src = 'a' AND w IS NULL", kEdgeWhere},
      {"DELETE FROM e WHERE src::text = 'a'", kEdgeWhere},
      // CASCADE is refused before the WHERE is read.
      {"DELETE FROM e WHERE src = 'a' CASCADE",
       "unsupported: DELETE FROM e ... CASCADE: deleting an edge removes nothing else"},
      {"DELETE FROM e WHERE w > 2 CASCADE",
       "unsupported: DELETE FROM e ... CASCADE: deleting an edge removes nothing else"},
      {"DELETE FROM e WHERE src = 1", "`src` names a row by its TEXT key, not 1 (SQLSTATE 42804)"},
      {"UPDATE e SET w = 'x' WHERE src = 'a'",
       "`w` is an integer column and the literal is \"x\" (SQLSTATE 42804)"},
      {"UPDATE e SET nosuch = 1 WHERE src = 'a'", "engine: no column `nosuch` in this collection"},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(answer(sql), expected) << sql;
}

// Complements plan_text by checking the ids inside the plans. A plan with the right key and
// filters but the wrong collection would pass the table-driven cases above.
TEST_F(UpdateDelete, PlansNameTheirCollections) {
  CompileContext c = context();
  auto update = compile(c, "UPDATE t SET n = 1 WHERE n > 3");
  ASSERT_TRUE(update) << update.error().display();
  const WritePlan& updated = std::get<CompiledStatement::Write>(update->value).plan;
  // Checking the tag with ASSERT stops the test before std::get, which throws when the variant
  // holds another alternative. It also pins the number that stands for UpdateWhere.
  ASSERT_EQ(updated.tag(), 3u);
  EXPECT_EQ(std::get<WritePlan::UpdateWhere>(updated.value).collection, t_);

  auto edges = compile(c, "DELETE FROM e WHERE src = 'a'");
  ASSERT_TRUE(edges) << edges.error().display();
  const WritePlan& removed = std::get<CompiledStatement::Write>(edges->value).plan;
  ASSERT_EQ(removed.tag(), 19u);
  EXPECT_EQ(std::get<WritePlan::DeleteEdges>(removed.value).edge_table, e_);

  auto keyed = compile(c, "DELETE FROM t WHERE _key = 'a'");
  ASSERT_TRUE(keyed) << keyed.error().display();
  // Comparing the whole variant checks the alternative, the key and the collection in one step.
  const WritePlan::Variant expected{WritePlan::DeleteKey{"a", t_}};
  EXPECT_EQ(std::get<CompiledStatement::Write>(keyed->value).plan.value, expected);
}

// A predicated write's candidates are the rows a SELECT with the same WHERE reads: both bind
// the conjuncts alike, in order.
TEST_F(UpdateDelete, FiltersAreTheSelectsFilters) {
  // These conditions use `n` and `_key` alone, because each one also has to compile as a SELECT
  // and a predicate on `name` would be refused. None is a bare key equality, which would turn the
  // DELETE into a keyed plan without filters.
  const char* wheres[] = {
      "n > 3",
      "n > 3 AND _key = 'a'",
      "(n = 1 OR n = 2) AND NOT (n = 5)",
      "n BETWEEN 1 AND 9 AND n <> 4",
      "n IN (1, 2, 3) AND _key >= 'b'",
      "n IS NULL",
  };
  for (const char* where : wheres) {
    CompileContext c = context();
    auto select = compile(c, std::string("SELECT name FROM t WHERE ") + where);
    ASSERT_TRUE(select) << where << ": " << select.error().display();
    // This is a reference into `select`, so that result has to stay alive and unmoved until both
    // comparisons below are done.
    const SelectPlan& read = std::get<CompiledStatement::Select>(select->value).plan;
    auto update = compile(c, std::string("UPDATE t SET n = n + 1 WHERE ") + where);
    ASSERT_TRUE(update) << where << ": " << update.error().display();
    // Vector equality compares position by position, so the same filters in another order would
    // fail too.
    EXPECT_EQ(std::get<WritePlan::UpdateWhere>(
                  std::get<CompiledStatement::Write>(update->value).plan.value)
                  .filters,
              read.filters)
        << where;
    auto remove = compile(c, std::string("DELETE FROM t WHERE ") + where);
    ASSERT_TRUE(remove) << where << ": " << remove.error().display();
    EXPECT_EQ(std::get<WritePlan::DeleteWhere>(
                  std::get<CompiledStatement::Write>(remove->value).plan.value)
                  .filters,
              read.filters)
        << where;
  }
}

// The notice belongs to an unfiltered DELETE over an existing table of rows. A filtered one, one
// on an unknown name and one on an edge table are all expected to leave the list empty.
TEST_F(UpdateDelete, OnlyADeleteWithoutWhereNoticesTheScan) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"DELETE FROM t",
       {"DELETE FROM t names no predicate, so every row of the collection matches and the "
        "candidate walk is the entity cursor -- a SCAN by definition (QL_CONTRACT §6). `DROP "
        "TABLE` removes the collection itself in bounded, resumable steps."}},
      {"DELETE FROM t WHERE n > 3", {}},
      {"DELETE FROM missing", {}},
      {"DELETE FROM e", {}},
  };
  for (const auto& [sql, notices] : cases) {
    // Notices collect in the context, so each statement gets a new one. The compilation's result
    // is dropped on purpose: `missing` yields an error, and here just the notices matter.
    CompileContext c = context();
    (void)compile(c, sql);
    EXPECT_EQ(c.notices, notices) << sql;
  }
}

// A folded parameter's value becomes part of the plan, so the plan fits that value alone. The
// context records a reason for it, and these cases check both the plan and the reason.
TEST_F(UpdateDelete, ParametersAreFoldedIntoThePlan) {
  struct Case {
    const char* sql;
    ParamValue param;
    std::string expected;
    // An empty list means the reasons are not compared, not that none are expected.
    std::vector<std::string> reasons;
  };
  const ParamValue text{ParamValue::Text{"k"}};
  const ParamValue one{ParamValue::Int{1}};
  // The reason's wording follows the place of the parameter: a row key is folded by "text", while
  // an assigned value or an edge's end is folded by "a value". An integer given for a key is
  // reported as a parameter error, unlike a literal 1, whose message speaks of the literal.
  const Case cases[] = {
      {"DELETE FROM t WHERE _key = $1",
       text,
       "DeleteKey k",
       {"$1 is folded at prepare by text read into the plan"}},
      {"DELETE FROM t WHERE _key = $1", one, "parameter: expected text, found 1", {}},
      {"UPDATE t SET n = 5 WHERE _key = $1",
       text,
       R"(UpdateKey k {"n":5})",
       {"$1 is folded at prepare by text read into the plan"}},
      {"UPDATE t SET n = $1 WHERE n > 3",
       one,
       std::string("UpdateWhere [") + kGreaterThan3 + "] SET n = 1",
       {"$1 is folded at prepare by a value read into the plan"}},
      {"UPDATE e SET w = $1 WHERE src = 'a'",
       one,
       R"(UpdateEdges {"src":"a"} SET {"w":1})",
       {"$1 is folded at prepare by a value read into the plan"}},
      {"DELETE FROM e WHERE src = $1",
       text,
       R"(DeleteEdges {"src":"k"})",
       {"$1 is folded at prepare by a value read into the plan"}},
  };
  for (const Case& test : cases) {
    // The single value is bound as $1, and the context is kept in a variable because its reasons
    // are read after the compilation.
    CompileContext c = context({test.param});
    EXPECT_EQ(answer(c, test.sql), test.expected) << test.sql;
    if (test.reasons.empty()) continue;
    EXPECT_EQ(c.rebind_reasons, test.reasons) << test.sql;
  }
}

}  // namespace update_delete_test
}  // namespace zorvial::lang
