/*
 * Runs assemble_page over rows stored in a real collection and checks the page rows it returns
 * together with the work it charges. The fixture commits six rows, a test prepares a query, and
 * its winners are built either bare (identity and rank key only) or carrying a decoded row. The
 * meter's counters then tell which path a page took: rows taken from winners, rows read by the
 * page, or no read at all. Queries and winners that must outlive a deleted row are prepared before
 * the delete is committed, so the order of those steps matters.
 */
#include "core/engine/src/query/exec/page/page_assembly.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/engine/src/writes/row_delete.h"
#include "core/engine/tests/query/query_fixture.h"

namespace zorvial::engine::testing {
namespace page_assembly_test {

class PageAssemblyTest : public QueryFixture {
 protected:
  void SetUp() override {
    QueryFixture::SetUp();
    // Row rN holds a = 10 * N and b = N, so expected columns follow from the key: r5 has a = 50
    // and b = 5.
    for (int row = 1; row <= 6; ++row)
      rows_.push_back(
          put("r" + std::to_string(row), row * 10, row, 0, 0, "", row % 2 ? "odd" : ""));
    commit();
  }

  // A refused query is recorded as a failure and replaced by an empty one, because ASSERT macros
  // cannot be used in a function that returns a value. The test goes on after the failure, so read
  // the refusal first when later checks fail too.
  PreparedQuery prepared(const QuerySpec& s) {
    auto query = prepare(s);
    EXPECT_TRUE(query) << refusal(query);
    return query ? std::move(*query) : PreparedQuery{};
  }
  // Winners of `entities` in that (page) order, each ranked by `key`.
  static std::vector<Winner> winners_of(const std::vector<EntityId>& entities, RankKey key = {}) {
    std::vector<Winner> winners;
    // These winners are bare: no edge document and no row. A page that needs anything beyond
    // identity and key has to read it itself, which shows up in primary_reads.
    for (const EntityId& entity : entities)
      winners.push_back(
          Winner{key, entity.sequence, entity.collection, nullptr, std::nullopt, false});
    return winners;
  }
  // The winner with its stored row read, as a producer that tested the row hands it over.
  Winner carrying(const EntityId& entity) {
    Winner winner = winners_of({entity})[0];
    // The row is read and decoded here without a meter, so none of this work appears in the
    // counters a test compares afterwards.
    RowCursor rows(db());
    auto record = read_candidate_row(rows, entity.sequence, entity.collection);
    EXPECT_TRUE(record && *record);
    auto row = decode_row(db(), std::move(**record));
    EXPECT_TRUE(row);
    // Only the row is added. The rank key stays the default one, so a test that orders by a number
    // must set the key itself.
    winner.row = std::move(*row);
    return winner;
  }
  static RankKey number(double value) {
    RankKey key;
    // A Distance key serves as the plain numeric key for score, BM25 and vector pages alike. The
    // kind of the resulting order value comes from the query's order, not from this key.
    key.kind = RankKey::Kind::Distance;
    key.number = value;
    return key;
  }
  // Deletes the row and commits, so that a page assembled afterwards finds it gone. Winners built
  // earlier keep its sequence and become stale, which is what the missing row tests rely on.
  void erase(const std::string& key) {
    auto deleted = delete_row(db(), places_, key_bytes(key));
    ASSERT_TRUE(deleted && *deleted);
    commit();
  }
  static std::string error_text(const QueryError& error) { return error.to_error().display(); }
  // Keeps the order of the page, so comparing the result checks rank order as well as which rows
  // are present.
  static std::vector<uint64_t> sequences(const std::vector<PageRow>& rows) {
    std::vector<uint64_t> out;
    for (const PageRow& row : rows) out.push_back(row.sequence);
    return out;
  }
  static ScoreExpr scalar_score(IndexId index) {
    ScoreExpr expression;
    expression.kind = ScoreExpr::Kind::Scalar;
    expression.index = index;
    return expression;
  }

  // Identities of the rows in the order written, shifted by one from their keys: rows_[0] is r1
  // and rows_[2] is r3.
  std::vector<EntityId> rows_;
  // Meters are built from this budget. A test that wants a limit has to set it before it builds
  // the meter.
  QueryBudget budget_;
};

TEST_F(PageAssemblyTest, EmptyPageTouchesNothing) {
  PreparedQuery query = prepared(spec({}));
  BudgetMeter meter(budget_);
  auto rows = assemble_page(query, {}, meter);
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
  EXPECT_EQ(meter.work(), QueryWork{});
  // Steps are compared with those of a fresh meter rather than with zero, so the check does not
  // depend on the count a meter starts from.
  EXPECT_EQ(meter.steps(), BudgetMeter(budget_).steps());
}

// Projected columns tell a NULL field (Null) from a name the row has nothing under (Absent);
// every row is measured and charged to the output bytes.
TEST_F(PageAssemblyTest, ColumnsWithAbsentAndNull) {
  // This row stores "gone" as an explicit null, which r1 and r2 do not have at all, and it has no
  // "emb". The same projected name therefore gives Null here and Absent there.
  auto extra = put_entry(db(), places_, "x",
                         JsonValue::object({{"a", JsonValue(7)},
                                            {"t", JsonValue()},
                                            {"note", JsonValue("hi")},
                                            {"gone", JsonValue()}}));
  ASSERT_TRUE(extra) << extra.error().display();
  commit();
  const std::vector<std::string> names = {"a", "t", "note", "gone", "nothing", "emb"};
  QuerySpec s = spec({});
  s.projection = names;
  PreparedQuery query = prepared(s);
  std::vector<Winner> winners = {carrying(rows_[0]), carrying(rows_[1]), carrying(*extra)};
  BudgetMeter meter(budget_);
  auto rows = assemble_page(query, winners, meter);
  ASSERT_TRUE(rows) << error_text(rows.error());
  ASSERT_EQ(rows->size(), 3u);
  using V = ColumnValue;
  // Columns are expected in the order of the projected names, and a name without a value still
  // takes its place as Absent, so each row has six columns.
  const std::vector<std::vector<ProjectedColumn>> expected = {
      {{"a", V::of(JsonValue(10))},
       {"t", V::of(JsonValue("odd"))},
       {"note", V::absent()},
       {"gone", V::absent()},
       {"nothing", V::absent()},
       {"emb", V::of(JsonValue::array({JsonValue(1.0), JsonValue(10.0), JsonValue(0.5)}))}},
      {{"a", V::of(JsonValue(20))},
       {"t", V::null()},
       {"note", V::absent()},
       {"gone", V::absent()},
       {"nothing", V::absent()},
       {"emb", V::of(JsonValue::array({JsonValue(1.0), JsonValue(20.0), JsonValue(0.5)}))}},
      {{"a", V::of(JsonValue(7))},
       {"t", V::null()},
       {"note", V::of(JsonValue("hi"))},
       {"gone", V::null()},
       {"nothing", V::absent()},
       {"emb", V::absent()}},
  };
  uint64_t bytes = 0;
  for (size_t row = 0; row < rows->size(); ++row) {
    EXPECT_EQ((*rows)[row].columns, expected[row]) << row;
    EXPECT_EQ((*rows)[row].order_value, OrderValue{});
    EXPECT_EQ((*rows)[row].sequence, winners[row].sequence);
    EXPECT_EQ((*rows)[row].collection, places_);
    EXPECT_FALSE(winners[row].row) << "the row is taken out of its winner";
    // The sizes are summed independently with output_size, so the meter must have charged exactly
    // the rows returned, each one once.
    bytes += *output_size((*rows)[row]);
  }
  EXPECT_EQ(meter.work().output_bytes, bytes);
  EXPECT_EQ(meter.work().primary_reads, 0u) << "carried rows are not read again";
  EXPECT_EQ(meter.work().row_decodes, 3u);
  // Only r1 and r2 have an "emb" vector. Two vectors of three lanes each give the 6 lanes checked
  // next; the third row adds nothing.
  EXPECT_EQ(meter.work().vector_sidecars, 2u);
  EXPECT_EQ(meter.work().vector_lanes, 6u);
}

// A page ranked by score over a scalar walk reads the rows its winners lack in entity order
// first, then builds its rows in rank order.
TEST_F(PageAssemblyTest, RankedPageGathersItsReads) {
  const std::vector<FilterSpec> filters = {range(a_, incl(0), incl(100))};
  const std::vector<std::string> names = {"b"};
  QuerySpec s = spec(filters, {OrderSpec::Score{scalar_score(a_), 1}});
  s.projection = names;
  PreparedQuery query = prepared(s);
  ASSERT_EQ(query.driver.kind(), CandidateDriverKind::Scalar);
  // The winners are r5, r2 and r4, which is neither entity order nor sorted by key (50, 20, 40).
  // The page must keep the order it is given, even though the two rows it lacks are gathered in
  // entity order.
  std::vector<Winner> winners = {winners_of({rows_[4]}, number(50))[0],
                                 winners_of({rows_[1]}, number(20))[0], carrying(rows_[3])};
  // The carried winner starts with a default key, and a score order needs a number to report.
  winners[2].key = number(40);
  BudgetMeter meter(budget_);
  auto rows = assemble_page(query, winners, meter);
  ASSERT_TRUE(rows) << error_text(rows.error());
  EXPECT_EQ(sequences(*rows),
            (std::vector<uint64_t>{rows_[4].sequence, rows_[1].sequence, rows_[3].sequence}));
  std::vector<int64_t> b;
  for (const PageRow& row : *rows) {
    ASSERT_EQ(row.columns.size(), 1u);
    b.push_back(*row.columns[0].value.value.to_i64());
    EXPECT_EQ(row.order_value.kind, OrderValue::Kind::Score);
  }
  // b equals the number in the row's key, so 5, 2, 4 shows that each gathered row was matched back
  // to its own winner and not to its place in the read order.
  EXPECT_EQ(b, (std::vector<int64_t>{5, 2, 4}));
  EXPECT_EQ((*rows)[0].order_value.number, 50);
  EXPECT_EQ(meter.work().primary_reads, 2u) << "the winner that carried its row is not read";
}

// A winner whose row was deleted after it was ranked fails the page, whether the page
// gathers its reads, reads inline or only checks that its rows exist.
TEST_F(PageAssemblyTest, MissingEntityFailsThePage) {
  const std::vector<FilterSpec> by_a = {range(a_, incl(0), incl(100))};
  const std::vector<std::string> names = {"b"};
  QuerySpec ranked = spec(by_a, {OrderSpec::Score{scalar_score(a_), 0}});
  ranked.projection = names;
  QuerySpec inline_reads = spec(by_a);
  inline_reads.projection = names;
  const QuerySpec exists_only = spec({}, {OrderSpec::ExactVector{exact_, {1, 2, 3}, 1}});
  struct Case {
    QuerySpec spec;
    RankKey key;
  };
  // The three cases differ in how the page touches rows: a projected column under a score order,
  // the same column in default order, and no column under an exact vector order, where only
  // existence is checked.
  std::vector<Case> cases = {{ranked, number(1)}, {inline_reads, {}}, {exists_only, number(1)}};
  std::vector<PreparedQuery> queries;
  // All queries are prepared while r3 still exists. The row must disappear between planning and
  // assembly for its winner to be stale.
  for (const Case& c : cases) queries.push_back(prepared(c.spec));
  erase("r3");
  for (size_t index = 0; index < cases.size(); ++index) {
    // The stale winner r3 stands between two live ones, r2 and r4. The page must fail as a whole
    // and not return the rows that could be built.
    std::vector<Winner> winners = winners_of({rows_[1], rows_[2], rows_[3]}, cases[index].key);
    BudgetMeter meter(budget_);
    auto rows = assemble_page(queries[index], winners, meter);
    ASSERT_FALSE(rows) << index;
    EXPECT_EQ(error_text(rows.error()),
              Error::corrupt("query winner is missing its entity").display())
        << index;
  }
}

// A page ordered by BM25 with nothing projected reads no row, not even to check one exists;
// an exact vector page reports Missing for a row without a vector.
TEST_F(PageAssemblyTest, OrderValuesAndPagesThatReadNothing) {
  PreparedQuery bm25 = prepared(spec({}, {OrderSpec::Bm25{nick_, "alpha", TextMode::Any}}));
  // r2 is the second winner below. The page still succeeds with both rows, which proves that no
  // existence check is made under this order.
  erase("r2");
  std::vector<Winner> winners = winners_of({rows_[0], rows_[1]}, number(1.5));
  BudgetMeter meter(budget_);
  auto rows = assemble_page(bm25, winners, meter);
  ASSERT_TRUE(rows) << error_text(rows.error());
  EXPECT_EQ(meter.work().primary_reads, 0u);
  // The key was a Distance key of 1.5, yet the value is reported as Bm25: the query's order names
  // the kind and the key gives only the number.
  EXPECT_EQ((*rows)[1].order_value, (OrderValue{OrderValue::Kind::Bm25, {}, 1.5, false}));
  EXPECT_TRUE((*rows)[1].columns.empty());

  PreparedQuery exact = prepared(spec({}, {OrderSpec::ExactVector{exact_, {1, 2, 3}, 1}}));
  RankKey missing;
  missing.kind = RankKey::Kind::Missing;
  // Missing comes from the rank key given here, not from looking at the row's vector. The page
  // only checks that r3 exists.
  std::vector<Winner> vectorless = winners_of({rows_[2]}, missing);
  auto exact_rows = assemble_page(exact, vectorless, meter);
  ASSERT_TRUE(exact_rows) << error_text(exact_rows.error());
  EXPECT_EQ((*exact_rows)[0].order_value.kind, OrderValue::Kind::Missing);
  // The meter is shared with the BM25 page above, which left this counter at 0, so the single read
  // belongs to the exact vector page.
  EXPECT_EQ(meter.work().primary_reads, 1u) << "the existence check";
}

// A winner that carries no row on a page whose plan says the producer supplies them still
// gets its columns: the row is read as an unsettled page reads it.
TEST_F(PageAssemblyTest, SuppliedPageReadsARowItsWinnerLacks) {
  const std::vector<std::string> names = {"a"};
  QuerySpec s = spec({});
  s.projection = names;
  PreparedQuery query = prepared(s);
  ASSERT_EQ(query.driver.kind(), CandidateDriverKind::Entities);
  // The first winner brings its row and the second does not, so one page mixes both sources and
  // exactly one read is charged.
  std::vector<Winner> winners = {carrying(rows_[0]), winners_of({rows_[1]})[0]};
  BudgetMeter meter(budget_);
  auto rows = assemble_page(query, winners, meter);
  ASSERT_TRUE(rows) << error_text(rows.error());
  ASSERT_EQ((*rows)[1].columns.size(), 1u);
  EXPECT_EQ((*rows)[1].columns[0], (ProjectedColumn{"a", ColumnValue::of(JsonValue(20))}));
  EXPECT_EQ(meter.work().primary_reads, 1u);
}

// The edge that reached a row gives its projected edge properties.
TEST_F(PageAssemblyTest, EdgePropertyColumns) {
  FilterSpec::Traversal walk;
  walk.settings.start = rows_[0];
  walk.settings.min_hops = 1;
  walk.settings.max_hops = 1;
  const std::vector<FilterSpec> filters = {FilterSpec{std::move(walk)}};
  const std::vector<std::string> names = {"@edge.w", "a", "@edge.none"};
  QuerySpec s = spec(filters);
  s.projection = names;
  PreparedQuery query = prepared(s);
  std::vector<Winner> winners = winners_of({rows_[1], rows_[2]});
  // The edge document is attached by hand to the first winner only. Its "none" member is an
  // explicit null and gives Null, while the second winner has no document, so both of its edge
  // columns are Absent although its field "a" is still filled.
  winners[0].edge_document = std::make_shared<const JsonValue>(
      JsonValue::object({{"w", JsonValue(0.5)}, {"none", JsonValue()}}));
  BudgetMeter meter(budget_);
  auto rows = assemble_page(query, winners, meter);
  ASSERT_TRUE(rows) << error_text(rows.error());
  using V = ColumnValue;
  EXPECT_EQ((*rows)[0].columns, (std::vector<ProjectedColumn>{{"@edge.w", V::of(JsonValue(0.5))},
                                                              {"a", V::of(JsonValue(20))},
                                                              {"@edge.none", V::null()}}));
  EXPECT_EQ((*rows)[1].columns, (std::vector<ProjectedColumn>{{"@edge.w", V::absent()},
                                                              {"a", V::of(JsonValue(30))},
                                                              {"@edge.none", V::absent()}}));
}

// An output budget smaller than the first row refuses the page before its counter moves.
TEST_F(PageAssemblyTest, OutputBudgetRefusal) {
  const std::vector<std::string> names = {"a"};
  QuerySpec s = spec({});
  s.projection = names;
  PreparedQuery query = prepared(s);
  std::vector<Winner> winners = {carrying(rows_[0]), carrying(rows_[1])};
  // A row costs 13 bytes before columns; the column adds its name (1), one more byte and the
  // digits of 10 (2), which makes 17. The second row holds 20 and costs the same.
  const uint64_t first_size = 13 + 1 + 1 + 2;  // "a": 10
  // With limit 16 the first row is refused: 0 charged, 17 attempted. With limit 22 the first row
  // fits and the second is refused: 17 charged, 34 attempted.
  for (uint64_t limit : {first_size - 1, first_size + 5}) {
    budget_.output_bytes = limit;
    // Built anew for each limit, because assembling a page takes the rows out of its winners.
    std::vector<Winner> page = {carrying(rows_[0]), carrying(rows_[1])};
    BudgetMeter meter(budget_);
    auto rows = assemble_page(query, page, meter);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().kind(), QueryError::Kind::BudgetExceeded);
    EXPECT_EQ(rows.error().resource(), BudgetResource::OutputBytes);
    EXPECT_EQ(rows.error().limit(), limit);
    // A refused row leaves the counter as it was, so the charge covers only rows accepted before
    // it, while attempted() also includes the refused one.
    const uint64_t charged = limit < first_size ? 0 : first_size;
    EXPECT_EQ(rows.error().attempted(), charged + first_size);
    EXPECT_EQ(meter.work().output_bytes, charged);
  }
}

}  // namespace page_assembly_test
}  // namespace zorvial::engine::testing
