// The geometry readers' refusals as language errors. The engine's readers of geometry text
// (WKT, WKB, GeoJSON, geometry literals) refuse with engine errors: InvalidInput for a text that
// cannot be read, Unsupported for a geometry the system does not store. The language layer
// reports the first as its parameter error and the second as unsupported, with the same
// messages.
#pragma once

#include "core/engine/src/base/error.h"
#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

// InvalidInput becomes Parameter and Unsupported becomes Unsupported, message unchanged; any
// other engine error goes through QlError::from_engine_error.
QlError from_geometry_reader(const engine::Error& error);

}  // namespace zorvial::lang
