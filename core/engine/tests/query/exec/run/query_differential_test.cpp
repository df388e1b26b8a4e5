// Random queries over random rows, run through candidate driving in pages of 1, 7 and 256,
// against the same queries answered by brute force over the rows (query_reference.h): every
// order kind the exact paths serve, under random filters of every kind, drivers and limits.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/engine/src/json/json_text.h"
#include "core/engine/tests/query/exec/run/query_path_fixture.h"

namespace zorvial::engine::testing {
namespace query_differential_test {

// Draws random filters and orders over the fixture's schema.
class QueryGenerator {
 public:
  // The model is held by reference and read at every draw, so it must outlive the generator and
  // already hold rows: ids, keys and traversal starts are drawn modulo model_.rows.size(), which
  // cannot be zero.
  QueryGenerator(const SchemaModel& model, uint64_t seed) : model_(model), random_(seed) {}

  // The draw is 0 to 99, so 0 percent never holds and 100 percent does every time.
  bool chance(int percent) { return int(random_() % 100) < percent; }
  // Yields 0 to n - 1; n must be above zero because it is the divisor.
  uint64_t below(uint64_t n) { return random_() % n; }

  ScalarValue literal(IndexId index) {
    // Both zeros are in the list, so equality and range ends meet the signed zero as well as the
    // plain one.
    const double reals[] = {-2.5, -1.0, -0.0, 0.0, 0.25, 1.0, 3.5};
    const char* texts[] = {"", "a", "ab", "abd", "b", "zeta"};
    // Gives integers from -4 to 7: below(12) is 0 to 11, less 4. An index that is neither i_idx
    // nor r_idx falls through to a text literal.
    if (index == model_.i_idx) return ScalarValue::of_int(int64_t(below(12)) - 4);
    if (index == model_.r_idx) return ScalarValue::of_real(reals[below(std::size(reals))]);
    return ScalarValue::of_text(texts[below(std::size(texts))]);
  }
  ScalarValueBound bound(IndexId index) {
    switch (below(3)) {
      case 0:
        return ScalarValueBound::included(literal(index));
      case 1:
        return ScalarValueBound::excluded(literal(index));
      default:
        return ScalarValueBound::unbounded();
    }
  }
  IndexId scalar_index() {
    const IndexId indexes[] = {model_.i_idx, model_.r_idx, model_.s_idx};
    return indexes[below(3)];
  }
  std::string words(int most) {
    std::string text;
    std::vector<std::string> pool(std::begin(kRowWords), std::end(kRowWords));
    std::shuffle(pool.begin(), pool.end(), random_);
    // Takes the first n words of a shuffled pool, so no pool entry is used twice. With most = 2, n
    // is 1 or 2; most must not exceed the number of entries in kRowWords, or pool[w] would run
    // past the end.
    for (int w = 0, n = 1 + int(below(most)); w < n; ++w) text += (w ? " " : "") + pool[w];
    return text;
  }
  PointFilter point_filter() {
    if (chance(50)) {
      // West is 0 to 7 and south 40 to 47. The widths added below are 1 to 5, so a box is never
      // empty or reversed and ends at 12 and 52 at the furthest.
      const double west = double(below(8)), south = 40 + double(below(8));
      return PointFilter::bbox(west, west + 1 + double(below(5)), south,
                               south + 1 + double(below(5)));
    }
    return PointFilter::radius(50000 + double(below(400000)), double(below(10)),
                               40 + double(below(10)));
  }
  // With 240 rows this gives k1000 to k1959. The keys are compared as text, which matches numeric
  // order only while they all have four digits, that is up to 2250 rows.
  std::string key_text() { return "k" + std::to_string(1000 + below(model_.rows.size() * 4)); }
  KeyBound key_bound(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    switch (below(3)) {
      case 0:
        return KeyBound::included(bytes);
      case 1:
        return KeyBound::excluded(bytes);
      default:
        return KeyBound::unbounded();
    }
  }
  // Mostly ordered ends, so that most key ranges hold rows.
  FilterSpec key_range() {
    std::string low = key_text(), high = key_text();
    // One reversed pair in five stays reversed, so ranges that can hold no key, such as k1500 to
    // k1200, are tried too.
    if (low > high && chance(80)) std::swap(low, high);
    return FilterSpec::key(key_bound(low), key_bound(high));
  }
  ScalarFilter scalar_range(IndexId index) {
    ScalarValueBound low = bound(index), high = bound(index);
    // An unbounded end carries no literal to compare, so only two bounded ends can count as
    // reversed. The swap moves kind and value together: low "included 3" with high "excluded 1"
    // becomes the range above 1 up to and including 3.
    const bool both = low.kind != ScalarValueBound::Kind::Unbounded &&
                      high.kind != ScalarValueBound::Kind::Unbounded;
    if (both && literal_of(high.value) < literal_of(low.value) && chance(80)) std::swap(low, high);
    return ScalarFilter::range(std::move(low), std::move(high));
  }
  std::vector<EntityId> ids() {
    // The set drops rows drawn twice and leaves the ids in ascending order, so the list holds 1 to
    // 40 distinct ids, often fewer than were drawn.
    std::set<EntityId> chosen;
    for (uint64_t n = 0, count = 1 + below(40); n < count; ++n)
      chosen.insert(model_.rows[below(model_.rows.size())].entity);
    return {chosen.begin(), chosen.end()};
  }

  // A leaf a boolean filter may hold.
  FilterSpec boolean_leaf() {
    // Scalar leaves here are ranges only. Equality, null, missing, JSON and traversal filters come
    // from filter() at the top level and never stand inside a boolean filter.
    switch (below(5)) {
      case 0: {
        IndexId index = scalar_index();
        return FilterSpec::scalar(index, scalar_range(index));
      }
      case 1:
        return FilterSpec::point(model_.loc_idx, point_filter());
      case 2:
        return FilterSpec::text(model_.body_idx, words(2),
                                chance(50) ? TextMode::Any : TextMode::All);
      case 3:
        return key_range();
      default:
        return FilterSpec::set(ids());
    }
  }
  FilterSpec boolean(int depth) {
    // At depth 2 only a leaf is possible, which ends the recursion: a union may hold a complement
    // that holds a leaf, and nothing deeper. Kinds 0 to 3 are union, intersection, complement and
    // leaf.
    const uint64_t kind = depth >= 2 ? 3 : below(4);
    if (kind == 3) {
      FilterSpec leaf = boolean_leaf();
      const auto k = leaf.kind();
      // Only these three leaf kinds get a complement directly. A scalar or key leaf can still be
      // negated, through the kind 2 branch below, which wraps any subtree.
      const bool may_complement =
          k == FilterSpec::Kind::Point || k == FilterSpec::Kind::Text || k == FilterSpec::Kind::Set;
      return may_complement && chance(40) ? FilterSpec::complement(std::move(leaf)) : leaf;
    }
    if (kind == 2) return FilterSpec::complement(boolean(depth + 1));
    std::vector<FilterSpec> children;
    // Two or three children, so a union or intersection is never empty or of a single member.
    for (uint64_t n = 0, count = 2 + below(2); n < count; ++n)
      children.push_back(boolean(depth + 1));
    if (kind == 0) return {FilterSpec::Union{std::move(children)}};
    return {FilterSpec::Intersection{std::move(children)}};
  }
  FilterSpec traversal() {
    FilterSpec::Traversal walk;
    walk.settings.start = model_.rows[below(model_.rows.size())].entity;
    // min_hops is 0 or 1 and max_hops lies 1 to 3 above it, so the hop range is never reversed and
    // reaches 4 at most.
    walk.settings.min_hops = below(2);
    walk.settings.max_hops = walk.settings.min_hops + 1 + below(3);
    walk.settings.include_start = chance(40);
    walk.settings.direction = uint8_t(below(3));
    // The visited and result limits stand far above the 240 rows the test fills, so the walk is
    // bounded by its hops and edge conditions instead.
    walk.settings.max_visited = 65536;
    walk.settings.max_edge_work = 1000000;
    walk.settings.max_results = 65536;
    if (chance(30)) {
      EdgeLiteral literal;
      literal.kind = EdgeLiteral::Kind::Int;
      // The literal runs from -1 to 2, and the comparison code beside it from 0 to 5.
      literal.integer = int64_t(below(4)) - 1;
      walk.edge_conditions.push_back(EdgeCondition{"w", literal, uint8_t(below(6))});
    }
    return {std::move(walk)};
  }
  FilterSpec filter() {
    // Nine equal draws, two of which go to scalar equality or range; case 2 adds more ranges along
    // with the null and missing tests.
    switch (below(9)) {
      case 0:
      case 1: {
        IndexId index = scalar_index();
        return FilterSpec::scalar(
            index, chance(50) ? ScalarFilter::eq(literal(index)) : scalar_range(index));
      }
      case 2: {
        IndexId index = scalar_index();
        if (chance(50)) return FilterSpec::scalar(index, scalar_range(index));
        return FilterSpec::scalar(
            index, chance(60) ? ScalarFilter::is_null() : ScalarFilter::is_missing());
      }
      case 3: {
        // The list pairs an integer with a real of the same value, 2 with 2.0 and 0 with -0.0, so
        // the engine and the reference must agree on how number types and signed zero compare.
        const JsonValue values[] = {JsonValue(2),    JsonValue(2.0), JsonValue(0),
                                    JsonValue(-0.0), JsonValue(1.5), JsonValue("ab")};
        return FilterSpec::json_eq("x", values[below(std::size(values))]);
      }
      case 4:
        return FilterSpec::point(model_.loc_idx, point_filter());
      case 5: {
        const uint64_t mode = below(3);
        // The draw is cast straight to the enum, so modes 0, 1 and 2 must all exist. Mode 2 gets
        // at most two words, the others up to three.
        return FilterSpec::text(model_.body_idx, words(mode == 2 ? 2 : 3), TextMode(mode));
      }
      case 6:
        return key_range();
      case 7:
        return boolean(0);
      default:
        return traversal();
    }
  }

  ScoreExpr score(int depth) {
    ScoreExpr e;
    // Kinds 0 and 1 are leaves, 2 to 5 take two operands and 6 takes one. From depth 2 only leaves
    // are drawn, so an expression has at most two levels of operators.
    const uint64_t kind = depth >= 2 ? below(2) : below(7);
    if (kind == 0) {
      e.kind = ScoreExpr::Kind::Constant;
      // Zeros of both signs can end up as divisors, so division by zero is among the scores
      // compared with the reference.
      const double constants[] = {0.0, -0.0, 1.0, -1.0, 2.5};
      e.constant = constants[below(std::size(constants))];
    } else if (kind == 1) {
      e.kind = ScoreExpr::Kind::Scalar;
      // Only the integer and real indexes are used, since a score is arithmetic and text has no
      // place in it.
      e.index = chance(50) ? model_.i_idx : model_.r_idx;
    } else if (kind == 6) {
      e.kind = ScoreExpr::Kind::Negate;
      e.children.push_back(score(depth + 1));
    } else {
      // Kinds 2 to 5 map onto four enumerators that must stay consecutive from Add to Divide: kind
      // 5 gives Add + 3. score_text relies on the same order.
      e.kind = ScoreExpr::Kind(uint8_t(ScoreExpr::Kind::Add) + kind - 2);
      e.children.push_back(score(depth + 1));
      e.children.push_back(score(depth + 1));
    }
    return e;
  }
  std::vector<float> vector() {
    std::vector<float> lanes(3);
    // Lanes are quarters from -1 to 1, which a float holds exactly. A vector of three zeros is
    // drawn again, because it has no direction for an angle-based metric to compare.
    do {
      for (float& lane : lanes) lane = float(int(below(9)) - 4) / 4;
    } while (lanes == std::vector<float>(3, 0.0f));
    return lanes;
  }
  OrderSpec order(OrderSpec::Kind kind) {
    switch (kind) {
      case OrderSpec::Kind::EntityId:
        return {OrderSpec::EntityId{}};
      case OrderSpec::Kind::Scalar:
        return {OrderSpec::Scalar{scalar_index(), uint8_t(below(2))}};
      case OrderSpec::Kind::ExactVector:
        return {OrderSpec::ExactVector{model_.emb_idx, vector(), uint8_t(below(3))}};
      case OrderSpec::Kind::Bm25:
        return {
            OrderSpec::Bm25{model_.body_idx, words(2), chance(70) ? TextMode::Any : TextMode::All}};
      case OrderSpec::Kind::Driver:
        return {OrderSpec::Driver{}};
      case OrderSpec::Kind::Distance:
        return {OrderSpec::Distance{model_.loc_idx, double(below(10)), 40 + double(below(10)), 0}};
      case OrderSpec::Kind::Edge:
        return {OrderSpec::Edge{"w", uint8_t(below(2))}};
      case OrderSpec::Kind::Score:
        return {OrderSpec::Score{score(0), uint8_t(below(2))}};
      // The test never asks for this kind, as an approximate answer need not equal brute force; if
      // asked, it falls back to entity order.
      case OrderSpec::Kind::ApproximateVector:
        break;
    }
    return {OrderSpec::EntityId{}};
  }
  DriverRequest driver(size_t filters) {
    switch (below(8)) {
      case 0:
        return DriverRequest::entities();
      case 1:
        // Without filters there is no position to name, and below(0) would divide by zero, so the
        // request becomes automatic.
        return filters ? DriverRequest::filter(below(filters)) : DriverRequest::automatic();
      case 2:
        return DriverRequest::order();
      case 3:
        return DriverRequest::keys();
      default:
        return DriverRequest::automatic();
    }
  }

 private:
  const SchemaModel& model_;
  // One engine feeds every draw, so adding, removing or moving a draw changes all the queries that
  // follow it under the same seed.
  std::mt19937_64 random_;
};

std::string value_text(const ScalarValue& v) {
  switch (v.kind) {
    case ScalarValue::Kind::Int:
      return std::to_string(v.integer);
    case ScalarValue::Kind::Real: {
      // A stream prints reals in short form and keeps the sign of zero: 0.25 stays 0.25 and -0.0
      // shows as -0, so the two zeros can be told apart in a failure message.
      std::ostringstream out;
      out << v.real;
      return out.str();
    }
    case ScalarValue::Kind::Text:
      return "'" + v.text + "'";
    case ScalarValue::Kind::Bool:
      break;
  }
  return v.boolean ? "true" : "false";
}
std::string bound_text(const ScalarValueBound& b, bool lower) {
  // Square brackets mark included ends and round ones excluded or open ends, so 3 included with no
  // upper bound reads "[3, +inf)".
  if (b.kind == ScalarValueBound::Kind::Unbounded) return lower ? "(-inf" : "+inf)";
  const bool in = b.kind == ScalarValueBound::Kind::Included;
  return lower ? (in ? "[" : "(") + value_text(b.value) : value_text(b.value) + (in ? "]" : ")");
}
std::string key_bound_text(const KeyBound& b) {
  if (!b.bounded()) return "*";
  // An equals sign marks an included end, a tilde an excluded one and a star an open one:
  // "key(=k1200, ~k1500)" holds k1200 but not k1500.
  return (b.kind == KeyBound::Kind::Included ? "=" : "~") + std::string(b.key.begin(), b.key.end());
}

// The filter as a line of text, enough to write the query again.
std::string filter_text(const FilterSpec& filter) {
  std::ostringstream out;
  std::visit(
      [&](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, FilterSpec::Scalar>) {
          out << "scalar(index " << f.index.value << ", ";
          switch (f.filter.kind) {
            case ScalarFilter::Kind::Eq:
              out << "= " << value_text(f.filter.value);
              break;
            case ScalarFilter::Kind::Range:
              out << bound_text(f.filter.lower, true) << ", " << bound_text(f.filter.upper, false);
              break;
            case ScalarFilter::Kind::IsNull:
              out << "is null";
              break;
            case ScalarFilter::Kind::IsMissing:
              out << "is missing";
              break;
          }
          out << ")";
        } else if constexpr (std::is_same_v<T, FilterSpec::JsonEq>) {
          out << "json(" << f.field << " = " << to_json_text(f.value) << ")";
        } else if constexpr (std::is_same_v<T, FilterSpec::Traversal>) {
          const TraversalSettings& t = f.settings;
          out << "traversal(from " << t.start.sequence << ", hops " << t.min_hops << ".."
              << t.max_hops << ", start " << int(t.include_start) << ", direction "
              << int(t.direction);
          // Only the integer field of the literal is printed, which is enough because traversal()
          // sets no other kind of literal.
          for (const EdgeCondition& c : f.edge_conditions)
            out << ", " << c.property << " op" << int(c.comparison) << " " << c.literal.integer;
          out << ")";
        } else if constexpr (std::is_same_v<T, FilterSpec::Point>) {
          if (f.filter.kind == PointFilter::Kind::Bbox)
            out << "box(" << f.filter.west << ", " << f.filter.east << ", " << f.filter.south
                << ", " << f.filter.north << ")";
          else
            out << "radius(" << f.filter.metres << " m of " << f.filter.lon << ", " << f.filter.lat
                << ")";
        } else if constexpr (std::is_same_v<T, FilterSpec::Text>) {
          out << "text('" << f.text << "', mode " << int(f.mode) << ")";
        } else if constexpr (std::is_same_v<T, FilterSpec::Key>) {
          out << "key(" << key_bound_text(f.lower) << ", " << key_bound_text(f.upper) << ")";
        } else if constexpr (std::is_same_v<T, FilterSpec::Set>) {
          out << "set(";
          for (const EntityId& id : f.ids) out << id.sequence << " ";
          out << ")";
        } else if constexpr (std::is_same_v<T, FilterSpec::Geometry>) {
          out << "geometry";
        } else {
          // The three container filters share this last branch. A new alternative without a branch
          // of its own would be printed as "not(" and would fail to build unless it had a children
          // member.
          out << (std::is_same_v<T, FilterSpec::Union>          ? "union("
                  : std::is_same_v<T, FilterSpec::Intersection> ? "intersection("
                                                                : "not(");
          // Complement keeps its operand in a vector called child, the other two in children;
          // pointing at either lets one loop print them all by recursion.
          const std::vector<FilterSpec>* children;
          if constexpr (std::is_same_v<T, FilterSpec::Complement>)
            children = &f.child;
          else
            children = &f.children;
          for (const FilterSpec& child : *children) out << filter_text(child) << " ";
          out << ")";
        }
      },
      filter.data);
  return out.str();
}

std::string score_text(const ScoreExpr& e) {
  using K = ScoreExpr::Kind;
  std::ostringstream out;
  if (e.kind == K::Constant) out << e.constant;
  if (e.kind == K::Scalar) out << "index" << e.index.value;
  if (e.kind == K::Negate) out << "-(" << score_text(e.children[0]) << ")";
  // The operator sign is picked by distance from Add, so the string must follow the enumerator
  // order. A sum of 2.5 and a negated scalar on index 4 reads "(2.5 + -(index4))".
  if (e.kind >= K::Add && e.kind <= K::Divide)
    out << "(" << score_text(e.children[0]) << " "
        << "+-*/"[int(e.kind) - int(K::Add)] << " " << score_text(e.children[1]) << ")";
  return out.str();
}

std::string order_text(const OrderSpec& order) {
  std::ostringstream out;
  switch (order.kind()) {
    case OrderSpec::Kind::EntityId:
      return "entity";
    case OrderSpec::Kind::Scalar: {
      const auto& o = std::get<OrderSpec::Scalar>(order.data);
      out << "scalar(index " << o.index.value << ", desc " << int(o.descending) << ")";
      break;
    }
    case OrderSpec::Kind::ExactVector: {
      const auto& o = std::get<OrderSpec::ExactVector>(order.data);
      // Reads exactly three lanes, the length vector() draws.
      out << "vector(metric " << int(o.metric) << ", " << o.query[0] << " " << o.query[1] << " "
          << o.query[2] << ")";
      break;
    }
    case OrderSpec::Kind::Bm25: {
      const auto& o = std::get<OrderSpec::Bm25>(order.data);
      out << "bm25('" << o.text << "', mode " << int(o.mode) << ")";
      break;
    }
    case OrderSpec::Kind::Driver:
      return "driver";
    case OrderSpec::Kind::Distance: {
      const auto& o = std::get<OrderSpec::Distance>(order.data);
      out << "distance(" << o.lon << ", " << o.lat << ")";
      break;
    }
    case OrderSpec::Kind::Edge: {
      const auto& o = std::get<OrderSpec::Edge>(order.data);
      out << "edge(" << o.property << ", desc " << int(o.descending) << ")";
      break;
    }
    case OrderSpec::Kind::Score: {
      const auto& o = std::get<OrderSpec::Score>(order.data);
      out << "score(" << score_text(o.expression) << ", desc " << int(o.descending) << ")";
      break;
    }
    case OrderSpec::Kind::ApproximateVector:
      return "approximate";
  }
  return out.str();
}

// Prints the requested driver next to the one preparation chose, because an automatic request
// alone does not tell which path gave the wrong rows.
std::string describe(const QuerySpec& spec, const PreparedQuery& query) {
  std::ostringstream out;
  out << "order " << order_text(spec.order) << ", driver request " << int(spec.driver.kind) << "/"
      << spec.driver.position << " chosen " << query.driver.summary().debug_text() << ", limit "
      << (spec.limit ? std::to_string(*spec.limit) : "none") << ", filters:";
  for (const FilterSpec& filter : spec.filters) out << " " << filter_text(filter) << ";";
  return out.str();
}

class QueryDifferentialTest : public QueryPathFixture {};

TEST_F(QueryDifferentialTest, PagedAnswersEqualBruteForceForEveryExactOrder) {
  constexpr uint64_t kSeed = 20261216;
  fill(kSeed, 240);
  // Created after fill because the draws need rows. Queries use their own seed, one above that of
  // the rows. To reach a reported query number again, the queries before it must be drawn too.
  QueryGenerator generate(model_, kSeed + 1);
  const OrderSpec::Kind kinds[] = {OrderSpec::Kind::EntityId, OrderSpec::Kind::Scalar,
                                   OrderSpec::Kind::Driver,   OrderSpec::Kind::Distance,
                                   OrderSpec::Kind::Bm25,     OrderSpec::Kind::ExactVector,
                                   OrderSpec::Kind::Score,    OrderSpec::Kind::Edge};
  std::map<int, int> run_per_kind;
  for (int number = 0; number < 240; ++number) {
    // The kinds take turns, so 240 queries give each of the eight 30 attempts.
    const OrderSpec::Kind kind = kinds[number % std::size(kinds)];
    std::vector<FilterSpec> filters;
    // The repeats are weights: no filter in 20 percent of queries, one in 40, two in 30 and three
    // in 10.
    const uint64_t counts[] = {0, 0, 1, 1, 1, 1, 2, 2, 2, 3};
    for (uint64_t n = 0, count = counts[generate.below(std::size(counts))]; n < count; ++n)
      filters.push_back(generate.filter());
    DriverRequest driver = generate.driver(filters.size());
    if (kind == OrderSpec::Kind::Edge) {
      // The reaching edge is read only where its traversal drives.
      std::erase_if(filters,
                    [](const FilterSpec& f) { return f.kind() == FilterSpec::Kind::Traversal; });
      // The position may equal the size, which appends: with two filters it is 0, 1 or 2. After
      // the erase above this is the only top-level traversal. The driver is replaced because the
      // one drawn earlier could point at a filter that has moved or gone.
      const uint64_t position = generate.below(filters.size() + 1);
      filters.insert(filters.begin() + position, generate.traversal());
      driver = generate.chance(50) ? DriverRequest::filter(position) : DriverRequest::automatic();
    }
    std::optional<uint64_t> limit;
    // Limits are mostly 1 to 20, which cut the answer short, and sometimes up to 300, which can
    // exceed the 240 rows. Zero is never drawn.
    if (generate.chance(60)) limit = 1 + generate.below(generate.chance(30) ? 300 : 20);
    const QuerySpec spec = rows_spec(filters, generate.order(kind), limit, driver);
    auto prepared = prepare(spec);
    if (!prepared) continue;  // a combination preparation refuses
    // The reference is given the chosen driver because an order by driver, or by reaching edge,
    // depends on which one drives.
    const std::vector<uint64_t> expected = reference_answer(model_, spec, prepared->driver);
    for (uint64_t page_size : {1, 7, 256}) {
      // Each page size starts from a fresh preparation, while the expected rows belong to the
      // first one, so the comparison counts on preparation choosing the same driver each time.
      auto query = prepare(spec);
      ASSERT_TRUE(query);
      auto pages = all_pages(*query, page_size, expected.size() + 2);
      ASSERT_TRUE(pages) << "query " << number << " (seed " << kSeed
                         << "): " << describe(spec, *query) << ": "
                         << pages.error().to_error().display();
      EXPECT_EQ(sequences_of(*pages), expected)
          << "query " << number << " (seed " << kSeed << "), pages of " << page_size << ": "
          << describe(spec, *query);
      // An empty answer must still come as one page marked done; the check also has to precede
      // back().
      ASSERT_FALSE(pages->empty());
      EXPECT_TRUE(pages->back().done) << "query " << number << ": " << describe(spec, *query);
      for (const QueryPage& page : *pages) {
        EXPECT_LE(page.rows.size(), page_size);
        EXPECT_EQ(page.driver, query->driver.summary());
        EXPECT_FALSE(page.approximation);
      }
    }
    // Reached only by queries that preparation accepted, so refused ones do not count towards the
    // minimum below.
    ++run_per_kind[int(kind)];
  }
  // Without this floor the test would pass even if preparation refused every query of some kind.
  // At least 10 of the 30 attempts must have run.
  for (OrderSpec::Kind kind : kinds)
    EXPECT_GE(run_per_kind[int(kind)], 10) << "order kind " << int(kind);
}

}  // namespace query_differential_test
}  // namespace zorvial::engine::testing
