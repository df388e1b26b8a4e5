/*
 * Checks the text that explains a prepared query: its driver and walk, the answer found for each
 * filter, the order, the limit and the projection. The usual path is a QuerySpec through prepare,
 * then explain_prepared_query, then one of the printers, with the result compared to literal text.
 * Most tests run no page, so membership sets print as unbuilt or not walked yet. Some tests write
 * membership states into the prepared query by hand, and the last one builds the sets for real, to
 * show how the same line changes with that state.
 */
#include "core/engine/src/query/explain/explain_query.h"

#include <gtest/gtest.h>

#include "core/engine/src/query/access/query_shape.h"
#include "core/engine/src/query/membership/membership_build.h"
#include "core/engine/tests/query/query_fixture.h"

namespace zorvial::engine::testing {
namespace explain_query_test {

// Expected after the walk line of the entity, exact vector, quantized vector and vamana drivers.
// The drivers that walk a key range, a term merge, a traversal or a set are expected without it.
const std::string kScanNote =
    "  note:  this driver is a SCAN by definition (QL_CONTRACT §6): its work is proportional to "
    "the collection, not to the candidates a predicate admits\n";
// The projection line of a query that names no columns. With columns named, the line lists them
// instead, as in "projection: a, t".
const std::string kIdsOnly = "projection: ids only (no row is read for the answer itself)\n";

class ExplainQueryTest : public QueryFixture {
 protected:
  // The prepared query of `s`; a refusal fails the test.
  PreparedQuery prepared(const QuerySpec& s) {
    auto query = prepare(s);
    EXPECT_TRUE(query) << refusal(query);
    // After a refusal the test goes on with an empty query, so its remaining expectations still
    // report instead of reading a missing value.
    return query ? std::move(*query) : PreparedQuery{};
  }
  // The EXPLAIN lines of the prepared query of `s`, or its refusal.
  std::string explained(const QuerySpec& s) {
    auto query = prepare(s);
    if (!query) return refusal(query);
    return explanation_text(explain_prepared_query(*query));
  }
  // The printed answers of the filters of `query`, in position order.
  static std::vector<std::string> answers(const PreparedQuery& query) {
    // One text per filter, at the filter's own position, so callers can index the result:
    // answers(query)[1] is the answer for filter 1.
    std::vector<std::string> texts;
    for (const FilterExplanation& filter : explain_prepared_query(query).filters)
      texts.push_back(filter_answer_text(filter));
    return texts;
  }
  // Index ids are handed out by the fixture, so the expected driver lines are put together with
  // this text instead of a fixed number.
  std::string id(IndexId index) const { return "IndexId(" + std::to_string(index.value) + ")"; }
  // The base traversal prints as "depth 1..2 from sequence 7; edge w > -3; node a_idx.a =
  // <value>". The last number of an edge condition selects the comparison: 4 prints as >, and
  // further down 1 prints as <> and 3 as <=. EveryLineKind and the last test extend a copy of it.
  FilterSpec traversal() const {
    FilterSpec::Traversal walk;
    walk.settings.start = EntityId{places_, 7};
    walk.settings.min_hops = 1;
    walk.settings.max_hops = 2;
    walk.edge_conditions.push_back(
        EdgeCondition{"w", EdgeLiteral{EdgeLiteral::Kind::Int, false, -3, 0, {}}, 4});
    walk.node_predicates.push_back(eq(a_, 1));
    return FilterSpec{std::move(walk)};
  }
  // The defaults let a constant leaf skip the index and an index leaf skip the constant. Fields
  // not covered here, such as a distance's lon and lat, are set by the caller afterwards or keep
  // their defaults.
  static ScoreExpr leaf(ScoreExpr::Kind kind, IndexId index = {}, double constant = 0) {
    ScoreExpr expression;
    expression.kind = kind;
    expression.index = index;
    expression.constant = constant;
    return expression;
  }
  // A text leaf keeps its index inside the text member, not in expression.index as the other
  // leaves do, and carries the mode as flags. The query string stays unsplit here; the term counts
  // in the printed lines appear after preparation.
  static ScoreExpr text_leaf(ScoreExpr::Kind kind, IndexId index, TextMode mode,
                             std::string query) {
    ScoreExpr expression;
    expression.kind = kind;
    expression.text.index = index;
    expression.text.flags = static_cast<uint8_t>(mode);
    expression.query_text = std::move(query);
    return expression;
  }
  // The order of the children matters: it fixes the operands of Subtract and Divide, and the order
  // in which the leaves are printed.
  static ScoreExpr node(ScoreExpr::Kind kind, std::vector<ScoreExpr> children) {
    ScoreExpr expression;
    expression.kind = kind;
    expression.children = std::move(children);
    return expression;
  }
};

TEST_F(ExplainQueryTest, EveryDriverKind) {
  const std::vector<FilterSpec> none;
  // Printed as "lower [9 bytes, upper unbounded bytes". The bracket says the bound is included,
  // and 9 is the length of the encoded key, not the value 1 that was asked for.
  const std::vector<FilterSpec> a_range = {range(a_, incl(1), ScalarValueBound::unbounded())};
  const std::vector<FilterSpec> walk = {traversal()};
  // The radius shares its centre with the distance order used below. That order and the limit of 5
  // lead to the Nearest driver with its outward ring walk.
  const std::vector<FilterSpec> near = {FilterSpec::point(loc_, PointFilter::radius(1500, 10, 20))};
  // The arguments are west, east, south, north, while the printed form pairs them as corners:
  // "-180,-90 .. 180,90". A box over the whole world is expected as a single range with
  // fallback_world true.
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
  // The expected lines are only the beginning of the explanation, so a case may stop where the
  // rest adds nothing. The geometry case stops right after the index name and leaves its ranges
  // open.
  struct Case {
    QuerySpec spec;
    std::string lines;
  };
  // The last number of a vector order selects the metric printed on the order line: 0 gives
  // Cosine, 1 SquaredL2 and 2 NegativeDot. In the cases with a filter that is printed here, the
  // filter is the one being walked, so its answer is that the driving walk certifies it.
  const std::vector<Case> cases = {
      {spec(none),
       "driver: Entities\n  walks: primary tree, every row of the collection\n" + kScanNote +
           "filters: none\norder: entity_id -- ascending entity id\nlimit: none\n" + kIdsOnly},
      {spec(a_range, {OrderSpec::EntityId{}}, 10),
       "driver: Scalar(" + id(a_) +
           ")\n  walks: scalar index a_idx (a), range lower [9 bytes, "
           "upper unbounded bytes\nfilters:\n  [0] scalar a_idx (a) range lower [9 bytes, upper "
           "unbounded bytes -> index posting: the driving walk certifies it\norder: entity_id -- "
           "ascending entity id\nlimit: 10\n" +
           kIdsOnly},
      {spec(walk),
       "driver: Graph { filter: 0 }\n  walks: bounded traversal of filter 0\nfilters:\n  [0] "
       "graph traversal depth 1..2 from sequence 7; edge w > -3; node a_idx.a = <value> via "
       "index posting -> index posting: the driving walk certifies it\norder: entity_id -- "
       "ascending entity id\nlimit: none\n" +
           kIdsOnly},
      {spec(world),
       "driver: Spatial { index: " + id(loc_) +
           ", fallback_world: true }\n  walks: point index loc_idx (loc), bbox "
           "-180.000000,-90.000000 .. 180.000000,90.000000, 1 Hilbert range(s), world "
           "fallback\nfilters:\n  [0] point loc_idx (loc) bbox -180.000000,-90.000000 .. "
           "180.000000,90.000000 -> index posting: the driving walk certifies it\norder: entity_id "
           "-- ascending entity id\nlimit: none\n" +
           kIdsOnly},
      {spec(near, {OrderSpec::Distance{loc_, 10, 20, 0}}, 5),
       "driver: Nearest { index: " + id(loc_) +
           " }\n  walks: point index loc_idx (loc), outward ring walk from "
           "10.000000,20.000000\nfilters:\n  [0] point loc_idx (loc) radius 1500.0 m of "
           "10.000000,20.000000 -> index posting: the driving walk certifies it\norder: distance "
           "-- loc_idx (loc) ascending from 10.000000,20.000000\nlimit: 5\n" +
           kIdsOnly},
      {spec(area), "driver: Geometry { index: " + id(area_) +
                       ", fallback_world: false }\n  walks: geometry index area_idx (area), "},
      {spec(words),
       "driver: Text(" + id(nick_) +
           ")\n  walks: text index nick_idx (nick), merge of 2 term stream(s), all of 2 "
           "term(s)\nfilters:\n  [0] text nick_idx (nick) all of 2 term(s) -> index posting: the "
           "driving walk certifies it\n"},
      {spec(none, {OrderSpec::ExactVector{exact_, {1, 2, 3}, 1}}),
       "driver: ExactVector(" + id(exact_) +
           ")\n  walks: exact vector index emb_exact (emb), page-order sidecar scan\n" + kScanNote +
           "filters: none\norder: exact_vector -- emb_exact (emb) SquaredL2\n"},
      {spec(none, {OrderSpec::ApproximateVector{quantized_, 8, {1, 2, 3}, 0}}),
       "driver: QuantizedVector(" + id(quantized_) +
           ")\n  walks: quantized vector index emb_quantized (emb), compact scan then f32 "
           "rerank\n" +
           kScanNote +
           "filters: none\norder: approximate_vector -- emb_quantized (emb) Cosine, ef=8\n"},
      {spec(none, {OrderSpec::ApproximateVector{vamana_, 8, {1, 2, 3}, 2}}),
       "driver: VamanaVector(" + id(vamana_) +
           ")\n  walks: vamana graph index emb_vamana (emb), node keyspace in key order\n" +
           kScanNote +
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
    // Only as many characters as the case lists are compared. An explanation shorter than that
    // also fails, because substr then returns the whole shorter text. The full text is printed on
    // failure.
    EXPECT_EQ(text.substr(0, c.lines.size()), c.lines) << text;
  }
}

// Every filter kind's names and detail, and the lines of every order kind, the score leaves,
// a limit and a projection, in both printed forms.
TEST_F(ExplainQueryTest, EveryLineKind) {
  // Works on a copy of the base traversal, so the conditions added here follow "edge w > -3" and
  // "node a_idx.a" in the printed line.
  FilterSpec::Traversal walk = std::get<FilterSpec::Traversal>(traversal().data);
  // The quote inside the literal is there on purpose: the line prints it as it is, 'x'y', without
  // escaping.
  walk.edge_conditions.push_back(
      EdgeCondition{"tag", EdgeLiteral{EdgeLiteral::Kind::Text, false, 0, 0, "x'y"}, 1});
  walk.edge_conditions.push_back(
      EdgeCondition{"r", EdgeLiteral{EdgeLiteral::Kind::Real, false, 0, 0.25, {}}, 3});
  // The equality on a is answered by the index posting, but a range and a box each need a
  // membership set. No build has run in this test, so both are expected as "unbuilt".
  walk.node_predicates.push_back(range(b_, incl(0), incl(9)));
  walk.node_predicates.push_back(FilterSpec::point(loc_, PointFilter::bbox(0, 1, 0, 1)));
  const Geometry point{Geometry::Point{10, 20}};
  using GK = GeometryPredicate::Kind;
  // Positions count here: the expected lines below are numbered the same way, and a new filter in
  // the middle shifts those after it and changes the total of 16. The range on a at position 1
  // shares its index with the equality at position 0 and is folded into it. The box from 170 to
  // -170 crosses the antimeridian and keeps its west and east as given.
  const std::vector<FilterSpec> filters = {
      eq(a_, 1),
      range(a_, incl(0), excl(9)),
      FilterSpec::json_eq("doc", JsonValue(1)),
      FilterSpec{std::move(walk)},
      FilterSpec::point(loc_, PointFilter::radius(12.25, -1.5, 2.125)),
      FilterSpec::point(loc_, PointFilter::bbox(170, -170, -10, 10)),
      FilterSpec::geometry(area_, GeometryPredicate::of(GK::Intersects, point)),
      FilterSpec::geometry(area_, GeometryPredicate::of(GK::Within, point)),
      FilterSpec::geometry(area_, GeometryPredicate::of(GK::Contains, point)),
      FilterSpec::geometry(area_, GeometryPredicate::dwithin(point, 0.05)),
      FilterSpec::geometry(area_, GeometryPredicate::of(GK::Overlaps, point)),
      FilterSpec::text(nick_, "alpha", TextMode::Any),
      FilterSpec::text(nick_, "alpha beta gamma", TextMode::Phrase),
      FilterSpec::text(nick_, "alpah", TextMode::Search),
      FilterSpec::key(KeyBound::unbounded(), KeyBound::excluded({'k', 'z'})),
      FilterSpec{FilterSpec::Union{{eq(b_, 4), FilterSpec::complement(eq(b_, 5))}}},
  };
  const std::vector<std::string> names = {"a", "t"};
  // The driver is pinned to filter 0, so the planner cannot move the walk to another index and
  // change the answers. In the order, 1 means descending.
  QuerySpec s = spec(filters, {OrderSpec::Scalar{b_, 1}}, 7, DriverRequest::filter(0));
  s.projection = names;
  const std::string head =
      "driver: Scalar(" + id(a_) + ")\n  walks: scalar index a_idx (a), = one encoded value\n";
  // Metres are printed with one decimal, so a radius of 12.25 reads 12.2 and a distance of 0.05
  // reads 0.1. In the union, the complement of b = 5 has become two ranges, below and above the
  // value, both open at it. The key filter needs the row because the scalar walk does not supply
  // the external key.
  const std::vector<std::string> filter_lines = {
      "  [0] scalar a_idx (a) = one encoded value -> index posting: the driving walk certifies it",
      "  [1] scalar folded into position 0 -> nothing: folded into position 0, which answers both",
      "  [2] json structural JSON equality -> row",
      "  [3] graph traversal depth 1..2 from sequence 7; edge w > -3; edge tag <> 'x'y'; edge r "
      "<= 0.25; node a_idx.a = <value> via index posting; node b_idx.b range via membership set, "
      "unbuilt; node loc_idx.loc bbox via membership set, unbuilt -> traversal frontier, "
      "materialised once",
      "  [4] point loc_idx (loc) radius 12.2 m of -1.500000,2.125000 -> membership set, not "
      "walked yet (no page has run)",
      "  [5] point loc_idx (loc) bbox 170.000000,-10.000000 .. -170.000000,10.000000 -> "
      "membership set, not walked yet (no page has run)",
      "  [6] geometry area_idx (area) ST_Intersects (spheroidal) -> row",
      "  [7] geometry area_idx (area) ST_Within (planar) -> row",
      "  [8] geometry area_idx (area) ST_Contains (planar) -> row",
      "  [9] geometry area_idx (area) ST_DWithin 0.1 m (spheroidal) -> row",
      "  [10] geometry area_idx (area) && (planar bounding boxes, float4) -> row",
      "  [11] text nick_idx (nick) any of 1 term(s) -> index posting, probed per candidate",
      "  [12] text nick_idx (nick) phrase of 3 term(s) -> row",
      "  [13] text nick_idx (nick) search, 1 token(s) expanded to 0 dictionary term(s) -> index "
      "posting, probed per candidate",
      "  [14] key range lower unbounded bytes, upper (2 bytes -> row",
      "  [15] boolean union: union(b_idx.b = <value>, union(b_idx.b range *..(value), b_idx.b "
      "range (value)..*)) -> unbuilt -> membership set, not walked yet (no page has run)",
  };
  std::string lines = head + "filters:\n";
  for (const std::string& line : filter_lines) lines += line + "\n";
  // The walk follows a but the ranking is by b, so the value to rank by has to come from the row.
  // A ranking by a under the same driver would not carry this mark.
  lines +=
      "order: scalar -- b_idx (b) Descending (the ranking reads the row)\nlimit: 7\n"
      "projection: a, t\n";
  const PreparedQuery query = prepared(s);
  const QueryExplanation explanation = explain_prepared_query(query);
  // Here the whole text is compared, not a prefix, so an extra or missing line anywhere fails.
  EXPECT_EQ(explanation_text(explanation), lines);
  // The compact form: the driver lines, then each filter without its names.
  const std::string compact = compact_explanation_text(explanation);
  // Without names, "scalar a_idx (a) = one encoded value" shortens to "scalar = one encoded
  // value". The driver lines in head keep their names in both forms.
  EXPECT_TRUE(compact.starts_with(head + "filters:\n  [0] scalar = one encoded value -> "))
      << compact;
  EXPECT_NE(compact.find("\n  [6] geometry ST_Intersects (spheroidal) -> row\n"), std::string::npos)
      << compact;
  EXPECT_EQ(compact.find("order:"), std::string::npos) << compact;
  // Three lines come first (driver, walks and the filters heading), then one for each of the 16
  // filters. A stray order, limit or projection line would raise the count.
  EXPECT_EQ(std::count(compact.begin(), compact.end(), '\n'), 3 + 16);

  // The order kinds not shown above, with their "(the ranking reads the row)" marks.
  const std::vector<FilterSpec> none;
  const std::vector<FilterSpec> graph = {traversal()};
  // The score lines list only the leaves, from left to right: here the literal 2.5, then the
  // scalar. The operators show up only as "arithmetic expression".
  ScoreExpr sum = node(ScoreExpr::Kind::Add, {leaf(ScoreExpr::Kind::Constant, {}, 2.5),
                                              leaf(ScoreExpr::Kind::Scalar, a_)});
  // The distance leaf sets no position and prints as 0.000000,0.000000. The literal 1e21 checks
  // that a large number is written out in digits, without an exponent.
  ScoreExpr negated = node(
      ScoreExpr::Kind::Negate,
      {node(ScoreExpr::Kind::Multiply,
            {leaf(ScoreExpr::Kind::Distance, loc_), leaf(ScoreExpr::Kind::Constant, {}, 1e21)})});
  struct Case {
    QuerySpec spec;
    std::string lines;  // from the order line on
  };
  // A scalar order that walks its own index has no row mark. The distance order does have one,
  // because the entities driver is requested and that walk carries no point. The edge order is
  // given a traversal filter, since it ranks by the edge through which a row was reached.
  const std::vector<Case> cases = {
      {spec(none, {OrderSpec::Scalar{a_, 0}}),
       "order: scalar -- a_idx (a) Ascending\nlimit: none\n" + kIdsOnly},
      {spec(none, {OrderSpec::Bm25{nick_, "alpha beta", TextMode::Any}}),
       "order: bm25 -- nick_idx (nick), any of 2 term(s)\n"},
      {spec(none, {OrderSpec::Distance{loc_, 1, 2, 0}}, 3, DriverRequest::entities()),
       "order: distance -- loc_idx (loc) ascending from 1.000000,2.000000 (the ranking reads "
       "the row)\nlimit: 3\n"},
      {spec(none, {OrderSpec::Score{sum, 1}}),
       "order: score -- arithmetic expression Descending (the ranking reads the row)\nscore "
       "leaves:\n  literal 2.5\n  scalar a_idx (a)\nlimit: none\n"},
      {spec(none, {OrderSpec::Score{negated, 0}}),
       "order: score -- arithmetic expression Ascending (the ranking reads the row)\nscore "
       "leaves:\n  distance loc_idx from 0.000000,0.000000\n  literal "
       "1000000000000000000000\nlimit: none\n"},
      {spec(graph, {OrderSpec::Edge{"w", 1}}),
       "order: edge -- reaching edge property `w` Descending\n"},
  };
  for (const Case& c : cases) {
    const std::string text = explained(c.spec);
    const size_t order = text.find("order: ");
    // Must stop the test here: substr throws when it is given npos as its start.
    ASSERT_NE(order, std::string::npos) << text;
    EXPECT_EQ(text.substr(order, c.lines.size()), c.lines) << text;
  }
}

TEST_F(ExplainQueryTest, KeyPredicateAndBoundTexts) {
  using P = ScalarKeyPredicate;
  // Three bytes, so a bound made from them prints as "[3 bytes". The equality prints neither the
  // bytes nor their number.
  const std::vector<uint8_t> three = {1, 2, 3};
  EXPECT_EQ(explain_key_predicate(P::empty()), "empty range");
  EXPECT_EQ(explain_key_predicate(P::eq(three)), "= one encoded value");
  EXPECT_EQ(explain_key_predicate(P::is_null()), "IS NULL");
  EXPECT_EQ(explain_key_predicate(P::is_missing()), "IS MISSING");
  // The range text adds " bytes" after each bound, which is how an open side comes to read
  // "unbounded bytes". The bound text alone, checked below, has no unit.
  EXPECT_EQ(explain_key_predicate(P::range(KeyBound::unbounded(), KeyBound::included(three))),
            "range lower unbounded bytes, upper [3 bytes");
  EXPECT_EQ(explain_bound_length(KeyBound::Kind::Excluded, 0), "(0");
  EXPECT_EQ(explain_bound_length(KeyBound::Kind::Included, 12), "[12");
  // The length is ignored for an open bound: 12 does not appear. For the other kinds the bracket
  // tells them apart, "(" for excluded and "[" for included.
  EXPECT_EQ(explain_bound_length(KeyBound::Kind::Unbounded, 12), "unbounded");
}

TEST_F(ExplainQueryTest, FilterAnswers) {
  // Positions 0 and 1 share the index on a, and 2 and 3 the index on b, so each range is folded
  // into the equality before it. This happens for the filter being walked and for one that is not.
  const std::vector<FilterSpec> filters = {
      eq(a_, 1),
      range(a_, incl(0), incl(9)),
      eq(b_, 2),
      range(b_, incl(0), incl(9)),
      FilterSpec::json_eq("doc", JsonValue(1)),
      FilterSpec::point(loc_, PointFilter::radius(100, 1, 2)),
  };
  // A Scalar order reads every winner's row, so the probed equality is answered by the row.
  PreparedQuery by_a = prepared(spec(filters, {OrderSpec::Scalar{a_, 1}}, 3));
  EXPECT_EQ(answers(by_a), (std::vector<std::string>{
                               "index posting: the driving walk certifies it",
                               "nothing: folded into position 0, which answers both",
                               "row",
                               "nothing: folded into position 2, which answers both",
                               "row",
                               "membership set, not walked yet (no page has run)",
                           }));
  const QueryExplanation explanation = explain_prepared_query(by_a);
  EXPECT_EQ(explanation.order, "a_idx (a) Descending");
  // Ranking by a needs no row, since the walk over a's index already yields that key. This flag is
  // about the ranking alone: the equality on b is still answered by the row, as expected above.
  EXPECT_FALSE(explanation.ranking_reads_row);
  // In entity order with nothing projected no row is read, and the probe answers it.
  const std::vector<FilterSpec> probed = {eq(a_, 1), eq(b_, 2)};
  QuerySpec by_id = spec(probed, {OrderSpec::EntityId{}}, std::nullopt, DriverRequest::filter(0));
  EXPECT_EQ(answers(prepared(by_id))[1], "index posting, probed per candidate");
  const std::vector<std::string> names = {"t"};
  // Naming a column means the row is read for the answer anyway, so the equality on b is checked
  // there instead of by a probe. The spec is prepared again because the answers belong to the
  // prepared query, not to the spec.
  by_id.projection = names;
  EXPECT_EQ(answers(prepared(by_id))[1], "row");
}

// The membership state decides a filter the driver does not walk; a folded alias is folded
// whatever its state.
TEST_F(ExplainQueryTest, MembershipStatesDecide) {
  // The filters cover the three ways the state can matter: position 0 is walked and position 1 is
  // folded into it, so both ignore their state, while positions 2 to 5 are decided by it.
  const std::vector<FilterSpec> filters = {
      eq(a_, 1),
      range(a_, incl(0), incl(9)),
      eq(b_, 2),
      FilterSpec::json_eq("doc", JsonValue(1)),
      FilterSpec::text(nick_, "alpha", TextMode::Any),
      FilterSpec::geometry(area_, GeometryPredicate::of(GeometryPredicate::Kind::Overlaps,
                                                        Geometry{Geometry::Point{1, 2}})),
  };
  PreparedQuery query =
      prepared(spec(filters, {OrderSpec::EntityId{}}, std::nullopt, DriverRequest::filter(0)));
  // There is one state per filter, at the same position. The size is asserted first because the
  // lines below write to fixed positions.
  ASSERT_EQ(query.membership.size(), 6u);
  // The states are set by hand, with no build having run. An overflow here must change nothing,
  // while the same overflow at position 3 sends the filter to the row.
  query.membership[0] = MembershipState::built(MembershipSet::overflow());  // walked
  query.membership[1] = MembershipState::built(MembershipSet::sorted({1, 2}));
  query.membership[2] = MembershipState::unbuilt();
  query.membership[3] = MembershipState::built(MembershipSet::overflow());
  query.membership[4] = MembershipState::built(MembershipSet::sorted({1, 2, 3}));
  // A bitmap and a sorted set are two forms of a finished set, and their answer reads the same:
  // compare positions 4 and 5 below.
  query.membership[5] = MembershipState::built(MembershipSet::bitmap({0xff, 0x01}));
  EXPECT_EQ(answers(query),
            (std::vector<std::string>{
                "index posting: the driving walk certifies it",
                "nothing: folded into position 0, which answers both",
                "membership set, not walked yet (no page has run)",
                "row: the membership walk exceeded its budget and every candidate reads the row",
                "membership set built from postings",
                "membership set built from postings",
            }));
}

// A key filter is certified only by the external-key walk; under another driver the row
// answers it.
TEST_F(ExplainQueryTest, KeyFilterUnderOtherDrivers) {
  const std::vector<FilterSpec> filters = {
      eq(a_, 1), FilterSpec::key(KeyBound::included({'k'}), KeyBound::unbounded())};
  const std::string certified = "index posting: the driving walk certifies it";
  struct Case {
    DriverRequest driver;
    std::vector<std::string> answers;
  };
  // The filters, order and limit stay the same and only the driver changes. Walking the external
  // keys certifies the key filter and leaves a to a probe, walking a does the reverse and leaves
  // the key to the row, and the entity walk certifies neither.
  const std::vector<Case> cases = {
      {DriverRequest::keys(), {"index posting, probed per candidate", certified}},
      {DriverRequest::filter(0), {certified, "row"}},
      {DriverRequest::entities(), {"index posting, probed per candidate", "row"}},
  };
  for (const Case& c : cases) {
    const PreparedQuery query = prepared(spec(filters, {OrderSpec::EntityId{}}, 1, c.driver));
    EXPECT_EQ(answers(query), c.answers) << explain_prepared_query(query).driver.debug_text();
  }
}

// A text driver certifies its own filter except a phrase, which the row settles; a point
// filter on the walked point index carries its key.
TEST_F(ExplainQueryTest, TextAndPointAnswers) {
  // The same pair is prepared twice, first walking the phrase and then the other text filter. The
  // phrase is answered by the row both times, even when its own index is the one being walked.
  const std::vector<FilterSpec> phrase = {FilterSpec::text(nick_, "alpha beta", TextMode::Phrase),
                                          FilterSpec::text(nick_, "gamma", TextMode::All)};
  EXPECT_EQ(answers(prepared(
                spec(phrase, {OrderSpec::EntityId{}}, std::nullopt, DriverRequest::filter(0)))),
            (std::vector<std::string>{"row", "index posting, probed per candidate"}));
  EXPECT_EQ(answers(prepared(
                spec(phrase, {OrderSpec::EntityId{}}, std::nullopt, DriverRequest::filter(1)))),
            (std::vector<std::string>{"row", "index posting: the driving walk certifies it"}));
  const std::vector<FilterSpec> points = {FilterSpec::point(loc_, PointFilter::bbox(0, 10, 0, 10)),
                                          FilterSpec::point(loc_, PointFilter::radius(100, 1, 2))};
  PreparedQuery spatial =
      prepared(spec(points, {OrderSpec::EntityId{}}, std::nullopt, DriverRequest::filter(0)));
  // Marking the second filter ineligible rules out a membership set, so the answer falls back to
  // the point that comes with the candidate from the shared index.
  spatial.membership[1] = MembershipState::ineligible();
  EXPECT_EQ(answers(spatial),
            (std::vector<std::string>{"index posting: the driving walk certifies it",
                                      "index posting: the candidate carries the key"}));
  PreparedQuery scan =
      prepared(spec(points, {OrderSpec::EntityId{}}, std::nullopt, DriverRequest::entities()));
  // The same two filters under an entity walk: the candidates carry no point and sets are ruled
  // out for both, so only the row is left to answer them.
  scan.membership = {MembershipState::ineligible(), MembershipState::ineligible()};
  EXPECT_EQ(answers(scan), (std::vector<std::string>{"row", "row"}));
}

// Every score leaf names its index and says what it ranks by.
TEST_F(ExplainQueryTest, ScoreLeavesNameTheirIndexes) {
  using K = ScoreExpr::Kind;
  ScoreExpr distance = leaf(K::Distance, loc_);
  // lon and lat differ in size and sign, so printing them in the wrong order would show.
  distance.lon = -1.5;
  distance.lat = 2.125;
  ScoreExpr vector = leaf(K::VectorDistance, exact_);
  vector.metric = VectorMetric::NegativeDot;
  vector.vector = {1, 2, 3};
  // The expression is (b - bm25) + search * (vector / -distance). Its leaves are expected depth
  // first from left to right, which gives the five lines below; the nesting and the Negate leave
  // no trace in them.
  ScoreExpr expression = node(
      K::Add, {node(K::Subtract, {leaf(K::Scalar, b_), text_leaf(K::TextMatchScore, nick_,
                                                                 TextMode::All, "alpha beta")}),
               node(K::Multiply, {text_leaf(K::TextQueryScore, nick_, TextMode::Search, "alpah"),
                                  node(K::Divide, {vector, node(K::Negate, {distance})})})});
  const std::vector<FilterSpec> none;
  const QueryExplanation explanation =
      explain_prepared_query(prepared(spec(none, {OrderSpec::Score{expression, 1}})));
  EXPECT_EQ(explanation.score_leaves,
            (std::vector<std::string>{
                "scalar b_idx (b)",
                "bm25 nick_idx (all of 2 term(s))",
                "search_score nick_idx (search, 1 token(s) expanded to 0 dictionary term(s))",
                "vector_similarity emb_exact (NegativeDot)",
                "distance loc_idx from -1.500000,2.125000",
            }));
}

// A BM25 leaf in phrase mode is settled against the row's own text, as a phrase filter is: the
// leaf names the row column, the rows-read flag is set, the ranking reads the row and a probed
// equality is answered by that row. In any other mode the leaf reads no row.
TEST_F(ExplainQueryTest, APhraseScoreLeafReadsTheRow) {
  // One flag per mode drives the four checks in the loop: the row column of the leaf, the
  // rows-read bit, the mark on the order line and the answer of the second filter. They have to
  // change together.
  struct Case {
    TextMode mode;
    bool reads_row;
  };
  const std::vector<Case> cases = {
      {TextMode::Phrase, true}, {TextMode::Any, false}, {TextMode::All, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // The constant only makes the text leaf a nested one. It is child 0, so the text leaf is read
    // back as children[1] below.
    ScoreExpr expression =
        node(ScoreExpr::Kind::Add,
             {leaf(ScoreExpr::Kind::Constant, {}, 1),
              text_leaf(ScoreExpr::Kind::TextMatchScore, nick_, c.mode, "alpha beta")});
    const std::vector<FilterSpec> filters = {eq(a_, 1), eq(b_, 2)};
    const PreparedQuery query =
        prepared(spec(filters, {OrderSpec::Score{expression, 1}}, 5, DriverRequest::filter(0)));
    // Reads the expression held by the prepared query, not the one built above: text_leaf sets no
    // row column, so the name "nick" can only have been filled in during preparation.
    const ScoreExpr& planned = std::get<QueryOrder::Score>(query.order.data).expression;
    const std::optional<std::string> row_column = planned.children[1].text.row_column;
    EXPECT_EQ(row_column, c.reads_row ? std::optional<std::string>("nick") : std::nullopt);
    EXPECT_EQ((work_shape(query) & kShapeRowsRead) != 0, c.reads_row);
    const std::string text = explanation_text(explain_prepared_query(query));
    EXPECT_NE(text.find(std::string("order: score -- arithmetic expression Descending") +
                        (c.reads_row ? " (the ranking reads the row)\n" : "\n")),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(std::string("  [1] scalar b_idx (b) = one encoded value -> ") +
                        (c.reads_row ? "row\n" : "index posting, probed per candidate\n")),
              std::string::npos)
        << text;
  }
}

// A node predicate's line shows its set as the run built it: before the build "unbuilt", after
// it the built set's form and size.
TEST_F(ExplainQueryTest, NodePredicatesShowTheirBuiltSets) {
  // All five rows have b between 0 and 4 and the point 0.5,0.5, so they match both the range 0 to
  // 9 and the box 0 to 1. The two sets built below are therefore not empty.
  for (int row = 0; row < 5; ++row) put("r" + std::to_string(row), row, row, 0.5, 0.5);
  commit();
  FilterSpec::Traversal walk = std::get<FilterSpec::Traversal>(traversal().data);
  walk.node_predicates.push_back(range(b_, incl(0), incl(9)));
  walk.node_predicates.push_back(FilterSpec::point(loc_, PointFilter::bbox(0, 1, 0, 1)));
  std::vector<FilterSpec> filters;
  filters.push_back(FilterSpec{std::move(walk)});
  PreparedQuery query = prepared(spec(filters));
  // Explains the query again at each call, so it shows the state of that moment. It cuts off the
  // hop and edge part and keeps the text from the first node predicate on.
  auto node_text = [&] {
    const std::string detail = explain_prepared_query(query).filters[0].detail;
    return detail.substr(detail.find("; node"));
  };
  EXPECT_EQ(node_text(),
            "; node a_idx.a = <value> via index posting; node b_idx.b range via membership set, "
            "unbuilt; node loc_idx.loc bbox via membership set, unbuilt");
  BudgetMeter meter(QueryBudget{});
  auto built = build_membership_sets(query, meter);
  ASSERT_TRUE(built) << built.error().to_error().display();
  const std::vector<NodePredicate>& nodes = query.filters[0].as_traversal().node_predicates;
  // Only predicates 1 and 2 are checked for a set; the equality at 0 is answered through the
  // posting and reads the same before and after the build. The five matching ids fit in one byte,
  // hence "1 bytes".
  ASSERT_EQ(nodes[1].state.tag(), MembershipState::Tag::Bitmap);
  ASSERT_EQ(nodes[2].state.tag(), MembershipState::Tag::Bitmap);
  EXPECT_EQ(node_text(),
            "; node a_idx.a = <value> via index posting; node b_idx.b range via membership "
            "bitmap, 1 bytes; node loc_idx.loc bbox via membership bitmap, 1 bytes");
  // A sorted set prints its number of ids.
  query.filters[0].as_traversal().node_predicates[1].state =
      MembershipState::built(MembershipSet::sorted({2, 4, 9}));
  // The semicolon at the end belongs to the check: it shows that only this predicate's text ends
  // here and the box predicate still follows.
  EXPECT_NE(node_text().find("node b_idx.b range via membership set, 3 ids;"), std::string::npos)
      << node_text();
}

}  // namespace explain_query_test
}  // namespace zorvial::engine::testing
