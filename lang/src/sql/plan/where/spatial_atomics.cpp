/*
 * Turns a spatial leaf into an atomic over its column's spatial index, choosing the geometry or
 * the point path by the column's kind. Both paths look up the index first, copy the argument and
 * distance into a slot, and then call the same rebind function that a prepared plan uses later, so
 * the first binding and every rebind apply identical checks. The slot stays on the atomic only
 * when its argument or distance reads a parameter; otherwise the bound values are final.
 */
#include "lang/src/sql/plan/where/spatial_atomics.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "core/engine/src/geometry/coordinate_text.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/refuse/refuse.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/bind/resolve_value.h"
#include "lang/src/syntax/print/names.h"

namespace zorvial::lang {

namespace {

using PointSlot = BoundPredicate::Point::Slot;
using GeometrySlot = BoundPredicate::Geometry::Slot;

QlError missing_distance() { return QlError::syntax("ST_DWithin needs a distance", 0); }

// The radius of ST_DWithin in metres.
QlResult<double> bind_distance(BindContext& bind, const std::optional<ValueExpr>& metres) {
  // The distance is optional in the leaf and in both slots, so its absence is reported here before
  // anything dereferences it.
  if (!metres) return std::unexpected(missing_distance());
  const double distance = ZV_TRY(bind_number(bind, *metres));
  // The finiteness test is needed beside the sign test: NaN < 0 is false, so NaN would pass the
  // second half alone. Zero is accepted.
  if (!std::isfinite(distance) || distance < 0) {
    std::string message = "ST_DWithin distance must be finite and non-negative, found ";
    engine::append_shortest_positional(distance, message);
    return std::unexpected(QlError::parameter(std::move(message)));
  }
  return distance;
}

// A missing distance counts as reading no parameter, so only the argument then decides whether a
// slot is kept.
bool distance_reads_parameter(const std::optional<ValueExpr>& metres) {
  return metres && reads_parameter(*metres);
}

QlResult<BoundPredicate> bind_geometry_leaf(CompileContext& context,
                                            engine::CollectionId collection,
                                            const Predicate::Spatial& leaf) {
  const engine::IndexId index =
      ZV_TRY(find_index(context, collection, leaf.column, engine::IndexFamily::SpatialGeometry, {},
                        "a geometry index"));
  // The distance is copied for DWithin alone. A distance on a leaf with another predicate is
  // dropped here, so it is never bound and cannot cause a slot to be kept.
  const GeometrySlot slot{*leaf.argument, leaf.predicate == SpatialOp::DWithin
                                              ? leaf.metres
                                              : std::optional<ValueExpr>()};
  BoundGeometryArgs args = ZV_TRY(rebind_geometry_args(context.bind, leaf.predicate, slot));
  // For predicates other than DWithin args.metres is the 0 that rebind_geometry_args starts from,
  // not a value taken from the statement.
  BoundPredicate::Geometry atomic{index, leaf.predicate, std::move(args.geometry), args.metres,
                                  std::nullopt};
  if (reads_parameter(slot.argument) || distance_reads_parameter(slot.metres)) atomic.slot = slot;
  return BoundPredicate{std::move(atomic)};
}

// Called only for Intersects and Contains; any other operator would come out as "Contains", so a
// new caller needs its own case here.
const char* point_op_word(SpatialOp op) {
  return op == SpatialOp::Intersects ? "Intersects" : "Contains";
}

QlResult<BoundPredicate> bind_point_leaf(CompileContext& context, engine::CollectionId collection,
                                         const Predicate::Spatial& leaf) {
  const engine::IndexId index = ZV_TRY(find_index(
      context, collection, leaf.column, engine::IndexFamily::SpatialPoint, {}, "a point index"));
  // Radius is the starting form and the one DWithin keeps; Within and Overlaps replace it below.
  // The distance stays empty except for DWithin.
  PointSlot slot{PointSlot::Form::Radius, *leaf.argument, std::nullopt};
  switch (leaf.predicate) {
    case SpatialOp::Within:
      slot.form = PointSlot::Form::Envelope;
      break;
    case SpatialOp::Overlaps:
      slot.form = PointSlot::Form::OverlapBox;
      break;
    case SpatialOp::Intersects:
    case SpatialOp::Contains:
      return std::unexpected(QlError::unsupported(kernel::str_cat(
          point_op_word(leaf.predicate),
          " on a Point column: a Point column answers ST_Within(col, ST_MakeEnvelope(...)) and "
          "ST_DWithin(col, ST_MakePoint(lon, lat)::geography, metres)")));
    case SpatialOp::DWithin:
      // This check protects the std::get in rebind_point_filter, which throws on any other
      // alternative. A later rebind takes the stored slot, whose argument has already passed here.
      if (!std::holds_alternative<GeoArg::Point>(leaf.argument->value))
        return std::unexpected(
            QlError::unsupported("ST_DWithin on a Point column takes a point: write "
                                 "ST_DWithin(col, ST_MakePoint(lon, lat)::geography, metres)"));
      slot.metres = leaf.metres;
      break;
  }
  // The filter is computed from the slot before the slot may be moved into the atomic below;
  // swapping the two steps would bind from a moved-from slot.
  const engine::PointFilter filter = ZV_TRY(rebind_point_filter(context.bind, slot));
  BoundPredicate::Point atomic{index, filter, std::nullopt};
  if (reads_parameter(slot.argument) || distance_reads_parameter(slot.metres))
    atomic.slot = std::move(slot);
  return BoundPredicate{std::move(atomic)};
}

}  // namespace

QlResult<BoundPredicate> bind_spatial(CompileContext& context, engine::CollectionId collection,
                                      const Predicate::Spatial& leaf) {
  const engine::Kind kind = ZV_TRY(column_kind(context, collection, leaf.column));
  if (kind.code == engine::Kind::Geo) return bind_geometry_leaf(context, collection, leaf);
  if (kind.code == engine::Kind::Point) return bind_point_leaf(context, collection, leaf);
  // `&&` on a column that is neither Geo nor Point gets its own refusal; the other operators share
  // the message that names the column's declared kind.
  if (leaf.predicate == SpatialOp::Overlaps) return std::unexpected(refuse::sql("&&"));
  return std::unexpected(
      QlError::unsupported(kernel::str_cat("`", leaf.column, "` is declared ", kind_name(kind),
                                           "; a spatial predicate needs a Point or a Geo column")));
}

QlResult<engine::PointFilter> rebind_point_filter(BindContext& bind, const PointSlot& slot) {
  switch (slot.form) {
    case PointSlot::Form::Envelope:
      return bind_envelope(bind, slot.argument);
    case PointSlot::Form::OverlapBox:
      return check_envelope_args(bind, slot.argument);
    // Radius leaves the switch and is handled below, because it needs a centre and a distance
    // where the two box forms need the argument alone.
    case PointSlot::Form::Radius:
      break;
  }
  const auto& centre = std::get<GeoArg::Point>(slot.argument.value);
  // A missing distance is reported before the centre is bound, while a bad distance value is
  // reported only after the centre has passed.
  if (!slot.metres) return std::unexpected(missing_distance());
  const LonLat point = ZV_TRY(bind_point(bind, centre.lon, centre.lat));
  const double metres = ZV_TRY(bind_distance(bind, slot.metres));
  // The radius comes first, then longitude, then latitude; all three are plain doubles, so the
  // compiler would not catch a swap.
  return engine::PointFilter::radius(metres, point.lon, point.lat);
}

QlResult<BoundGeometryArgs> rebind_geometry_args(BindContext& bind, SpatialOp op,
                                                 const GeometrySlot& slot) {
  BoundGeometryArgs out{ZV_TRY(check_lon_lat(bind, slot.argument)), 0};
  if (op == SpatialOp::DWithin) out.metres = ZV_TRY(bind_distance(bind, slot.metres));
  return out;
}

}  // namespace zorvial::lang
