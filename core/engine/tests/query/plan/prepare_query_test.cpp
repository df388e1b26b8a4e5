/*
 * Prepares query specs built from filters, an order, a projection and a driver request, and
 * compares the outcome as text: the exact refusal message, or "prepared" when preparation
 * succeeds. Matching whole messages also fixes the order of the checks, since a spec with two
 * faults shows which one is reported first. The later tests look inside a prepared query, at its
 * folded filters, chosen driver, projection, probe flags and membership slots. Filters keep the
 * position they had in the spec throughout, so aliases, driver requests and membership slots all
 * refer to the same numbering.
 */
#include "core/engine/src/query/plan/prepare_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/tests/query/query_fixture.h"

namespace zorvial::engine::testing {
namespace prepare_query_test {

class PrepareQueryTest : public QueryFixture {
 protected:
  // Runs the whole preparation on a spec without a projection and returns its outcome as text, so
  // one EXPECT_EQ covers both a refusal and a success.
  std::string refused(const std::vector<FilterSpec>& filters,
                      OrderSpec order = {OrderSpec::EntityId{}},
                      DriverRequest driver = DriverRequest::automatic()) {
    return refusal(prepare(spec(filters, std::move(order), std::nullopt, driver)));
  }
  std::string projected(const std::vector<FilterSpec>& filters,
                        const std::vector<std::string>& names,
                        OrderSpec order = {OrderSpec::EntityId{}}) {
    QuerySpec s = spec(filters, std::move(order));
    // The spec holds only a span over the names, so they must stay alive until prepare returns;
    // here the caller's argument does.
    s.projection = std::span<const std::string>(names);
    return refusal(prepare(s));
  }
  // Builds the text that refusal gives for an InvalidInput error. The message goes in unchanged,
  // so an expected string must match it character for character.
  static std::string invalid(const std::string& message) {
    return "InvalidInput(\"" + message + "\")";
  }
  FilterSpec traversal() const {
    FilterSpec::Traversal walk;
    walk.settings.start = EntityId{places_, 1};
    walk.settings.max_hops = 1;
    return FilterSpec{std::move(walk)};
  }
  // Wraps a filter as the only node predicate of a one-hop traversal. The std::get relies on
  // traversal() having put a Traversal in the variant; another alternative would throw.
  FilterSpec traversal_with(FilterSpec node) const {
    FilterSpec walk = traversal();
    std::get<FilterSpec::Traversal>(walk.data).node_predicates.push_back(std::move(node));
    return walk;
  }
  FilterSpec key_filter() const {
    return FilterSpec::key(KeyBound::unbounded(), KeyBound::unbounded());
  }
};

TEST_F(PrepareQueryTest, RefusalsComeInTheirOrder) {
  // 64 filters pass; 65 fail before any filter is looked at, even an invalid first one.
  std::vector<FilterSpec> sixty_four(64, eq(a_, 1));
  // The limit counts filters as given: 64 copies of one equality count as 64, although filters on
  // the same index fold into one predicate.
  EXPECT_EQ(refused(sixty_four), "prepared");
  std::vector<FilterSpec> sixty_five(65, eq(a_, 1));
  sixty_five[0] = eq(IndexId{999}, 1);
  EXPECT_EQ(refused(sixty_five), invalid("query has more than 64 filters"));
  // Two key filters fail after every filter: an invalid third filter reports first.
  EXPECT_EQ(refused({key_filter(), key_filter()}), invalid("query has more than one key filter"));
  // The equality is refused because loc_ is a spatial index, not a scalar one.
  EXPECT_EQ(refused({key_filter(), key_filter(), eq(loc_, 1)}),
            invalid("query requires a scalar index"));
  // The collection lookup comes first of all.
  QuerySpec unknown = spec({});
  // An unknown collection comes back as Corrupt rather than InvalidInput: an absent metadata
  // record and a damaged one give the same message.
  unknown.collection = CollectionId{999};
  EXPECT_EQ(refusal(prepare(unknown)), "Corrupt(\"all metadata copies missing or damaged\")");
}

// Each case is prepared as the only filter of its query, so the message can come from nothing but
// that filter.
TEST_F(PrepareQueryTest, FilterRefusals) {
  struct Case {
    FilterSpec filter;
    std::string expected;
  };
  // A name of 129 characters is too long for a JSON equality, and also for a projected field in
  // ProjectionAndTheReachingEdge.
  const std::string long_name(129, 'x');
  // A JSON equality value nested deeper than the binary JSON encoder's 64 levels.
  JsonValue deep(1);
  // Each pass wraps the value in one more array, so the number ends up inside 70 of them, six more
  // than the encoder takes.
  for (int level = 0; level < 70; ++level) deep = JsonValue::array({deep});
  // Some accepted cases matter as much as the refusals. A radius of -0.0 passes because it
  // compares equal to zero, and a box whose ends are reversed and out of range passes because
  // preparation does not check them. The long JSON string has 1048577 characters, one more than 1
  // MiB. Field "a" is refused for a JSON equality because it is declared with another kind, while
  // "undeclared" is accepted as an extra.
  std::vector<Case> cases = {
      {FilterSpec::json_eq(long_name, JsonValue(1)), invalid("invalid JSON equality field")},
      {FilterSpec::json_eq("", JsonValue(1)), invalid("invalid JSON equality field")},
      {FilterSpec::json_eq("_key", JsonValue(1)), invalid("invalid JSON equality field")},
      {FilterSpec::json_eq("a", JsonValue(1)),
       invalid("JSON equality requires a Json field or an undeclared extra")},
      {FilterSpec::json_eq("doc", JsonValue(1)), "prepared"},
      {FilterSpec::json_eq("doc", deep), invalid("nesting limit")},
      {FilterSpec::json_eq("doc", JsonValue(std::string(1048577, 'x'))),
       invalid("JSON equality value exceeds 1 MiB")},
      {FilterSpec::json_eq("undeclared", JsonValue(1)), "prepared"},
      {FilterSpec::point(loc_, PointFilter::radius(-0.0, 0, 0)), "prepared"},
      {FilterSpec::point(loc_, PointFilter::radius(std::nan(""), 0, 0)),
       invalid("point radius must be finite and non-negative")},
      {FilterSpec::point(loc_, PointFilter::radius(std::numeric_limits<double>::infinity(), 0, 0)),
       invalid("point radius must be finite and non-negative")},
      {FilterSpec::point(loc_, PointFilter::radius(-1, 0, 0)),
       invalid("point radius must be finite and non-negative")},
      {FilterSpec::point(loc_, PointFilter::bbox(500, -500, 99, -99)), "prepared"},
      {FilterSpec::point(a_, PointFilter::radius(1, 0, 0)),
       invalid("query requires a spatial-point index")},
      {FilterSpec::geometry(loc_, GeometryPredicate::of(GeometryPredicate::Kind::Intersects,
                                                        Geometry{Geometry::Point{1, 2}})),
       invalid("a Geometry filter requires a spatial geometry index, not a point index")},
      {FilterSpec::geometry(a_, GeometryPredicate::of(GeometryPredicate::Kind::Intersects,
                                                      Geometry{Geometry::Point{1, 2}})),
       invalid("a Geometry filter requires a spatial geometry index")},
      {traversal_with(eq(a_, 1)), "prepared"},
      {traversal_with(FilterSpec::scalar(a_, ScalarFilter::is_null())),
       invalid("a traversal node predicate cannot be IS NULL or IS MISSING: NULL and MISSING "
               "share one nullish index key and only the row tells them apart, and "
               "GRAPH_CONTRACT 4.3 forbids a row read for a per-hop predicate")},
      {traversal_with(FilterSpec::json_eq("doc", JsonValue(1))),
       invalid("a traversal node predicate cannot be a JSON equality: it has no index and is "
               "answered from the row")},
      {traversal_with(eq(loc_, 1)), invalid("a traversal node predicate requires a scalar index")},
      {traversal_with(FilterSpec::set({})),
       invalid("a traversal node predicate cannot be a boolean set: a union, a complement or a "
               "semi-join set is built over the whole collection, which is work a bounded "
               "traversal must not do per hop")},
  };
  for (const Case& c : cases) EXPECT_EQ(refused({c.filter}), c.expected);
  // A node predicate may name an index of another collection.
  CollectionId other = create("other", {LayoutField{"a", Kind{Kind::Int}}});
  IndexId other_a = built(scalar_request(other, "other_a", "a", Kind{Kind::Int}));
  EXPECT_EQ(refused({traversal_with(eq(other_a, 1))}), "prepared");
  // The same predicate is refused as a filter of the query itself, whose index must belong to the
  // queried collection.
  EXPECT_EQ(refused({eq(other_a, 1)}), invalid("query index belongs to another collection"));
}

// Filters on one index are intersected into a single predicate, kept at one target position. The
// other members become aliases of that position instead of being removed, so the numbering of the
// spec still holds.
TEST_F(PrepareQueryTest, ScalarFiltersOnOneIndexFold) {
  auto folded = [&](std::vector<FilterSpec> filters, DriverRequest driver) {
    auto prepared = prepare(spec(filters, {OrderSpec::EntityId{}}, std::nullopt, driver));
    EXPECT_TRUE(prepared) << refusal(prepared);
    return std::move(prepared->filters);
  };
  // Predicates hold encoded index keys, not JSON values, so expected bounds go through the same
  // kind of encoding.
  auto key = [](int64_t v) {
    JsonValue value(v);
    return *scalar_value_key(Kind{Kind::Int}, &value);
  };
  // Above 5 and below 5: Empty at the first position, an Alias at the second.
  auto disjoint = folded({range(a_, excl(5), ScalarValueBound::unbounded()),
                          range(a_, ScalarValueBound::unbounded(), excl(5)), eq(b_, 1)},
                         DriverRequest::automatic());
  EXPECT_EQ(disjoint[0].as_scalar().predicate, ScalarKeyPredicate::empty());
  EXPECT_EQ(disjoint[1].as_alias().position, 0u);
  // The filter on b_ uses another index, so it neither joins the fold nor moves from position 2.
  EXPECT_EQ(disjoint[2].kind(), QueryFilter::Kind::Scalar);
  // At least 5 and at most 5: a Range with two Included ends at 5.
  auto closed = folded({range(a_, incl(5), ScalarValueBound::unbounded()),
                        range(a_, ScalarValueBound::unbounded(), incl(5))},
                       DriverRequest::automatic());
  EXPECT_EQ(closed[0].as_scalar().predicate,
            ScalarKeyPredicate::range(KeyBound::included(key(5)), KeyBound::included(key(5))));
  // Equal to 5 and above 4: Eq of 5.
  auto equality = folded({eq(a_, 5), range(a_, excl(4), ScalarValueBound::unbounded())},
                         DriverRequest::automatic());
  EXPECT_EQ(equality[0].as_scalar().predicate, ScalarKeyPredicate::eq(key(5)));
  // A Filter request naming the second member makes it the target.
  auto requested = folded({eq(a_, 5), range(a_, excl(4), ScalarValueBound::unbounded())},
                          DriverRequest::filter(1));
  // By default the first member is the target. Here the request names position 1, so the predicate
  // must sit there and position 0 becomes the alias; otherwise the requested driver would name an
  // alias.
  EXPECT_EQ(requested[0].as_alias().position, 1u);
  EXPECT_EQ(requested[1].as_scalar().predicate, ScalarKeyPredicate::eq(key(5)));
}

// Exercises the intersection alone, on one-byte keys whose order is simply the order of the bytes.
TEST_F(PrepareQueryTest, IntersectingKeyPredicates) {
  auto k = [](uint8_t b) { return std::vector<uint8_t>{b}; };
  using P = ScalarKeyPredicate;
  struct Case {
    P a, b, expected;
  };
  // Where two ends meet at the same key, the excluded one wins because it is tighter: [1, 5) with
  // (1, 5] gives (1, 5). Ends that cross, such as at least 4 with at most 3, give Empty and not a
  // reversed Range. NULL and MISSING do not intersect, although they share an index key.
  std::vector<Case> cases = {
      {P::is_null(), P::is_null(), P::is_null()},
      {P::is_missing(), P::is_missing(), P::is_missing()},
      {P::is_null(), P::is_missing(), P::empty()},
      {P::is_null(), P::eq(k(1)), P::empty()},
      {P::eq(k(1)), P::eq(k(1)), P::eq(k(1))},
      {P::eq(k(1)), P::eq(k(2)), P::empty()},
      {P::range(KeyBound::included(k(1)), KeyBound::unbounded()), P::eq(k(0)), P::empty()},
      {P::range(KeyBound::included(k(1)), KeyBound::excluded(k(5))),
       P::range(KeyBound::excluded(k(1)), KeyBound::included(k(5))),
       P::range(KeyBound::excluded(k(1)), KeyBound::excluded(k(5)))},
      {P::range(KeyBound::included(k(1)), KeyBound::included(k(3))),
       P::range(KeyBound::included(k(2)), KeyBound::unbounded()),
       P::range(KeyBound::included(k(2)), KeyBound::included(k(3)))},
      {P::range(KeyBound::included(k(4)), KeyBound::unbounded()),
       P::range(KeyBound::unbounded(), KeyBound::included(k(3))), P::empty()},
      {P::empty(), P::eq(k(1)), P::empty()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(intersect_key_predicates(c.a, c.b), c.expected);
    // The swapped call shows that the result does not depend on the order of the arguments.
    EXPECT_EQ(intersect_key_predicates(c.b, c.a), c.expected);
  }
}

TEST_F(PrepareQueryTest, OrderRefusals) {
  // A descending distance order fails before the index is looked up.
  EXPECT_EQ(refused({}, {OrderSpec::Distance{IndexId{999}, 0, 0, 1}}),
            invalid("distance order is ascending only"));
  // The last member is the direction: 0 is ascending and accepted, 1 is descending and refused
  // above.
  EXPECT_EQ(refused({}, {OrderSpec::Distance{loc_, 0, 0, 0}}), "prepared");
  EXPECT_EQ(refused({}, {OrderSpec::Edge{"", 0}}),
            invalid("an edge ranking needs a property name"));
  EXPECT_EQ(refused({}, {OrderSpec::Scalar{loc_, 0}}), invalid("query requires a scalar index"));
  // The vector has the three lanes that exact_ expects, so it is the NaN in the last one that
  // causes the refusal.
  EXPECT_EQ(refused({}, {OrderSpec::ExactVector{exact_, {1, 2, std::nanf("")}, 1}}),
            invalid("query vector has wrong dimension or non-finite lane"));
}

// Names starting with `@edge.` read a property of the edge a traversal crossed to reach the row,
// which is only defined when exactly one traversal exists and it drives the query. Other names are
// row fields.
TEST_F(PrepareQueryTest, ProjectionAndTheReachingEdge) {
  EXPECT_EQ(projected({}, {"a", "b"}), "prepared");
  EXPECT_EQ(projected({}, {"a", "a"}), invalid("invalid or duplicate projection field"));
  EXPECT_EQ(projected({}, {"_id"}), invalid("invalid or duplicate projection field"));
  EXPECT_EQ(projected({}, {std::string(129, 'x')}),
            invalid("invalid or duplicate projection field"));
  // The count is checked before the names: these 65 equal names would otherwise be refused as
  // duplicates.
  EXPECT_EQ(projected({}, std::vector<std::string>(65, "")),
            invalid("query projects more than 64 fields"));
  // This query has no graph filter either, yet the missing property name is what gets reported, so
  // the name is checked first.
  EXPECT_EQ(projected({}, {"@edge."}),
            invalid("a projected edge property needs a name after `@edge.`"));
  EXPECT_EQ(projected({}, {"@edge.weight"}),
            invalid("`@edge.` projects the edge a traversal crossed, and this query has no graph "
                    "filter"));
  EXPECT_EQ(projected({traversal(), traversal()}, {"@edge.weight"}),
            invalid("reading the reaching edge requires exactly one graph filter: a row reached "
                    "by two traversals has two reaching edges and neither is `the` one"));
  EXPECT_EQ(projected({traversal()}, {"@edge.weight"}), "prepared");
  // One traversal that does not drive: the message names the driver.
  const std::vector<FilterSpec> one_traversal = {traversal()};
  // Asking for the Keys driver leaves the traversal as a mere filter, and a row found by its key
  // has no reaching edge.
  QuerySpec keyed =
      spec(one_traversal, {OrderSpec::EntityId{}}, std::nullopt, DriverRequest::keys());
  std::vector<std::string> names = {"@edge.weight"};
  keyed.projection = std::span<const std::string>(names);
  EXPECT_EQ(refusal(prepare(keyed)),
            invalid("reading the reaching edge requires the traversal that bound it to drive the "
                    "candidates; this query's driver is Keys, whose candidates carry no edge"));

  QuerySpec fields = spec(one_traversal);
  std::vector<std::string> both = {"a", "@edge.weight", "b"};
  fields.projection = std::span<const std::string>(both);
  auto prepared = prepare(fields);
  ASSERT_TRUE(prepared) << refusal(prepared);
  // Only row fields go into fields, while projection keeps all three entries in the order asked
  // for. Entry 2, "b", therefore points at fields[1]: the edge property before it takes no slot.
  EXPECT_EQ(prepared->fields, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(prepared->projection.size(), 3u);
  EXPECT_EQ(prepared->projection[1].property, "weight");
  // The entry keeps the full requested name beside the bare property name.
  EXPECT_EQ(prepared->projection[1].name, "@edge.weight");
  EXPECT_EQ(prepared->projection[2].field, 1u);
}

// Every filter has a membership slot at its own position, whose tag tells whether a set could
// still be built for it.
TEST_F(PrepareQueryTest, ProbeFlagsAndMembershipSlots) {
  auto prepared = prepare(
      spec({eq(a_, 1), range(b_, incl(1), incl(9)),
            FilterSpec::point(loc_, PointFilter::radius(1000, 10, 10)),
            FilterSpec::point(loc_, PointFilter::bbox(-180, 180, -90, 90)),
            FilterSpec::set({EntityId{places_, 1}}), FilterSpec::json_eq("doc", JsonValue(1))}));
  ASSERT_TRUE(prepared) << refusal(prepared);
  // The equality drives (rule 3): its walk answers it, so it is not probed.
  EXPECT_EQ(prepared->driver.summary().debug_text(),
            "Scalar(IndexId(" + std::to_string(a_.value) + "))");
  EXPECT_FALSE(prepared->filters[0].as_scalar().probe);
  using Tag = MembershipState::Tag;
  std::vector<Tag> tags;
  for (const MembershipState& slot : prepared->membership) tags.push_back(slot.tag());
  // By position: the driving equality is Ineligible, the range on b_ and the 1000 radius are
  // Unbuilt, the box over all longitudes and latitudes is Ineligible, the entity set is Unbuilt,
  // and the JSON equality is Ineligible, having no index to build from.
  EXPECT_EQ(tags, (std::vector<Tag>{Tag::Ineligible, Tag::Unbuilt, Tag::Unbuilt, Tag::Ineligible,
                                    Tag::Unbuilt, Tag::Ineligible}));

  // With the entity scan forced as driver, nothing in the walk answers the equality any more, so
  // the same filter is now marked for probing.
  auto scanned =
      prepare(spec({eq(a_, 1)}, {OrderSpec::EntityId{}}, std::nullopt, DriverRequest::entities()));
  ASSERT_TRUE(scanned);
  EXPECT_TRUE(scanned->filters[0].as_scalar().probe);
}

}  // namespace prepare_query_test
}  // namespace zorvial::engine::testing
