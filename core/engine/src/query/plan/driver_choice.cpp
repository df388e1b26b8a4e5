#include "core/engine/src/query/plan/driver_choice.h"

#include <algorithm>
#include <vector>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/query/access/walk_keys.h"
#include "core/engine/src/query/model/geometry_cover.h"
#include "core/engine/src/query/plan/driver_probes.h"
#include "core/engine/src/query/reads/index_reads.h"

namespace zorvial::engine {

namespace {

using FK = QueryFilter::Kind;

QueryError cannot_drive() {
  return QueryError(Error::invalid_input("selected filter cannot drive candidates"));
}

std::optional<uint64_t> first_of(std::span<const QueryFilter> filters, FK kind) {
  for (uint64_t position = 0; position < filters.size(); ++position)
    if (filters[position].kind() == kind) return position;
  return std::nullopt;
}

// The first Scalar filter whose predicate is Empty or Eq.
std::optional<uint64_t> first_equality(std::span<const QueryFilter> filters) {
  for (uint64_t position = 0; position < filters.size(); ++position) {
    if (filters[position].kind() != FK::Scalar) continue;
    ScalarKeyPredicate::Kind kind = filters[position].as_scalar().predicate.kind;
    if (kind == ScalarKeyPredicate::Kind::Empty || kind == ScalarKeyPredicate::Kind::Eq)
      return position;
  }
  return std::nullopt;
}

// Every Point filter is a Radius on the order's index with exactly its centre (or there is
// none). NaN never equals.
bool points_are_order_radii(std::span<const QueryFilter> filters,
                            const QueryOrder::Distance& order) {
  return std::all_of(filters.begin(), filters.end(), [&](const QueryFilter& filter) {
    if (filter.kind() != FK::Point) return true;
    const QueryFilter::Point& point = filter.as_point();
    return point.filter.kind == PointFilter::Kind::Radius && point.index.id == order.index.id &&
           point.filter.lon == order.lon && point.filter.lat == order.lat;
  });
}

QResult<DriverPlan> auto_cascade(Database& db, const QuerySpec& spec,
                                 std::span<const QueryFilter> filters, const QueryOrder& order) {
  // Rule 0: a selective enough filter keeps the approximate vector index from driving.
  if (order.kind() == QueryOrder::Kind::ApproximateVector) {
    bool order_drives = ZV_TRY(approximate_filter_probe(db, spec.collection, filters));
    if (order_drives) return driver_from_order(order, filters);
  }
  const auto* distance = std::get_if<QueryOrder::Distance>(&order.data);
  // Rule 1.
  if (filters.empty()) {
    if (distance) return nearest_driver(distance->index, filters, distance->lon, distance->lat);
    return driver_from_order(order, filters);
  }
  // Rule 2.
  if (auto traversal = first_of(filters, FK::Traversal))
    return driver_from_filter(filters, *traversal);
  // Rule 3.
  if (auto equality = first_equality(filters)) {
    const QueryFilter::Scalar& eq = filters[*equality].as_scalar();
    const bool is_eq = eq.predicate.kind == ScalarKeyPredicate::Kind::Eq;
    if (const auto* scalar = std::get_if<QueryOrder::Scalar>(&order.data)) {
      if (is_eq && eq.index.id != scalar->index.id && spec.limit) {
        bool order_drives = ZV_TRY(
            order_walk_probe(db, scalar->index, scalar->descending, eq.index, eq.predicate.key));
        if (order_drives) return driver_from_order(order, filters);
      }
    } else if (distance) {
      if (is_eq && spec.limit.value_or(0) != 0 && points_are_order_radii(filters, *distance) &&
          all_point_or_scalar_eq(filters)) {
        bool order_drives =
            ZV_TRY(nearest_equality_probe(db, *spec.limit, eq.index, eq.predicate.key));
        if (order_drives) return driver_from_order(order, filters);
      }
    }
    return driver_from_filter(filters, *equality);
  }
  // Rule 4.
  if (auto text = first_of(filters, FK::Text)) return driver_from_filter(filters, *text);
  // Rule 5.
  if (distance) {
    if (points_are_order_radii(filters, *distance))
      return nearest_driver(distance->index, filters, distance->lon, distance->lat);
    if (auto bounded = first_bounded_point_filter(filters))
      return driver_from_filter(filters, *bounded);
    return driver_from_filter(filters, *first_of(filters, FK::Point));
  }
  // Rules 6 to 10.
  if (auto point = first_bounded_point_filter(filters)) return driver_from_filter(filters, *point);
  if (auto geometry = first_bounded_geometry_filter(filters))
    return driver_from_filter(filters, *geometry);
  if (auto scalar = best_scalar_filter(filters)) return driver_from_filter(filters, *scalar);
  if (auto point = first_of(filters, FK::Point)) return driver_from_filter(filters, *point);
  if (auto geometry = first_of(filters, FK::Geometry))
    return driver_from_filter(filters, *geometry);
  // Rule 11.
  DriverPlan plan = driver_from_order(order, filters);
  if (plan.kind() == CandidateDriverKind::Entities)
    if (auto boolean = first_of(filters, FK::Boolean))
      return DriverPlan{DriverPlan::Membership{*boolean}};
  return plan;
}

}  // namespace

QResult<DriverPlan> choose_driver(Database& db, const QuerySpec& spec,
                                  std::span<const QueryFilter> filters, const QueryOrder& order) {
  switch (spec.driver.kind) {
    case DriverRequest::Kind::Entities:
      return DriverPlan{DriverPlan::Entities{}};
    case DriverRequest::Kind::Filter:
      return driver_from_filter(filters, spec.driver.position);
    case DriverRequest::Kind::Order:
      return driver_from_order(order, filters);
    case DriverRequest::Kind::Keys:
      return keys_driver(filters);
    case DriverRequest::Kind::Auto:
      break;
  }
  return auto_cascade(db, spec, filters, order);
}

QResult<DriverPlan> driver_from_filter(std::span<const QueryFilter> filters, uint64_t position) {
  if (position < filters.size() && filters[position].kind() == FK::Alias)
    position = filters[position].as_alias().position;
  if (position >= filters.size()) return std::unexpected(cannot_drive());
  const QueryFilter& filter = filters[position];
  switch (filter.kind()) {
    case FK::Scalar: {
      const QueryFilter::Scalar& scalar = filter.as_scalar();
      return DriverPlan{DriverPlan::Scalar{position, scalar.index, scalar.predicate}};
    }
    case FK::Traversal:
      return DriverPlan{DriverPlan::Graph{filter.as_traversal().position}};
    case FK::Point: {
      const QueryFilter::Point& point = filter.as_point();
      PointCover cover = ZV_TRY(radius_cell_ranges(point.filter));
      return DriverPlan{DriverPlan::Spatial{point.filter, point.index, std::move(cover.ranges),
                                            position, cover.whole_world}};
    }
    case FK::Geometry: {
      const QueryFilter::Geometry& geometry = filter.as_geometry();
      GeometryCover cover = ZV_TRY(geometry_filter_cover(geometry.predicate));
      return DriverPlan{DriverPlan::Geometry{geometry.index, std::move(cover.ranges), position,
                                             cover.box, cover.fallback}};
    }
    case FK::Text:
      return DriverPlan{DriverPlan::Text{position, filter.as_text().query}};
    case FK::Boolean:
      return DriverPlan{DriverPlan::Membership{position}};
    case FK::Alias:
    case FK::JsonEq:
    case FK::Key:
      break;
  }
  return std::unexpected(cannot_drive());
}

DriverPlan driver_from_order(const QueryOrder& order, std::span<const QueryFilter> filters) {
  switch (order.kind()) {
    case QueryOrder::Kind::EntityId:
    case QueryOrder::Kind::Driver:
      return DriverPlan{DriverPlan::Entities{}};
    case QueryOrder::Kind::Scalar:
      return DriverPlan{DriverPlan::Scalar{std::nullopt,
                                           std::get<QueryOrder::Scalar>(order.data).index,
                                           ScalarKeyPredicate::unbounded_range()}};
    case QueryOrder::Kind::ExactVector:
      return DriverPlan{
          DriverPlan::ExactVector{std::get<QueryOrder::ExactVector>(order.data).index}};
    case QueryOrder::Kind::ApproximateVector: {
      const IndexDescriptor& index = std::get<QueryOrder::ApproximateVector>(order.data).index;
      if (index.family == IndexFamily::VamanaGraph)
        return DriverPlan{DriverPlan::VamanaVector{index}};
      return DriverPlan{DriverPlan::QuantizedVector{index}};
    }
    case QueryOrder::Kind::Bm25:
      return DriverPlan{
          DriverPlan::Text{std::nullopt, std::get<QueryOrder::Bm25>(order.data).query}};
    case QueryOrder::Kind::Distance: {
      const auto& distance = std::get<QueryOrder::Distance>(order.data);
      return nearest_driver(distance.index, filters, distance.lon, distance.lat);
    }
    case QueryOrder::Kind::Score: {
      const auto& score = std::get<QueryOrder::Score>(order.data);
      if (score.exact_vector && filters.empty())
        return DriverPlan{DriverPlan::ExactVector{*score.exact_vector}};
      return DriverPlan{DriverPlan::Entities{}};
    }
    case QueryOrder::Kind::Edge: {
      std::optional<uint64_t> traversal = first_of(filters, FK::Traversal);
      ZV_ASSERT(traversal.has_value(), "an Edge order reached driver choice without a traversal");
      return DriverPlan{DriverPlan::Graph{filters[*traversal].as_traversal().position}};
    }
  }
  return DriverPlan{DriverPlan::Entities{}};
}

DriverPlan keys_driver(std::span<const QueryFilter> filters) {
  if (auto key = first_of(filters, FK::Key))
    return DriverPlan{DriverPlan::Keys{*key, filters[*key].as_key().range}};
  return DriverPlan{DriverPlan::Keys{std::nullopt, ScalarKeyPredicate::unbounded_range()}};
}

DriverPlan nearest_driver(const IndexDescriptor& index, std::span<const QueryFilter> filters,
                          double lon, double lat) {
  DriverPlan::Nearest nearest{std::nullopt, index, lon, lat};
  for (uint64_t position = 0; position < filters.size(); ++position) {
    if (filters[position].kind() != FK::Point) continue;
    const QueryFilter::Point& point = filters[position].as_point();
    if (point.filter.kind == PointFilter::Kind::Radius && point.index.id == index.id &&
        point.filter.lon == lon && point.filter.lat == lat) {
      nearest.radius = AbsorbedRadius{point.filter.metres, position};
      break;
    }
  }
  return DriverPlan{std::move(nearest)};
}

bool point_cover_is_bounded(const Result<PointCover>& cover) {
  return cover.has_value() && !cover->whole_world;
}

std::optional<uint64_t> first_bounded_point_filter(std::span<const QueryFilter> filters) {
  for (uint64_t position = 0; position < filters.size(); ++position)
    if (filters[position].kind() == FK::Point &&
        point_cover_is_bounded(radius_cell_ranges(filters[position].as_point().filter)))
      return position;
  return std::nullopt;
}

std::optional<uint64_t> first_bounded_geometry_filter(std::span<const QueryFilter> filters) {
  for (uint64_t position = 0; position < filters.size(); ++position) {
    if (filters[position].kind() != FK::Geometry) continue;
    auto cover = geometry_filter_cover(filters[position].as_geometry().predicate);
    if (cover && !cover->fallback) return position;
  }
  return std::nullopt;
}

std::optional<uint64_t> best_scalar_filter(std::span<const QueryFilter> filters) {
  std::optional<uint64_t> best;
  uint8_t best_preference = 0;
  for (uint64_t position = 0; position < filters.size(); ++position) {
    if (filters[position].kind() != FK::Scalar) continue;
    uint8_t preference = driving_preference(filters[position].as_scalar().predicate);
    if (!best || preference < best_preference) {
      best = position;
      best_preference = preference;
    }
  }
  return best;
}

bool all_point_or_scalar_eq(std::span<const QueryFilter> filters) {
  return std::all_of(filters.begin(), filters.end(), [](const QueryFilter& filter) {
    return filter.kind() == FK::Point ||
           (filter.kind() == FK::Scalar &&
            filter.as_scalar().predicate.kind == ScalarKeyPredicate::Kind::Eq);
  });
}

Result<bool> order_walk_probe(Database& db, const IndexDescriptor& order_index, bool descending,
                              const IndexDescriptor& equality, kernel::Bytes key) {
  const std::vector<uint8_t> prefix = scalar_posting_prefix(order_index.id);
  const uint8_t kind = scalar_kind_of(order_index.kind);
  // Ascending from the prefix, or descending from below its successor.
  std::optional<TxCursor> forward;
  std::optional<TxReverseCursor> backward;
  if (descending) {
    std::vector<uint8_t> end = prefix_successor(prefix);
    backward = ZV_TRY(index_reverse_seek(db, order_index, kernel::Bytes(end.data(), end.size())));
  } else {
    forward = ZV_TRY(tx_cursor_seek(db, index_tree_of(order_index),
                                    kernel::Bytes(prefix.data(), prefix.size())));
  }
  uint64_t hits = 0;
  for (uint64_t read = 0; read < kOrderWalkProbeEntries; ++read) {
    auto entry = forward ? ZV_TRY(forward->peek()) : ZV_TRY(backward->peek());
    if (!entry || !key_has_prefix(entry->key, prefix)) return false;
    PostingKeyParts parts = ZV_TRY(split_posting_key(entry->key.subspan(prefix.size()), kind));
    uint64_t sequence = ZV_TRY(posting_sequence(parts.sequence));
    forward ? forward->step() : backward->step();
    std::vector<uint8_t> posting = posting_key(equality.id, key, sequence);
    auto found = ZV_TRY(read_index_entry(db, equality, posting));
    if (found) ++hits;
  }
  return hits * 16 > 63;
}

}  // namespace zorvial::engine
