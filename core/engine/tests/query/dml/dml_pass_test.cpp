#include "core/engine/src/query/dml/dml_pass.h"

#include <gtest/gtest.h>

#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/edge_records.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/tests/query/dml_fixture.h"
#include "core/engine/tests/support/counting_interrupt.h"

namespace zorvial::engine::testing {
namespace dml_pass_test {

constexpr const char* kWrittenSuffix =
    " row(s) of this pass were written before it failed and are not committed: a pass cannot "
    "undo only its own rows, so they stay in the open transaction until it is committed or "
    "rolled back]";

class DmlPassTest : public DmlFixture {
 protected:
  DmlPassSpec update(std::vector<SetItem> set, std::vector<FilterSpec> filters = {},
                     DriverRequest driver = DriverRequest::automatic()) {
    DmlPassSpec spec;
    spec.collection = items_;
    spec.kind = DmlKind::Update;
    spec.set = std::move(set);
    spec.filters = std::move(filters);
    spec.driver = driver;
    return spec;
  }
  DmlPassSpec remove(EdgeMode mode, std::vector<FilterSpec> filters = {}) {
    DmlPassSpec spec;
    spec.collection = items_;
    spec.kind = DmlKind::Delete;
    spec.edge_mode = mode;
    spec.filters = std::move(filters);
    return spec;
  }
  static SetItem constant(std::string column, JsonValue value) {
    return SetItem{std::move(column), std::move(value)};
  }
  static SetItem copy_of(std::string column, std::string from) {
    return SetItem{std::move(column), RowExpr([from](const JsonValue& doc) -> Result<JsonValue> {
                     const JsonValue* value = doc.find(from);
                     return value ? *value : JsonValue();
                   })};
  }
  static QueryBudget rows_limit(uint64_t limit) {
    QueryBudget budget;
    budget.rows_written = limit;
    return budget;
  }
  static QueryBudget candidates_limit(uint64_t limit) {
    QueryBudget budget;
    budget.candidates = limit;
    return budget;
  }
  std::string run_error(const DmlPassSpec& spec, QueryBudget budget = {}) {
    auto ran = apply_dml_pass(db(), spec, budget);
    return ran ? "ran" : ran.error().display();
  }
  // Every entry of the main tree and of the tree of the index over n, as text.
  std::vector<std::string> stored_state() {
    std::vector<std::string> entries;
    auto add_tree = [&](const TreeSelector& tree) {
      auto cursor = tx_cursor_seek(db(), tree, kernel::Bytes());
      ASSERT_TRUE(cursor) << cursor.error().display();
      while (true) {
        auto entry = cursor->next();
        ASSERT_TRUE(entry) << entry.error().display();
        if (!*entry) break;
        entries.push_back(std::string((*entry)->key.begin(), (*entry)->key.end()) + "=" +
                          std::string((*entry)->value.begin(), (*entry)->value.end()));
      }
    };
    add_tree(MainTree{});
    add_tree(*read_index_descriptor(db(), n_index_)->tree);
    return entries;
  }
  // Rows k001 and k004 rewritten with a tag ("t", NULL) beside rows without one.
  void tag_two_rows() {
    for (int i : {1, 4}) {
      JsonValue doc = JsonValue::object({{"a", JsonValue(i)},
                                         {"n", JsonValue(i)},
                                         {"tag", i == 1 ? JsonValue("t") : JsonValue()}});
      ASSERT_TRUE(put_entry(db(), items_, row_key(i), doc));
    }
    commit();
  }
  uint64_t rows_with_a(int first, int count, int64_t a) {
    uint64_t n = 0;
    for (int i = first; i < first + count; ++i) n += member(i, "a") == a;
    return n;
  }
};

TEST_F(DmlPassTest, UpdateOfNoRowsCompletesWithZero) {
  auto empty = apply_dml_pass(db(), update({constant("a", JsonValue(1))}), {});
  ASSERT_TRUE(empty) << empty.error().display();
  EXPECT_EQ(empty->rows_written, 0u);
  EXPECT_TRUE(empty->completed);
  fill(5);
  auto none = apply_dml_pass(db(), update({constant("a", JsonValue(1))}, {n_eq(99)}), {});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->rows_written, 0u);
  EXPECT_TRUE(none->completed);
}

TEST_F(DmlPassTest, UpdateOf600RowsRunsBatchesOf256_256_88) {
  fill(600);
  // The candidates limit of each batch is the statement's less the earlier batches' work, so a
  // limit one short of a batch boundary shows each batch's size in the refusal.
  struct Case {
    uint64_t candidates;
    const char* outcome;
    int64_t rows_rewritten;
  };
  const Case cases[] = {
      {511, "BudgetExceeded { resource: Candidates, limit: 255, attempted: 256 }", 256},
      {599, "BudgetExceeded { resource: Candidates, limit: 87, attempted: 88 }", 512},
      {600, "600 rows, completed", 600},
  };
  int64_t value = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.candidates);
    ++value;
    auto ran = apply_dml_pass(db(), update({constant("a", JsonValue(value))}),
                              candidates_limit(c.candidates));
    std::string outcome = ran ? std::to_string(ran->rows_written) + " rows, " +
                                    (ran->completed ? "completed" : "stopped")
                              : ran.error().display();
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(rows_with_a(0, 600, value), static_cast<uint64_t>(c.rows_rewritten));
    EXPECT_FALSE(db().poisoned());
  }
  EXPECT_EQ(member(599, "b"), 1599);  // the other members are kept
}

TEST_F(DmlPassTest, RowsWrittenLimitStopsThePass) {
  fill(600);
  auto stopped = apply_dml_pass(db(), update({constant("a", JsonValue(-5))}), rows_limit(300));
  ASSERT_TRUE(stopped) << stopped.error().display();
  EXPECT_EQ(stopped->rows_written, 300u);
  EXPECT_FALSE(stopped->completed);
  EXPECT_EQ(rows_with_a(0, 600, -5), 300u);
  EXPECT_EQ(rows_with_a(0, 300, -5), 300u);
  EXPECT_EQ(rows_written_refusal("UPDATE", 300, stopped->rows_written),
            "UPDATE: the budget of 300 rows written was reached after 300 row(s); the statement "
            "is refused rather than truncated. The rows written so far are uncommitted -- ROLLBACK "
            "discards them, or raise the budget and run it again.");
  // The second batch asked for 44 candidates: one fewer candidate allowed fails it.
  QueryBudget tight = rows_limit(300);
  tight.candidates = 299;
  EXPECT_EQ(run_error(update({constant("a", JsonValue(1))}), tight),
            "BudgetExceeded { resource: Candidates, limit: 43, attempted: 44 }");
  rollback();

  // A limit of 0 stops before any batch, also when nothing matches.
  for (auto filters : {std::vector<FilterSpec>{}, std::vector<FilterSpec>{n_eq(9999)}}) {
    auto zero = apply_dml_pass(db(), update({constant("a", JsonValue(1))}, filters), rows_limit(0));
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->rows_written, 0u);
    EXPECT_FALSE(zero->completed);
  }
  EXPECT_EQ(rows_written_refusal("DELETE", 0, 0).substr(0, 61),
            "DELETE: the budget of 0 rows written was reached after 0 row(");
  // When the limit equals the rows that match, the walk knows it is done.
  auto exact = apply_dml_pass(db(), update({constant("a", JsonValue(1))}, {n_between(0, 299)}),
                              rows_limit(300));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->rows_written, 300u);
  EXPECT_TRUE(exact->completed);
}

TEST_F(DmlPassTest, CancelAndDeadlineStopALongPass) {
  fill(600);
  // The interrupt raised at its n-th poll stops the pass at that poll, whether the walk or the
  // write loop polls it; the rows before it stay written and the writer stays usable.
  for (uint64_t n : {1u, 300u, 900u}) {
    SCOPED_TRACE(n);
    for (DmlKind kind : {DmlKind::Update, DmlKind::Delete}) {
      CountingInterrupt interrupt(n);
      DmlPassSpec spec = kind == DmlKind::Update ? update({constant("a", JsonValue(-7))})
                                                 : remove(EdgeMode::Cascade);
      auto ran = apply_dml_pass(db(), spec, {}, &interrupt);
      ASSERT_FALSE(ran);
      EXPECT_EQ(ran.error().kind(), Error::Kind::Cancelled);
      EXPECT_EQ(interrupt.polls, n);
      EXPECT_LT(kind == DmlKind::Update ? rows_with_a(0, 600, -7) : 600 - *count(items_), 600u);
      EXPECT_FALSE(db().poisoned());
      rollback();
    }
  }
  // A deadline already past stops both passes before any write.
  QueryBudget late;
  late.deadline = MonoClock::now() - std::chrono::seconds(1);
  for (const DmlPassSpec& spec :
       {update({constant("a", JsonValue(-7))}), remove(EdgeMode::Cascade)}) {
    auto ran = apply_dml_pass(db(), spec, late);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().kind(), Error::Kind::BudgetExceeded);
    EXPECT_EQ(ran.error().resource(), BudgetResource::Deadline);
  }
  EXPECT_EQ(rows_with_a(0, 600, -7), 0u);
  EXPECT_EQ(*count(items_), 600u);
}

TEST_F(DmlPassTest, RowExpressionsReadTheStoredRowSoTheySwapColumns) {
  fill(3);
  auto swapped = apply_dml_pass(db(), update({copy_of("a", "b"), copy_of("b", "a")}), {});
  ASSERT_TRUE(swapped) << swapped.error().display();
  EXPECT_EQ(swapped->rows_written, 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(member(i, "a"), 1000 + i);
    EXPECT_EQ(member(i, "b"), i);
  }
}

// A SET of constants rewrites stored records without decoding them; the same values given as
// row expressions take the way of put_row. Both must leave the same bytes in every tree (the
// rows, the mappings, the index over n), count the same rows and refuse alike.
TEST_F(DmlPassTest, ConstantSetWritesWhatTheSameValuesAsExpressionsWrite) {
  fill(12);
  tag_two_rows();
  auto as_expression = [](const SetItem& item) {
    JsonValue value = std::get<JsonValue>(item.value);
    return SetItem{item.column,
                   RowExpr([value](const JsonValue&) -> Result<JsonValue> { return value; })};
  };
  auto run = [&](const std::vector<SetItem>& set) {
    auto ran = apply_dml_pass(db(), update(set, {}, DriverRequest::entities()), {});
    std::string outcome = ran ? "rows " + std::to_string(ran->rows_written) : shown(ran.error());
    std::vector<std::string> state = ran ? stored_state() : std::vector<std::string>{};
    rollback();
    return std::make_pair(outcome, state);
  };
  const std::vector<std::vector<SetItem>> cases = {
      {constant("a", JsonValue(5))},  // same width; row k005 is left as stored
      {constant("a", JsonValue(70000)), constant("tag", JsonValue("a longer text"))},
      {constant("tag", JsonValue())},  // missing and present become NULL
      {constant("n", JsonValue(7))},   // the indexed field: postings move
      {constant("n", JsonValue())},
      {constant("extra", JsonValue(1))},  // undeclared: put_row's way for both
      {constant("a", JsonValue("seven"))},
  };
  for (bool timestamps : {false, true}) {
    if (timestamps) {
      keep_timestamps(items_);
      fill(6, 20);            // under the layout with timestamps, beside rows under the old one
      clock_->seconds = 900;  // behind the stored times: `_updated_unix` stays
    }
    for (const std::vector<SetItem>& set : cases) {
      SCOPED_TRACE(set.front().column + (timestamps ? " with timestamps" : ""));
      std::vector<SetItem> expressions;
      for (const SetItem& item : set) expressions.push_back(as_expression(item));
      auto [constant_outcome, constant_state] = run(set);
      auto [expression_outcome, expression_state] = run(expressions);
      EXPECT_EQ(constant_outcome, expression_outcome);
      EXPECT_EQ(constant_state, expression_state);
    }
    clock_->seconds = 5000;
    auto [constant_outcome, constant_state] = run({constant("a", JsonValue(5))});
    auto [expression_outcome, expression_state] = run({as_expression(constant("a", JsonValue(5)))});
    EXPECT_EQ(constant_outcome, expression_outcome);
    EXPECT_EQ(constant_state, expression_state);
  }
}

// The DELETE pass reads of each row only its key and its indexed members; it must leave what
// deleting every row by its key (which reads the whole row) leaves.
TEST_F(DmlPassTest, DeletePassRemovesWhatRowDeletesRemove) {
  fill(12);
  tag_two_rows();
  auto removed = apply_dml_pass(db(), remove(EdgeMode::Restrict), {});
  ASSERT_TRUE(removed) << removed.error().display();
  EXPECT_EQ(removed->rows_written, 12u);
  std::vector<std::string> by_pass = stored_state();
  rollback();
  for (int i = 0; i < 12; ++i) {
    auto deleted = delete_row(db(), items_, key_bytes(row_key(i)));
    ASSERT_TRUE(deleted && *deleted);
  }
  EXPECT_EQ(stored_state(), by_pass);
  EXPECT_EQ(count(items_), 0u);
}

TEST_F(DmlPassTest, UpdateRefusals) {
  fill(3);
  EXPECT_EQ(run_error(update({})), "InvalidInput(\"an UPDATE sets at least one column\")");

  // A row expression that evaluates itself again.
  std::optional<RowExpr> self;
  RowExpr looping([&self](const JsonValue& doc) { return self->evaluate(doc); });
  self = looping;
  EXPECT_EQ(run_error(update({SetItem{"a", looping}})),
            "InvalidInput(\"a patch expression re-entered its own patch\")");
  // Its guard is clear again afterwards; an expression's own error passes unchanged, and after
  // written rows carries the count.
  int calls = 0;
  RowExpr failing([&calls](const JsonValue&) -> Result<JsonValue> {
    if (++calls == 3) return std::unexpected(Error::invalid_input("bad value"));
    return JsonValue(7);
  });
  EXPECT_EQ(run_error(update({SetItem{"a", failing}})),
            std::string("InvalidInput(\"bad value [2") + kWrittenSuffix + "\")");
  rollback();

  // The SET columns are checked before any row is read or written.
  std::vector<SetItem> many;
  for (int i = 0; i < 65; ++i) many.push_back(constant("c" + std::to_string(i), JsonValue(99)));
  const std::vector<std::pair<std::vector<SetItem>, std::string>> columns = {
      {{constant("_key", JsonValue(99))},
       "InvalidInput(\"`_key` is a managed/reserved field and is not patchable\")"},
      {{constant("a", JsonValue(99)), copy_of("a", "b")},
       "InvalidInput(\"`a` is set twice by one patch\")"},
      {{constant(std::string(1025, 'x'), JsonValue(99))},
       "InvalidInput(\"patched column must contain 1..1024 UTF-8 bytes\")"},
      {many, "InvalidInput(\"a patch sets at most 64 columns\")"},
  };
  for (const auto& [set, expected] : columns) {
    EXPECT_EQ(run_error(update(set)), expected);
    EXPECT_EQ(rows_with_a(0, 3, 99), 0u);
  }

  db().set_poisoned();
  EXPECT_EQ(run_error(update({constant("a", JsonValue(1))})), "Failed");
  rollback();
}

TEST_F(DmlPassTest, UpdateMayNotWriteTheColumnOfTheIndexItRides) {
  fill(10);
  EXPECT_EQ(run_error(update({constant("a", JsonValue(77)), constant("n", JsonValue(0))},
                             {n_between(2, 5)})),
            "InvalidInput(\"UPDATE ... SET `n`: the candidates ride index `items_n`, which is over "
            "`n`, so writing it would re-file the posting the walk is standing on and the pass "
            "could meet the same row twice. Narrow the WHERE with a predicate on a column the "
            "patch leaves alone, or update by key (`WHERE _key = ...`).\")");
  EXPECT_EQ(rows_with_a(0, 10, 77), 0u);  // refused before any write
  EXPECT_EQ(member(3, "n"), 3);

  auto scanned = apply_dml_pass(
      db(), update({constant("n", JsonValue(0))}, {}, DriverRequest::entities()), {});
  ASSERT_TRUE(scanned) << scanned.error().display();
  EXPECT_EQ(scanned->rows_written, 10u);
  EXPECT_EQ(member(3, "n"), 0);

  // Riding the index while writing other columns is fine.
  auto ridden = apply_dml_pass(db(), update({constant("a", JsonValue(5))}, {n_eq(0)}), {});
  ASSERT_TRUE(ridden);
  EXPECT_EQ(ridden->rows_written, 10u);
}

TEST_F(DmlPassTest, ACandidateGoneBeforeItsTurnIsSkipped) {
  fill(5);
  // Writing the first candidate deletes the last one, already collected in the same batch.
  bool deleted = false;
  RowExpr deleting([&](const JsonValue& doc) -> Result<JsonValue> {
    if (!deleted) {
      deleted = true;
      ZV_TRY(delete_row(db(), items_, key_bytes(row_key(4))));
    }
    return *doc.find("a");
  });
  auto ran = apply_dml_pass(db(), update({SetItem{"b", deleting}}), {});
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_EQ(ran->rows_written, 4u);
  EXPECT_TRUE(ran->completed);
  EXPECT_TRUE(row(4).is_null());
  EXPECT_EQ(member(3, "b"), 3);
}

TEST_F(DmlPassTest, DeleteByScalarRangeAndByScan) {
  fill(600);
  auto ranged = apply_dml_pass(db(), remove(EdgeMode::Restrict, {n_between(100, 399)}), {});
  ASSERT_TRUE(ranged) << ranged.error().display();
  EXPECT_EQ(ranged->rows_written, 300u);
  EXPECT_TRUE(ranged->completed);
  EXPECT_TRUE(row(100).is_null());
  EXPECT_TRUE(row(399).is_null());
  EXPECT_EQ(member(99, "n"), 99);
  EXPECT_EQ(member(400, "n"), 400);
  EXPECT_EQ(count(items_), 300u);

  auto rest = apply_dml_pass(db(), remove(EdgeMode::Cascade), {});
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->rows_written, 300u);
  EXPECT_EQ(count(items_), 0u);
  commit();
  EXPECT_EQ(count(items_), 0u);
}

class DmlPassEdgesTest : public DmlPassTest {
 protected:
  void SetUp() override {
    DmlPassTest::SetUp();
    ASSERT_TRUE(admit_feature(db(), feature::kGraph));
    ASSERT_TRUE(admit_feature(db(), feature::kEndpointSets));
    ASSERT_TRUE(write_graph_header(db(), GraphHeader{2, 2, 1, 1}));
    ASSERT_TRUE(write_graph_name(db(), GraphName{"knows", 1, 0}));
    ASSERT_TRUE(write_graph_name(db(), GraphName{"g", 1, 1}));
    commit();
  }
  EntityId entity_of(int i) { return EntityId{items_, static_cast<uint64_t>(i + 1)}; }
  EdgeKey link(EntityId from, EntityId to, uint64_t context) {
    EdgeKey edge{from, GraphContextId{context}, EdgeTypeId{1}, to};
    EXPECT_TRUE(write_edge_records(db(), edge, *encode_edge_properties(JsonValue::object({}))));
    EXPECT_TRUE(write_endpoint_keys(db(), edge));
    return edge;
  }
  bool has_edge(const EdgeKey& edge) {
    auto found = tx_get(db(), edge_record_key(kPrimaryEdgeTag, edge, 0));
    return found && *found && (*found)->has_value();
  }
};

TEST_F(DmlPassEdgesTest, RestrictNamesEveryContextAndCascadeRemovesEdges) {
  fill(3);
  // Row k001 has an edge out in the base context and one in from k002 in context g.
  EdgeKey base = link(entity_of(1), entity_of(0), 0);
  EdgeKey in_g = link(entity_of(2), entity_of(1), 1);
  commit();
  EXPECT_EQ(run_error(remove(EdgeMode::Restrict, {n_eq(1)})),
            "InvalidInput(\"RESTRICT: row `k001` cannot be deleted while graph edges reference it; "
            "2 context(s) hold such edges: `(base graph)`, `g`. Delete the edges, or ask for "
            "CASCADE.\")");
  EXPECT_FALSE(db().poisoned());
  EXPECT_EQ(member(1, "n"), 1);
  EXPECT_TRUE(has_edge(base));

  auto cascaded = apply_dml_pass(db(), remove(EdgeMode::Cascade, {n_eq(1)}), {});
  ASSERT_TRUE(cascaded) << cascaded.error().display();
  EXPECT_EQ(cascaded->rows_written, 1u);
  EXPECT_TRUE(row(1).is_null());
  EXPECT_FALSE(has_edge(base));
  EXPECT_FALSE(has_edge(in_g));
  // The other rows have no edge left, so RESTRICT deletes them.
  auto rest = apply_dml_pass(db(), remove(EdgeMode::Restrict), {});
  ASSERT_TRUE(rest) << rest.error().display();
  EXPECT_EQ(rest->rows_written, 2u);
}

TEST_F(DmlPassEdgesTest, RestrictAfterWrittenRowsCarriesTheCount) {
  fill(20);
  link(entity_of(10), entity_of(15), 0);
  commit();
  EXPECT_EQ(run_error(remove(EdgeMode::Restrict)),
            std::string("InvalidInput(\"RESTRICT: row `k010` cannot be deleted while graph edges "
                        "reference it; 1 context(s) hold such edges: `(base graph)`. Delete the "
                        "edges, or ask for CASCADE. [10") +
                kWrittenSuffix + "\")");
  EXPECT_FALSE(db().poisoned());
  EXPECT_TRUE(row(9).is_null());
  EXPECT_EQ(member(10, "n"), 10);
  EXPECT_EQ(count(items_), 10u);
}

}  // namespace dml_pass_test
}  // namespace zorvial::engine::testing
