/*
 * Chooses the language error by the engine error's kind; the first two cases carry message(),
 * without the engine's prefix.
 */
#include "lang/src/base/geometry_error.h"

namespace zorvial::lang {

QlError from_geometry_reader(const engine::Error& error) {
  switch (error.kind()) {
    case engine::Error::Kind::InvalidInput:
      return QlError::parameter(error.message());
    case engine::Error::Kind::Unsupported:
      return QlError::unsupported(error.message());
    default:
      return QlError::from_engine_error(error);
  }
}

}  // namespace zorvial::lang
