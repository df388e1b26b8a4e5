/*
 * Checks two questions asked of a prepared query before its page is built: whether a filter has to
 * be tested on the stored row (page_needs_rows), and whether the page can be given without reading
 * rows at all (page_reads_no_rows). No database is involved; small builders put together indexes,
 * filters, sets and membership slots, and query_of joins them with a driver into a plan. Index ids
 * tie the parts together: 3 is the scalar index, 5 the point index, 6 the geometry index, and 9
 * belongs to no driver here. Both tests are tables whose case name is printed on failure.
 */
#include "core/engine/src/query/exec/page/page_row_needs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine::testing {
namespace page_row_needs_test {

using Tag = MembershipState::Tag;

// Only the id is set; everything else stays at its default. Two descriptors built from the same id
// stand for the same index.
IndexDescriptor index_of(uint64_t id) {
  IndexDescriptor index;
  index.id = IndexId{id};
  return index;
}

// Gives one sample state for each tag. Overflow, Sorted and Bitmap are all built states that
// differ in the set they hold, and an overflowed set cannot answer for a row, so the table below
// groups it with the unbuilt ones.
MembershipState slot(Tag tag) {
  switch (tag) {
    case Tag::Ineligible:
      return MembershipState::ineligible();
    case Tag::Unbuilt:
      return MembershipState::unbuilt();
    case Tag::Overflow:
      return MembershipState::built(MembershipSet::overflow());
    case Tag::Sorted:
      return MembershipState::built(MembershipSet::sorted(std::vector<uint64_t>{1, 2}));
    case Tag::Bitmap:
      return MembershipState::built(MembershipSet::bitmap({0x03}));
  }
  // Reached only by a value outside the listed tags; without it the function could run off its
  // end.
  return MembershipState::ineligible();
}

QueryFilter scalar_filter(bool probe = false) {
  QueryFilter filter = QueryFilter::scalar(index_of(3), ScalarKeyPredicate::eq({0x02}));
  // A probed filter is settled without its membership slot: the table expects no row for it even
  // though its slot is Ineligible.
  filter.as_scalar().probe = probe;
  return filter;
}
QueryFilter point_filter() {
  return QueryFilter::point(PointFilter::radius(100, 1, 2), index_of(5));
}
QueryFilter geometry_filter() {
  return QueryFilter(QueryFilter::Geometry{
      index_of(6),
      GeometryPredicate::of(GeometryPredicate::Kind::Intersects, Geometry{Geometry::Point{1, 2}})});
}
QueryFilter text_filter(TextMode mode) {
  QueryFilter::Text text;
  text.query.mode = mode;
  text.query.terms = {"alpha"};
  // A phrase query carries its words in order in addition to its terms. Other modes leave the
  // phrase unset.
  if (mode == TextMode::Phrase) text.query.phrase = std::vector<std::string>{"alpha"};
  return QueryFilter(std::move(text));
}
QueryFilter key_filter() {
  return QueryFilter(QueryFilter::Key{ScalarKeyPredicate::unbounded_range()});
}
QueryFilter json_filter() { return QueryFilter(QueryFilter::JsonEq{"a", JsonValue()}); }
QueryFilter boolean_filter(BooleanSet set) {
  return QueryFilter(QueryFilter::Boolean{std::move(set), "set"});
}
// A leaf backed by index postings, in contrast to ids_leaf. The membership cases depend on this
// difference: postings come from stored rows, a list of ids need not.
BooleanSet scalar_leaf() {
  return BooleanSet{BooleanSet::Scalar{index_of(3), ScalarKeyPredicate::eq({0x02})}};
}
// A leaf holding ids handed in by a caller. Nothing here ties the id 4 to a stored row.
BooleanSet ids_leaf() {
  return BooleanSet{
      BooleanSet::Ids{std::make_shared<const std::vector<uint64_t>>(std::vector<uint64_t>{4})}};
}

// Builds a plan whose membership slots run parallel to its filters: membership[i] belongs to
// filters[i]. A filter without a tag in `slots` becomes Ineligible, so a case that names no tags
// shows what holds when no membership set can help.
PreparedQuery query_of(DriverPlan driver, std::vector<QueryFilter> filters,
                       std::vector<Tag> slots = {}) {
  PreparedQuery query;
  query.driver = std::move(driver);
  query.filters = std::move(filters);
  for (size_t i = 0; i < query.filters.size(); ++i)
    query.membership.push_back(slot(i < slots.size() ? slots[i] : Tag::Ineligible));
  return query;
}

TEST(PageRowNeedsTest, NeedsRowsWhenAResidualFilterIsTestedOnTheRow) {
  // The 0 in the driver plans below is the position of the filter that the driver itself answers.
  // Entities has no such filter, so every filter beside it is residual.
  const DriverPlan entities{DriverPlan::Entities{}};
  const DriverPlan spatial{DriverPlan::Spatial{PointFilter::radius(100, 1, 2), index_of(5), {}, 0}};
  const DriverPlan geometry{DriverPlan::Geometry{index_of(6), {}, 0}};
  const DriverPlan text{DriverPlan::Text{0, {}}};
  const DriverPlan keys{DriverPlan::Keys{0, ScalarKeyPredicate::unbounded_range()}};
  const DriverPlan scalar{DriverPlan::Scalar{0, index_of(3), ScalarKeyPredicate::eq({0x02})}};
  struct Case {
    std::string name;
    PreparedQuery query;
    bool needs;
  };
  // Being the driver's own filter is enough for a key, point, scalar or plain text match, but not
  // for a geometry or a phrase, which still need the row. A residual scalar or point filter avoids
  // the row only through a probe or a Sorted or Bitmap slot. In the "second filter" case the
  // driver answers position 0, so the equal filter at position 1 is still residual.
  const Case cases[] = {
      {"no filter", query_of(entities, {}), false},
      {"json equality", query_of(entities, {json_filter()}), true},
      {"key", query_of(entities, {key_filter()}), true},
      {"the keys driver's own key", query_of(keys, {key_filter()}), false},
      {"the driver's own geometry", query_of(geometry, {geometry_filter()}), true},
      {"the driver's own point", query_of(spatial, {point_filter()}), false},
      {"the driver's own scalar", query_of(scalar, {scalar_filter()}), false},
      {"the driver's own phrase", query_of(text, {text_filter(TextMode::Phrase)}), true},
      {"a text match", query_of(text, {text_filter(TextMode::All)}), false},
      {"a residual text match", query_of(entities, {text_filter(TextMode::Any)}), false},
      {"probed scalar", query_of(entities, {scalar_filter(true)}), false},
      {"ineligible scalar", query_of(entities, {scalar_filter()}, {Tag::Ineligible}), true},
      {"unbuilt scalar", query_of(entities, {scalar_filter()}, {Tag::Unbuilt}), true},
      {"overflowed scalar", query_of(entities, {scalar_filter()}, {Tag::Overflow}), true},
      {"scalar ids", query_of(entities, {scalar_filter()}, {Tag::Sorted}), false},
      {"scalar bitmap", query_of(entities, {scalar_filter()}, {Tag::Bitmap}), false},
      {"unbuilt point", query_of(entities, {point_filter()}, {Tag::Unbuilt}), true},
      {"point bitmap", query_of(entities, {point_filter()}, {Tag::Bitmap}), false},
      {"alias and set",
       query_of(scalar, {scalar_filter(), QueryFilter::alias(0), boolean_filter(ids_leaf())}),
       false},
      {"second filter", query_of(spatial, {point_filter(), point_filter()}), true},
  };
  // The filters in each case are looked at together: one that needs the row is enough to make the
  // answer true.
  for (const Case& c : cases) EXPECT_EQ(page_needs_rows(c.query), c.needs) << c.name;

  // Two filters with one slot break the parallel layout and must panic. The first filter is probed
  // and needs no row, so it cannot settle the answer as true before the filter without a slot is
  // considered.
  PreparedQuery short_slots = query_of(entities, {scalar_filter(true)});
  short_slots.filters.push_back(point_filter());
  EXPECT_THROW(page_needs_rows(short_slots), kernel::Panic);
}

TEST(PageRowNeedsTest, ReadsNoRowsByDriverAndOrder) {
  const QueryOrder entity{QueryOrder::EntityId{}};
  const QueryOrder bm25{QueryOrder::Bm25{}};
  const QueryOrder distance{QueryOrder::Distance{index_of(5), 0, 0}};
  // Both are driver orders and differ only in the locator. The spatial driver is expected to read
  // no rows by cell but to read them by entity, while the nearest driver reads none by entity.
  const QueryOrder by_cell{QueryOrder::Driver{DriverLocator{DriverLocator::Kind::Cell, {}}}};
  const QueryOrder by_entity{QueryOrder::Driver{DriverLocator::entity()}};
  const QueryOrder by_scalar{QueryOrder::Scalar{index_of(3), false}};
  ScoreExpr on_distance;
  on_distance.kind = ScoreExpr::Kind::Distance;
  // Index 5 is the one the spatial and nearest drivers walk, so this score can come from the walk
  // itself. The column score uses index 9, which neither driver walks.
  on_distance.index = IndexId{5};
  ScoreExpr on_column;
  on_column.kind = ScoreExpr::Kind::Scalar;
  on_column.index = IndexId{9};
  const QueryOrder score_distance{QueryOrder::Score{on_distance, false, std::nullopt, {}}};
  const QueryOrder score_column{QueryOrder::Score{on_column, false, std::nullopt, {}}};

  const DriverPlan spatial{DriverPlan::Spatial{PointFilter::radius(100, 1, 2), index_of(5), {}, 0}};
  const DriverPlan nearest{DriverPlan::Nearest{std::nullopt, index_of(5), 0, 0}};
  // The position names the filter that the walk answers. An order walk passes nullopt: it runs
  // over the index only for its order and answers no filter.
  auto scalar_walk = [](std::optional<uint64_t> position, ScalarKeyPredicate predicate) {
    return DriverPlan{DriverPlan::Scalar{position, index_of(3), std::move(predicate)}};
  };
  // The same two leaves are joined both ways. An intersection is bounded by its postings, so its
  // ids are found in the index; a union also lets through ids that only the list names.
  BooleanSet scalar_or_ids{BooleanSet::Union{{scalar_leaf(), ids_leaf()}}};
  BooleanSet scalar_and_ids{BooleanSet::Intersection{{scalar_leaf(), ids_leaf()}}};
  struct Case {
    std::string name;
    DriverPlan driver;
    std::vector<QueryFilter> filters;
    QueryOrder order;
    bool none;
  };
  // A true case has no projection and a driver or order that leaves nothing to look up in a row.
  // For scalar walks the predicate decides: eq and range are true, while empty, is null and is
  // missing are false. The order walk over index 3 is false with only a residual JSON filter and
  // becomes true once a probed scalar filter stands beside it.
  const Case cases[] = {
      {"entities", DriverPlan{DriverPlan::Entities{}}, {}, entity, true},
      {"keys", DriverPlan{DriverPlan::Keys{}}, {}, entity, true},
      {"text", DriverPlan{DriverPlan::Text{}}, {}, entity, true},
      {"graph", DriverPlan{DriverPlan::Graph{}}, {}, entity, false},
      {"graph by bm25", DriverPlan{DriverPlan::Graph{}}, {}, bm25, true},
      {"geometry", DriverPlan{DriverPlan::Geometry{}}, {}, entity, false},
      {"exact vector", DriverPlan{DriverPlan::ExactVector{}}, {}, entity, false},
      {"quantized", DriverPlan{DriverPlan::QuantizedVector{}}, {}, entity, false},
      {"vamana", DriverPlan{DriverPlan::VamanaVector{}}, {}, entity, false},
      {"scalar eq", scalar_walk(0, ScalarKeyPredicate::eq({1})), {scalar_filter()}, entity, true},
      {"scalar range",
       scalar_walk(0, ScalarKeyPredicate::unbounded_range()),
       {scalar_filter()},
       entity,
       true},
      {"scalar empty",
       scalar_walk(0, ScalarKeyPredicate::empty()),
       {scalar_filter()},
       entity,
       false},
      {"scalar is null",
       scalar_walk(0, ScalarKeyPredicate::is_null()),
       {scalar_filter()},
       entity,
       false},
      {"scalar is missing",
       scalar_walk(0, ScalarKeyPredicate::is_missing()),
       {scalar_filter()},
       entity,
       false},
      {"scalar order walk",
       scalar_walk(std::nullopt, ScalarKeyPredicate::unbounded_range()),
       {json_filter()},
       by_scalar,
       false},
      {"scalar order walk with a probe",
       scalar_walk(std::nullopt, ScalarKeyPredicate::unbounded_range()),
       {json_filter(), scalar_filter(true)},
       by_scalar,
       true},
      {"spatial by entity", spatial, {point_filter()}, entity, true},
      {"spatial by distance", spatial, {point_filter()}, distance, true},
      {"spatial by cell", spatial, {point_filter()}, by_cell, true},
      {"spatial by entity locator", spatial, {point_filter()}, by_entity, false},
      {"spatial by its distance score", spatial, {point_filter()}, score_distance, true},
      {"spatial by a column score", spatial, {point_filter()}, score_column, false},
      {"spatial by scalar", spatial, {point_filter()}, by_scalar, false},
      {"nearest by distance", nearest, {}, distance, true},
      {"nearest by driver", nearest, {}, by_entity, true},
      {"nearest by a column score", nearest, {}, score_column, false},
      {"nearest by scalar", nearest, {}, by_scalar, false},
      {"membership of postings",
       DriverPlan{DriverPlan::Membership{0}},
       {boolean_filter(scalar_leaf())},
       entity,
       true},
      {"membership of ids",
       DriverPlan{DriverPlan::Membership{0}},
       {boolean_filter(ids_leaf())},
       entity,
       false},
      {"membership of postings and ids",
       DriverPlan{DriverPlan::Membership{0}},
       {boolean_filter(scalar_and_ids)},
       entity,
       true},
      // A union passes the caller's ids on: they may name rows that do not exist.
      {"membership of postings or ids",
       DriverPlan{DriverPlan::Membership{0}},
       {boolean_filter(scalar_or_ids)},
       entity,
       false},
  };
  for (const Case& c : cases) {
    PreparedQuery query = query_of(c.driver, c.filters);
    // query_of leaves the order at its default, so each case has to set its own before asking.
    query.order = c.order;
    EXPECT_EQ(page_reads_no_rows(query), c.none) << c.name;
    // The same plan is asked again with one projected field. A column has to come from the row, so
    // the answer must turn false even in the cases that were true.
    query.projection.push_back(ProjectionItem{});
    query.fields.push_back("a");
    EXPECT_FALSE(page_reads_no_rows(query)) << c.name << " with a projected column";
  }
}

}  // namespace page_row_needs_test
}  // namespace zorvial::engine::testing
