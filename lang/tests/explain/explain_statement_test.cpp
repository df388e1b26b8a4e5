// EXPLAIN of row and aggregate SELECTs over databases built with SQL: the statement runs to its
// end before the text is written, so the rows, pages and work lines state what the run did.
#include "lang/src/explain/explain_statement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "lang/src/explain/explain_driver_section.h"
#include "lang/src/explain/explain_work_line.h"
#include "lang/src/run/run_select_plan.h"
#include "lang/tests/explain/explain_fixture.h"

namespace zorvial::lang {
namespace explain_statement_test {

class ExplainRows : public testing::ExplainFixture {
 protected:
  void SetUp() override {
    sql("CREATE TABLE t (name TEXT, n INT, r INT) WITH (index: [name, n])");
    sql("INSERT INTO t (_key, name, n, r) VALUES ('a', 'apple', 1, 1), ('b', 'banana', 2, 2), "
        "('c', 'cherry', 3, 3), ('d', 'date', 4, 4), ('e', 'elder', 5, 5)");
  }
};

// The lines of a scalar-driven SELECT that matches nothing, in the text's order.
TEST_F(ExplainRows, ScalarDrivenSelectMatchingNothing) {
  const std::string text = explain_ok("EXPLAIN SELECT name FROM t WHERE n = 99");
  const std::vector<std::string> heads = {
      "driver: Scalar(IndexId(2))",
      "  walks: scalar index t_n_btree (n), = one encoded value",
      "filters:",
      "  [0] scalar t_n_btree (n) = one encoded value -> index posting: the driving walk "
      "certifies it",
      "order: driver -- driver walk key Scalar(IndexId(2))",
      "limit: none",
      "projection: name",
      "rows: 0 in 1 page(s)",
      "work: candidates=0 primary_reads=0 row_decodes=0 scalar_postings=",
      "pool accesses (process total): ",
      "range rewrites: none",
      "row functions: none",
      "rebind: yes -- every $n is a typed slot, so new parameters are written into this same plan",
  };
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_EQ(lines.size(), heads.size()) << text;
  for (size_t index = 0; index < heads.size(); ++index)
    EXPECT_TRUE(lines[index].starts_with(heads[index])) << lines[index];
  EXPECT_EQ(lines[0], heads[0]);
  EXPECT_EQ(lines.back(), heads.back());
}

TEST_F(ExplainRows, NoWhereNoLimitNoProjection) {
  const std::string text = explain_ok("EXPLAIN SELECT _key FROM t");
  EXPECT_EQ(line_starting(text, "driver: "), "driver: Entities");
  EXPECT_EQ(line_starting(text, "  note:  "),
            "  note:  this driver is a SCAN by definition (QL_CONTRACT §6): its work is "
            "proportional to the collection, not to the candidates a predicate admits");
  EXPECT_EQ(line_starting(text, "filters"), "filters: none");
  EXPECT_EQ(line_starting(text, "limit: "), "limit: none");
  EXPECT_EQ(line_starting(text, "projection: "),
            "projection: ids only (no row is read for the answer itself)");
  EXPECT_EQ(line_starting(text, "rows: "), "rows: 5 in 1 page(s)");
  EXPECT_EQ(line_starting(text, "notice: "),
            "notice: selecting `_key` costs one row read by id per returned row: a page cannot "
            "project the reserved field the external key lives in, so the key is fetched after "
            "the walk. `_id` is free");
  EXPECT_EQ(line_starting(explain_ok("SELECT _key FROM t LIMIT 2"), "limit: "), "limit: 2");
}

// A non-empty list keeps the header's trailing blank on a line of its own.
TEST_F(ExplainRows, RangeRewritesAndRowFunctionsListTheirEntries) {
  const std::string text = explain_ok("EXPLAIN SELECT upper(name) FROM t WHERE name LIKE 'ap%'");
  EXPECT_NE(text.find("\nrows: 1 in 1 page(s)\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(
      "range rewrites: \n"
      "  LIKE over name, prefix 'ap%' -> text-key prefix range on `name` (index-side)\n"
      "row functions: \n"
      "  upper(name) -> evaluated over this row's projected values, after the index-side stage "
      "(cost is proportional to the rows RETURNED)\n"
      "rebind: yes -- every $n is a typed slot, so new parameters are written into this same "
      "plan\n"))
      << text;
}

TEST_F(ExplainRows, RebindReasonsReachTheLastLine) {
  const std::vector<std::string> reasons = {"r1", "r2"};
  auto text = explain("SELECT name FROM t WHERE n = 1", {}, &reasons);
  ASSERT_TRUE(text) << text.error().display();
  EXPECT_TRUE(
      text->ends_with("row functions: none\nrebind: no -- r1; r2; a new parameter list is "
                      "COMPILED again from the parsed statement (never re-parsed)\n"))
      << *text;
}

// A poisoned store hands out no pool counters: its line goes, the rest of the section stays.
TEST_F(ExplainRows, PoolLineLeftOutOnAPoisonedStore) {
  const SelectPlan plan = select_plan("SELECT name FROM t WHERE n > 2");
  auto prepared = prepare_select_plan(db(), plan, {});
  ASSERT_TRUE(prepared) << prepared.error().display();
  ExplainRun run;
  auto report = engine::explain_run_rows(run, *prepared);
  ASSERT_TRUE(report) << report.error().display();
  const std::vector<std::string> notices = {"n1", "n2"};
  const std::string healthy =
      explain_driver_section(db(), report->plan, run, std::nullopt, notices);
  const std::string pool = line_starting(healthy, "pool accesses (process total): ");
  const std::string count = pool.substr(pool.find(": ") + 2);
  EXPECT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << healthy;
  EXPECT_NE(count, "0");
  EXPECT_TRUE(healthy.ends_with("\nrows: 3 in 1 page(s)\n" + explain_work_line(run.work) + "\n" +
                                pool + "\nnotice: n1\nnotice: n2\n"))
      << healthy;
  std::string without = healthy;
  without.erase(without.find(pool), pool.size() + 1);
  db().store().poison();
  EXPECT_EQ(explain_driver_section(db(), report->plan, run, std::nullopt, notices), without);
}

TEST_F(ExplainRows, AFilterFoldedIntoAnother) {
  sql("CREATE TABLE u (a INT, b INT, c INT) WITH (index: [a, b, c])");
  const std::string text = explain_ok("SELECT a FROM u WHERE a > 0 AND b > 0 AND c > 0 AND c > 0");
  EXPECT_NE(text.find("\n  [3] scalar folded into position 2 -> nothing: folded into position 2, "
                      "which answers both\n"),
            std::string::npos)
      << text;
}

TEST_F(ExplainRows, ApproximateVectorOrderReportsItsWalk) {
  sql("CREATE TABLE docs (v VECTOR(3)) WITH (index: none)");
  sql("INSERT INTO docs (_key, v) VALUES ('d1', '[1,0,0]'), ('d2', '[0,1,0]'), ('d3', '[0,0,1]')");
  sql("CREATE INDEX docs_v_vamana ON docs USING vamana (v)");
  const std::string text = explain_ok("SELECT _id FROM docs ORDER BY v <-> '[0.9,0.1,0]' LIMIT 1");
  EXPECT_EQ(line_starting(text, "driver: "), "driver: VamanaVector(IndexId(3))") << text;
  EXPECT_EQ(line_starting(text, "approximation: "),
            "approximation: VamanaGraphV1, ef=100, examined=3, reranked=3")
      << text;
  EXPECT_NE(text.find("\napproximation: VamanaGraphV1, ef=100, examined=3, reranked=3\nrows: 1 in "
                      "1 page(s)\n"),
            std::string::npos)
      << text;
}

// A long run: 116,508 rows, the most a final walk keeps, whose last carried page cannot know
// the walk is over, so one more page runs and comes back empty, and counts. Then the statement's
// stop: a raised interrupt and a passed deadline end the run with their errors and no text.
TEST_F(ExplainRows, ALongRunCountsEveryPageAndStopsWhenTold) {
  sql("CREATE TABLE big (n INT, m INT) WITH (index: [n, m])");
  fill("big", 116508);
  sql("UPDATE big SET m = 1 WHERE n >= 0");
  const char* ranked = "EXPLAIN SELECT _id FROM big WHERE m = 1 ORDER BY n";
  EXPECT_EQ(line_starting(explain_ok(ranked), "rows: "), "rows: 116508 in 16 page(s)");
  EXPECT_EQ(line_starting(explain_ok("EXPLAIN SELECT _id FROM big"), "rows: "),
            "rows: 116508 in 15 page(s)");

  engine::InterruptFlag interrupt;
  interrupt.raise();
  const engine::StatementStop cancelled{&interrupt, std::nullopt};
  const engine::StatementStop late{nullptr, engine::MonoClock::now() - std::chrono::seconds(1)};
  for (const char* select : {ranked, "EXPLAIN SELECT n FROM big", "EXPLAIN SELECT sum(n) FROM big",
                             "EXPLAIN SELECT m, count(*) FROM big GROUP BY m"}) {
    auto refused = explain(select, cancelled);
    ASSERT_FALSE(refused) << select;
    EXPECT_EQ(refused.error().display(), "engine: Cancelled") << select;
    refused = explain(select, late);
    ASSERT_FALSE(refused) << select;
    // The limit and the elapsed time follow: the clock's, not the test's.
    EXPECT_TRUE(refused.error().display().starts_with(
        "engine: BudgetExceeded { resource: Deadline, limit: "))
        << refused.error().display();
  }

  // One row fewer than the walk keeps: the walk knows it is over, and no empty page runs.
  sql("DELETE FROM big WHERE n = 0");
  EXPECT_EQ(line_starting(explain_ok(ranked), "rows: "), "rows: 116507 in 15 page(s)");
}

// The compiler's notes of a query it prepared and did not run: the driver lines, then the
// filters header and one line per filter without its index names; nothing else.
TEST_F(ExplainRows, DriverNotesOfAPreparedQuery) {
  auto prepared =
      prepare_select_plan(db(), select_plan("SELECT name FROM t WHERE n > 2 AND name > 'a'"), {});
  ASSERT_TRUE(prepared) << prepared.error().display();
  EXPECT_EQ(explain_driver_notes(*prepared),
            "driver: Scalar(IndexId(2))\n"
            "  walks: scalar index t_n_btree (n), range lower (9 bytes, upper unbounded bytes\n"
            "filters:\n"
            "  [0] scalar range lower (9 bytes, upper unbounded bytes -> index posting: the "
            "driving walk certifies it\n"
            "  [1] scalar range lower (4 bytes, upper unbounded bytes -> membership set, not "
            "walked yet (no page has run)\n");
  auto whole = prepare_select_plan(db(), select_plan("SELECT _id FROM t"), {});
  ASSERT_TRUE(whole) << whole.error().display();
  EXPECT_EQ(explain_driver_notes(*whole),
            "driver: Entities\n"
            "  walks: primary tree, every row of the collection\n"
            "  note:  this driver is a SCAN by definition (QL_CONTRACT §6): its work is "
            "proportional to the collection, not to the candidates a predicate admits\n"
            "filters: none\n");
}

class ExplainAggregate : public ExplainRows {};

TEST_F(ExplainAggregate, CountFromTheLiveRecordOrFromTheWalk) {
  std::string text = explain_ok("EXPLAIN SELECT count(*) FROM t");
  EXPECT_NE(text.find("\ncount: live record\n  note:  the collection carries a LIVE ROW COUNT"),
            std::string::npos)
      << text;
  auto table = engine::resolve_collection(db(), "public", "t");
  ASSERT_TRUE(table && *table);
  auto record = engine::collection_key_prefix(engine::kLiveRowCountTag, **table);
  auto writer = engine::require_writer(db());
  ASSERT_TRUE(writer);
  ASSERT_TRUE(engine::writer_delete(**writer, kernel::Bytes(record.data(), record.size())));
  ASSERT_TRUE(engine::flush_allocators(db()));
  text = explain_ok("EXPLAIN SELECT count(*) FROM t");
  EXPECT_NE(text.find("\ncount: walk\n  note:  this collection has no live row-count record"),
            std::string::npos)
      << text;
  EXPECT_EQ(line_starting(text, "rows: "), "rows: 1 in 1 page(s)");
}

// The aggregate's own lines, then the driver section, then the rebind line.
TEST_F(ExplainAggregate, DistinctHasNoAccumulators) {
  const std::string text = explain_ok("EXPLAIN SELECT DISTINCT name FROM t");
  EXPECT_TRUE(text.starts_with("shape: skip-scan\n")) << text;
  EXPECT_NE(text.find("\ngroup: name -> index posting: the driving walk carries the value\n"
                      "accumulators:\n  none -- a group with no accumulators is DISTINCT\n"
                      "having: none\ngroups: 5 seen, cap 87381 accumulator set(s) held at once\n"
                      "group limit: none\ndriver: Scalar(IndexId(1))\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(line_starting(text, "rows: "), "rows: 5 in 1 page(s)");
  EXPECT_TRUE(
      text.ends_with("\nrebind: yes -- every $n is a typed slot, so new parameters are "
                     "written into this same plan\n"));
}

// Each shape through SQL, with its name and note; only the posting join lists passes, and no
// aggregate text has an approximation line.
TEST_F(ExplainAggregate, EachShapeThroughSql) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"SELECT n, count(*) FROM t GROUP BY n", "streaming"},
      {"SELECT r, count(*) FROM t GROUP BY r", "hashed"},
      // sum(r) reads every row: they are read in storage order, hashed by n.
      {"SELECT n, sum(r) FROM t GROUP BY n", "hashed"},
      {"SELECT DISTINCT name FROM t", "skip-scan"},
      {"SELECT name, sum(n) FROM t GROUP BY name", "posting-join"},
  };
  for (const auto& [select, shape] : cases) {
    const std::string text = explain_ok(select);
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_GE(lines.size(), 2u) << text;
    EXPECT_EQ(lines[0], "shape: " + shape) << text;
    EXPECT_TRUE(lines[1].starts_with("  note:  the group ")) << text;
    EXPECT_EQ(text.find("\npasses:\n  pass 1: ") != std::string::npos, shape == "posting-join")
        << text;
    EXPECT_EQ(text.find("approximation:"), std::string::npos) << text;
    EXPECT_EQ(line_starting(text, "rows: "), "rows: 5 in 1 page(s)") << text;
  }
}

}  // namespace explain_statement_test
}  // namespace zorvial::lang
