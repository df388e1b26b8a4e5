// A brute-force answer to an engine query: every stored row (as the test wrote it) tested
// against the query's filters by a plain reading of each filter kind, ranked by the one rank
// order from the stored values, and cut at the limit. The query paths are checked against it.
//
// The order: keys compare by kind (below); descending reverses only two present values;
// ties, and two absent keys, fall back to the entity ascending.
//   Scalar: NULL and missing values are the least key (first ascending, last descending);
//     -0.0 equals +0.0 (the index key does not tell them apart).
//   Score kinds (Bm25, Distance, ExactVector, Score): IEEE totalOrder (-0.0 before +0.0
//     ascending), a NaN after every number and a missing value after everything, whatever the
//     direction.
//   Edge: an absent (non-numeric or non-finite) property after every present one.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/index/text/text_bm25.h"
#include "core/engine/src/index/vector/vector_metric.h"
#include "core/engine/src/keys/hilbert.h"
#include "core/engine/src/query/model/driver_plan.h"
#include "core/engine/src/query/model/query_spec.h"
#include "core/engine/src/query/model/spatial_residual.h"

namespace zorvial::engine::testing {

// One stored field: missing (never set), NULL, or a value.
enum class FieldState : uint8_t { Missing, Null, Value };
template <class T>
struct Stored {
  using State = FieldState;
  State state = State::Missing;
  T value{};
  bool has() const { return state == State::Value; }
};

struct RowModel {
  EntityId entity;
  std::string key;
  Stored<int64_t> i;
  Stored<double> r;
  Stored<std::string> s;
  Stored<std::string> body;                      // space-separated lowercase words
  std::optional<std::pair<double, double>> loc;  // (lon, lat)
  std::optional<std::array<float, 3>> emb;
  std::optional<JsonValue> x;  // an undeclared member: a number, a string or null
};

struct EdgeModel {
  EntityId from, to;
  JsonValue properties;  // an object
};

// What the reference needs to know of the schema: which field each index reads.
struct SchemaModel {
  IndexId i_idx, r_idx, s_idx, body_idx, loc_idx, emb_idx;
  std::vector<RowModel> rows;  // ascending by entity
  std::vector<EdgeModel> edges;
};

inline std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A scalar field's value as the reference compares it: absent for NULL and missing.
using ScalarModel = std::optional<std::variant<int64_t, double, std::string>>;

inline ScalarModel scalar_of(const SchemaModel& schema, const RowModel& row, IndexId index) {
  if (index == schema.i_idx) return row.i.has() ? ScalarModel(row.i.value) : std::nullopt;
  if (index == schema.r_idx)
    return row.r.has() ? ScalarModel(row.r.value == 0 ? 0.0 : row.r.value) : std::nullopt;
  if (index == schema.s_idx) return row.s.has() ? ScalarModel(row.s.value) : std::nullopt;
  ADD_FAILURE() << "no scalar field for index " << index.value;
  return std::nullopt;
}

inline ScalarModel literal_of(const ScalarValue& value) {
  switch (value.kind) {
    case ScalarValue::Kind::Int:
      return value.integer;
    case ScalarValue::Kind::Real:
      return value.real == 0 ? 0.0 : value.real;
    case ScalarValue::Kind::Text:
      return value.text;
    case ScalarValue::Kind::Bool:
      break;
  }
  ADD_FAILURE() << "bool literal";
  return std::nullopt;
}

// Both present and of one kind (the test writes each field with one kind).
inline int compare_present(const ScalarModel& a, const ScalarModel& b) {
  return *a < *b ? -1 : *b < *a ? 1 : 0;
}

inline bool in_bound_range(const ScalarModel& v, const ScalarValueBound& lower,
                           const ScalarValueBound& upper) {
  using B = ScalarValueBound::Kind;
  if (lower.kind != B::Unbounded) {
    int c = compare_present(v, literal_of(lower.value));
    if (c < 0 || (c == 0 && lower.kind == B::Excluded)) return false;
  }
  if (upper.kind != B::Unbounded) {
    int c = compare_present(v, literal_of(upper.value));
    if (c > 0 || (c == 0 && upper.kind == B::Excluded)) return false;
  }
  return true;
}

inline bool in_key_range(const std::string& key, const KeyBound& lower, const KeyBound& upper) {
  auto bytes = [](const KeyBound& b) { return std::string(b.key.begin(), b.key.end()); };
  if (lower.bounded()) {
    int c = key.compare(bytes(lower));
    if (c < 0 || (c == 0 && lower.kind == KeyBound::Kind::Excluded)) return false;
  }
  if (upper.bounded()) {
    int c = key.compare(bytes(upper));
    if (c > 0 || (c == 0 && upper.kind == KeyBound::Kind::Excluded)) return false;
  }
  return true;
}

inline bool point_passes(const PointFilter& filter, std::pair<double, double> at) {
  if (filter.kind == PointFilter::Kind::Bbox)
    return filter.west <= at.first && at.first <= filter.east && filter.south <= at.second &&
           at.second <= filter.north;
  return geodesic_distance_m(filter.lon, filter.lat, at.first, at.second) <= filter.metres;
}

inline bool text_passes(const std::string& text, TextMode mode, const std::string& body) {
  const std::vector<std::string> terms = words_of(text), doc = words_of(body);
  auto holds = [&](const std::string& term) {
    return std::find(doc.begin(), doc.end(), term) != doc.end();
  };
  switch (mode) {
    case TextMode::Any:
      return std::any_of(terms.begin(), terms.end(), holds);
    case TextMode::All:
      return !terms.empty() && std::all_of(terms.begin(), terms.end(), holds);
    case TextMode::Phrase:
      return !terms.empty() &&
             std::search(doc.begin(), doc.end(), terms.begin(), terms.end()) != doc.end();
    case TextMode::Search:
      break;
  }
  ADD_FAILURE() << "search mode";
  return false;
}

// The rows a traversal reaches, each with the properties of the edge that reached it first
// (null for the start row): breadth first, the frontier ascending, a row's outgoing edges
// (by destination) before its incoming ones (by source); a row is visited at the first depth
// that reaches it.
inline std::map<EntityId, JsonValue> reference_traversal(const SchemaModel& schema,
                                                         const FilterSpec::Traversal& walk) {
  const TraversalSettings& s = walk.settings;
  auto edge_passes = [&](const JsonValue& properties) {
    for (const EdgeCondition& condition : walk.edge_conditions) {
      if (!properties.is_object()) return false;
      const JsonValue* member = properties.as_object().find(condition.property);
      // The test writes Int literals only; a float property is compared as a double.
      if (!member || !member->is_number()) return false;
      const double v = *member->to_f64(), literal = double(condition.literal.integer);
      const bool passes[6] = {v == literal, v != literal, v<literal, v <= literal, v> literal,
                              v >= literal};
      if (!passes[condition.comparison]) return false;
    }
    return true;
  };
  std::map<EntityId, JsonValue> reached;
  std::set<EntityId> visited = {s.start};
  if (s.include_start && s.min_hops == 0) reached.emplace(s.start, JsonValue());
  std::vector<EntityId> frontier = {s.start};
  for (uint64_t depth = 1; depth <= s.max_hops && !frontier.empty(); ++depth) {
    std::map<EntityId, JsonValue> level;
    for (const EntityId& at : frontier) {
      auto offer = [&](const EntityId& other, const JsonValue& properties) {
        if (visited.contains(other) || level.contains(other) || !edge_passes(properties)) return;
        level.emplace(other, properties);
      };
      std::vector<const EdgeModel*> out, in;
      for (const EdgeModel& e : schema.edges) {
        if (e.from == at) out.push_back(&e);
        if (e.to == at) in.push_back(&e);
      }
      std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->to < b->to; });
      std::sort(in.begin(), in.end(), [](auto* a, auto* b) { return a->from < b->from; });
      if (s.direction != 1)
        for (const EdgeModel* e : out) offer(e->to, e->properties);
      if (s.direction != 0)
        for (const EdgeModel* e : in) offer(e->from, e->properties);
    }
    frontier.clear();
    for (auto& [row, properties] : level) {
      visited.insert(row);
      frontier.push_back(row);
      if (depth >= s.min_hops) reached.emplace(row, properties);
    }
  }
  return reached;
}

// The traversals of a query's filters, by filter position.
using TraversalResults = std::map<size_t, std::map<EntityId, JsonValue>>;

inline bool filter_passes(const SchemaModel& schema, const FilterSpec& filter, const RowModel& row,
                          const std::map<EntityId, JsonValue>* reached, bool negated = false);

// A leaf inside a boolean filter: under negation it answers within the leaf family's
// universe (rows with a value for scalar, point and text leaves; every row for key and id
// leaves).
inline bool boolean_passes(const SchemaModel& schema, const FilterSpec& filter, const RowModel& row,
                           bool negated) {
  using K = FilterSpec::Kind;
  switch (filter.kind()) {
    case K::Union:
    case K::Intersection: {
      const auto& children = filter.kind() == K::Union
                                 ? std::get<FilterSpec::Union>(filter.data).children
                                 : std::get<FilterSpec::Intersection>(filter.data).children;
      const bool any = (filter.kind() == K::Union) != negated;
      auto passes = [&](const FilterSpec& c) { return boolean_passes(schema, c, row, negated); };
      return any ? std::any_of(children.begin(), children.end(), passes)
                 : std::all_of(children.begin(), children.end(), passes);
    }
    case K::Complement:
      return boolean_passes(schema, std::get<FilterSpec::Complement>(filter.data).child[0], row,
                            !negated);
    case K::Scalar: {
      const auto& f = std::get<FilterSpec::Scalar>(filter.data);
      if (!scalar_of(schema, row, f.index)) return false;
      break;
    }
    case K::Point:
      if (!row.loc) return false;
      break;
    case K::Text:
      if (!row.body.has()) return false;
      break;
    default:
      break;
  }
  return filter_passes(schema, filter, row, nullptr) != negated;
}

inline bool filter_passes(const SchemaModel& schema, const FilterSpec& filter, const RowModel& row,
                          const std::map<EntityId, JsonValue>* reached, bool negated) {
  using K = FilterSpec::Kind;
  switch (filter.kind()) {
    case K::Scalar: {
      const auto& f = std::get<FilterSpec::Scalar>(filter.data);
      const ScalarModel v = scalar_of(schema, row, f.index);
      const FieldState state = f.index == schema.i_idx   ? row.i.state
                               : f.index == schema.r_idx ? row.r.state
                                                         : row.s.state;
      switch (f.filter.kind) {
        case ScalarFilter::Kind::Eq:
          return v && compare_present(v, literal_of(f.filter.value)) == 0;
        case ScalarFilter::Kind::Range:
          return v && in_bound_range(v, f.filter.lower, f.filter.upper);
        case ScalarFilter::Kind::IsNull:
          return state == FieldState::Null;
        case ScalarFilter::Kind::IsMissing:
          return state == FieldState::Missing;
      }
      return false;
    }
    case K::JsonEq: {
      // The test compares the extra member x with a number or a string.
      const JsonValue& expected = std::get<FilterSpec::JsonEq>(filter.data).value;
      if (!row.x || row.x->is_null()) return false;
      if (expected.is_string())
        return row.x->is_string() && row.x->as_string() == expected.as_string();
      return row.x->is_number() && *row.x->to_f64() == *expected.to_f64();
    }
    case K::Traversal:
      return reached->contains(row.entity);
    case K::Point:
      return row.loc && point_passes(std::get<FilterSpec::Point>(filter.data).filter, *row.loc);
    case K::Text: {
      const auto& f = std::get<FilterSpec::Text>(filter.data);
      return row.body.has() && text_passes(f.text, f.mode, row.body.value);
    }
    case K::Key: {
      const auto& f = std::get<FilterSpec::Key>(filter.data);
      return in_key_range(row.key, f.lower, f.upper);
    }
    case K::Set: {
      const auto& ids = std::get<FilterSpec::Set>(filter.data).ids;
      return std::find(ids.begin(), ids.end(), row.entity) != ids.end();
    }
    case K::Union:
    case K::Intersection:
    case K::Complement:
      return boolean_passes(schema, filter, row, negated);
    case K::Geometry:
      break;
  }
  ADD_FAILURE() << "filter kind the reference does not model";
  return false;
}

// A rank key as the reference holds it.
struct RefKey {
  enum class Kind : uint8_t { None, Scalar, Number, Missing, Cell, Bytes } kind = Kind::None;
  ScalarModel scalar;   // Scalar: absent for NULL and missing
  double number = 0;    // Number
  bool present = true;  // Number: false for an absent edge property
  uint64_t cell = 0;    // Cell
  std::string bytes;    // Bytes
};

inline int64_t total_order(double v) {
  const int64_t bits = std::bit_cast<int64_t>(v);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

// The key order, without the entity tie-break: negative when a ranks first.
inline int compare_ref_keys(const RefKey& a, const RefKey& b, bool descending) {
  auto directed = [&](int c) { return descending ? -c : c; };
  using K = RefKey::Kind;
  if (a.kind == K::Missing || b.kind == K::Missing)
    return int(a.kind == K::Missing) - int(b.kind == K::Missing);
  switch (a.kind) {
    case K::None:
      return 0;
    case K::Scalar:
      if (!a.scalar || !b.scalar) return directed(int(bool(a.scalar)) - int(bool(b.scalar)));
      return directed(compare_present(a.scalar, b.scalar));
    case K::Number: {
      if (!a.present || !b.present) return int(!a.present) - int(!b.present);
      const bool a_nan = std::isnan(a.number), b_nan = std::isnan(b.number);
      if (a_nan || b_nan) return int(a_nan) - int(b_nan);
      const int64_t x = total_order(a.number), y = total_order(b.number);
      return directed(x < y ? -1 : x > y ? 1 : 0);
    }
    case K::Cell:
      return directed(a.cell < b.cell ? -1 : a.cell > b.cell ? 1 : 0);
    case K::Bytes:
      return directed(a.bytes.compare(b.bytes) < 0 ? -1 : a.bytes.compare(b.bytes) > 0 ? 1 : 0);
    case K::Missing:
      break;
  }
  return 0;
}

inline std::vector<uint8_t> lane_bytes(const std::array<float, 3>& lanes) {
  std::vector<uint8_t> bytes(sizeof(lanes));
  std::memcpy(bytes.data(), lanes.data(), sizeof(lanes));
  return bytes;
}

// The value of a score expression of Constant, Scalar and arithmetic nodes: a NULL or missing
// scalar is 0.0; dividing by a zero gives NaN.
inline double reference_score(const SchemaModel& schema, const ScoreExpr& e, const RowModel& row) {
  using K = ScoreExpr::Kind;
  auto child = [&](size_t n) { return reference_score(schema, e.children[n], row); };
  switch (e.kind) {
    case K::Constant:
      return e.constant;
    case K::Scalar: {
      const ScalarModel v = scalar_of(schema, row, e.index);
      if (!v) return 0.0;
      return std::holds_alternative<int64_t>(*v) ? double(std::get<int64_t>(*v))
                                                 : std::get<double>(*v);
    }
    case K::Add:
      return child(0) + child(1);
    case K::Subtract:
      return child(0) - child(1);
    case K::Multiply:
      return child(0) * child(1);
    case K::Divide: {
      const double left = child(0), right = child(1);
      return right == 0 ? std::nan("") : left / right;
    }
    case K::Negate:
      return -child(0);
    default:
      break;
  }
  ADD_FAILURE() << "score node the reference does not model";
  return 0;
}

// The BM25 score of a row's body for a query of at most two terms, from the corpus as the
// rows hold it; nothing when the mode rejects the document.
inline std::optional<double> reference_bm25(const SchemaModel& schema, const OrderSpec::Bm25& order,
                                            const RowModel& row) {
  if (!row.body.has() || !text_passes(order.text, order.mode, row.body.value)) return std::nullopt;
  uint64_t documents = 0, tokens = 0;
  for (const RowModel& other : schema.rows)
    if (other.body.has()) ++documents, tokens += words_of(other.body.value).size();
  const std::vector<std::string> doc = words_of(row.body.value);
  std::vector<uint32_t> frequencies;
  std::vector<double> idfs;
  for (const std::string& term : words_of(order.text)) {
    const auto tf = uint32_t(std::count(doc.begin(), doc.end(), term));
    if (tf == 0) continue;
    uint64_t df = 0;
    for (const RowModel& other : schema.rows) {
      if (!other.body.has()) continue;
      const std::vector<std::string> words = words_of(other.body.value);
      df += std::find(words.begin(), words.end(), term) != words.end();
    }
    frequencies.push_back(tf);
    idfs.push_back(*bm25_idf(documents, df));
  }
  return *bm25_score(uint32_t(doc.size()), frequencies, idfs,
                     *average_document_length(documents, tokens));
}

// The key of a row under `order`; nothing drops the row (a Bm25 order without a score, a
// Distance order without a point). `driver` names the prepared driver, whose walk a Driver
// order follows.
inline std::optional<RefKey> reference_key(const SchemaModel& schema, const OrderSpec& order,
                                           const DriverPlan& driver, const RowModel& row,
                                           const TraversalResults& traversals) {
  using K = RefKey::Kind;
  RefKey key;
  switch (order.kind()) {
    case OrderSpec::Kind::EntityId:
      return key;
    case OrderSpec::Kind::Scalar:
      key.kind = K::Scalar;
      key.scalar = scalar_of(schema, row, std::get<OrderSpec::Scalar>(order.data).index);
      return key;
    case OrderSpec::Kind::ExactVector: {
      const auto& o = std::get<OrderSpec::ExactVector>(order.data);
      if (!row.emb) {
        key.kind = K::Missing;
        return key;
      }
      const std::vector<double> query = widen_lanes(o.query);
      const std::vector<uint8_t> stored = lane_bytes(*row.emb);
      key.kind = K::Number;
      key.number = *exact_distance(kernel::Bytes(stored.data(), stored.size()), query,
                                   VectorMetric(o.metric), squared_norm(query));
      return key;
    }
    case OrderSpec::Kind::Bm25: {
      auto score = reference_bm25(schema, std::get<OrderSpec::Bm25>(order.data), row);
      if (!score) return std::nullopt;
      key.kind = K::Number;
      key.number = *score;
      return key;
    }
    case OrderSpec::Kind::Distance: {
      const auto& o = std::get<OrderSpec::Distance>(order.data);
      if (!row.loc) return std::nullopt;
      key.kind = K::Number;
      key.number = geodesic_distance_m(o.lon, o.lat, row.loc->first, row.loc->second);
      return key;
    }
    case OrderSpec::Kind::Score:
      key.kind = K::Number;
      key.number = reference_score(schema, std::get<OrderSpec::Score>(order.data).expression, row);
      return key;
    case OrderSpec::Kind::Edge: {
      const std::string& property = std::get<OrderSpec::Edge>(order.data).property;
      key.kind = K::Number;
      key.present = false;
      for (const auto& [position, reached] : traversals) {
        auto at = reached.find(row.entity);
        if (at == reached.end() || !at->second.is_object()) continue;
        const JsonValue* member = at->second.as_object().find(property);
        if (member && member->is_number() && std::isfinite(*member->to_f64())) {
          key.present = true;
          key.number = *member->to_f64();
        }
      }
      return key;
    }
    case OrderSpec::Kind::Driver: {
      const DriverLocator locator = driver_locator_for(driver);
      switch (locator.kind) {
        case DriverLocator::Kind::Entity:
          return key;
        case DriverLocator::Kind::Scalar:
          key.kind = K::Scalar;
          key.scalar = scalar_of(schema, row, locator.index);
          return key;
        case DriverLocator::Kind::Cell:
          key.kind = K::Cell;
          key.cell = point_hilbert(row.loc->first, row.loc->second);
          return key;
        case DriverLocator::Kind::Key:
          key.kind = K::Bytes;
          key.bytes = row.key;
          return key;
        case DriverLocator::Kind::GeomCell:
          break;
      }
      break;
    }
    case OrderSpec::Kind::ApproximateVector:
      break;
  }
  ADD_FAILURE() << "order the reference does not model";
  return std::nullopt;
}

inline bool order_descending(const OrderSpec& order) {
  switch (order.kind()) {
    case OrderSpec::Kind::Scalar:
      return std::get<OrderSpec::Scalar>(order.data).descending;
    case OrderSpec::Kind::Bm25:
      return true;
    case OrderSpec::Kind::Score:
      return std::get<OrderSpec::Score>(order.data).descending;
    case OrderSpec::Kind::Edge:
      return std::get<OrderSpec::Edge>(order.data).descending;
    default:
      return false;
  }
}

// The sequences of the rows the query answers, in rank order, cut at its limit.
inline std::vector<uint64_t> reference_answer(const SchemaModel& schema, const QuerySpec& spec,
                                              const DriverPlan& driver) {
  TraversalResults traversals;
  for (size_t p = 0; p < spec.filters.size(); ++p)
    if (spec.filters[p].kind() == FilterSpec::Kind::Traversal)
      traversals[p] =
          reference_traversal(schema, std::get<FilterSpec::Traversal>(spec.filters[p].data));
  std::vector<std::pair<RefKey, EntityId>> ranked;
  for (const RowModel& row : schema.rows) {
    bool passes = true;
    for (size_t p = 0; p < spec.filters.size() && passes; ++p)
      passes = filter_passes(schema, spec.filters[p], row,
                             traversals.contains(p) ? &traversals[p] : nullptr);
    if (!passes) continue;
    if (auto key = reference_key(schema, spec.order, driver, row, traversals))
      ranked.emplace_back(std::move(*key), row.entity);
  }
  const bool descending = order_descending(spec.order);
  std::sort(ranked.begin(), ranked.end(), [&](const auto& a, const auto& b) {
    const int c = compare_ref_keys(a.first, b.first, descending);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  std::vector<uint64_t> answer;
  for (const auto& [key, entity] : ranked) {
    if (spec.limit && answer.size() >= *spec.limit) break;
    answer.push_back(entity.sequence);
  }
  return answer;
}

}  // namespace zorvial::engine::testing
