/*
 * Checks what EXPLAIN says about a prepared query, both as text and as a structure. The fixture
 * builds a query spec and prepares it, explain_prepared_query turns the result into an
 * explanation, and explanation_text renders that. One test compares the start of the text for each
 * kind of driver, and the other reads the structure to see how each filter gets answered. The
 * wording is compared exactly, so any change to the rendered text has to be made here as well.
 */
#include "engine/query/plan/explain_query.h"

#include <gtest/gtest.h>

#include "query_fixture.h"

namespace zorvial::engine::testing {
namespace {

class ExplainQueryTest : public QueryFixture {
 protected:
  // The EXPLAIN lines of the prepared query of `s`, or its refusal.
  std::string explained(const QuerySpec& s) {
    // A spec that can't be prepared yields its refusal as the text. The comparison then fails and
    // shows the reason, and the missing result is never dereferenced.
    auto prepared = prepare(s);
    if (!prepared) return refusal(prepared);
    return explanation_text(explain_prepared_query(*prepared));
  }
  std::string id(IndexId index) const { return "IndexId(" + std::to_string(index.value) + ")"; }
  // Start, hop range, edge condition and node predicate are all set, so that each part shows up in
  // the filter's line: depth 1..2 from sequence 7, edge w > -3, and the predicate on a.
  FilterSpec traversal() const {
    FilterSpec::Traversal walk;
    walk.settings.start = EntityId{places_, 7};
    walk.settings.min_hops = 1;
    walk.settings.max_hops = 2;
    walk.edge_conditions.push_back(
        EdgeCondition{"w", EdgeLiteral{EdgeLiteral::Kind::Int, false, -3, 0, {}}, 4});
    // The text shows this predicate as "a_idx.a = <value>": the compared value 1 is not printed.
    walk.node_predicates.push_back(eq(a_, 1));
    return FilterSpec{std::move(walk)};
  }
};

TEST_F(ExplainQueryTest, EveryDriverKind) {
  // Stands between the walk and the filters for the drivers that read a whole collection or index:
  // Entities and the exact, quantized and Vamana vector drivers. The other expected texts go
  // straight from the walk to the filters.
  const std::string scan_note =
      "  note:  this driver is a SCAN by definition (QL_CONTRACT §6): its work is proportional to "
      "the collection, not to the candidates a predicate admits\n";
  const std::vector<FilterSpec> none;
  // Bounds are printed as encoded lengths, not values: the included lower bound 1 appears as
  // "lower [9 bytes", where the square bracket marks it as included. The key bound 'k' below
  // appears as "[1 bytes" in the same way.
  const std::vector<FilterSpec> a_range = {range(a_, incl(1), ScalarValueBound::unbounded())};
  const std::vector<FilterSpec> walk = {traversal()};
  const std::vector<FilterSpec> near = {FilterSpec::point(loc_, PointFilter::radius(1500, 10, 20))};
  // A box around the whole world is reported as a world fallback with a single Hilbert range. The
  // small geometry search below reports fallback_world: false.
  const std::vector<FilterSpec> world = {
      FilterSpec::point(loc_, PointFilter::bbox(-180, 180, -90, 90))};
  const std::vector<FilterSpec> area = {FilterSpec::geometry(
      area_, GeometryPredicate::dwithin(Geometry{Geometry::Point{10, 20}}, 100))};
  const std::vector<FilterSpec> words = {FilterSpec::text(nick_, "alpha beta", TextMode::All)};
  const std::vector<FilterSpec> keys = {
      FilterSpec::key(KeyBound::included({'k'}), KeyBound::unbounded())};
  for (int row = 0; row < 5; ++row) put("r" + std::to_string(row), row, row);
  commit();
  const std::vector<FilterSpec> ids = {
      FilterSpec::set({EntityId{places_, 2}, EntityId{places_, 5}})};
  // The lines are only the beginning of the expected text. A case may stop as soon as its own
  // point is made, and the geometry case ends before the details of its walk, so those are not
  // checked.
  struct Case {
    QuerySpec spec;
    std::string lines;
  };
  // The spec decides the driver. Without filters or an order, the walk covers every row. With a
  // filter, the index or set behind that filter drives. With a vector order and no filter, the
  // index named in the order drives: the same ApproximateVector order gives the quantized or the
  // Vamana driver, depending on its index. The key range also asks for its driver explicitly. The
  // order line reads entity_id where a case shows one and gives no order of its own.
  const std::vector<Case> cases = {
      {spec(none), "driver: Entities\n  walks: primary tree, every row of the collection\n" +
                       scan_note +
                       "filters: none\norder: entity_id -- ascending entity id\nlimit: none\n"
                       "projection: ids only (no row is read for the answer itself)\n"},
      {spec(a_range, {OrderSpec::EntityId{}}, 10),
       "driver: Scalar(" + id(a_) +
           ")\n  walks: scalar index a_idx (a), range lower [9 bytes, "
           "upper unbounded bytes\nfilters:\n  [0] scalar a_idx (a) range lower [9 bytes, upper "
           "unbounded bytes -> index posting: the driving walk certifies it\norder: entity_id -- "
           "ascending entity id\nlimit: 10\nprojection: ids only (no row is read for the answer "
           "itself)\n"},
      {spec(walk),
       "driver: Graph { filter: 0 }\n  walks: bounded traversal of filter 0\nfilters:\n  [0] "
       "graph traversal depth 1..2 from sequence 7; edge w > -3; node a_idx.a = <value> via "
       "index posting -> index posting: the driving walk certifies it\norder: entity_id -- "
       "ascending entity id\nlimit: none\nprojection: ids only (no row is read for the answer "
       "itself)\n"},
      {spec(world),
       "driver: Spatial { index: " + id(loc_) +
           ", fallback_world: true }\n  walks: point index "
           "loc_idx (loc), bbox -180.000000,-90.000000 .. 180.000000,90.000000, 1 Hilbert "
           "range(s), "
           "world fallback\nfilters:\n  [0] point loc_idx (loc) bbox -180.000000,-90.000000 .. "
           "180.000000,90.000000 -> index posting: the driving walk certifies it\norder: entity_id "
           "-- ascending entity id\nlimit: none\nprojection: ids only (no row is read for the "
           "answer "
           "itself)\n"},
      {spec(near, {OrderSpec::Distance{loc_, 10, 20, 0}}, 5),
       "driver: Nearest { index: " + id(loc_) +
           " }\n  walks: point index loc_idx (loc), "
           "outward ring walk from 10.000000,20.000000\nfilters:\n  [0] point loc_idx (loc) radius "
           "1500.0 m of 10.000000,20.000000 -> index posting: the driving walk certifies "
           "it\norder: "
           "distance -- loc_idx (loc) ascending from 10.000000,20.000000\nlimit: 5\nprojection: "
           "ids "
           "only (no row is read for the answer itself)\n"},
      {spec(area), "driver: Geometry { index: " + id(area_) +
                       ", fallback_world: false }\n  walks: geometry "
                       "index area_idx (area), "},
      {spec(words),
       "driver: Text(" + id(nick_) +
           ")\n  walks: text index nick_idx (nick), merge "
           "of 2 term stream(s), all of 2 term(s)\nfilters:\n  [0] text nick_idx (nick) "
           "all of 2 term(s) -> index posting: the driving walk certifies it\n"},
      {spec(none, {OrderSpec::ExactVector{exact_, {1, 2, 3}, 1}}),
       "driver: ExactVector(" + id(exact_) +
           ")\n  walks: exact vector index emb_exact (emb), "
           "page-order sidecar scan\n" +
           scan_note + "filters: none\norder: exact_vector -- emb_exact (emb) SquaredL2\n"},
      {spec(none, {OrderSpec::ApproximateVector{quantized_, 8, {1, 2, 3}, 0}}),
       "driver: QuantizedVector(" + id(quantized_) +
           ")\n  walks: quantized vector index "
           "emb_quantized (emb), compact scan then f32 rerank\n" +
           scan_note +
           "filters: none\norder: approximate_vector -- emb_quantized (emb) Cosine, ef=8\n"},
      {spec(none, {OrderSpec::ApproximateVector{vamana_, 8, {1, 2, 3}, 2}}),
       "driver: VamanaVector(" + id(vamana_) +
           ")\n  walks: vamana graph index emb_vamana (emb), "
           "node keyspace in key order\n" +
           scan_note +
           "filters: none\norder: approximate_vector -- emb_vamana (emb) NegativeDot, ef=8\n"},
      {spec(keys, {OrderSpec::Driver{}}, std::nullopt, DriverRequest::keys()),
       "driver: Keys\n  walks: external-key mapping keyspace, range lower [1 bytes, upper "
       "unbounded bytes\nfilters:\n  [0] key range lower [1 bytes, upper unbounded bytes -> "
       "index posting: the driving walk certifies it\norder: driver -- driver walk key Key\n"},
      {spec(ids),
       "driver: Membership { filter: 0 }\n  walks: membership set of filter 0 (unbuilt), "
       "ascending entity id\nfilters:\n  [0] boolean set: semi-join set, 2 ids -> unbuilt -> "
       "index posting: the driving walk certifies it\n"},
  };
  for (const Case& c : cases) {
    std::string text = explained(c.spec);
    // Compares as many characters as the case lists. If the text is shorter, substr returns all of
    // it and the comparison fails. The message prints the full text, including the part that isn't
    // compared.
    EXPECT_EQ(text.substr(0, c.lines.size()), c.lines) << text;
  }
}

TEST_F(ExplainQueryTest, FilterAnswers) {
  // The order matters, since the answers refer to filters by position. Positions 0 and 1 are both
  // on a, and 2 and 3 both on b. Each range 0 to 9 contains the value its equality asks for, so
  // the pair folds into the equality's position.
  std::vector<FilterSpec> filters = {
      eq(a_, 1),
      range(a_, incl(0), incl(9)),
      eq(b_, 2),
      range(b_, incl(0), incl(9)),
      FilterSpec::json_eq("doc", JsonValue(1)),
      FilterSpec::point(loc_, PointFilter::radius(100, 1, 2)),
  };
  // Ordering by a, which also has an equality filter, goes with a walk over its index. That walk
  // certifies position 0, while the filter on b has to be probed for each candidate.
  QuerySpec s = spec(filters, {OrderSpec::Scalar{a_, 1}}, 3);
  auto prepared = prepare(s);
  ASSERT_TRUE(prepared) << refusal(prepared);
  // Only the query's preparation has run at this point, no page. That is why the point filter is
  // reported as a membership set that has not been walked yet.
  QueryExplanation explanation = explain_prepared_query(*prepared);
  std::vector<std::string> answers;
  // One answer per filter, in the order given. Folded filters keep their entry and point to the
  // position that answers for them, so the list is as long as the filter list.
  for (const FilterExplanation& filter : explanation.filters)
    answers.push_back(filter_answer_text(filter));
  EXPECT_EQ(answers, (std::vector<std::string>{
                         "index posting: the driving walk certifies it",
                         "nothing: folded into position 0, which answers both",
                         "index posting, probed per candidate",
                         "nothing: folded into position 2, which answers both",
                         "row",
                         "membership set, not walked yet (no page has run)",
                     }));
  EXPECT_EQ(explanation.order, "a_idx (a) Descending");
  // The ranking comes from the index on a. The JSON filter at position 4 still needs the row, so
  // this flag speaks for the order alone and not for the whole query.
  EXPECT_FALSE(explanation.ranking_reads_row);
}

}  // namespace
}  // namespace zorvial::engine::testing
