// ColumnValue: the value of one column of a page row: a JSON value, or one of two markers.
// Absent: the source holds nothing under the name (no such field or member, or a declared
// field never set). Null: the source holds NULL under the name (a declared field in the NULL
// state, an extras member or edge property holding JSON null). A declared json field whose
// stored value is JSON null is the JSON value null, not the Null marker.
#pragma once

#include <cstdint>
#include <utility>

#include "core/engine/src/json/json.h"

namespace zorvial::engine {

struct ColumnValue {
  enum class Kind : uint8_t { Absent, Null, Value };
  Kind kind = Kind::Absent;
  JsonValue value;  // Value only

  static ColumnValue absent() { return ColumnValue{}; }
  static ColumnValue null() { return ColumnValue{Kind::Null, {}}; }
  static ColumnValue of(JsonValue v) { return ColumnValue{Kind::Value, std::move(v)}; }
  bool operator==(const ColumnValue&) const = default;
};

}  // namespace zorvial::engine
