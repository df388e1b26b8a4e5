// The planner fixture's catalog: every index in the state its tests rely on.
#include "lang/tests/gql/plan/plan_fixture.h"

namespace zorvial::lang::testing {

namespace gql_plan_fixture_test {

// An empty subclass, so that these tests get a suite name of their own while SetUp and the helpers
// come from PlanFixture.
class GqlPlanFixture : public PlanFixture {};

TEST_F(GqlPlanFixture, IndexesAreReadyOrBuildingAsDeclared) {
  using engine::IndexFamily;
  using engine::IndexState;
  struct Case {
    const char* table;
    const char* name;
    IndexFamily family;
    IndexState state;
  };
  // Eight ready indexes come from CREATE INDEX, four building ones from building_index. Scalar,
  // Text and ExactVector appear in both states, so the state cannot be told from the family.
  const Case cases[] = {
      {"person", "person_age", IndexFamily::Scalar, IndexState::Ready},
      {"person", "person_zip", IndexFamily::Scalar, IndexState::Ready},
      {"person", "person_lower_name", IndexFamily::Scalar, IndexState::Ready},
      {"person", "person_bio", IndexFamily::Text, IndexState::Ready},
      {"person", "person_loc", IndexFamily::SpatialGeometry, IndexState::Ready},
      {"person", "person_score", IndexFamily::Scalar, IndexState::Building},
      {"city", "city_name", IndexFamily::Text, IndexState::Building},
      {"city", "city_loc", IndexFamily::SpatialPoint, IndexState::Building},
      {"doc", "doc_emb", IndexFamily::ExactVector, IndexState::Ready},
      {"doc", "doc_qemb", IndexFamily::QuantizedVector, IndexState::Ready},
      {"doc", "doc_vemb", IndexFamily::VamanaGraph, IndexState::Ready},
      {"doc", "doc_wemb", IndexFamily::ExactVector, IndexState::Building},
  };
  for (const Case& c : cases) {
    // A missing index has already failed the test inside index(), and the default descriptor is
    // then compared as well.
    const engine::IndexDescriptor d = index(collection(c.table), c.name);
    EXPECT_EQ(d.family, c.family) << c.name;
    EXPECT_EQ(d.state, c.state) << c.name;
  }
}

TEST_F(GqlPlanFixture, BodiesParseIntoTheirParts) {
  const GraphTableSelect select = body(
      "MATCH (a:person)-[e:lives_in]->(c:city) RETURN a.name AS n UNION MATCH (c:city) "
      "RETURN c.name AS n NEXT LET x = 1 RETURN x");
  // Two UNION branches before NEXT and one part after it make three.
  EXPECT_EQ(parts(select).size(), 3u);
  // The first part holds just its MATCH; the RETURN is not counted as a statement.
  EXPECT_EQ(statements(select).size(), 1u);
  // Uses parse_body because body would turn the expected error into a failure.
  EXPECT_FALSE(parse_body("MATCH (a RETURN a"));
}

}  // namespace gql_plan_fixture_test

}  // namespace zorvial::lang::testing
