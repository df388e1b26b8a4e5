// Compiled text and spatial predicates run through the query engine: the rows each atomic
// answers are the rows the SQL means. The tree becomes the engine's filters by the tests'
// translation.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/query/api.h"
#include "lang/tests/sql/engine_filters.h"
#include "lang/tests/sql/plan/where/text_spatial_fixture.h"

namespace zorvial::lang {
namespace text_spatial_engine_test {

using Keys = std::set<std::string>;

// Coordinates are written longitude first, as GeoJSON orders them. std::to_string keeps six
// decimals, so 0.001 survives as 0.001000, but a step finer than a millionth of a degree would be
// lost.
std::string point_json(double lon, double lat) {
  return "{\"type\": \"Point\", \"coordinates\": [" + std::to_string(lon) + ", " +
         std::to_string(lat) + "]}";
}

// The square [lon, lon + side] x [lat, lat + side].
std::string square_json(double lon, double lat, double side) {
  auto at = [](double x, double y) {
    return "[" + std::to_string(x) + ", " + std::to_string(y) + "]";
  };
  // The ring runs counter-clockwise from the south-west corner and repeats that corner at the end,
  // because a GeoJSON polygon ring has to be closed.
  return "{\"type\": \"Polygon\", \"coordinates\": [[" + at(lon, lat) + ", " + at(lon + side, lat) +
         ", " + at(lon + side, lat + side) + ", " + at(lon, lat + side) + ", " + at(lon, lat) +
         "]]}";
}

class TextSpatialEngine : public testing::TextSpatialFixture {
 protected:
  // The base SetUp creates and builds the indexes first, so these rows are written to a table that
  // is already indexed. The squares are placed to tell the spatial predicates apart: k3's, from
  // 0.25 to 0.75, lies inside k1's, from 0 to 1, and k2's stands well away from both. k4 has no
  // area, and k5 has none of the searched fields.
  void SetUp() override {
    TextSpatialFixture::SetUp();
    // About 111 m separate k1 and k2; k3 is about 111 km east of k1.
    const std::pair<const char*, std::string> rows[] = {
        {"k1", "{\"body\": \"the red cat sleeps\", \"loc\": " + point_json(0, 0) +
                   ", \"area\": " + square_json(0, 0, 1) + "}"},
        {"k2", "{\"body\": \"a cat and a dog\", \"loc\": " + point_json(0.001, 0) +
                   ", \"area\": " + square_json(5, 5, 1) + "}"},
        {"k3", "{\"body\": \"dog days\", \"loc\": " + point_json(1, 0) +
                   ", \"area\": " + square_json(0.25, 0.25, 0.5) + "}"},
        {"k4", "{\"body\": \"cat red\", \"loc\": " + point_json(10, 10) + "}"},
        {"k5", "{\"name\": \"no text, no place\"}"},
    };
    for (const auto& [key, doc] : rows) keys_[put(t_, key, doc)] = key;
    commit();
  }

  // The keys of the rows the engine answers for `where`.
  Keys rows_of(std::string_view where, std::vector<ParamValue> params = {}) {
    CompileContext c = context(std::move(params));
    auto bound_tree = bound(c, where);
    // A clause that fails to bind is recorded as a failure before the empty set is returned, so a
    // case that expects no rows cannot pass by accident. ASSERT cannot be used here because the
    // function returns a value.
    if (!bound_tree) {
      ADD_FAILURE() << where << ": " << bound_tree.error().display();
      return {};
    }
    Keys found;
    for (uint64_t sequence : testing::engine_rows(db(), t_, *bound_tree))
      found.insert(keys_[sequence]);
    return found;
  }

  std::map<uint64_t, std::string> keys_;
};

TEST_F(TextSpatialEngine, TextAtomicsAnswerTheRowsOfTheirQuery) {
  // The query is pasted between single quotes as it stands, so a quote inside it has to be doubled
  // by the caller, as in ''red cat''.
  auto ts = [](const char* query) {
    return std::string("to_tsvector('simple', body) @@ to_tsquery('simple', '") + query + "')";
  };
  // k4 holds "cat red", which satisfies `cat & red` but not the phrase "red cat". search() matches
  // more loosely than to_tsquery: 'do' finds "dog", and 'sleeq' finds "sleeps", whose first five
  // letters differ from it by one.
  const std::pair<std::string, Keys> cases[] = {
      {ts("cat & dog"), {"k2"}},
      {ts("cat | dog"), {"k1", "k2", "k3", "k4"}},
      {ts("\"red cat\""), {"k1"}},
      {ts("''red cat''"), {"k1"}},
      // The complement is taken over the rows that hold text.
      {ts("!cat"), {"k3"}},
      {"search(body, 'sleeq')", {"k1"}},
      {"search(body, 'do')", {"k2", "k3"}},
      {ts("cat") + " AND NOT " + ts("red"), {"k2"}},
  };
  for (const auto& [where, expected] : cases) EXPECT_EQ(rows_of(where), expected) << where;
  EXPECT_EQ(rows_of("to_tsvector('simple', body) @@ to_tsquery('simple', $1)",
                    {testing::text_param("sleeps | days")}),
            (Keys{"k1", "k3"}));
}

TEST_F(TextSpatialEngine, SpatialAtomicsAnswerTheRowsOfTheirShape) {
  // DWithin distances are in metres: 500 takes in k2 at about 111, 200000 takes in k3 as well, and
  // 0 still matches the point itself. 1e300 is larger than any distance on the globe and must
  // simply match all four points. The last case starts from a point 0.001 degrees east of k2's
  // square, whose edge is at 6, so the distance is taken to the area's edge and not to its centre.
  const std::pair<std::string, Keys> cases[] = {
      {"ST_DWithin(loc, ST_MakePoint(0, 0)::geography, 500)", {"k1", "k2"}},
      {"ST_DWithin(loc, ST_MakePoint(0, 0)::geography, 0)", {"k1"}},
      {"ST_DWithin(loc, ST_MakePoint(0, 0)::geography, 200000)", {"k1", "k2", "k3"}},
      {"ST_DWithin(loc, ST_MakePoint(0, 0)::geography, 1e300)", {"k1", "k2", "k3", "k4"}},
      {"ST_Within(loc, ST_MakeEnvelope(0.5, -1, 20, 20, 4326))", {"k3", "k4"}},
      {"loc && ST_MakeEnvelope(-1, -1, 0.5, 0.5, 4326)", {"k1", "k2"}},
      {"ST_Intersects(area, ST_MakePoint(5.5, 5.5)::geography)", {"k2"}},
      {"ST_Contains(area, ST_SetSRID(ST_MakePoint(0.1, 0.1), 4326))", {"k1"}},
      {"ST_Within(area, ST_MakeEnvelope(0.1, 0.1, 0.9, 0.9, 4326))", {"k3"}},
      {"area && ST_MakeEnvelope(4, 4, 5.5, 5.5, 4326)", {"k2"}},
      {"ST_DWithin(area, ST_MakePoint(6.001, 5.5)::geography, 500)", {"k2"}},
  };
  for (const auto& [where, expected] : cases) EXPECT_EQ(rows_of(where), expected) << where;
  // Mixes float and integer parameters for the coordinates and the radius; ten metres around (1,
  // 0) leaves only k3.
  EXPECT_EQ(rows_of("ST_DWithin(loc, ST_MakePoint($1, $2)::geography, $3)",
                    {testing::float_param(1), testing::int_param(0), testing::int_param(10)}),
            (Keys{"k3"}));
}

}  // namespace text_spatial_engine_test
}  // namespace zorvial::lang
