// The spatial atomics: a spatial leaf bound to the one spatial index of its column. A point
// column answers a lon/lat rectangle (ST_Within against an envelope, `&&`) and a centre with a
// radius (ST_DWithin); a geometry column answers the five spatial predicates over its geometry
// index. Arguments that read a parameter keep a slot so a prepared plan takes new coordinates
// and distances in place.
//
// A distance must be a finite, non-negative number of metres: a negative radius names no
// region, and is refused rather than handed to the index.
#pragma once

#include "core/engine/src/base/ids.h"
#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/sql/bind/compile_context.h"
#include "lang/src/sql/plan/where/bound_predicate.h"
#include "lang/src/syntax/sql/boolean_filter.h"

namespace zorvial::lang {

// The atomic of `leaf` over `collection`. Errors, in the order met: the column's
// ("no column `{}` in this collection"); for a geo column the geometry index's ("a geometry
// index on `{}` ..."), the argument's (check_lon_lat), the syntax error "ST_DWithin needs a
// distance" at byte 0, the distance's; for a point column the point index's, then
// bind_envelope's (ST_Within), check_envelope_args' (`&&`), "{op} on a Point column: the point
// atomics are ..." (ST_Intersects, ST_Contains), "ST_DWithin on a Point column takes a point:
// ..." and the ST_DWithin distance and centre; for any other column the refusal of `&&` or
// "`{}` is declared {}; a spatial predicate needs a Point or a Geo column". A distance that is
// not finite or is negative is "ST_DWithin distance must be finite and non-negative, found {}".
[[nodiscard]] QlResult<BoundPredicate> bind_spatial(CompileContext& context,
                                                    engine::CollectionId collection,
                                                    const Predicate::Spatial& leaf);

// The filter a point slot binds to now, with the checks of the first binding.
[[nodiscard]] QlResult<engine::PointFilter> rebind_point_filter(
    BindContext& bind, const BoundPredicate::Point::Slot& slot);

// The geometry and distance a geometry slot binds to now, with the checks of the first
// binding; DWithin without a distance expression is the syntax error "ST_DWithin needs a
// distance".
struct BoundGeometryArgs {
  engine::Geometry geometry;
  double metres = 0;
};
[[nodiscard]] QlResult<BoundGeometryArgs> rebind_geometry_args(
    BindContext& bind, SpatialOp op, const BoundPredicate::Geometry::Slot& slot);

}  // namespace zorvial::lang
