// The pieces of full-text and spatial filters: the query side of a text match and the result of
// reading a spatial predicate's arguments.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/geo_arg.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

// The query side of a text match. to_tsquery builds it with `tsquery_syntax` set; SEARCH(col, v)
// with `fuzzy` set (typo-tolerant matching); BM25(col, v) with neither.
struct TsQuery {
  ValueExpr source;
  bool tsquery_syntax = false;
  bool fuzzy = false;

  void debug(DebugFmt& f) const;
  bool operator==(const TsQuery&) const = default;
};

// The operator words yield the first four; `col && g` yields Overlaps.
enum class SpatialOp : uint8_t { DWithin, Intersects, Within, Contains, Overlaps };

// The printed name of each SpatialOp: the function words, then the operator.
inline constexpr std::array<const char*, 5> kSpatialOpNames = {"ST_DWITHIN", "ST_INTERSECTS",
                                                               "ST_WITHIN", "ST_CONTAINS", "&&"};

void debug_spatial_op(DebugFmt& f, SpatialOp op);

struct SpatialArgs {
  GeoArg argument;
  std::optional<ValueExpr> radius;  // DWithin only
  bool operator==(const SpatialArgs&) const = default;
};

}  // namespace zorvial::lang
