/*
 * Pins down the value types that describe a prepared query. One half takes drivers: a plan is
 * reduced to a small summary, the summary prints a debug form, and a plan with a walk order also
 * yields a locator. The other half takes filters: which per-term bytes a text query admits, when
 * two text queries count as the same, what state membership slots start in, and how boolean trees
 * count leaves and report posting backing. The tests share no state beyond the descriptor helper,
 * so they can run in any order.
 */
#include "core/engine/src/query/model/prepared_query.h"

#include <gtest/gtest.h>

#include <memory>

namespace zorvial::engine::testing {
namespace prepared_query_test {

using DK = CandidateDriverKind;

// Fixes the collection at 1, so two descriptors built here differ in their index id alone.
IndexDescriptor index_of(uint64_t id) {
  IndexDescriptor d;
  d.id = IndexId{id};
  d.collection = CollectionId{1};
  return d;
}

// The one number in a summary is read by kind: an index id for the index-backed drivers, a filter
// number for Graph and Membership, and not printed for Entities, Keys and Collections. The flag is
// printed for Geometry and Spatial alone.
TEST(PreparedQueryModelTest, DriverSummariesPrintTheirDerivedForm) {
  struct Case {
    CandidateDriver driver;
    const char* text;
  };
  const Case cases[] = {
      {{DK::Entities, false, 0}, "Entities"},
      {{DK::Keys, false, 0}, "Keys"},
      {{DK::Text, false, 3}, "Text(IndexId(3))"},
      {{DK::Scalar, false, 4}, "Scalar(IndexId(4))"},
      {{DK::ExactVector, false, 7}, "ExactVector(IndexId(7))"},
      {{DK::QuantizedVector, false, 8}, "QuantizedVector(IndexId(8))"},
      {{DK::VamanaVector, false, 9}, "VamanaVector(IndexId(9))"},
      {{DK::Geometry, true, 4}, "Geometry { index: IndexId(4), fallback_world: true }"},
      {{DK::Graph, false, 3}, "Graph { filter: 3 }"},
      {{DK::Membership, false, 0}, "Membership { filter: 0 }"},
      {{DK::Nearest, false, 2}, "Nearest { index: IndexId(2) }"},
      {{DK::Spatial, true, 5}, "Spatial { index: IndexId(5), fallback_world: true }"},
      {{DK::Spatial, false, 12}, "Spatial { index: IndexId(12), fallback_world: false }"},
      {{DK::Geometry, false, 6}, "Geometry { index: IndexId(6), fallback_world: false }"},
      {{DK::Collections, false, 0}, "Collections"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.driver.debug_text(), c.text);
    // The same form inside an enclosing value, written through the shared formatter.
    std::string nested;
    kernel::DebugFmt f(nested);
    f.tuple("Some", [&](kernel::DebugFmt& g) { c.driver.debug(g); });
    EXPECT_EQ(nested, std::string("Some(") + c.text + ")");
  }
  // The alternate form indents four spaces per level and ends each field with a comma, so an index
  // id inside a driver opens a level of its own.
  EXPECT_EQ((CandidateDriver{DK::Graph, false, 3}).debug_text_alternate(),
            "Graph {\n    filter: 3,\n}");
  EXPECT_EQ((CandidateDriver{DK::Text, false, 3}).debug_text_alternate(),
            "Text(\n    IndexId(\n        3,\n    ),\n)");
  EXPECT_EQ((CandidateDriver{DK::Spatial, true, 5}).debug_text_alternate(),
            "Spatial {\n    index: IndexId(\n        5,\n    ),\n    fallback_world: true,\n}");
}

// Entities, Graph and Membership share the Entity locator, while an index-backed walk carries its
// index id into the locator, as in Cell(IndexId(7)) for the spatial plan on index 7.
TEST(PreparedQueryModelTest, SummariesAndLocatorsOfPlans) {
  struct Case {
    DriverPlan plan;
    CandidateDriver summary;
    std::optional<std::string> locator;  // none: the driver has no walk order
  };
  DriverPlan::Spatial spatial{PointFilter::bbox(0, 1, 0, 1), index_of(7), {}, 2, false};
  DriverPlan::Geometry geometry{index_of(8), {}, 1, {}, true};
  // Summaries keep little of the plan: the geometry row carries its fallback flag and index 8
  // across, and its other fields leave no trace.
  const Case cases[] = {
      {{DriverPlan::Entities{}}, {DK::Entities, false, 0}, "Entity"},
      {{DriverPlan::Scalar{std::nullopt, index_of(3), ScalarKeyPredicate::empty()}},
       {DK::Scalar, false, 3},
       "Scalar(IndexId(3))"},
      {{DriverPlan::Graph{4}}, {DK::Graph, false, 4}, "Entity"},
      {{spatial}, {DK::Spatial, false, 7}, "Cell(IndexId(7))"},
      {{DriverPlan::Nearest{std::nullopt, index_of(7), 0, 0}},
       {DK::Nearest, false, 7},
       std::nullopt},
      {{geometry}, {DK::Geometry, true, 8}, "GeomCell(IndexId(8))"},
      {{DriverPlan::ExactVector{index_of(5)}}, {DK::ExactVector, false, 5}, std::nullopt},
      {{DriverPlan::QuantizedVector{index_of(5)}}, {DK::QuantizedVector, false, 5}, std::nullopt},
      {{DriverPlan::Keys{std::nullopt, ScalarKeyPredicate::empty()}}, {DK::Keys, false, 0}, "Key"},
      {{DriverPlan::Membership{2}}, {DK::Membership, false, 2}, "Entity"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.plan.summary(), c.summary) << c.summary.debug_text();
    // Rows without a locator check their summary only, because asking for the locator of a driver
    // with no walk order can panic, as the last assertion shows.
    if (c.locator) {
      EXPECT_EQ(driver_locator_for(c.plan).debug_text(), *c.locator);
    }
  }
  EXPECT_THROW(driver_locator_for(DriverPlan{DriverPlan::VamanaVector{index_of(1)}}),
               kernel::Panic);
}

// The byte slice runs parallel to the terms, one byte per term, and a nonzero byte means the term
// is present: All accepts {1, 2, 1} just as it would {1, 1, 1}.
TEST(PreparedQueryModelTest, TextAdmission) {
  TextQuery all;
  all.mode = TextMode::All;
  all.terms = {"a", "b", "c"};
  const std::vector<uint8_t> two_set = {1, 1};
  const std::vector<uint8_t> three_set = {1, 2, 1};
  const std::vector<uint8_t> one_missing = {1, 0, 1};
  EXPECT_FALSE(text_query_admits(all, two_set));  // one byte fewer than terms
  EXPECT_TRUE(text_query_admits(all, three_set));
  EXPECT_FALSE(text_query_admits(all, one_missing));
  TextQuery any = all;
  any.mode = TextMode::Any;
  // Any needs at least one present term, so an empty slice is refused, whereas Search with no
  // groups admits that same empty slice.
  EXPECT_FALSE(text_query_admits(any, {}));
  EXPECT_TRUE(text_query_admits(any, one_missing));
  TextQuery search;
  search.mode = TextMode::Search;
  search.terms = {"x", "y", "z"};
  EXPECT_TRUE(text_query_admits(search, {}));  // no groups
  // An expansion is a position in the terms. Each group needs one present member: {0, 1, 1} meets
  // the first group through term 2 and the second through term 1, while {1, 0, 1} fails because
  // the second group has nothing but term 1.
  search.groups = {{TermExpansion{0}, TermExpansion{2}}, {TermExpansion{1}}};
  EXPECT_TRUE(text_query_admits(search, std::vector<uint8_t>{0, 1, 1}));
  EXPECT_FALSE(text_query_admits(search, std::vector<uint8_t>{1, 0, 1}));
  TextQuery nothing = any;
  // The flag wins over the bytes: without it, Any would admit this slice, where each term is
  // present.
  nothing.matches_nothing = true;
  EXPECT_FALSE(text_query_admits(nothing, three_set));
}

// Mode, index and terms each separate two queries. The idf weights do not, so a copy that differs
// only in its weights still counts as the same query.
TEST(PreparedQueryModelTest, SameTextQuery) {
  TextQuery a;
  a.descriptor = index_of(3);
  a.mode = TextMode::All;
  a.terms = {"a", "b"};
  TextQuery phrase = a;
  phrase.mode = TextMode::Phrase;
  EXPECT_FALSE(same_text_query(a, phrase));
  TextQuery copy = a;
  copy.idf = {1.0, 2.0};
  EXPECT_TRUE(same_text_query(a, copy));
  TextQuery other_index = a;
  other_index.descriptor = index_of(4);
  EXPECT_FALSE(same_text_query(a, other_index));
  TextQuery fewer = a;
  fewer.terms.pop_back();
  EXPECT_FALSE(same_text_query(a, fewer));
}

TEST(PreparedQueryModelTest, MembershipSlotsAndBooleanTrees) {
  std::vector<QueryFilter> filters = {
      QueryFilter::alias(1), QueryFilter::scalar(index_of(1), ScalarKeyPredicate::empty())};
  // One slot per filter, whatever its kind, and each starts as Ineligible.
  std::vector<MembershipState> slots = new_membership_slots(filters);
  ASSERT_EQ(slots.size(), 2u);
  for (const MembershipState& slot : slots) EXPECT_EQ(slot.tag(), MembershipState::Tag::Ineligible);

  auto scalar = [] {
    return BooleanSet{BooleanSet::Scalar{index_of(1), ScalarKeyPredicate::empty()}};
  };
  auto ids = [] {
    return BooleanSet{BooleanSet::Ids{
        std::make_shared<const std::vector<uint64_t>>(std::vector<uint64_t>{1, 2})}};
  };
  BooleanSet complement{BooleanSet::Complement{std::make_shared<const BooleanSet>(ids())}};
  BooleanSet inner{BooleanSet::Union{{scalar(), complement}}};
  BooleanSet tree{BooleanSet::Intersection{{inner, ids(), scalar()}}};
  // Leaves are counted through nesting: the inner union gives 2 (a scalar and the complement), and
  // the ids and scalar beside it bring the total to 4. The complement over one id set counts as 1.
  EXPECT_EQ(tree.leaf_count(), 4u);
  EXPECT_EQ(complement.leaf_count(), 1u);
  // A plain id set is not posting backed, yet its complement is. A union needs this of both its
  // members, since one plain id set spoils it; an intersection is satisfied by one backed member.
  EXPECT_FALSE(ids().is_posting_backed());
  EXPECT_TRUE(complement.is_posting_backed());
  EXPECT_TRUE((BooleanSet{BooleanSet::Union{{scalar(), complement}}}).is_posting_backed());
  EXPECT_FALSE((BooleanSet{BooleanSet::Union{{scalar(), ids()}}}).is_posting_backed());
  EXPECT_TRUE((BooleanSet{BooleanSet::Intersection{{ids(), scalar()}}}).is_posting_backed());
  EXPECT_FALSE((BooleanSet{BooleanSet::Intersection{{ids(), ids()}}}).is_posting_backed());
}

}  // namespace prepared_query_test
}  // namespace zorvial::engine::testing
