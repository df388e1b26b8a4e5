/*
 * Turns a query spec into a prepared query in one forward pass: prepare_query resolves and encodes
 * the filters, folds scalar filters that share an index, prepares the order and projection, then
 * has the driver chosen. Only after that can it fill in what depends on the driver: the locator of
 * a driver order, the probe flags, the membership slots, the shared text merges and the nearest
 * search. The stages are tied together by filter position, which stays equal to the index in the
 * spec's list, since folding replaces filters in place and removes none.
 */
#include "core/engine/src/query/plan/prepare_query.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <string_view>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/index/text/text_query.h"
#include "core/engine/src/index/vector/approximate_search.h"
#include "core/engine/src/keys/point_posting.h"
#include "core/engine/src/query/model/geometry_cover.h"
#include "core/engine/src/query/model/point_cover.h"
#include "core/engine/src/query/model/scalar_predicate.h"
#include "core/engine/src/query/plan/boolean_filter.h"
#include "core/engine/src/query/plan/driver_choice.h"
#include "core/engine/src/query/reads/index_resolution.h"
#include "core/engine/src/records/binary_json.h"

namespace zorvial::engine {

namespace {

constexpr std::array<std::string_view, 4> kReservedNames = {"_id", "_key", "__z7_key",
                                                            "_collection"};
constexpr std::string_view kEdgePrefix = "@edge.";

bool is_reserved(std::string_view name) {
  return std::find(kReservedNames.begin(), kReservedNames.end(), name) != kReservedNames.end();
}

// Length counts bytes, not characters: a name of 64 two-byte UTF-8 characters already fills the
// limit of 128.
bool valid_name_length(std::string_view name) {
  return !name.empty() && name.size() <= kMaxQueryNameBytes;
}

// Checks family before state, so an index of the wrong family gets the caller's own message even
// when it is also not ready. The index's collection is not compared with anything here, which is
// what lets a node predicate name an index of another collection.
QResult<IndexDescriptor> ready_descriptor(Database& db, IndexId index, IndexFamily family,
                                          const char* family_refusal) {
  IndexDescriptor descriptor = ZV_TRY(cached_index_descriptor(db, index));
  if (descriptor.family != family) return std::unexpected(Error::invalid_input(family_refusal));
  if (descriptor.state != IndexState::Ready)
    return std::unexpected(Error::invalid_input("query index is not ready"));
  return descriptor;
}

// A traversal node predicate: a scalar Eq or Range, or a point filter, over an index of any
// collection (a traversal reaches rows of other collections).
QResult<NodePredicate> prepare_node_predicate(Database& db, const FilterSpec& spec) {
  switch (spec.kind()) {
    case FilterSpec::Kind::Scalar: {
      const auto& scalar = std::get<FilterSpec::Scalar>(spec.data);
      IndexDescriptor index =
          ZV_TRY(ready_descriptor(db, scalar.index, IndexFamily::Scalar,
                                  "a traversal node predicate requires a scalar index"));
      switch (scalar.filter.kind) {
        case ScalarFilter::Kind::Eq: {
          std::vector<uint8_t> key = ZV_TRY(encode_scalar_value(index.kind, scalar.filter.value));
          return NodePredicate::of(
              NodePredicate::Scalar{std::move(index), ScalarKeyPredicate::eq(std::move(key))});
        }
        case ScalarFilter::Kind::Range: {
          ScalarKeyPredicate predicate = ZV_TRY(encode_scalar_filter(index.kind, scalar.filter));
          return NodePredicate::of(NodePredicate::Scalar{std::move(index), std::move(predicate)});
        }
        case ScalarFilter::Kind::IsNull:
        case ScalarFilter::Kind::IsMissing:
          return std::unexpected(Error::invalid_input(
              "a traversal node predicate cannot be IS NULL or IS MISSING: NULL and MISSING "
              "share one nullish index key and only the row tells them apart, and "
              "GRAPH_CONTRACT 4.3 forbids a row read for a per-hop predicate"));
      }
      break;
    }
    case FilterSpec::Kind::Point: {
      const auto& point = std::get<FilterSpec::Point>(spec.data);
      IndexDescriptor index =
          ZV_TRY(ready_descriptor(db, point.index, IndexFamily::SpatialPoint,
                                  "a traversal node predicate requires a spatial-point index"));
      ZV_TRY(check_point_descriptor(index));
      ZV_TRY(check_point_radius(point.filter));
      return NodePredicate::of(NodePredicate::Point{std::move(index), point.filter});
    }
    case FilterSpec::Kind::JsonEq:
      return std::unexpected(Error::invalid_input(
          "a traversal node predicate cannot be a JSON equality: it has no index and is "
          "answered from the row"));
    case FilterSpec::Kind::Traversal:
      return std::unexpected(Error::invalid_input(
          "a traversal node predicate cannot be another traversal: a nested traversal is not "
          "an atomic this engine has"));
    case FilterSpec::Kind::Geometry:
      return std::unexpected(Error::invalid_input(
          "a traversal node predicate cannot be a geometry predicate: a geometry posting's box "
          "is a candidate test and the refine reads the row, which GRAPH_CONTRACT 4.3 forbids "
          "per hop"));
    case FilterSpec::Kind::Text:
      return std::unexpected(Error::invalid_input(
          "a traversal node predicate cannot be a text search: a term merge is a document "
          "stream, not a membership set"));
    case FilterSpec::Kind::Key:
      return std::unexpected(Error::invalid_input(
          "a traversal node predicate cannot be a key range: the external-key mapping is a "
          "driver's keyspace, not a predicate on a node"));
    case FilterSpec::Kind::Set:
    case FilterSpec::Kind::Union:
    case FilterSpec::Kind::Intersection:
    case FilterSpec::Kind::Complement:
      break;
  }
  return std::unexpected(Error::invalid_input(
      "a traversal node predicate cannot be a boolean set: a union, a complement or a "
      "semi-join set is built over the whole collection, which is work a bounded traversal "
      "must not do per hop"));
}

// Accepts a field that the layout declares as Json or does not declare at all; a declared field of
// another kind is refused. No index is involved, so the filter carries just the name and the
// value.
QResult<QueryFilter> prepare_json_eq(const FilterSpec::JsonEq& spec,
                                     const CollectionLayout& layout) {
  if (!valid_name_length(spec.field) || is_reserved(spec.field))
    return std::unexpected(Error::invalid_input("invalid JSON equality field"));
  std::vector<uint8_t> encoded;
  // The encoding serves as a check: it shows that the value can be encoded and gives the size to
  // compare with the limit. The bytes are then dropped, and the filter keeps the value as it came.
  auto written = encode_json_value(spec.value, encoded, 0);
  if (!written) return std::unexpected(Error::invalid_input(written.error().message()));
  if (encoded.size() > kMaxJsonEqualityBytes)
    return std::unexpected(Error::invalid_input("JSON equality value exceeds 1 MiB"));
  for (const LayoutField& field : layout.fields) {
    if (field.name != spec.field) continue;
    if (field.kind.code != Kind::Json)
      return std::unexpected(
          Error::invalid_input("JSON equality requires a Json field or an undeclared extra"));
    break;
  }
  return QueryFilter(QueryFilter::JsonEq{spec.field, spec.value});
}

// Checks run from the reference to the descriptor's details: collection, family, state, then
// options. The first that fails decides the message, so a point index of another collection is
// reported for its collection, not for its family.
QResult<QueryFilter> prepare_geometry(Database& db, CollectionId collection,
                                      const FilterSpec::Geometry& spec) {
  IndexDescriptor index = ZV_TRY(cached_index_descriptor(db, spec.index));
  if (index.collection != collection)
    return std::unexpected(Error::invalid_input("query index belongs to another collection"));
  if (index.family != IndexFamily::SpatialGeometry)
    return std::unexpected(Error::invalid_input(
        index.family == IndexFamily::SpatialPoint
            ? "a Geometry filter requires a spatial geometry index, not a point index"
            : "a Geometry filter requires a spatial geometry index"));
  if (index.state != IndexState::Ready)
    return std::unexpected(Error::invalid_input("query index is not ready"));
  // Reported as corrupt rather than as invalid input, because these options come from the catalog
  // and not from the query: a geometry index is expected to be non-unique, of kind Geo and version
  // 1, with no tree.
  if (index.kind.code != Kind::Geo || index.unique || index.version != 1 || index.tree)
    return std::unexpected(
        QueryError(Error::corrupt("spatial geometry descriptor family/options")));
  // The query box is computed only for its refusals; the cover is driver choice's.
  ZV_TRY(geometry_filter_bbox(spec.predicate));
  return QueryFilter(QueryFilter::Geometry{std::move(index), spec.predicate});
}

QResult<QueryFilter> prepare_boolean(Database& db, CollectionId collection, const FilterSpec& spec,
                                     const char* label) {
  BooleanSet set = ZV_TRY(build_boolean_set(db, collection, spec, false, 1));
  if (set.leaf_count() > kMaxBooleanLeaves)
    return std::unexpected(Error::invalid_input("a boolean filter has more than 64 leaves"));
  return QueryFilter(QueryFilter::Boolean{std::move(set), label});
}
// Dispatches one spec filter to its preparation. Index references are resolved against the query's
// own collection, unlike those of node predicates. `position` is the filter's place in the spec's
// list, and only a traversal records it.
QResult<QueryFilter> prepare_filter(Database& db, CollectionId collection,
                                    const CollectionLayout& layout, const FilterSpec& spec,
                                    uint64_t position) {
  switch (spec.kind()) {
    case FilterSpec::Kind::Scalar: {
      const auto& scalar = std::get<FilterSpec::Scalar>(spec.data);
      IndexDescriptor index = ZV_TRY(resolve_scalar_index(db, collection, scalar.index));
      // Needs index.kind, so it comes before the descriptor is moved into the filter.
      ScalarKeyPredicate predicate = ZV_TRY(encode_scalar_filter(index.kind, scalar.filter));
      return QueryFilter::scalar(std::move(index), std::move(predicate));
    }
    case FilterSpec::Kind::JsonEq:
      return prepare_json_eq(std::get<FilterSpec::JsonEq>(spec.data), layout);
    case FilterSpec::Kind::Traversal: {
      const auto& traversal = std::get<FilterSpec::Traversal>(spec.data);
      if (traversal.node_predicates.size() > kMaxNodePredicates)
        return std::unexpected(
            Error::invalid_input("a traversal's node predicates exceed the filter limit"));
      QueryFilter::Traversal prepared{traversal.settings, traversal.edge_conditions, {}, position};
      for (const FilterSpec& node : traversal.node_predicates)
        prepared.node_predicates.push_back(ZV_TRY(prepare_node_predicate(db, node)));
      return QueryFilter(std::move(prepared));
    }
    case FilterSpec::Kind::Point: {
      const auto& point = std::get<FilterSpec::Point>(spec.data);
      IndexDescriptor index = ZV_TRY(resolve_point_index(db, collection, point.index));
      ZV_TRY(check_point_radius(point.filter));
      return QueryFilter::point(point.filter, std::move(index));
    }
    case FilterSpec::Kind::Geometry:
      return prepare_geometry(db, collection, std::get<FilterSpec::Geometry>(spec.data));
    case FilterSpec::Kind::Text: {
      const auto& text = std::get<FilterSpec::Text>(spec.data);
      TextQuery query = ZV_TRY(
          resolve_text_query(db, collection, text.index, text.text, text.mode, text.kept.get()));
      // The default merge source stands until the driver is known; mark_text_merges replaces it
      // when a Text driver walks the same query.
      return QueryFilter(QueryFilter::Text{std::move(query), MergeSource{}});
    }
    case FilterSpec::Kind::Key: {
      const auto& key = std::get<FilterSpec::Key>(spec.data);
      return QueryFilter(QueryFilter::Key{key_range_from_bounds(key.lower, key.upper)});
    }
    case FilterSpec::Kind::Set:
      return prepare_boolean(db, collection, spec, "set");
    case FilterSpec::Kind::Union:
      return prepare_boolean(db, collection, spec, "union");
    case FilterSpec::Kind::Intersection:
      return prepare_boolean(db, collection, spec, "intersection");
    case FilterSpec::Kind::Complement:
      return prepare_boolean(db, collection, spec, "complement");
  }
  return std::unexpected(Error::invalid_input("unknown filter kind"));
}

// The metric arrives as a raw byte and is range-checked before the cast. The test depends on
// NegativeDot having the highest value in the enum: a metric numbered above it would be refused
// here.
QResult<VectorMetric> vector_metric_of(uint8_t metric) {
  if (metric > static_cast<uint8_t>(VectorMetric::NegativeDot))
    return std::unexpected(Error::invalid_input("unknown vector metric " + std::to_string(metric)));
  return static_cast<VectorMetric>(metric);
}

// A text match leaf has the row check of a text filter: a phrase is settled against the
// row's own text, so the leaf names the indexed column and ranking reads the row. `planned`
// has the shape of `expression`, node for node.
void mark_score_row_checks(ScoreExpr& expression, const PreparedScore& planned) {
  if (expression.kind == ScoreExpr::Kind::TextMatchScore && planned.text.phrase)
    expression.text.row_column = planned.text.descriptor.field;
  for (size_t operand = 0; operand < expression.children.size(); ++operand)
    mark_score_row_checks(expression.children[operand], planned.children[operand]);
}

// The planned expression, with the exact vector index of an expression that is one vector
// distance leaf.
QResult<QueryOrder::Score> prepare_score(Database& db, CollectionId collection,
                                         const OrderSpec::Score& spec) {
  uint64_t leaves = 0;
  QueryOrder::Score score{spec.expression, spec.descending != 0, std::nullopt, {}};
  score.prepared = ZV_TRY(plan_score_expr(db, collection, spec.expression, 1, leaves));
  mark_score_row_checks(score.expression, score.prepared);
  // Tests the root alone, so a distance nested inside a larger expression leaves exact_vector
  // empty.
  if (score.prepared.kind == ScoreExpr::Kind::VectorDistance)
    score.exact_vector = score.prepared.vector.index;
  return score;
}

// Prepares the order without knowing the driver. Parts that depend on it get neutral values here:
// a Driver order the entity locator, a Bm25 order a default merge source. prepare_query revisits
// both once the driver is chosen.
QResult<QueryOrder> prepare_order(Database& db, CollectionId collection, const OrderSpec& spec) {
  switch (spec.kind()) {
    case OrderSpec::Kind::EntityId:
      return QueryOrder{QueryOrder::EntityId{}};
    case OrderSpec::Kind::Scalar: {
      const auto& scalar = std::get<OrderSpec::Scalar>(spec.data);
      IndexDescriptor index = ZV_TRY(resolve_scalar_index(db, collection, scalar.index));
      return QueryOrder{QueryOrder::Scalar{std::move(index), scalar.descending != 0}};
    }
    case OrderSpec::Kind::ExactVector: {
      const auto& exact = std::get<OrderSpec::ExactVector>(spec.data);
      VectorMetric metric = ZV_TRY(vector_metric_of(exact.metric));
      ExactVectorQuery prepared =
          ZV_TRY(prepare_exact_vector(db, collection, exact.index, exact.query, metric));
      return QueryOrder{QueryOrder::ExactVector{
          std::move(prepared.index), std::move(prepared.lanes), prepared.squared_norm, metric}};
    }
    case OrderSpec::Kind::ApproximateVector: {
      const auto& approximate = std::get<OrderSpec::ApproximateVector>(spec.data);
      VectorMetric metric = ZV_TRY(vector_metric_of(approximate.metric));
      PreparedApproximateOrder prepared = ZV_TRY(check_approximate_vector_query(
          db, collection, approximate.index, approximate.query, metric, approximate.ef));
      return QueryOrder{QueryOrder::ApproximateVector{std::move(prepared.index), approximate.ef,
                                                      std::move(prepared.query),
                                                      prepared.query_norm_sq, metric}};
    }
    case OrderSpec::Kind::Bm25: {
      const auto& bm25 = std::get<OrderSpec::Bm25>(spec.data);
      TextQuery query = ZV_TRY(
          resolve_text_query(db, collection, bm25.index, bm25.text, bm25.mode, bm25.kept.get()));
      return QueryOrder{QueryOrder::Bm25{std::move(query), MergeSource{}}};
    }
    case OrderSpec::Kind::Driver:
      return QueryOrder{QueryOrder::Driver{DriverLocator::entity()}};
    case OrderSpec::Kind::Distance: {
      const auto& distance = std::get<OrderSpec::Distance>(spec.data);
      if (distance.descending != 0)
        return std::unexpected(Error::invalid_input("distance order is ascending only"));
      IndexDescriptor index = ZV_TRY(resolve_point_index(db, collection, distance.index));
      return QueryOrder{QueryOrder::Distance{std::move(index), distance.lon, distance.lat}};
    }
    case OrderSpec::Kind::Edge: {
      const auto& edge = std::get<OrderSpec::Edge>(spec.data);
      if (!valid_name_length(edge.property))
        return std::unexpected(Error::invalid_input("an edge ranking needs a property name"));
      return QueryOrder{QueryOrder::Edge{edge.property, edge.descending != 0}};
    }
    case OrderSpec::Kind::Score:
      return QueryOrder{
          ZV_TRY(prepare_score(db, collection, std::get<OrderSpec::Score>(spec.data)))};
  }
  return std::unexpected(Error::invalid_input("unknown order kind"));
}

bool has_traversal(const std::vector<QueryFilter>& filters) {
  return std::any_of(filters.begin(), filters.end(), [](const QueryFilter& filter) {
    return filter.kind() == QueryFilter::Kind::Traversal;
  });
}

// Splits the names into two lists: `projection` keeps one item per name in query order, and
// `fields` holds just the row fields, which Field items refer to by index. For `a`, `@edge.w`, `b`
// it gives fields {a, b} and items Field 0, EdgeProperty w, Field 1. It needs the prepared
// filters, since an edge name is accepted only beside a traversal.
QResult<void> prepare_projection(const QuerySpec& spec, const std::vector<QueryFilter>& filters,
                                 PreparedQuery& prepared) {
  if (!spec.projection) return {};
  const std::span<const std::string> names = *spec.projection;
  if (names.size() > kMaxProjectedNames)
    return std::unexpected(Error::invalid_input("query projects more than 64 fields"));
  for (size_t name_index = 0; name_index < names.size(); ++name_index) {
    const std::string& name = names[name_index];
    // Each name is searched for among those before it, so the second of two equal names is the one
    // refused. The length limit covers the whole name, which leaves an edge property 122 bytes
    // after the six of `@edge.`.
    if (!valid_name_length(name) ||
        std::find(names.begin(), names.begin() + name_index, name) != names.begin() + name_index)
      return std::unexpected(Error::invalid_input("invalid or duplicate projection field"));
    if (name.starts_with(kEdgePrefix)) {
      std::string property = name.substr(kEdgePrefix.size());
      if (property.empty())
        return std::unexpected(
            Error::invalid_input("a projected edge property needs a name after `@edge.`"));
      if (!has_traversal(filters))
        return std::unexpected(Error::invalid_input(
            "`@edge.` projects the edge a traversal crossed, and this query has no graph filter"));
      prepared.projection.push_back(
          ProjectionItem{ProjectionItem::Kind::EdgeProperty, 0, std::move(property), name});
      continue;
    }
    if (is_reserved(name))
      return std::unexpected(Error::invalid_input("invalid or duplicate projection field"));
    // The index is the size of `fields` before the push below, which is the slot this name is
    // about to take; pushing first would make it one too high.
    prepared.projection.push_back(
        ProjectionItem{ProjectionItem::Kind::Field, prepared.fields.size(), {}, {}});
    prepared.fields.push_back(name);
  }
  return {};
}

bool reads_reaching_edge(const PreparedQuery& prepared) {
  if (prepared.order.kind() == QueryOrder::Kind::Edge) return true;
  return std::any_of(
      prepared.projection.begin(), prepared.projection.end(),
      [](const ProjectionItem& item) { return item.kind == ProjectionItem::Kind::EdgeProperty; });
}

// Step 14: the filters whose membership sets execution builds before the walk.
void mark_membership_slots(PreparedQuery& prepared) {
  prepared.membership = new_membership_slots(prepared.filters);
  const std::optional<uint64_t> walked = prepared.driver.built_from();
  const CandidateDriverKind driver = prepared.driver.kind();
  for (uint64_t position = 0; position < prepared.filters.size(); ++position) {
    const QueryFilter& filter = prepared.filters[position];
    // If the driver names no filter, `walked` is empty and compares unequal to every position, so
    // no filter counts as driving.
    const bool drives = walked == position;
    bool build = false;
    switch (filter.kind()) {
      case QueryFilter::Kind::Scalar: {
        ScalarKeyPredicate::Kind predicate = filter.as_scalar().predicate.kind;
        // A range gets a set unless the scalar driver is walking it. With ranges at positions 0
        // and 1 and a scalar driver built from 0, slot 0 stays as it was and slot 1 becomes
        // unbuilt.
        if (predicate == ScalarKeyPredicate::Kind::Range)
          build = !(drives && driver == CandidateDriverKind::Scalar);
        else if (predicate == ScalarKeyPredicate::Kind::Eq)
          build = driver == CandidateDriverKind::QuantizedVector;
        break;
      }
      case QueryFilter::Kind::Point: {
        if (drives) break;
        auto cover = radius_cell_ranges(filter.as_point().filter);
        // A cover that failed or spans the whole world leaves the slot unmarked; the error is not
        // passed on from here.
        build = cover && !cover->whole_world;
        break;
      }
      case QueryFilter::Kind::Boolean:
        build = true;
        break;
      // An alias needs no slot of its own: its predicate has been folded into the target, whose
      // slot is decided in this same loop.
      default:
        break;
    }
    if (build) prepared.membership[position] = MembershipState::unbuilt();
  }
}

// Step 15: where each text filter, a BM25 order and the text leaves of a score order take
// their term merge from, when a Text driver walks one.
void mark_text_merges(PreparedQuery& prepared) {
  const auto& driver = std::get<DriverPlan::Text>(prepared.driver.data);
  const TextQuery& walked = driver.query;
  // Above eight terms nothing is shared: mark() then yields a default MergeSource, even for the
  // very query the driver walks.
  const bool shareable = walked.terms.size() <= 8;
  const MergeSource shared = driver.position
                                 ? MergeSource{MergeSource::Kind::DriverFilter, *driver.position}
                                 : MergeSource{MergeSource::Kind::DriverOrder, 0};
  auto mark = [&](const TextQuery& query) {
    return shareable && same_text_query(query, walked) ? shared : MergeSource{};
  };
  for (QueryFilter& filter : prepared.filters)
    if (filter.kind() == QueryFilter::Kind::Text) {
      QueryFilter::Text& text = filter.as_text();
      text.merge = mark(text.query);
    }
  if (auto* bm25 = std::get_if<QueryOrder::Bm25>(&prepared.order.data))
    bm25->merge = mark(bm25->query);
  if (auto* score = std::get_if<QueryOrder::Score>(&prepared.order.data)) {
    ScoreTextMatch match{walked.descriptor.id, static_cast<uint8_t>(walked.mode), walked.terms,
                         std::nullopt};
    // bind_score_text_leaves takes the source as plain numbers, 0 for a driving filter and 1 for a
    // driving order, with the position beside it (0 for an order).
    const uint64_t mode = shared.kind == MergeSource::Kind::DriverFilter ? 0 : 1;
    bind_score_text_leaves(score->expression, match, mode, shared.position, shareable);
    mark_score_text_merges(score->prepared, mark);
  }
}

}  // namespace

// Cases fall away in order: Empty, then the nullish kinds, then equalities, so the code after the
// last `if` deals with two ranges only. The operands can be given either way round with the same
// result.
ScalarKeyPredicate intersect_key_predicates(const ScalarKeyPredicate& a,
                                            const ScalarKeyPredicate& b) {
  using K = ScalarKeyPredicate::Kind;
  if (a.kind == K::Empty || b.kind == K::Empty) return ScalarKeyPredicate::empty();
  // A nullish predicate meets only its own kind: IsNull with IsNull stays, while IsNull with
  // IsMissing, an Eq or a Range is Empty.
  if (a.kind == K::IsNull || a.kind == K::IsMissing || b.kind == K::IsNull ||
      b.kind == K::IsMissing)
    return a.kind == b.kind ? a : ScalarKeyPredicate::empty();
  if (a.kind == K::Eq && b.kind == K::Eq) return a.key == b.key ? a : ScalarKeyPredicate::empty();
  // The equality survives whole or not at all. Against the range from 1 included to 10 excluded,
  // Eq 5 stays Eq 5 and Eq 10 becomes Empty.
  if (a.kind == K::Eq || b.kind == K::Eq) {
    const ScalarKeyPredicate& eq = a.kind == K::Eq ? a : b;
    const ScalarKeyPredicate& range = a.kind == K::Eq ? b : a;
    return range.position_of(eq.key) == KeyPosition::Inside ? eq : ScalarKeyPredicate::empty();
  }
  // Two ranges: the tighter end on each side; an Unbounded end loses to any bounded one, and
  // of two ends over equal bytes the Excluded one wins.
  auto tighter = [](const KeyBound& x, const KeyBound& y, bool lower) -> const KeyBound& {
    if (!x.bounded()) return y;
    if (!y.bounded()) return x;
    if (x.key == y.key) return x.kind == KeyBound::Kind::Excluded ? x : y;
    // For lower ends the greater key is tighter, for upper ends the smaller. With x = 3 and y = 5,
    // a lower end gives (false == true), hence y = 5; an upper end gives (false == false), hence x
    // = 3. Keys are compared as encoded bytes.
    return (x.key > y.key) == lower ? x : y;
  };
  return key_range_from_bounds(tighter(a.lower, b.lower, true), tighter(a.upper, b.upper, false));
}

// Works in two passes: first it groups the positions of Scalar filters by index, then it rewrites
// each group of two or more. Filters are replaced in place and not erased, since the driver
// request, the traversals and the membership slots refer to them by position. Scalars inside a
// boolean filter are not seen, because that filter counts as kind Boolean.
void fold_scalar_filters(std::vector<QueryFilter>& filters, const DriverRequest& request) {
  // Groups by IndexId in order of first appearance, members in list order.
  std::vector<std::pair<IndexId, std::vector<uint64_t>>> groups;
  for (uint64_t position = 0; position < filters.size(); ++position) {
    if (filters[position].kind() != QueryFilter::Kind::Scalar) continue;
    IndexId index = filters[position].as_scalar().index.id;
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& entry) { return entry.first == index; });
    if (group == groups.end())
      groups.push_back({index, {position}});
    else
      group->second.push_back(position);
  }
  for (const auto& [index, members] : groups) {
    if (members.size() < 2) continue;
    uint64_t target = members.front();
    // The requested filter must stay a Scalar, since its position is what the driver request
    // names. With x >= 3 at 0 and x < 9 at 2, slot 0 becomes the range 3 to 9 and slot 2 an alias
    // of 0; if the request names 2, slot 2 takes the range and slot 0 is the alias.
    if (request.kind == DriverRequest::Kind::Filter &&
        std::find(members.begin(), members.end(), request.position) != members.end())
      target = request.position;
    ScalarKeyPredicate folded = filters[members.front()].as_scalar().predicate;
    // The first member is also met in the loop; intersecting it with itself changes nothing.
    // Aliases are written only after this loop, because as_scalar() is needed on every member
    // until then.
    for (uint64_t member : members)
      folded = intersect_key_predicates(folded, filters[member].as_scalar().predicate);
    filters[target].as_scalar().predicate = std::move(folded);
    for (uint64_t member : members)
      if (member != target) filters[member] = QueryFilter::alias(target);
  }
}

QResult<PreparedQuery> prepare_query(Database& db, const QuerySpec& spec) {
  const CollectionId collection = spec.collection;
  ZV_TRY(catalog_entry(db, collection));
  if (spec.filters.size() > kMaxQueryFilters)
    return std::unexpected(Error::invalid_input("query has more than 64 filters"));
  const CollectionLayout layout = ZV_TRY(collection_layout(db, collection));

  PreparedQuery prepared;
  prepared.limit = spec.limit;
  prepared.collection = collection;
  // The result keeps the address of `db`, not a copy, so the database context has to outlive the
  // prepared query.
  prepared.context = &db;
  // One prepared filter per spec filter, in order, which is what makes positions interchangeable
  // between the two lists.
  for (uint64_t position = 0; position < spec.filters.size(); ++position)
    prepared.filters.push_back(
        ZV_TRY(prepare_filter(db, collection, layout, spec.filters[position], position)));
  if (std::count_if(prepared.filters.begin(), prepared.filters.end(),
                    [](const QueryFilter& f) { return f.kind() == QueryFilter::Kind::Key; }) > 1)
    return std::unexpected(Error::invalid_input("query has more than one key filter"));
  // Folding comes after all predicates are encoded, as it compares key bytes, and before driver
  // choice, so that the chooser sees one narrowed predicate per index rather than its separate
  // parts.
  fold_scalar_filters(prepared.filters, spec.driver);
  prepared.order = ZV_TRY(prepare_order(db, collection, spec.order));
  ZV_TRY(prepare_projection(spec, prepared.filters, prepared));

  const bool edge_read = reads_reaching_edge(prepared);
  std::optional<uint64_t> traversal;
  // Traversals are counted only when an edge is read; a query that reads none may have several of
  // them or none.
  if (edge_read) {
    uint64_t traversals = 0;
    for (uint64_t position = 0; position < prepared.filters.size(); ++position)
      if (prepared.filters[position].kind() == QueryFilter::Kind::Traversal) {
        ++traversals;
        traversal = position;
      }
    // Zero is refused too, which covers an edge order without any graph filter. Past this test
    // `traversal` holds a value, and the check after driver choice dereferences it.
    if (traversals != 1)
      return std::unexpected(Error::invalid_input(
          "reading the reaching edge requires exactly one graph filter: a row reached by two "
          "traversals has two reaching edges and neither is `the` one"));
  }

  prepared.driver = ZV_TRY(choose_driver(db, spec, prepared.filters, prepared.order));

  if (edge_read) {
    const auto* graph = std::get_if<DriverPlan::Graph>(&prepared.driver.data);
    if (!graph || graph->position != *traversal)
      return std::unexpected(Error::invalid_input(
          "reading the reaching edge requires the traversal that bound it to drive the "
          "candidates; this query's driver is " +
          prepared.driver.summary().debug_text() + ", whose candidates carry no edge"));
  }
  if (auto* order = std::get_if<QueryOrder::Driver>(&prepared.order.data))
    order->locator = driver_locator_for(prepared.driver);

  const auto* scalar_driver = std::get_if<DriverPlan::Scalar>(&prepared.driver.data);
  for (uint64_t position = 0; position < prepared.filters.size(); ++position) {
    QueryFilter& filter = prepared.filters[position];
    if (filter.kind() != QueryFilter::Kind::Scalar) continue;
    QueryFilter::Scalar& scalar = filter.as_scalar();
    const bool walked = scalar_driver && scalar_driver->position == position;
    // Set for an equality the scalar driver does not walk itself. Ranges and nullish predicates
    // get false, and under a quantized vector driver an equality has both this flag and a
    // membership slot.
    scalar.probe = scalar.predicate.kind == ScalarKeyPredicate::Kind::Eq && !walked;
  }

  mark_membership_slots(prepared);
  if (prepared.driver.kind() == CandidateDriverKind::Text) mark_text_merges(prepared);
  if (const auto* nearest = std::get_if<DriverPlan::Nearest>(&prepared.driver.data)) {
    std::optional<double> radius;
    if (nearest->radius) radius = nearest->radius->metres;
    // An absent limit is passed as 0, the same as a limit of zero; an absent radius stays an empty
    // optional.
    prepared.nearest = RingSearch::create(nearest->index, spec.limit.value_or(0), radius,
                                          nearest->lon, nearest->lat);
  }
  return prepared;
}

}  // namespace zorvial::engine
