// BindContext: what binding reads, the database view of the statement being compiled (its
// catalog, and rows by external key for a scalar subquery), the statement's parameters and the
// services a value may call. SlotValue and TypedSlot: a bound scalar value, and the place in a
// plan that keeps a bound value with the expression it came from so a new parameter list can be
// bound into it again.
//
// A context belongs to one compilation on one thread; `folded_at_prepare` records that a value
// was taken at prepare from stored data or a function call, which a later write or call may
// answer differently, so the plan is never served twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/param_value.h"
#include "lang/src/sql/bind/compile_seams.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

struct BindContext {
  BindContext(engine::Database& database, std::vector<ParamValue> parameters)
      : db(&database), params(std::move(parameters)) {}

  engine::Database* db;  // never null
  std::vector<ParamValue> params;
  CompileSeams seams;
  bool folded_at_prepare = false;
};

// The value of a scalar slot.
struct SlotValue {
  struct Nullish {
    bool operator==(const Nullish&) const = default;
  };
  // Tags in this order: Nullish 0, Text 1, I64 2, F64 3, Bool 4.
  std::variant<Nullish, std::string, int64_t, double, bool> value;

  bool operator==(const SlotValue&) const = default;
  void debug(DebugFmt& f) const;
};

// Where a slot's value sits in the atomic it belongs to.
enum class SlotSide : uint8_t { Eq = 0, Lower = 1, Upper = 2 };

// A bound value's place in a plan: the expression it was bound from (none for a constant, never
// rebound), the column it was bound for and its side. Scalar atomics use sides 0 equality,
// 1 lower, 2 upper; key atomics 0 lower and 1 upper.
struct TypedSlot {
  std::optional<ValueExpr> expr;
  std::string column;
  uint8_t side = 0;

  bool operator==(const TypedSlot&) const = default;
};

}  // namespace zorvial::lang
