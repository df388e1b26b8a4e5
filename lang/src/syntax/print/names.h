// The printed names of column kinds and spatial operators, as every message that embeds one
// shows it: Text, Int, Real, Bool, Json, Geo, Point, Vector(384); DWithin, Intersects, Within,
// Contains, Overlaps (the `&&` operator).
#pragma once

#include <string>

#include "core/engine/src/base/ids.h"
#include "lang/src/syntax/sql/text_spatial.h"

namespace zorvial::lang {

std::string kind_name(engine::Kind kind);
const char* spatial_op_name(SpatialOp op);

}  // namespace zorvial::lang
