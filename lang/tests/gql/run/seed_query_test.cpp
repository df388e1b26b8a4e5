// Seed queries over a real catalog: the statements are planned as written, the seed the
// planner chose is asked for its engine query, and the rows that query yields are compared with
// the rows the predicate holds for, computed from the test's own data.
#include "lang/src/gql/run/seed_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/geometry/geometry_predicates.h"
#include "core/engine/src/geometry/wkt_read.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/gql/plan_gql_query.h"
#include "lang/src/gql/run/ef_search_flag.h"
#include "lang/src/gql/run/plan_host.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/support/session_fixture.h"

namespace zorvial::lang {
namespace gql_seed_query_test {

using engine::GqlValue;

// One row of the test's person table.
struct Person {
  // Also stored in the name column, and used as the person's label in the expected answers.
  std::string key;
  int64_t age;
  double score;
  std::string bio;
  // Degrees. The pair is stored as the point `loc`, and area_text draws the square for `area`
  // around it.
  double lon;
  double lat;
  // Must have three lanes, to fit the VECTOR(3) columns and the loop in by_distance. The same
  // vector goes into both `emb` and `vemb`.
  std::vector<float> emb;
};

// Age and score both rise in table order, so an index on either yields keys in the order that
// expected() lists them, and those tests can compare without sorting. p5 lies near the
// antimeridian for the envelope that crosses it. Changing a row may shift answers written out as
// literals, such as "p0 p1".
const std::vector<Person>& people() {
  static const std::vector<Person> rows = {
      {"p0", 0, 0.0, "cat", 0, 0, {1, 0, 0}},
      {"p1", 1, 1.5, "dog", 0.5, 0, {0, 1, 0}},
      {"p2", 2, 3.0, "cat dog", 3, 0, {0, 0, 1}},
      {"p3", 3, 4.5, "bird", 10, 0, {1, 1, 0}},
      {"p4", 4, 6.0, "cat bird", 20, 0, {0.5, 0.5, 0.5}},
      {"p5", 5, 7.5, "fish", 175, 0, {-1, 0, 0}},
  };
  return rows;
}

// A square of one degree around the person's point.
std::string area_text(const Person& p) {
  // The ring repeats its first corner to close. For p2 at longitude 3 the square runs from 2.5 to
  // 3.5 and from -0.5 to 0.5 in latitude.
  const double w = p.lon - 0.5, e = p.lon + 0.5, s = p.lat - 0.5, n = p.lat + 0.5;
  return kernel::str_cat("POLYGON((", w, " ", s, ", ", e, " ", s, ", ", e, " ", n, ", ", w, " ", n,
                         ", ", w, " ", s, "))");
}

// The answer of one seed query: the keys it yields in order, "none" for no rows, or the
// error's display text.
class GqlSeedQueryTest : public testing::SessionFixture {
 protected:
  // interrupt_ is declared ahead of budget_ and so exists before the budget receives it.
  GqlSeedQueryTest() : budget_(engine::GqlLimits{}, interrupt_) {}

  void SetUp() override {
    // The table's index option is none, and the statements below add one named index per tested
    // column. That ties a predicate to the kind of index its test is about. `emb` and `vemb` hold
    // the same vectors but get an exact and an approximate index.
    ok("CREATE TABLE person (name TEXT, age BIGINT, score DOUBLE PRECISION, bio TEXT, "
       "loc GEOMETRY(Point), area GEOMETRY, emb VECTOR(3), vemb VECTOR(3)) WITH (index: none)");
    ok("CREATE INDEX person_age ON person (age)");
    ok("CREATE INDEX person_score ON person (score)");
    // The text search configuration 'simple' is the one that TextSeeds names in its predicate.
    ok("CREATE INDEX person_bio ON person USING gin (to_tsvector('simple', bio))");
    ok("CREATE INDEX person_loc ON person USING gist (loc)");
    ok("CREATE INDEX person_area ON person USING gist (area)");
    ok("CREATE INDEX person_emb ON person USING exact (emb)");
    ok("CREATE INDEX person_vemb ON person USING vamana (vemb vector_cosine_ops)");
    // The indexes exist before the rows, so the inserts are what fills them.
    for (const Person& p : people()) {
      std::string emb = "[";
      // Writes the vector as text, with a comma before every lane but the first: p0 becomes
      // [1,0,0].
      for (size_t lane = 0; lane < p.emb.size(); ++lane)
        emb += (lane ? "," : "") + kernel::str_cat(p.emb[lane]);
      emb += "]";
      // Values are pasted straight into the statement. This works because no key or bio contains a
      // quote; one that did would need escaping.
      ok(kernel::str_cat(
          "INSERT INTO person (_key, name, age, score, bio, loc, area, emb, vemb) "
          "VALUES ('",
          p.key, "', '", p.key, "', ", p.age, ", ", p.score, ", '", p.bio, "', 'POINT(", p.lon, " ",
          p.lat, ")', '", area_text(p), "', '", emb, "', '", emb, "')"));
    }
    // The collection id is kept for keys_of and entity_of, which look people up by key.
    auto person = require_collection(session_.db(), "person");
    ASSERT_TRUE(person) << person.error().display();
    person_ = *person;
  }

  // `body` planned over the base graph; a failure fails the test.
  GqlPlan plan(std::string_view body) {
    // Every failure below is recorded and then answered with an empty plan, which seed_rows
    // recognises by its lack of steps.
    auto statement = parse("SELECT * FROM GRAPH_TABLE (base " + std::string(body) + ")");
    EXPECT_TRUE(statement) << body << ": " << statement.error().display();
    if (!statement || statement->tag() != Statement::Tag::GraphSelect) return GqlPlan{};
    // Reads the variant by position, so the order of its alternatives has to match the order of
    // Statement::Tag.
    const GraphTableSelect& select =
        *std::get<static_cast<size_t>(Statement::Tag::GraphSelect)>(statement->value);
    // Planning wants somewhere to put notices; the tests do not look at them.
    std::vector<std::string> notices;
    auto planned = plan_gql_query(session_.db(), select, notices);
    EXPECT_TRUE(planned) << body << ": " << planned.error().display();
    return planned ? std::move(*planned) : GqlPlan{};
  }

  // The seed table index of the plan's first index seed (a test failure when it has none).
  static uint32_t index_seed(const GqlPlan& plan) {
    // Seeds from other sources are passed over. KeysReadTheInputRow depends on this, as its plan
    // opens with a seed that is not an index seed.
    for (const PlanStep& step : plan.steps)
      if (const auto* seed = std::get_if<SeedStep>(&step.step))
        if (seed->source == SeedStep::Source::Index) return seed->argument;
    ADD_FAILURE() << "the plan has no index seed";
    // The failure is already recorded; 0 merely lets the caller carry on.
    return 0;
  }

  std::string keys_of(std::optional<engine::PreparedQuery> query) {
    // "none" means no query was prepared, while "(empty)" below means that a query ran and found
    // nothing. The tests rely on the difference.
    if (!query) return "none";
    // Result rows carry a collection and a sequence, not a key, so the map leads from that pair
    // back to the person.
    std::map<std::pair<uint32_t, uint64_t>, std::string> names;
    for (const Person& p : people()) {
      auto row = engine::external_key_entity(
          session_.db(), person_,
          kernel::Bytes(reinterpret_cast<const uint8_t*>(p.key.data()), p.key.size()));
      EXPECT_TRUE(row && *row);
      if (row && *row) names[{(*row)->entity.collection.value, (*row)->entity.sequence}] = p.key;
    }
    // The run is begun once, before the first page is driven.
    auto begun = engine::begin_query_run(*query);
    if (!begun) return "begin: " + kernel::debug_string(begun.error());
    std::string out;
    // Whether to go on is decided by `done`, not by the number of rows, so a page without rows
    // does not end the loop early.
    while (true) {
      auto page = engine::drive_seed_candidates(*query, budget_.meter());
      if (!page) return "drive: " + kernel::debug_string(page.error());
      for (const engine::PageRow& row : page->rows) {
        if (!out.empty()) out += " ";
        out += names[{row.collection.value, row.sequence}];
      }
      if (page->done) break;
    }
    return out.empty() ? "(empty)" : out;
  }

  engine::EntityId entity_of(const std::string& key) {
    auto row = engine::external_key_entity(
        session_.db(), person_,
        kernel::Bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    // The lookup has two layers: it can fail, or succeed and find no such key. Both count as a
    // test failure and give a default id.
    EXPECT_TRUE(row && *row) << key;
    return row && *row ? (*row)->entity : engine::EntityId{};
  }

  // Fills the seed's input row; the plan tells which slot holds what.
  using RowFill = std::function<void(const GqlPlan&, engine::GqlRow&)>;

  // The rows the seed of `body` yields with `params`, over an input row of NULLs that `fill`
  // may set.
  std::string seed_rows(std::string_view body, std::vector<GqlValue> params = {},
                        std::optional<uint64_t> ef_search = std::nullopt,
                        const RowFill& fill = {}) {
    // The plan is made without the parameters. A `$1` is therefore resolved when the seed is asked
    // for its query, and that is where bad parameter values show up.
    const GqlPlan planned = plan(body);
    if (planned.steps.empty()) return "no plan";
    const uint32_t seed = index_seed(planned);
    engine::EvalEnv env{session_.db(), params, budget_};
    // As wide as the plan's rows, with every slot NULL until `fill` sets some.
    engine::GqlRow row(planned.width);
    if (fill) fill(planned, row);
    auto query = seed_query(planned, seed, row, env, ef_search);
    // The error is one of two kinds. A language error is shown by its display text; an engine
    // error by its debug text, such as Database(InvalidInput("...")), so an expected string also
    // tells which side refused.
    if (!query) {
      if (const auto* language = std::get_if<QlError>(&query.error().error))
        return language->display();
      return kernel::debug_string(std::get<engine::QueryError>(query.error().error));
    }
    return keys_of(std::move(*query));
  }

  // The keys of every person in ascending distance from `query`: Euclidean, or cosine.
  static std::string by_distance(const std::vector<float>& query, bool cosine = false) {
    std::vector<std::pair<double, std::string>> ranked;
    for (const Person& p : people()) {
      // The squared distance is enough, since taking the root would not change the order. Cosine
      // distance divides by both norms, so neither vector may be all zeros.
      double squares = 0, dot = 0, norm_a = 0, norm_b = 0;
      for (size_t lane = 0; lane < 3; ++lane) {
        const double a = p.emb[lane], b = query[lane];
        squares += (a - b) * (a - b);
        dot += a * b;
        norm_a += a * a;
        norm_b += b * b;
      }
      ranked.emplace_back(cosine ? 1 - dot / std::sqrt(norm_a * norm_b) : squares, p.key);
    }
    // Pairs compare by distance first and then by key, so equal distances come out in key order.
    std::sort(ranked.begin(), ranked.end());
    std::string out;
    for (const auto& [distance, key] : ranked) out += (out.empty() ? "" : " ") + key;
    return out;
  }

  // The keys of the people `keep` holds for, in table order ("(empty)" for none).
  static std::string expected(const std::function<bool(const Person&)>& keep) {
    std::string out;
    for (const Person& p : people())
      if (keep(p)) out += (out.empty() ? "" : " ") + p.key;
    return out.empty() ? "(empty)" : out;
  }

  engine::NoInterrupt interrupt_;
  engine::GqlBudget budget_;
  engine::CollectionId person_{};
};

// The keys of a seed, sorted, for comparisons where the index's order is not the table's.
std::string sorted(std::string keys) {
  std::vector<std::string> parts;
  // Splits at single spaces: "p2 p0" becomes "p0 p2". A one-word answer such as "none" or
  // "(empty)" passes through as it is. An error text would come back with its words reordered, so
  // those are compared without this function.
  size_t at = 0;
  while (at <= keys.size()) {
    const size_t space = keys.find(' ', at);
    parts.push_back(keys.substr(at, space == std::string::npos ? std::string::npos : space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : " ") + part;
  return out;
}

// A fraction falls between two integer keys, so `> 2.5` and `>= 2.5` both give p3 p4 p5, and `<`
// and `<=` both give p0 p1 p2. The bounds at -0.5 catch rounding toward zero: age 0 must pass `>
// -0.5` and fail `< -0.5`. In `3 > n.age` the property is on the right, so the operator has to be
// turned round.
TEST_F(GqlSeedQueryTest, ScalarKeysOnAnIntIndex) {
  struct Case {
    std::string where;
    std::function<bool(const Person&)> holds;
  } cases[] = {
      {"n.age = 2.5", [](const Person&) { return false; }},
      {"n.age > 2.5", [](const Person& p) { return p.age > 2.5; }},
      {"n.age >= 2.5", [](const Person& p) { return p.age >= 2.5; }},
      {"n.age < 2.5", [](const Person& p) { return p.age < 2.5; }},
      {"n.age <= 2.5", [](const Person& p) { return p.age <= 2.5; }},
      {"n.age = 2.0", [](const Person& p) { return p.age == 2; }},
      {"n.age > -0.5", [](const Person& p) { return p.age > -0.5; }},
      {"n.age < -0.5", [](const Person& p) { return p.age < -0.5; }},
      {"3 > n.age", [](const Person& p) { return 3 > p.age; }},
      {"n.age = 4", [](const Person& p) { return p.age == 4; }},
  };
  for (const Case& c : cases) {
    // Not sorted: the index yields ages in ascending order, which is also the table's order.
    const std::string got = seed_rows("MATCH (n:person WHERE " + c.where + ") RETURN n.name AS x");
    // A fraction under `=` yields no rows at all: no query is prepared.
    const std::string want = c.where == "n.age = 2.5" ? "none" : expected(c.holds);
    EXPECT_EQ(got, want) << c.where;
  }
}

// Keys that are not a number of the index's own kind. Text against an Int index is an error, NULL
// gives no query because no comparison with it is true, and the integer 4 against the score index
// is compared as a number, giving p3 p4 p5.
TEST_F(GqlSeedQueryTest, ScalarKeysOfOtherKinds) {
  EXPECT_EQ(seed_rows("MATCH (n:person WHERE n.age = 'x') RETURN n.name AS x"),
            "`age` is indexed as Int and is compared with text (SQLSTATE 42804)");
  EXPECT_EQ(seed_rows("MATCH (n:person WHERE n.age = $1) RETURN n.name AS x", {GqlValue::null()}),
            "none");
  EXPECT_EQ(
      seed_rows("MATCH (n:person WHERE n.age = $1) RETURN n.name AS x", {GqlValue::integer(3)}),
      "p3");
  EXPECT_EQ(seed_rows("MATCH (n:person WHERE n.score >= 4) RETURN n.name AS x"),
            expected([](const Person& p) { return p.score >= 4; }));
  EXPECT_EQ(seed_rows("MATCH (n:person WHERE n.score = 1.5) RETURN n.name AS x"), "p1");
}

TEST_F(GqlSeedQueryTest, TextSeeds) {
  const std::string body =
      "MATCH (n:person WHERE to_tsvector('simple', n.bio) @@ to_tsquery('simple', $1)) "
      "RETURN n.name AS x";
  // The expectation looks for a substring, which agrees with a word search here because "cat"
  // appears in the bios just as a whole word: p0, p2 and p4.
  EXPECT_EQ(sorted(seed_rows(body, {GqlValue::text("cat")})),
            expected([](const Person& p) { return p.bio.find("cat") != std::string::npos; }));
  // Both words are required, and p2 alone has "cat dog".
  EXPECT_EQ(sorted(seed_rows(body, {GqlValue::text("cat & dog")})), "p2");
  // An unknown word is still a valid query, so it runs and finds nothing.
  EXPECT_EQ(seed_rows(body, {GqlValue::text("zzz")}), "(empty)");
  // Unlike a NULL scalar key, a NULL text query is an error and not "none".
  EXPECT_EQ(seed_rows(body, {GqlValue::null()}), "a text query is NULL (SQLSTATE 42804)");
  EXPECT_EQ(seed_rows(body, {GqlValue::integer(1)}),
            "a text query is text, not 1 (SQLSTATE 42804)");
}

TEST_F(GqlSeedQueryTest, PointIndexEnvelopes) {
  // The edges come in the order west, south, east, north, pasted in as text so that NULL or a
  // string can stand in for a number.
  const auto within = [&](std::string_view box) {
    return seed_rows("MATCH (n:person WHERE ST_WITHIN(n.loc, ST_MAKEENVELOPE(" + std::string(box) +
                     ", 4326))) RETURN n.name AS x");
  };
  // Longitude is enough for the expectation, since everyone sits at latitude 0. It holds for 0,
  // 0.5 and 3, hence p0 p1 p2.
  EXPECT_EQ(sorted(within("-1, -1, 4, 1")),
            expected([](const Person& p) { return p.lon >= -1 && p.lon <= 4; }));
  // West above east crosses the antimeridian.
  EXPECT_EQ(within("170, -1, -170, 1"), "p5");
  // Longitudes may wrap round but latitudes may not: a south edge of 10 above a north edge of 5 is
  // refused.
  EXPECT_EQ(within("0, 10, 1, 5"),
            "ST_MakeEnvelope: south latitude exceeds north latitude (SQLSTATE 22000)");
  EXPECT_EQ(within("-200, 0, 1, 5"),
            "ST_MakeEnvelope: longitude is outside [-180, 180] (SQLSTATE 22000)");
  // One NULL edge makes the whole envelope NULL, so no query is prepared.
  EXPECT_EQ(within("0, NULL, 1, 5"), "none");
  // 1e999 is too large for a double and becomes infinity, which is why the message says `inf`.
  EXPECT_EQ(within("1e999, 0, 1, 5"),
            "parameter: `inf` is not a finite number: a shape, a radius or a text query takes "
            "finite numbers");
  EXPECT_EQ(within("0, 0, 'x', 5"), "an envelope edge is a number, not \"x\" (SQLSTATE 42804)");
}

TEST_F(GqlSeedQueryTest, PointIndexRadius) {
  // Point and radius are both pasted in as text, so either can be a number or `$1`.
  const auto dwithin = [&](std::string_view point, std::string_view radius,
                           std::vector<GqlValue> params = {}) {
    return seed_rows("MATCH (n:person WHERE ST_DWITHIN(n.loc, ST_MAKEPOINT(" + std::string(point) +
                         ")::geography, " + std::string(radius) + ")) RETURN n.name AS x",
                     std::move(params));
  };
  // 0.5 degrees of longitude at the equator are about 55.7 km, 3 degrees about 334 km.
  EXPECT_EQ(sorted(dwithin("0, 0", "100000")), "p0 p1");
  // 400 km takes in p2 at about 334 km. p3, ten degrees away, is more than 1,100 km off.
  EXPECT_EQ(sorted(dwithin("0, 0", "$1", {GqlValue::real(400000.0)})), "p0 p1 p2");
  EXPECT_EQ(dwithin("0, 0", "$1", {GqlValue::null()}), "none");
  EXPECT_EQ(dwithin("200, 0", "10"),
            "ST_MakePoint(200, 0): longitude is outside [-180, 180] (SQLSTATE 22000)");
  EXPECT_EQ(dwithin("1e999, 0", "10"),
            "parameter: `inf` is not a finite number: a shape, a radius or a text query takes "
            "finite numbers");
  // A bad value from a parameter is reported under the parameter's name `$1`, whereas the literal
  // above is reported by its value.
  EXPECT_EQ(dwithin("0, 0", "$1", {GqlValue::real(std::numeric_limits<double>::quiet_NaN())}),
            "parameter: `$1` is not a finite number: a shape, a radius or a text query takes "
            "finite numbers");
  // A coordinate given as a vector is refused by its kind, before any shape is built from it.
  EXPECT_EQ(dwithin("$1, 0", "10", {GqlValue::vector({1})}),
            "$1 is a vector, not a value a shape or a query takes (SQLSTATE 42804)");
}

// Squared distances from (1, 0.2, 0) are about 0.04 for p0, 0.59 for p4, 0.64 for p3, 1.64 for p1,
// 2.04 for p2 and 4.04 for p5. The expected order is thus p0 p4 p3 p1 p2 p5. All six keys are
// expected in spite of LIMIT 3, because the seed's candidates are driven to the end and the limit
// is not applied to them here.
TEST_F(GqlSeedQueryTest, VectorSeedsThroughTheExactIndex) {
  const std::string body = "MATCH (n:person) RETURN n.name AS x ORDER BY n.emb <-> $1 LIMIT 3";
  const std::vector<float> query = {1, 0.2f, 0};
  const std::string want = by_distance(query);
  // The same vector as a vector value, as text and as a JSON array has to give the same ranking.
  EXPECT_EQ(seed_rows(body, {GqlValue::vector(query)}), want);
  EXPECT_EQ(seed_rows(body, {GqlValue::text("[1, 0.2, 0]")}), want);
  EXPECT_EQ(seed_rows(body, {GqlValue::json(engine::JsonValue(engine::JsonArray{1, 0.2, 0}))}),
            want);
  // ef_search leaves a column without an approximate index exact.
  EXPECT_EQ(seed_rows(body, {GqlValue::vector(query)}, 16), want);
  // The message names the parameter's dimension first and the column's second.
  EXPECT_EQ(seed_rows(body, {GqlValue::vector({1, 2})}),
            "different vector dimensions 2 and 3 (SQLSTATE 22000)");
  EXPECT_EQ(seed_rows(body, {GqlValue::integer(1)}),
            "a vector distance takes a vector, not Int(1) (SQLSTATE 42804)");
  EXPECT_EQ(seed_rows(body, {GqlValue::null()}), "none");
}

TEST_F(GqlSeedQueryTest, VectorSeedsWithOnlyAnApproximateIndex) {
  const std::string body = "MATCH (n:person) RETURN n.name AS x ORDER BY n.vemb <=> $1 LIMIT 6";
  // By cosine distance this ranks p1 p3 p4 p0 p2 p5, which differs from the table's order, so the
  // two modes below cannot be confused.
  const std::vector<float> query = {0.2f, 0.9f, 0.1f};
  // Unset: every row, in the table's order, for the Sort to order whole.
  EXPECT_EQ(seed_rows(body, {GqlValue::vector(query)}), "p0 p1 p2 p3 p4 p5");
  // Set: the approximate index in order (six rows: its search reaches every one).
  EXPECT_EQ(seed_rows(body, {GqlValue::vector(query)}, 64), by_distance(query, true));
  {
    // No ef_search value is passed here; the flag in force is enough to choose the approximate
    // index.
    EfSearchScope in_force(true);
    EXPECT_EQ(seed_rows(body, {GqlValue::vector(query)}), by_distance(query, true));
  }
  // The dimension is checked even with the setting unset, where the rows would be read in table
  // order without using the vector.
  EXPECT_EQ(seed_rows(body, {GqlValue::vector({1, 2, 3, 4})}),
            "different vector dimensions 4 and 3 (SQLSTATE 22000)");
}

// Each relation is asked twice: through the index, and by calling the engine's geometry predicate
// on every person's square. The shapes built below must therefore stay equal to those written in
// the query texts.
TEST_F(GqlSeedQueryTest, GeometryIndexRelations) {
  struct Case {
    std::string where;
    std::function<bool(const engine::Geometry&)> holds;
  };
  // A text that does not parse fails the test and yields a default shape.
  const auto shape = [](std::string_view wkt) {
    auto geometry = engine::parse_wkt(wkt);
    EXPECT_TRUE(geometry) << wkt;
    return geometry ? *geometry : engine::Geometry{};
  };
  // Reaches from longitude 0 to 4, so it meets the squares of p0, p1 and p2; p3's begins at 9.5.
  const engine::Geometry strip = shape("POLYGON((0 -1, 4 -1, 4 1, 0 1, 0 -1))");
  // Lies in p2's square alone, which spans 2.5 to 3.5.
  const engine::Geometry inside = shape("POINT(3.2 0.1)");
  // Holds the squares of p0 to p3 whole; p4's begins at 19.5.
  const engine::Geometry box = shape("POLYGON((-1 -1, 12 -1, 12 1, -1 1, -1 -1))");
  // With 150 km around it, this reaches p0 and p1, whose squares contain or touch the origin. p2's
  // nearest edge is 2.5 degrees away, about 278 km.
  const engine::Geometry origin = shape("POINT(0 0)");
  const std::vector<Case> cases = {
      {"ST_INTERSECTS(n.area, ST_GEOMFROMTEXT('POLYGON((0 -1, 4 -1, 4 1, 0 1, 0 -1))')::geography)",
       [&](const engine::Geometry& g) { return engine::geometries_intersect(g, strip); }},
      {"ST_CONTAINS(n.area, ST_SETSRID(ST_MAKEPOINT(3.2, 0.1), 4326))",
       [&](const engine::Geometry& g) { return engine::geometry_contains(g, inside); }},
      {"ST_WITHIN(n.area, ST_MAKEENVELOPE(-1, -1, 12, 1, 4326))",
       [&](const engine::Geometry& g) { return engine::geometry_within(g, box); }},
      {"ST_DWITHIN(n.area, ST_MAKEPOINT(0, 0)::geography, 150000)",
       [&](const engine::Geometry& g) { return engine::geometry_dwithin(g, origin, 150000); }},
  };
  for (const Case& c : cases) {
    const std::string want =
        expected([&](const Person& p) { return c.holds(shape(area_text(p))); });
    // Guards the case itself: if the predicate held for nobody, an index that found nothing would
    // pass unnoticed.
    EXPECT_NE(want, "(empty)") << c.where;
    EXPECT_EQ(sorted(seed_rows("MATCH (n:person WHERE " + c.where + ") RETURN n.name AS x")), want)
        << c.where;
  }
  // The shape's text comes from a parameter, so its longitude is first checked when the seed is
  // evaluated.
  EXPECT_EQ(
      seed_rows(
          "MATCH (n:person WHERE ST_INTERSECTS(n.area, ST_GEOMFROMTEXT($1)::geography)) RETURN "
          "n.name AS x",
          {GqlValue::text("POINT(200 0)")}),
      "longitude is outside [-180, 180] (SQLSTATE 22000)");
  // This refusal comes from the engine, so seed_rows shows it in debug form and without a
  // SQLSTATE.
  EXPECT_EQ(seed_rows("MATCH (n:person WHERE ST_DWITHIN(n.loc, ST_MAKEPOINT(0, 0)::geography, "
                      "-1)) RETURN n.name AS x"),
            "Database(InvalidInput(\"point radius must be finite and non-negative\"))");
  // A NULL radius gives no query on the geometry index either, as on the point index above.
  EXPECT_EQ(seed_rows("MATCH (n:person WHERE ST_DWITHIN(n.area, ST_MAKEPOINT(0, 0)::geography, "
                      "$1)) RETURN n.name AS x",
                      {GqlValue::null()}),
            "none");
}

// The key for `n` is an expression over `a`, which an earlier step has bound. The seed is asked on
// its own here, so the test puts a's node into the row in place of that step.
TEST_F(GqlSeedQueryTest, KeysReadTheInputRow) {
  const std::string body =
      "MATCH (a:person WHERE a._key = 'p2'), (n:person WHERE n.age > a.age) RETURN n.name AS x";
  const engine::EntityId p2 = entity_of("p2");
  // The node is captured by value because the returned function outlives this call's argument. The
  // slot is read from the plan's first step, which must be the seed for `a`; std::get throws if it
  // is not.
  const auto holding = [&](GqlValue node) {
    return [node](const GqlPlan& plan, engine::GqlRow& row) {
      const auto& first = std::get<SeedStep>(plan.steps.at(0).step);
      row.at(first.slot) = node;
    };
  };
  // p2 has age 2, so the key becomes `> 2` and yields p3 p4 p5.
  EXPECT_EQ(seed_rows(body, {}, std::nullopt, holding(GqlValue::node(p2))),
            expected([](const Person& p) { return p.age > 2; }));
  // An unmatched node reads NULL: no rows.
  EXPECT_EQ(seed_rows(body, {}, std::nullopt, holding(GqlValue::null())), "none");
}

TEST_F(GqlSeedQueryTest, FailuresReachTheOperatorThroughTheHost) {
  // The sum is one above the largest 64-bit integer. Planning succeeds all the same, so the
  // overflow appears when the seed's key is evaluated.
  const GqlPlan planned = plan(
      "MATCH (n:person WHERE n.age = 9223372036854775807 + 1) RETURN "
      "n.name AS x");
  ASSERT_FALSE(planned.steps.empty());
  PlanHost host(planned);
  std::vector<GqlValue> params;
  engine::EvalEnv env{session_.db(), params, budget_};
  // Goes through the host rather than seed_query, so the error arrives as the engine type that
  // operators handle.
  auto query = host.seed_arguments(index_seed(planned), engine::GqlRow(planned.width), env);
  ASSERT_FALSE(query);
  EXPECT_EQ(query.error().database().kind(), engine::Error::Kind::InvalidInput);
  EXPECT_EQ(query.error().database().message(), "bigint out of range (SQLSTATE 22003)");
  // The host kept the language error, so its code and bare message are still apart here, although
  // the engine error has them joined in one text.
  const QlError reported = host.take_host_error(query.error());
  EXPECT_EQ(reported.code(), std::string("22003"));
  EXPECT_EQ(reported.message(), "bigint out of range");

  const GqlPlan text = plan(
      "MATCH (n:person WHERE to_tsvector('simple', n.bio) @@ to_tsquery('simple', 'cat')) RETURN "
      "n.name AS x");
  // A host of its own, so holds_error below speaks for the text seed alone.
  PlanHost text_host(text);
  auto found = text_host.seed_arguments(index_seed(text), engine::GqlRow(text.width), env);
  ASSERT_TRUE(found) << kernel::debug_string(found.error());
  // Success alone is not enough: an empty optional would be the "none" answer.
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(sorted(keys_of(std::move(*found))),
            expected([](const Person& p) { return p.bio.find("cat") != std::string::npos; }));
  EXPECT_FALSE(text_host.holds_error());
}

// The filter against every integer key in a window, compared with the comparison itself.
bool filter_accepts(const engine::ScalarFilter& filter, int64_t key) {
  using F = engine::ScalarFilter;
  using B = engine::ScalarValueBound;
  // An equality filter keeps its key in `value`; the bounds are read just for the other filters.
  if (filter.kind == F::Kind::Eq) return filter.value.integer == key;
  // An unbounded side accepts any key. Since keys are judged rather than bounds, `> 2.5` may be
  // stored as above 2 or as from 3 on; both accept the same integers.
  const auto lower_ok = filter.lower.kind == B::Kind::Unbounded ||
                        (filter.lower.kind == B::Kind::Included ? key >= filter.lower.value.integer
                                                                : key > filter.lower.value.integer);
  const auto upper_ok = filter.upper.kind == B::Kind::Unbounded ||
                        (filter.upper.kind == B::Kind::Included ? key <= filter.upper.value.integer
                                                                : key < filter.upper.value.integer);
  return lower_ok && upper_ok;
}

// The reference answer, by operator code: 0 is =, 2 is <, 3 is <=, 4 is >, and the remaining code
// the test passes, 5, is >=. Keys are compared as doubles, which is exact for the small integers
// used.
bool compare_as(uint8_t op, double key, double value) {
  switch (op) {
    case 0:
      return key == value;
    case 2:
      return key < value;
    case 3:
      return key <= value;
    case 4:
      return key > value;
    default:
      return key >= value;
  }
}

TEST(GqlSeedScalarFilter, FloatsAgainstIntKeysMatchTheComparison) {
  // The seed is built by hand, without a catalog or plan: just the property, the index's kind and,
  // in the loop, the operator.
  SeedIndexOp::Scalar op;
  op.property = "age";
  op.index.kind = engine::Kind{engine::Kind::Int};
  // Whole numbers, fractions on both sides of zero, both zeros, and 2.999 just below a key. They
  // lie within the key window of -8 to 8, so a bound that is off by one shows at some key.
  const double values[] = {-3.5, -3.0, -2.5, -0.5, -0.0, 0.0, 0.25, 2.0, 2.5, 2.999, 3.0, 5.75};
  for (uint8_t code : {0, 2, 3, 4, 5}) {
    op.op = code;
    for (double value : values) {
      auto filter = scalar_seed_filter(op, GqlValue::real(value));
      ASSERT_TRUE(filter) << filter.error().display();
      for (int64_t key = -8; key <= 8; ++key) {
        // No filter counts as accepting no key. `= 2.5` is such a case: no integer equals it, so
        // the comparison is false for every key as well.
        const bool accepted = *filter && filter_accepts(**filter, key);
        EXPECT_EQ(accepted, compare_as(code, double(key), value))
            << "op " << int(code) << " value " << value << " key " << key;
      }
    }
  }
}

// One equality seed per case, summarised as text. Integers are taken by a Real index as reals, so
// 3 gives "eq Real 3". A float outside the 64-bit integer range, such as 1e19 or -9.3e18, is
// refused rather than clamped to the nearest key, and NaN is refused too. JSON true is not taken
// for a boolean.
TEST(GqlSeedScalarFilter, KindsAndRefusals) {
  struct Case {
    engine::Kind::Code key_kind;
    GqlValue value;
    std::string expected;  // the filter's debug-free summary or the error's display
  } cases[] = {
      {engine::Kind::Int, GqlValue::integer(7), "eq Int 7"},
      {engine::Kind::Int, GqlValue::null(), "none"},
      {engine::Kind::Int, GqlValue::text("x"),
       "`p` is indexed as Int and is compared with text (SQLSTATE 42804)"},
      {engine::Kind::Int, GqlValue::real(1e19),
       "`p` is indexed as Int and is compared with a float (SQLSTATE 42804)"},
      {engine::Kind::Int, GqlValue::real(-9.3e18),
       "`p` is indexed as Int and is compared with a float (SQLSTATE 42804)"},
      {engine::Kind::Int, GqlValue::real(std::numeric_limits<double>::quiet_NaN()),
       "`p` is indexed as Int and is compared with a float (SQLSTATE 42804)"},
      {engine::Kind::Int, GqlValue::boolean(true),
       "`p` is indexed as Int and is compared with a boolean (SQLSTATE 42804)"},
      {engine::Kind::Real, GqlValue::integer(3), "eq Real 3"},
      {engine::Kind::Real, GqlValue::real(2.5), "eq Real 2.5"},
      {engine::Kind::Real, GqlValue::text("x"),
       "`p` is indexed as Real and is compared with text (SQLSTATE 42804)"},
      {engine::Kind::Text, GqlValue::text("x"), "eq Text x"},
      {engine::Kind::Text, GqlValue::integer(1),
       "`p` is indexed as Text and is compared with an integer (SQLSTATE 42804)"},
      {engine::Kind::Bool, GqlValue::boolean(false), "eq Bool false"},
      {engine::Kind::Bool, GqlValue::json(engine::JsonValue(true)),
       "`p` is indexed as Bool and is compared with JSON (SQLSTATE 42804)"},
  };
  for (const Case& c : cases) {
    SeedIndexOp::Scalar op;
    op.property = "p";
    // Equality, so the summary needs to read just the filter's `value` and no bounds.
    op.op = 0;
    op.index.kind = engine::Kind{c.key_kind};
    auto filter = scalar_seed_filter(op, c.value);
    std::string got;
    // Three outcomes are told apart: a refusal, no filter at all for NULL, and a filter with a
    // key.
    if (!filter) {
      got = filter.error().display();
    } else if (!*filter) {
      got = "none";
    } else {
      const engine::ScalarValue& key = (*filter)->value;
      using K = engine::ScalarValue::Kind;
      // Names the kind the key ended up with, not the kind that was passed in, so a conversion is
      // visible in the text.
      switch (key.kind) {
        case K::Int:
          got = kernel::str_cat("eq Int ", key.integer);
          break;
        case K::Real:
          got = kernel::str_cat("eq Real ", key.real);
          break;
        case K::Text:
          got = "eq Text " + key.text;
          break;
        case K::Bool:
          got = std::string("eq Bool ") + (key.boolean ? "true" : "false");
          break;
      }
    }
    EXPECT_EQ(got, c.expected) << kernel::debug_string(c.value);
  }
}

}  // namespace gql_seed_query_test
}  // namespace zorvial::lang
