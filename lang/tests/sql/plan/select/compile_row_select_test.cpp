// Row SELECTs compiled into their plans: the refusals in the order they are checked, the
// constant conjuncts, the output columns and projection, the key-filter word, the column and
// ranking orders with their notices, and compiled plans run through the engine for each order.
#include "lang/src/sql/plan/select/compile_row_select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/index/text/text_maintenance.h"
#include "lang/src/run/plan_filters.h"
#include "lang/src/run/plan_order.h"
#include "lang/src/sql/bind/compile_row_expr.h"
#include "lang/src/sql/plan/select/ranking_order.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/sql/parsed_where.h"
#include "lang/tests/sql/plan/select/select_plan_query.h"

namespace zorvial::lang {
namespace compile_row_select_test {

using engine::IndexFamily;
using engine::Kind;
using engine::LayoutField;

// The fixture gives each index state its own column, so a test picks a state by naming a column.
// `a`, `price` and `name` have built scalar indexes, `b` has one still building, and `c` and `nov`
// have none. Among the vectors `v` has an exact index, `q` a quantized one, and `w` both an exact
// and a vamana one. Three small rows make each answer order easy to work out by hand.
class RowSelect : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    // `d` and `ts` are stored as Int and carry a declared date type, which is what makes them row
    // expressions instead of plain fields in the output. The column order is also the order
    // `SELECT *` must report.
    t_ = table("t",
               {LayoutField{"a", Kind{Kind::Int}}, LayoutField{"b", Kind{Kind::Int}},
                LayoutField{"price", Kind{Kind::Real}}, LayoutField{"name", Kind{Kind::Text}},
                LayoutField{"body", Kind{Kind::Text}}, LayoutField{"loc", Kind{Kind::Point}},
                LayoutField{"v", Kind::vector(3)}, LayoutField{"w", Kind::vector(3)},
                LayoutField{"q", Kind::vector(3)}, LayoutField{"nov", Kind::vector(3)},
                LayoutField{"c", Kind{Kind::Int}}, LayoutField{"d", Kind{Kind::Int}},
                LayoutField{"ts", Kind{Kind::Int}}},
               {engine::DeclaredType{"d", "DATE"}, engine::DeclaredType{"ts", "TIMESTAMPTZ"}});
    // The rows leave out b, nov, c, d and ts, so those columns serve tests of compiling and not of
    // answers. The values of a are 3, 1, 2 for k1, k2, k3, so an order by a differs from the order
    // of insertion.
    const std::pair<const char*, const char*> rows[] = {
        {"k1",
         R"({"a": 3, "price": 1.5, "name": "x", "body": "red cat", "loc": {"type": "Point", "coordinates": [0, 0]},
             "v": [1, 0, 0], "w": [1, 0, 0], "q": [1, 0, 0]})"},
        {"k2",
         R"({"a": 1, "price": 9.0, "name": "y", "body": "cat cat sat", "loc": {"type": "Point", "coordinates": [2, 0]},
             "v": [0, 1, 0], "w": [0, 1, 0], "q": [0, 1, 0]})"},
        {"k3",
         R"({"a": 2, "price": 4.0, "name": "z", "body": "dog", "loc": {"type": "Point", "coordinates": [1, 0]},
             "v": [0.9, 0.1, 0], "w": [0.9, 0.1, 0], "q": [0.9, 0.1, 0]})"},
    };
    // put() returns the number by which the engine later identifies the row, and the map turns it
    // back into a readable key. The rows go in before the indexes exist, so the index builds have
    // to pick them up.
    for (const auto& [key, doc] : rows) keys_[put(t_, key, doc)] = key;
    a_ = scalar_index(t_, "a", Kind{Kind::Int});
    price_ = scalar_index(t_, "price", Kind{Kind::Real});
    scalar_index(t_, "name", Kind{Kind::Text});
    // The last argument leaves this index unbuilt. Tests rely on `b` answering with the `still
    // building` error, so finishing the build would break them.
    scalar_index(t_, "b", Kind{Kind::Int}, false);
    body_ = index(t_, "body", Kind{Kind::Text}, IndexFamily::Text, 0x10, false);
    loc_ = index(t_, "loc", Kind{Kind::Point}, IndexFamily::SpatialPoint, 0x8, true);
    v_exact_ = index(t_, "v", Kind::vector(3), IndexFamily::ExactVector, 0x4, false);
    // `w` gets two indexes so that a vector order can name both an exact and an approximate one.
    // `q` below gets no exact index, which a distance inside a score expression needs.
    w_exact_ = index(t_, "w", Kind::vector(3), IndexFamily::ExactVector, 0x4, false);
    w_vamana_ = index(t_, "w", Kind::vector(3), IndexFamily::VamanaGraph, 0x8000, false);
    q_quantized_ = index(t_, "q", Kind::vector(3), IndexFamily::QuantizedVector, 0x20, false);
  }

  // Creates an index, commits it, then builds it over the rows already stored and commits again.
  // Failures are recorded with EXPECT because the fatal ASSERT macros cannot be used in a function
  // that returns a value.
  engine::IndexId index(engine::CollectionId collection, const std::string& field, Kind kind,
                        IndexFamily family, uint64_t admission, bool own_tree) {
    engine::IndexRequest r;
    r.collection = collection;
    // The counter keeps names apart when one column has several indexes, as `w` does.
    r.name = "by_" + field + "_" + std::to_string(++indexes_);
    r.field = field;
    r.kind = kind;
    r.family = family;
    r.admission_bits = admission;
    r.per_index_tree = own_tree;
    auto id = engine::create_index(db(), r);
    EXPECT_TRUE(id) << field << ": " << id.error().display();
    // An empty id is returned after a failed creation, so that the code below does not dereference
    // an error.
    if (!id) return engine::IndexId{};
    // A text index needs its empty corpus written too, and this happens before the commit, so the
    // index and its corpus are committed together.
    if (family == IndexFamily::Text) {
      auto corpus = engine::write_empty_text_corpus(db(), *id);
      EXPECT_TRUE(corpus) << corpus.error().display();
    }
    commit();
    // One build step is taken, with no loop. The tests that run plans need it to cover the three
    // rows; a much larger fixture would have to repeat the step until the build is done.
    auto built = engine::build_index_step(db(), *id, 256);
    EXPECT_TRUE(built) << field << ": " << built.error().display();
    commit();
    return *id;
  }

  // The caller passes the context because compiling leaves its notices there, and several tests
  // read them afterwards.
  QlResult<SelectPlan> compile(CompileContext& c, std::string_view sql) {
    return compile_row_select(c, testing::parsed_select(sql));
  }

  // The plan of `sql`, or an empty one after a test failure.
  SelectPlan plan_of(CompileContext& c, std::string_view sql) {
    // The failure is not fatal here, so a test goes on with an empty plan. That is why callers
    // check get_if results with ASSERT before they use them.
    auto plan = compile(c, sql);
    EXPECT_TRUE(plan) << sql << ": " << plan.error().display();
    return plan ? std::move(*plan) : SelectPlan{};
  }

  // The error text of `sql`, or "compiled" when it compiles.
  std::string error_of(std::string_view sql, std::vector<ParamValue> params = {}) {
    // A fresh context for each statement keeps parameters and notices from leaking between the
    // cases of a table.
    CompileContext c = context(std::move(params));
    auto plan = compile(c, sql);
    return plan ? std::string("compiled") : plan.error().display();
  }

  // The keys of the rows the engine answers for the plan, in answer order.
  std::vector<std::string> keys_of(const SelectPlan& plan, std::optional<uint64_t> ef = {}) {
    // `ef` is handed to the query apart from the plan, so a test that sets ef_search on the
    // context must pass the same value here to run under it.
    testing::SelectPlanQuery query(plan, ef);
    auto rows = query.run(db());
    EXPECT_TRUE(rows) << rows.error().display();
    std::vector<std::string> keys;
    if (rows)
      for (const engine::PageRow& row : *rows) keys.push_back(keys_[row.sequence]);
    return keys;
  }

  engine::CollectionId t_;
  // Ids are kept for the indexes that tests compare against a plan. Those on `name` and `b` are
  // checked through error texts and need no id.
  engine::IndexId a_, price_, body_, loc_, v_exact_, w_exact_, w_vamana_, q_quantized_;
  std::map<uint64_t, std::string> keys_;
};

// The common tail of the refusals for a column without a usable index. Each expected text puts the
// index kind and the column in front of it, as in "a scalar index on `body`".
const std::string kIndexMissing =
    " does not exist. QL_CONTRACT §6: every Tier-1 predicate on an indexed field is answered "
    "index-side, so the predicate compiles to a filter that NAMES an index; without one there is "
    "nothing to name";

// Several statements carry more than one fault, and the expected text shows which is met first.
// `SELECT zz ... WHERE b = 1 ORDER BY _id DESC` has three and reports the WHERE. Without the WHERE
// it reports the order, and with a valid order it reports the unknown `zz`. The sequence is thus
// collection, WHERE, order, select list.
TEST_F(RowSelect, RefusalsInTheOrderTheyAreChecked) {
  // A select-list expression is refused in two wordings, depending on whether the statement has an
  // ORDER BY at all. This is the one without.
  const std::string no_order_value =
      " in a select list: the only expression a row can report here is this statement's own "
      "ranking value, and this statement has no ORDER BY";
  const std::string other_order_value =
      " in a select list: the only expression a row can report here is this statement's own "
      "ranking value, and it is not this statement's ORDER BY";
  // `byte 7` is the zero-based offset of the expression just after `SELECT `. `a = 1 OR 1 = 1` is
  // refused because the constant decides the whole predicate. In the last case the false constant
  // does not excuse the rest: the unusable index on `body` is still reported, although the
  // statement could return no rows.
  const std::pair<std::string, std::string> cases[] = {
      {"SELECT a FROM nope WHERE b = 1", "engine: no collection named `nope`"},
      {"SELECT zz FROM t WHERE b = 1 ORDER BY _id DESC",
       "engine: a scalar index on `b` is still building; run it to READY before a query can use "
       "it"},
      {"SELECT zz FROM t ORDER BY _id DESC",
       "unsupported: ORDER BY _id DESC: the order by _id ascends; the primary tree is walked "
       "forwards"},
      {"SELECT zz FROM t ORDER BY body", "unsupported: a scalar index on `body`" + kIndexMissing},
      {"SELECT zz FROM t ORDER BY a", "engine: no column `zz` in this collection"},
      {"SELECT a / 10 FROM t", "unsupported: `a / 10`" + no_order_value},
      {"SELECT a / 10 FROM t ORDER BY a", "unsupported: `a / 10`" + other_order_value},
      {"SELECT a / 10 FROM t ORDER BY a / 10", "unsupported: `a / 10`" + other_order_value},
      {"SELECT v <-> '[1,0,0]' FROM t", "unsupported: expression at byte 7" + no_order_value},
      {"SELECT v <-> '[1,0,0]' FROM t ORDER BY a",
       "unsupported: expression at byte 7" + other_order_value},
      {"SELECT v <=> '[1,0,0]' FROM t ORDER BY v <-> '[1,0,0]'",
       "unsupported: expression at byte 7" + other_order_value},
      {"SELECT a FROM t WHERE _key = $3", "parameter: $3 is not bound; 2 parameter(s) were given"},
      {"SELECT a FROM t WHERE a = 1 OR 1 = 1",
       "unsupported: `true` as a whole predicate over a stored collection: a constant admits or "
       "rejects every row and there is no driver that answers that without walking the "
       "collection. The shape is accepted over the catalog views (`pg_catalog.*`, "
       "`information_schema.*`, `db_*`), whose rows are a bounded list built at prepare -- which "
       "is where a driver's `WHERE 1<>1` column probe is aimed"},
      {"SELECT a FROM t WHERE 1 <> 1 AND body = 'x' LIMIT 50",
       "unsupported: a scalar index on `body`" + kIndexMissing},
  };
  // Two parameters are bound for all the cases, which is why `$3` is reported as unbound with `2
  // parameter(s)` given.
  for (const auto& [sql, expected] : cases)
    EXPECT_EQ(error_of(sql, {ParamValue{ParamValue::Int{1}}, ParamValue{ParamValue::Int{2}}}),
              expected)
        << sql;
}

// The long reason is pinned by its length, start and end, so the test need not carry the whole
// text. Any edit to that text has to update the length here, even when both ends stay the same.
TEST_F(RowSelect, FromAllIsRefusedWithItsTierTwoReason) {
  CompileContext c = context();
  auto plan = compile(c, "SELECT a FROM ALL WHERE a = 1");
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().construct(), "FROM ALL");
  const std::string display = plan.error().display();
  const std::string lead = "refused: `FROM ALL` is Tier 2 -- ";
  // This must be fatal: substr() below throws when the text is shorter than the lead.
  ASSERT_TRUE(display.starts_with(lead)) << display;
  const std::string reason = display.substr(lead.size());
  // The size counts bytes, and `§` takes two of them in UTF-8.
  EXPECT_EQ(reason.size(), 777u);
  EXPECT_TRUE(reason.starts_with("QL_CONTRACT §2: `FROM ALL` is a concatenation driver")) << reason;
  EXPECT_TRUE(reason.ends_with("which is neither one bounded walk nor one resumable one."))
      << reason;
}

TEST_F(RowSelect, ConstantConjunctsLeaveTheListAndFalseMakesLimitZero) {
  const std::string notice =
      "a constant FALSE predicate: the statement returns no rows, so it compiles to LIMIT 0 -- no "
      "driver is stepped and no row is read";
  CompileContext c = context();
  // Two conjuncts are constant and false, `1 <> 1` and `2 < 1`. Together they turn LIMIT 50 into 0
  // and yield a single notice, not two. `a = 1` is no constant and stays as the one filter.
  SelectPlan plan = plan_of(c, "SELECT a FROM t WHERE 1 <> 1 AND a = 1 AND 2 < 1 LIMIT 50");
  EXPECT_EQ(plan.limit, 0u);
  ASSERT_EQ(plan.filters.size(), 1u);
  EXPECT_EQ(debug_text(plan.filters[0]), "Scalar(Eq(I64(1)))");
  EXPECT_EQ(c.notices, std::vector<std::string>{notice});
  // The plan is also run, to show that a limit of zero is honoured by the engine and not merely
  // recorded.
  EXPECT_TRUE(keys_of(plan).empty());

  CompileContext with_true = context();
  CompileContext without = context();
  // A true conjunct must leave no trace: the whole plans are compared, and no notice is given.
  // Each statement has its own context, so neither can affect the other.
  EXPECT_EQ(plan_of(with_true, "SELECT a FROM t WHERE 1 = 1 LIMIT 5"),
            plan_of(without, "SELECT a FROM t LIMIT 5"));
  EXPECT_TRUE(with_true.notices.empty());
}

TEST_F(RowSelect, OutputColumnsAndTheirSources) {
  using Source = OutputSource;
  CompileContext c = context();
  SelectPlan plan = plan_of(c, "SELECT a, a AS b2, _id, price, name AS n FROM t");
  EXPECT_EQ(plan.columns, (std::vector<std::string>{"a", "b2", "_id", "price", "n"}));
  // Field numbers are positions in the projection below, not in the table. `a` is fetched once and
  // feeds two outputs, both Field 0. `_id` takes no place in the projection, so price is Field 1
  // and name is Field 2.
  EXPECT_EQ(plan.outputs, (std::vector<Source>{{Source::Field{0}},
                                               {Source::Field{0}},
                                               {Source::Id{}},
                                               {Source::Field{1}},
                                               {Source::Field{2}}}));
  EXPECT_EQ(plan.projection, (std::vector<std::string>{"a", "price", "name"}));
  EXPECT_TRUE(c.notices.empty());
  EXPECT_EQ(plan.collection, t_);

  CompileContext star = context();
  SelectPlan all = plan_of(star, "SELECT * FROM t");
  EXPECT_EQ(all.columns, (std::vector<std::string>{"a", "b", "price", "name", "body", "loc", "v",
                                                   "w", "q", "nov", "c", "d", "ts"}));
  EXPECT_EQ(all.projection, (std::vector<std::string>{"a", "b", "price", "name", "body", "loc", "v",
                                                      "w", "q", "nov", "c", "d", "ts"}));
  // The two row expressions come from `d` and `ts`, the columns with declared date types. The
  // other eleven are reported as they are stored.
  EXPECT_EQ(all.row_exprs.size(), 2u);

  CompileContext key = context();
  SelectPlan keyed = plan_of(key, "SELECT _key, _key AS k2 FROM t");
  EXPECT_EQ(keyed.outputs, (std::vector<Source>{{Source::Key{}}, {Source::Key{}}}));
  // `_key` is selected twice, yet the cost notice appears once.
  EXPECT_EQ(key.notices,
            std::vector<std::string>{
                "selecting `_key` costs one row read by id per returned row: a page cannot project "
                "the reserved field the external key lives in, so the key is fetched after the "
                "walk. `_id` is free"});
}

// A name is hidden when it starts with `__z` and goes on, like `__z7x`. The bare `__z` stays
// visible, and so does `b__z7`, where the mark is not at the start.
TEST_F(RowSelect, ReservedMembersAreNotVisibleFields) {
  // The layout is filled in by hand, so reserved names can be tried without creating such columns
  // in a table.
  engine::CollectionLayout layout;
  layout.fields = {LayoutField{"a", Kind{Kind::Int}}, LayoutField{"__z7x", Kind{Kind::Int}},
                   LayoutField{"__z", Kind{Kind::Int}}, LayoutField{"b__z7", Kind{Kind::Int}}};
  EXPECT_EQ(visible_field_names(layout), (std::vector<std::string>{"a", "__z", "b__z7"}));
}

// The word is read from the plan's driver. `_key = 'a'` joined by AND gives 4, and the extra price
// conjunct does not change that. The same comparison under an OR gives 0, as does `<>`, since
// neither counts as a top-level key atomic.
TEST_F(RowSelect, KeyFilterWordCountsTopLevelKeyAtomicsOnly) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"SELECT a FROM t WHERE _key = 'a' AND price > 3", 4},
      {"SELECT a FROM t WHERE _key <> 'a'", 0},
      {"SELECT a FROM t WHERE _key = 'a' OR a = 1", 0},
      {"SELECT a FROM t WHERE price > 3", 0},
  };
  for (const auto& [sql, word] : cases) {
    CompileContext c = context();
    EXPECT_EQ(plan_of(c, sql).driver.kind, word) << sql;
  }
}

// Each plan is checked twice: for the order variant the compiler chose, and for the keys the
// engine returns when it runs that plan.
TEST_F(RowSelect, ColumnOrdersRunThroughTheEngine) {
  CompileContext c = context();
  SelectPlan by_id = plan_of(c, "SELECT a FROM t ORDER BY _id");
  EXPECT_EQ(by_id.order, OrderPlan{OrderPlan::EntityId{}});
  // Ordering by `_id` gives the rows in the order SetUp inserted them.
  EXPECT_EQ(keys_of(by_id), (std::vector<std::string>{"k1", "k2", "k3"}));

  SelectPlan by_a = plan_of(c, "SELECT a FROM t ORDER BY a DESC LIMIT 2");
  // The second member is the descending flag. With a = 3, 1, 2 the descending order is k1, k3, k2,
  // and LIMIT 2 cuts off k2.
  EXPECT_EQ(by_a.order, (OrderPlan{OrderPlan::Scalar{a_, true}}));
  EXPECT_EQ(keys_of(by_a), (std::vector<std::string>{"k1", "k3"}));

  SelectPlan unordered = plan_of(c, "SELECT a FROM t WHERE _key >= 'k2'");
  EXPECT_EQ(unordered.order, OrderPlan{OrderPlan::None{}});
  // This plan has no order, so the keys are sorted before the comparison. Comparing them as
  // returned would tie the test to whichever way the engine happens to walk.
  std::vector<std::string> keys = keys_of(unordered);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"k2", "k3"}));
}

// The cases cover distance, vector, text and score orders, plus one WHERE literal. The coordinate
// limits are inclusive: (180, -90) compiles, while longitude 181 and latitude 90.5 are refused.
TEST_F(RowSelect, RankingOrderRefusals) {
  // A vector distance inside arithmetic has stricter needs than one standing alone. `(q <-> ...) +
  // 1` is refused for want of an exact index, although `ORDER BY q <-> ...` compiles through the
  // quantized one. In `2 * price + b` the first term is fine, and the refusal comes from the
  // unfinished index on `b`.
  const std::pair<std::string, std::string> cases[] = {
      {"SELECT a FROM t ORDER BY loc <-> ST_MakePoint(1, 2)::geography DESC",
       "unsupported: ORDER BY <-> DESC: a distance order refuses DESC at prepare -- "
       "there is no reverse KNN walk, and treating DESC as ASC would answer a different "
       "question"},
      {"SELECT a FROM t ORDER BY name <-> ST_MakePoint(1, 2)::geography",
       "unsupported: a point index on `name`" + kIndexMissing},
      {"SELECT a FROM t ORDER BY loc <-> ST_MakePoint(181, 0)::geography",
       "engine: ST_MakePoint(181, 0): longitude is outside [-180, 180]"},
      {"SELECT a FROM t ORDER BY v <#> '[1,0,0]' DESC",
       "unsupported: ORDER BY <=> DESC: a vector order ascends by distance; the nearest is "
       "first"},
      {"SELECT a FROM t ORDER BY v <=> '[1,,2]'",
       "parameter: vector literal: cannot parse float from empty string"},
      {"SELECT a FROM t ORDER BY nov <=> '[1,0,0]'",
       "unsupported: no vector index on `nov`: a vector order names the exact family (page-order "
       "sidecar scan), the quantized one (compact scan then f32 rerank) or the vamana graph (a "
       "walk of the nodes the search list reaches, then the same f32 rerank). `CREATE INDEX i ON "
       "t USING exact (nov)`, `USING quantized (nov)` or `USING vamana (nov)`; "
       "docs/lang/INDEX_CONTRACT.md says why this one is not automatic"},
      {"SELECT a FROM t ORDER BY ts_rank_cd(to_tsvector('simple', name), "
       "to_tsquery('simple', 'cat')) ASC",
       "unsupported: a text index on `name`" + kIndexMissing},
      {"SELECT a FROM t ORDER BY search_score() DESC",
       "refused: `search_score` is Tier 2 -- QL_CONTRACT §4.6: search_score() scores the "
       "search() predicate of its own statement; with no search() in the WHERE there is nothing "
       "to score, and a number with no predicate behind it would mean nothing."},
      {"SELECT a FROM t ORDER BY name + 1 DESC",
       "unsupported: `name` is TEXT: a score term is numeric, and a text column is refused at "
       "prepare: name a numeric column"},
      {"SELECT a FROM t ORDER BY 2 * price + b DESC",
       "engine: a scalar index on `b` is still building; run it to READY before a query can use "
       "it"},
      {"SELECT a FROM t ORDER BY (q <-> '[1,0,0]') + 1",
       "unsupported: an exact vector index on `q`" + kIndexMissing},
      {"SELECT a FROM t ORDER BY zz + 1", "engine: no column `zz` in this collection"},
      {"SELECT a FROM t ORDER BY v <-> '1,2,3'",
       "parameter: a vector literal is written `[a,b,c]`, as pgvector writes it"},
      {"SELECT a FROM t ORDER BY v <-> '[1,inf,0]'",
       "parameter: vector literal: inf is not a finite number"},
      {"SELECT a FROM t ORDER BY loc <-> ST_MakePoint(180, -90)::geography", "compiled"},
      {"SELECT a FROM t ORDER BY loc <-> ST_MakePoint(0, 90.5)::geography",
       "engine: ST_MakePoint(0, 90.5): latitude is outside [-90, 90]"},
      {"SELECT a FROM t WHERE a = 3.0",
       "`a` is INT and 3.0 is not a whole number (SQLSTATE 42804)"},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(error_of(sql), expected) << sql;
}

TEST_F(RowSelect, VectorOrderChoosesItsIndexesAndSaysWhenItIsApproximate) {
  // Builds the expected notice from the column, the ef value and the index family, the parts that
  // vary between cases.
  auto approximate = [](std::string_view column, uint64_t ef, std::string_view family) {
    return kernel::str_cat("ORDER BY a vector distance on `", column, "` is APPROXIMATE (ef=", ef,
                           "): the ", family,
                           " answers it, and the shortlist bounds the whole result set of this "
                           "prepared query");
  };
  // One case pairs a statement and an optional ef_search with the index ids and the notices its
  // plan must have. An empty id means that the plan names no index of that sort.
  struct Case {
    const char* sql;
    std::optional<uint64_t> ef;
    std::optional<engine::IndexId> exact, approximate;
    std::vector<std::string> notices;
  };
  // Four outcomes are covered. `q` has no exact index, so it is approximate even with no ef set,
  // and its notice reports ef=100. `w` keeps both ids in the plan either way, but the notice
  // appears only once ef is 40. `v` stays exact, and with ef 40 it reports that the bound is
  // unused.
  const Case cases[] = {
      {"SELECT a FROM t ORDER BY q <-> '[1,0,0]'",
       std::nullopt,
       std::nullopt,
       q_quantized_,
       {approximate("q", 100, "quantized index")}},
      {"SELECT a FROM t ORDER BY w <-> '[1,0,0]'", std::nullopt, w_exact_, w_vamana_, {}},
      {"SELECT a FROM t ORDER BY w <-> '[1,0,0]'",
       40,
       w_exact_,
       w_vamana_,
       {approximate("w", 40, "vamana graph index")}},
      {"SELECT a FROM t ORDER BY v <-> '[1,0,0]'", std::nullopt, v_exact_, std::nullopt, {}},
      {"SELECT a FROM t ORDER BY v <-> '[1,0,0]'",
       40,
       v_exact_,
       std::nullopt,
       {"SET LOCAL ef_search = 40 was seen but `v` has only an exact vector index; the answer is "
        "exact and the shortlist bound is unused"}},
  };
  for (const Case& test : cases) {
    CompileContext c = context();
    // The context must have the value before compiling, since it decides which notices the
    // compiler writes.
    c.ef_search = test.ef;
    SelectPlan plan = plan_of(c, test.sql);
    const auto* vector = plan.order.get_if<OrderPlan::Vector>();
    ASSERT_NE(vector, nullptr) << test.sql;
    EXPECT_EQ(vector->exact, test.exact) << test.sql;
    EXPECT_EQ(vector->approximate, test.approximate) << test.sql;
    EXPECT_EQ(vector->metric, DistanceOp::L2);
    EXPECT_EQ(vector->query, (std::vector<float>{1, 0, 0}));
    // The query vector is a literal, so there is no slot to bind again later.
    EXPECT_FALSE(vector->slot);
    EXPECT_EQ(c.notices, test.notices) << test.sql;
    // Every choice answers nearest first: k1 is the query itself, k3 close by, k2 far.
    EXPECT_EQ(keys_of(plan, test.ef), (std::vector<std::string>{"k1", "k3", "k2"})) << test.sql;
  }
}

TEST_F(RowSelect, RankingValueItemsReportTheScoreOfTheirOwnOrderOnly) {
  // The vector comes in as a parameter, so the plan must hold both the value for this run and a
  // slot for binding another.
  CompileContext c = context({ParamValue{ParamValue::Vector{{1, 0, 0}}}});
  SelectPlan plan = plan_of(c, "SELECT v <-> $1 AS d, a FROM t ORDER BY v <-> $1 LIMIT 2");
  EXPECT_EQ(plan.columns, (std::vector<std::string>{"d", "a"}));
  // The selected `v <-> $1` is the same expression as the ORDER BY, so the output reports the
  // score the order computes.
  EXPECT_EQ(plan.outputs[0], OutputSource{OutputSource::Score{}});
  const auto* vector = plan.order.get_if<OrderPlan::Vector>();
  ASSERT_NE(vector, nullptr);
  ASSERT_TRUE(vector->slot);
  // The slot keeps the parameter's number, counted from 1 as in `$1`.
  EXPECT_EQ(vector->slot->expr, ValueExpr{ValueExpr::Param{1}});
  EXPECT_EQ(keys_of(plan), (std::vector<std::string>{"k1", "k3"}));

  CompileContext unnamed = context();
  SelectPlan score = plan_of(unnamed, "SELECT -a, a FROM t ORDER BY -a DESC");
  // A ranking value without an alias is named `score`; above, `AS d` replaced that name.
  EXPECT_EQ(score.columns[0], "score");
  EXPECT_EQ(score.outputs[0], OutputSource{OutputSource::Score{}});

  // Both parameters are valid vectors, so the refusal can come only from `$2` and `$1` being
  // different expressions.
  EXPECT_EQ(error_of("SELECT v <-> $2 FROM t ORDER BY v <-> $1",
                     {ParamValue{ParamValue::Vector{{1, 0, 0}}},
                      ParamValue{ParamValue::Vector{{0, 1, 0}}}}),
            "unsupported: expression at byte 7 in a select list: the only expression a row can "
            "report here is this statement's own ranking value, and it is not this statement's "
            "ORDER BY");
}

TEST_F(RowSelect, DistanceOrderRunsNearestFirstAndKeepsSlotsOfParameters) {
  CompileContext literal = context();
  SelectPlan plan =
      plan_of(literal, "SELECT a FROM t ORDER BY loc <-> ST_MakePoint(1.9, 0)::geography");
  const auto* distance = plan.order.get_if<OrderPlan::Distance>();
  ASSERT_NE(distance, nullptr);
  EXPECT_EQ(distance->index, loc_);
  EXPECT_EQ(distance->centre, (LonLat{1.9, 0}));
  // Literal coordinates leave nothing to bind again, so the list of slots is empty.
  EXPECT_TRUE(distance->centre_slots.empty());
  EXPECT_EQ(keys_of(plan), (std::vector<std::string>{"k2", "k3", "k1"}));

  CompileContext params =
      context({ParamValue{ParamValue::Float{0.1}}, ParamValue{ParamValue::Int{0}}});
  SelectPlan bound =
      plan_of(params, "SELECT a FROM t ORDER BY loc <-> ST_MakePoint($1, $2)::geography");
  distance = bound.order.get_if<OrderPlan::Distance>();
  ASSERT_NE(distance, nullptr);
  // Longitude and latitude have a slot each, in that order. From 0.1 the rows are 0.1, 0.9 and 1.9
  // degrees away, which gives k1, k3, k2.
  ASSERT_EQ(distance->centre_slots.size(), 2u);
  EXPECT_EQ(distance->centre_slots[0].expr, ValueExpr{ValueExpr::Param{1}});
  EXPECT_EQ(distance->centre_slots[1].expr, ValueExpr{ValueExpr::Param{2}});
  EXPECT_EQ(keys_of(bound), (std::vector<std::string>{"k1", "k3", "k2"}));
}

// `2 * a + price` must become an Add whose left child is the Multiply, so precedence shows in the
// shape of the tree. The leaves hold index ids, which is why columns in a score need a built
// index.
TEST_F(RowSelect, ScoreExpressionsBindLeftToRightAndRunThroughTheEngine) {
  CompileContext c = context();
  SelectPlan plan = plan_of(c, "SELECT a FROM t ORDER BY 2 * a + price DESC");
  const auto* score = plan.order.get_if<OrderPlan::Score>();
  ASSERT_NE(score, nullptr);
  EXPECT_TRUE(score->descending);
  const engine::ScoreExpr& root = score->expression.expression;
  ASSERT_EQ(root.kind, engine::ScoreExpr::Kind::Add);
  ASSERT_EQ(root.children.size(), 2u);
  const engine::ScoreExpr& product = root.children[0];
  ASSERT_EQ(product.kind, engine::ScoreExpr::Kind::Multiply);
  EXPECT_EQ(product.children[0].kind, engine::ScoreExpr::Kind::Constant);
  EXPECT_EQ(product.children[0].constant, 2.0);
  EXPECT_EQ(product.children[1].kind, engine::ScoreExpr::Kind::Scalar);
  EXPECT_EQ(product.children[1].index, a_);
  EXPECT_EQ(root.children[1].kind, engine::ScoreExpr::Kind::Scalar);
  EXPECT_EQ(root.children[1].index, price_);
  // Slots stand for parameters, and this expression has none.
  EXPECT_TRUE(score->expression.slots.empty());
  // 2a + price: k1 7.5, k2 11, k3 8.
  EXPECT_EQ(keys_of(plan), (std::vector<std::string>{"k2", "k3", "k1"}));

  SelectPlan ascending = plan_of(c, "SELECT a FROM t ORDER BY 2 * a + price");
  // The same scores read upwards, 7.5, 8 and 11, give k1, k3, k2.
  EXPECT_EQ(keys_of(ascending), (std::vector<std::string>{"k1", "k3", "k2"}));

  // A vector distance inside an expression keeps its SQL meaning: ascending is nearest first.
  SelectPlan nearest = plan_of(c, "SELECT a FROM t ORDER BY (v <-> '[1,0,0]') * 1");
  const auto* vector_score = nearest.order.get_if<OrderPlan::Score>();
  ASSERT_NE(vector_score, nullptr);
  // The `* 1` makes the root a Multiply, so the distance is its first child. Without the
  // arithmetic the order would compile to OrderPlan::Vector, as in the vector tests above.
  EXPECT_EQ(vector_score->expression.expression.children[0].kind,
            engine::ScoreExpr::Kind::VectorDistance);
  EXPECT_EQ(vector_score->expression.expression.children[0].index, v_exact_);
  EXPECT_EQ(keys_of(nearest), (std::vector<std::string>{"k1", "k3", "k2"}));
  // The distances from [1,0,0] are 0 for k1, about 0.14 for k3 and about 1.41 for k2. Subtracting
  // them from 0 turns the ascending order round, so the farthest row, k2, comes first.
  SelectPlan farthest = plan_of(c, "SELECT a FROM t ORDER BY 0 - (v <-> '[1,0,0]')");
  EXPECT_EQ(keys_of(farthest), (std::vector<std::string>{"k2", "k3", "k1"}));
}

// rebind_slot() puts new parameter values into a compiled expression, and it must change all of
// the slots or none. A half-done change would leave a score that mixes values of two executions.
TEST_F(RowSelect, AFailedRebindLeavesTheScoreExpressionAsItWas) {
  CompileContext c = context(
      {ParamValue{ParamValue::Vector{{1, 0, 0}}}, ParamValue{ParamValue::Vector{{0, 1, 0}}}});
  SelectPlan plan = plan_of(c, "SELECT a FROM t ORDER BY (v <-> $1) + (v <=> $2)");
  const auto* score = plan.order.get_if<OrderPlan::Score>();
  ASSERT_NE(score, nullptr);
  // The copy is needed because rebind_slot() changes its argument, while the plan is read here
  // through a const pointer.
  CompiledScoreExpr expression = score->expression;
  ASSERT_EQ(expression.slots.size(), 2u);
  // A slot finds its leaf by node number. The two distances are nodes 1 and 2, below the Add at
  // the root.
  EXPECT_EQ(expression.slots[0].node, 1u);
  EXPECT_EQ(expression.slots[1].node, 2u);
  const CompiledScoreExpr before = expression;

  // The first slot binds, the second does not: nothing changes.
  BindContext bad(db(), {ParamValue{ParamValue::Vector{{0, 0, 1}}},
                         ParamValue{ParamValue::Text{"not a vector"}}});
  auto failed = rebind_slot(expression, bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(),
            "parameter: a vector literal is written `[a,b,c]`, as pgvector writes it");
  // The first value was valid, so a rebind that wrote values as it went would already have changed
  // the left vector, and this comparison would fail.
  EXPECT_EQ(expression, before);

  BindContext good(
      db(), {ParamValue{ParamValue::Vector{{0, 0, 1}}}, ParamValue{ParamValue::Vector{{1, 1, 0}}}});
  ASSERT_TRUE(rebind_slot(expression, good));
  EXPECT_EQ(expression.expression.children[0].vector, (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(expression.expression.children[1].vector, (std::vector<float>{1, 1, 0}));
  // The slots survive a successful rebind, so the same expression can be bound again with other
  // values.
  EXPECT_EQ(expression.slots, before.slots);
}

TEST_F(RowSelect, DateColumnsAndFunctionsReportRowExpressions) {
  using Source = OutputSource;
  CompileContext c = context();
  SelectPlan plan = plan_of(c, "SELECT d, ts AS at, lower(name), upper(name) AS u, a FROM t");
  EXPECT_EQ(plan.columns, (std::vector<std::string>{"d", "at", "lower(name)", "u", "a"}));
  // RowExpr numbers count the row expressions, while Field numbers count the projection. Here `a`
  // is Field 3, because d, ts and name come before it in the projection. `name` is fetched once
  // although lower() and upper() both read it.
  EXPECT_EQ(plan.outputs, (std::vector<Source>{{Source::RowExpr{0}},
                                               {Source::RowExpr{1}},
                                               {Source::RowExpr{2}},
                                               {Source::RowExpr{3}},
                                               {Source::Field{3}}}));
  EXPECT_EQ(plan.projection, (std::vector<std::string>{"d", "ts", "name", "a"}));
  ASSERT_EQ(plan.row_exprs.size(), 4u);
  // The first argument is the column's place in the projection, which happens to equal the
  // expression's own number for these two.
  EXPECT_EQ(plan.row_exprs[0], iso_text_of_column(0, TemporalType::Date));
  EXPECT_EQ(plan.row_exprs[1], iso_text_of_column(1, TemporalType::Timestamptz));
  const std::string evaluated =
      " -> evaluated over this row's projected values, after the index-side stage (cost is "
      "proportional to the rows RETURNED)";
  // There is one description for each row expression, in the same order. Date columns are
  // described by their declared type, functions by how they are evaluated.
  EXPECT_EQ(plan.row_functions,
            (std::vector<std::string>{
                "d -> ISO-8601 text (declared DATE, stored Int microseconds)",
                "ts -> ISO-8601 text (declared TIMESTAMPTZ, stored Int microseconds)",
                "lower(name)" + evaluated, "upper(name)" + evaluated}));
  EXPECT_TRUE(c.row_function_notes.empty());
  EXPECT_TRUE(c.notices.empty());

  // An identity cast answers what the bare column answers.
  CompileContext cast_context = context();
  SelectPlan cast = plan_of(cast_context, "SELECT ts::timestamptz FROM t");
  ASSERT_EQ(cast.row_exprs.size(), 1u);
  EXPECT_EQ(cast.row_exprs[0], iso_text_of_column(0, TemporalType::Timestamptz));

  // A column inside a function call is resolved like a bare one and fails with the same engine
  // error.
  EXPECT_EQ(error_of("SELECT lower(zz) FROM t"), "engine: no column `zz` in this collection");
  // to_char() accepts a fixed list of templates, so another one is refused at compile time instead
  // of being formatted wrongly at run time.
  EXPECT_EQ(error_of("SELECT to_char(ts, 'DD/MM/YYYY') FROM t"),
            "unsupported: to_char(t, 'DD/MM/YYYY'): QL_CONTRACT §4.2 names the templates "
            "`YYYY-MM-DD`, `YYYY-MM`, `YYYY`, `HH24:MI`, `HH24:MI:SS` and `YYYY-MM-DD HH24:MI:SS`; "
            "a general Postgres template is a formatting language with no atomic here");
}

TEST_F(RowSelect, TextRankOrdersBestFirst) {
  // A WHERE of the rank's own terms: the BM25 walk answers every row the WHERE admits.
  CompileContext c = context();
  SelectPlan plan = plan_of(c,
                            "SELECT a FROM t WHERE to_tsvector('simple', body) @@ "
                            "to_tsquery('simple', 'cat') ORDER BY BM25(body, 'cat') DESC");
  const auto* bm25 = plan.order.get_if<OrderPlan::Bm25>();
  ASSERT_NE(bm25, nullptr);
  EXPECT_EQ(bm25->index, body_);
  EXPECT_EQ(bm25->terms, "cat");
  EXPECT_FALSE(bm25->slot);
  // `cat` occurs twice in k2 and once in k1, so k2 ranks first. k3 holds `dog` and is not admitted
  // by the WHERE.
  EXPECT_EQ(keys_of(plan), (std::vector<std::string>{"k2", "k1"}));

  // Without one the order scores the terms over every row: a row they miss scores 0, last.
  CompileContext every = context();
  SelectPlan scored = plan_of(every, "SELECT a FROM t ORDER BY BM25(body, 'cat') DESC");
  const auto* score = scored.order.get_if<OrderPlan::Score>();
  // The same ORDER BY compiles to a different variant here, so code that handles a text rank has
  // to expect both Bm25 and Score.
  ASSERT_NE(score, nullptr);
  EXPECT_TRUE(score->descending);
  EXPECT_EQ(score->expression.expression.kind, engine::ScoreExpr::Kind::TextMatchScore);
  EXPECT_EQ(score->expression.expression.query_text, "cat");
  EXPECT_EQ(keys_of(scored), (std::vector<std::string>{"k2", "k1", "k3"}));

  // The cases also fix the order of the checks. The literal 7 is refused for its type before ASC
  // is looked at. In a sum the left operand is bound first: `c + 2 * BM25(body, 7)` reports the
  // missing index on `c`, while `2 * BM25(body, 7) + c` reports the literal.
  const std::pair<std::string, std::string> cases[] = {
      {"SELECT a FROM t ORDER BY BM25(body, 'cat') ASC",
       "unsupported: ORDER BY ts_rank_cd(...) ASC: a BM25 order ranks best-first and has no "
       "ascending form; write DESC"},
      {"SELECT a FROM t ORDER BY BM25(body, 7) ASC",
       "expected text and the literal is 7 (SQLSTATE 42804)"},
      {"SELECT a FROM t ORDER BY 2 * BM25(body, 'cat') + c DESC",
       "unsupported: a scalar index on `c`" + kIndexMissing},
      {"SELECT a FROM t ORDER BY c + 2 * BM25(body, 7) DESC",
       "unsupported: a scalar index on `c`" + kIndexMissing},
      {"SELECT a FROM t ORDER BY 2 * BM25(body, 7) + c DESC",
       "expected text and the literal is 7 (SQLSTATE 42804)"},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(error_of(sql), expected) << sql;
}

// search_score() takes no arguments, so its index and its query text must come from the SEARCH in
// the WHERE. That works for exactly one SEARCH: none is refused in the ranking refusals, and two
// are refused below.
TEST_F(RowSelect, SearchScoreStandsForTheOneSearchOfTheStatement) {
  CompileContext c = context();
  SelectPlan plan =
      plan_of(c, "SELECT a FROM t WHERE SEARCH(body, 'cat') ORDER BY search_score() DESC");
  const auto* score = plan.order.get_if<OrderPlan::Score>();
  ASSERT_NE(score, nullptr);
  EXPECT_EQ(score->expression.expression.kind, engine::ScoreExpr::Kind::TextQueryScore);
  EXPECT_EQ(score->expression.expression.text.index, body_);
  EXPECT_EQ(score->expression.expression.query_text, "cat");
  std::vector<std::string> keys = keys_of(plan);
  // The keys are sorted because this test checks which rows match and not how their scores
  // compare.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"k1", "k2"}));

  EXPECT_EQ(error_of("SELECT a FROM t WHERE SEARCH(body, 'cat') AND SEARCH(body, 'dog') ORDER BY "
                     "search_score() DESC"),
            "refused: `search_score` is Tier 2 -- QL_CONTRACT §4.6: search_score() is the Score "
            "leaf of ONE search() predicate, and this statement writes more than one; there is no "
            "spelling that says which, so it is refused rather than bound to whichever compiled "
            "last.");
}

// The same all-or-nothing rule as for two vectors, here with a text slot followed by a vector
// slot.
TEST_F(RowSelect, AFailedRebindOfATextSlotLeavesTheExpressionAsItWas) {
  CompileContext c =
      context({ParamValue{ParamValue::Text{"cat"}}, ParamValue{ParamValue::Vector{{1, 0, 0}}}});
  SelectPlan plan = plan_of(c, "SELECT a FROM t ORDER BY BM25(body, $1) + (v <-> $2) DESC");
  const auto* score = plan.order.get_if<OrderPlan::Score>();
  ASSERT_NE(score, nullptr);
  CompiledScoreExpr expression = score->expression;
  ASSERT_EQ(expression.slots.size(), 2u);
  // The role tells rebind_slot() which part of the leaf to replace, here the query text and not a
  // vector.
  EXPECT_EQ(expression.slots[0].role, ScoreSlot::Role::TextQuery);
  EXPECT_EQ(expression.expression.children[0].query_text, "cat");
  const CompiledScoreExpr before = expression;

  // The text `dog` is a valid value, but the Int 3 is no vector. The expression must keep `cat`,
  // even though its own slot could have been bound.
  BindContext bad(db(), {ParamValue{ParamValue::Text{"dog"}}, ParamValue{ParamValue::Int{3}}});
  ASSERT_FALSE(rebind_slot(expression, bad));
  EXPECT_EQ(expression, before);

  BindContext good(
      db(), {ParamValue{ParamValue::Text{"dog"}}, ParamValue{ParamValue::Vector{{0, 1, 0}}}});
  ASSERT_TRUE(rebind_slot(expression, good));
  EXPECT_EQ(expression.expression.children[0].query_text, "dog");
  EXPECT_EQ(expression.expression.children[1].vector, (std::vector<float>{0, 1, 0}));
}

// ST_Distance() in an ORDER BY becomes a leaf of a score expression, whereas `loc <-> point` has
// its own OrderPlan::Distance. Here the leaf is the whole expression, so the root is read
// directly.
TEST_F(RowSelect, GeodesicScoreLeafRunsAndRebindsItsCentre) {
  CompileContext c = context({ParamValue{ParamValue::Float{1.9}}, ParamValue{ParamValue::Int{0}}});
  SelectPlan plan =
      plan_of(c, "SELECT a FROM t ORDER BY ST_Distance(loc, ST_MakePoint($1, $2)::geography)");
  const auto* score = plan.order.get_if<OrderPlan::Score>();
  ASSERT_NE(score, nullptr);
  const engine::ScoreExpr& leaf = score->expression.expression;
  ASSERT_EQ(leaf.kind, engine::ScoreExpr::Kind::Distance);
  EXPECT_EQ(leaf.index, loc_);
  EXPECT_EQ(leaf.lon, 1.9);
  // The centre is one slot that holds two inner ones, because longitude and latitude are bound and
  // checked as one point.
  ASSERT_EQ(score->expression.slots.size(), 1u);
  EXPECT_EQ(score->expression.slots[0].role, ScoreSlot::Role::Centre);
  EXPECT_EQ(score->expression.slots[0].slots.size(), 2u);
  // The centre is again at longitude 1.9, so the order is the one the `<->` form gave.
  EXPECT_EQ(keys_of(plan), (std::vector<std::string>{"k2", "k3", "k1"}));

  CompiledScoreExpr expression = score->expression;
  const CompiledScoreExpr before = expression;
  // The range check applies on rebinding as well as on compiling: 181 gives the same error as the
  // literal did, and the old centre stays in place.
  BindContext bad(db(), {ParamValue{ParamValue::Int{181}}, ParamValue{ParamValue::Int{0}}});
  auto failed = rebind_slot(expression, bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(),
            "engine: ST_MakePoint(181, 0): longitude is outside [-180, 180]");
  EXPECT_EQ(expression, before);
  BindContext good(db(), {ParamValue{ParamValue::Int{-1}}, ParamValue{ParamValue::Int{0}}});
  ASSERT_TRUE(rebind_slot(expression, good));
  // The Int -1 is stored as a floating-point longitude.
  EXPECT_EQ(expression.expression.lon, -1.0);
}

// search() is expanded once, at prepare: the plan keeps the expansion with its filter and its
// search_score(), the engine items the run builds carry that same expansion, and the run
// answers the rows, order and scores of the tests' own road, whose items expand again. An
// expansion the plan carries in place of the compile's is what the run answers.
TEST_F(RowSelect, TheRunTakesThePlansSearchExpansion) {
  CompileContext c = context();
  SelectPlan plan =
      plan_of(c, "SELECT a FROM t WHERE search(body, 'cat') ORDER BY search_score() DESC");
  ASSERT_EQ(plan.filters.size(), 1u);
  // These pointers are not const because the end of the test replaces the expansion through them,
  // inside the plan itself.
  auto* text = std::get_if<BoundPredicate::Text>(&plan.filters[0].value);
  auto* score = std::get_if<OrderPlan::Score>(&plan.order.value);
  ASSERT_TRUE(text && score);
  const std::shared_ptr<const engine::KeptSearchExpansion> kept = text->expansion.kept;
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->expansion.terms, std::vector<std::string>{"cat"});
  // Shared pointers compare by address, so this proves that filter and score hold the very same
  // expansion and not two equal ones.
  EXPECT_EQ(score->expression.expression.kept, kept);

  // Runs a plan with the filter and order built by the code under test: the helper's spec is the
  // starting point, and both are replaced. It returns keys with their order values, so that scores
  // can be compared as well as rows.
  auto library_rows = [&](const SelectPlan& p) {
    engine::QuerySpec spec = testing::SelectPlanQuery(p, std::nullopt).spec();
    const std::vector<engine::FilterSpec> filters = {bound_filter_spec(p.filters[0])};
    spec.filters = filters;
    // Default read settings are enough, since the order is a text score and no vector search is
    // involved.
    spec.order = lang::order_spec_of(p.order, ReadSettings{});
    auto prepared = engine::prepare_query(db(), spec);
    EXPECT_TRUE(prepared);
    std::vector<std::pair<std::string, engine::OrderValue>> rows;
    if (!prepared) return rows;
    auto run = engine::select_pages(*prepared, {}, [&](const engine::QueryPage& page) {
      // Rows arrive page by page, and Continue asks for the next page, so the vector ends up with
      // the whole answer.
      for (const engine::PageRow& row : page.rows)
        rows.emplace_back(keys_[row.sequence], row.order_value);
      return engine::PageStep::Continue;
    });
    EXPECT_TRUE(run);
    return rows;
  };
  // The items are also inspected directly, since equal answers alone would not show whether the
  // expansion was passed on or computed again.
  const engine::FilterSpec filter = bound_filter_spec(plan.filters[0]);
  EXPECT_EQ(std::get<engine::FilterSpec::Text>(filter.data).kept, kept);
  const engine::OrderSpec order = lang::order_spec_of(plan.order, ReadSettings{});
  EXPECT_EQ(std::get<engine::OrderSpec::Score>(order.data).expression.kept, kept);

  const auto taken = library_rows(plan);
  SelectPlan fresh = plan;
  // Clearing the pointers affects the copy alone; `plan` still holds its expansion for the last
  // part of the test.
  std::get<BoundPredicate::Text>(fresh.filters[0].value).expansion.kept = nullptr;
  std::get<OrderPlan::Score>(fresh.order.value).expression.expression.kept = nullptr;
  auto again = testing::SelectPlanQuery(fresh, std::nullopt).run(db());
  ASSERT_TRUE(again);
  // Fatal, because the loop uses one index for both answers.
  ASSERT_EQ(taken.size(), again->size());
  for (size_t row = 0; row < taken.size(); ++row) {
    EXPECT_EQ(taken[row].first, keys_[(*again)[row].sequence]);
    // The order values are compared for equality with no tolerance, so both roads must reach the
    // same score exactly.
    EXPECT_EQ(taken[row].second, (*again)[row].order_value);
  }
  EXPECT_EQ(taken.size(), 2u);

  // The shared expansion is const, so a copy is changed. Everything but its terms stays as it was
  // for `cat`.
  auto dog = std::make_shared<engine::KeptSearchExpansion>(*kept);
  dog->expansion.terms = {"dog"};
  // Filter and score get the same new expansion, which keeps them in agreement as the compiler
  // left them.
  text->expansion.kept = dog;
  score->expression.expression.kept = dog;
  const auto swapped = library_rows(plan);
  // The plan's query text still says `cat`, yet the one row answered is k3, whose body is `dog`.
  // The run therefore took the terms from the expansion and did not expand the text again.
  ASSERT_EQ(swapped.size(), 1u);
  EXPECT_EQ(swapped[0].first, "k3");
}

}  // namespace compile_row_select_test
}  // namespace zorvial::lang
