// A database made in the test for the GQL planner's tests, with a parser for GRAPH_TABLE bodies.
//
// Tables (public schema, no automatic indexes):
//   person (name TEXT, age BIGINT, zip BIGINT, score DOUBLE PRECISION, bio TEXT, loc GEOMETRY,
//           born TIMESTAMP)
//   city   (name TEXT, zip BIGINT, pop BIGINT, loc GEOMETRY(Point))
//   doc    (title TEXT, emb VECTOR(4), qemb VECTOR(4), vemb VECTOR(4), wemb VECTOR(4))
//   lives_in (who -> person, place -> city) and knows (a -> person, b -> person): edge tables,
//   so the edge types `lives_in` and `knows` exist; property graph `g` over person, city,
//   lives_in and knows.
// READY indexes: person_age (age), person_zip (zip), person_lower_name (lower(name)),
//   person_bio (text, bio), person_loc (gist, loc), doc_emb (exact, emb), doc_qemb (quantized,
//   qemb), doc_vemb (vamana, vemb).
// Building (not ready) indexes: person_score (score), city_name (text, name), city_loc (gist
//   point, loc), doc_wemb (exact, wemb).
// person.name and city.zip have no index.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/syntax/sql/gql_ast.h"
#include "lang/src/syntax/sql/graph_table.h"
#include "lang/tests/support/session_fixture.h"

namespace zorvial::lang::testing {

class PlanFixture : public SessionFixture {
 protected:
  void SetUp() override;

  engine::Database& db() { return session_.db(); }

  // An index registered and committed but left building.
  engine::IndexId building_index(engine::CollectionId collection, const std::string& name,
                                 const std::string& field, engine::IndexFamily family);

  // The collection named `name` (0 and a test failure when there is none).
  engine::CollectionId collection(const std::string& name);
  // The descriptor of the index named `name` on `collection`.
  engine::IndexDescriptor index(engine::CollectionId collection, const std::string& name);

  // `SELECT * FROM GRAPH_TABLE (<graph> <body>)` parsed, or its error.
  static QlResult<GraphTableSelect> parse_body(std::string_view body, std::string_view graph = "g");
  // A whole SELECT over GRAPH_TABLE parsed (an outer select included), or its error.
  static QlResult<GraphTableSelect> parse_select(std::string_view sql);
  // The same, failing the test on an error (an empty select then).
  static GraphTableSelect body(std::string_view body, std::string_view graph = "g");

  // The parts of the select's body: every UNION branch of every NEXT chain, in text order.
  static std::vector<const GqlPart*> parts(const GraphTableSelect& select);
  // The statements of the first part.
  static const std::vector<GqlStatement>& statements(const GraphTableSelect& select);

  engine::CollectionId person_{};
  engine::CollectionId city_{};
  engine::CollectionId doc_{};
  engine::CollectionId lives_in_{};
  engine::CollectionId knows_{};
};

}  // namespace zorvial::lang::testing
