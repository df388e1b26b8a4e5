// FoldedAtom: the one scalar atomic a date/time or text-key predicate compiles to. Its values
// are folded at prepare, so it keeps no typed slot: a value that read a parameter leaves a
// rebind reason instead (folded_value.h).
#pragma once

#include <variant>

#include "core/engine/src/base/ids.h"
#include "lang/src/sql/bind/bind_context.h"
#include "lang/src/sql/bind/range_bound.h"

namespace zorvial::lang {

struct FoldedAtom {
  using Eq = ScalarEq;
  using Range = ScalarRange;
  engine::IndexId index;  // the scalar index that answers it
  std::variant<Eq, Range> shape;
  bool operator==(const FoldedAtom&) const = default;
};

}  // namespace zorvial::lang
