/*
 * Looks up display names in tables indexed by enum value, so each table must keep the order of its
 * enum.
 */
#include "lang/src/syntax/print/names.h"

#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

std::string kind_name(engine::Kind kind) {
  static constexpr const char* kNames[] = {"Text", "Int", "Real",  "Bool",
                                           "Json", "Geo", "Point", "Vector"};
  // Returned before the lookup because the name has to include the dimension.
  if (kind.code == engine::Kind::Vector) return kernel::str_cat("Vector(", kind.dimension, ")");
  return kNames[kind.code];
}

const char* spatial_op_name(SpatialOp op) {
  static constexpr const char* kNames[] = {"DWithin", "Intersects", "Within", "Contains",
                                           "Overlaps"};
  return kNames[static_cast<size_t>(op)];
}

}  // namespace zorvial::lang
