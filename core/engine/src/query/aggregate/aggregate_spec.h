// AggregateSpec: the caller's description of one aggregate query over one collection (an
// optional group key, up to 16 accumulators, up to 16 HAVING predicates, the order of the
// emitted groups and a limit on their number), as the statement layer hands it to
// plan_aggregate with the statement's residual filters.
//
// The spec borrows its filter list from the caller for the length of the plan_aggregate call;
// the plan keeps what it needs. Index references are IndexId values and field names are
// texts, checked by planning; nothing here is checked on construction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/query/model/query_spec.h"

namespace zorvial::engine {

inline constexpr size_t kMaxAccumulators = 16;
inline constexpr size_t kMaxHavingPredicates = 16;

// The aggregate functions, by their one-byte codes.
enum class AccumulatorKind : uint8_t {
  CountStar = 0,
  Count = 1,
  Sum = 2,
  Min = 3,
  Max = 4,
  Avg = 5
};

// "count(*)", "count", "sum", "min", "max", "avg".
const char* accumulator_kind_label(AccumulatorKind kind);

// What a group is keyed by: the value of a scalar index's column (Index), a declared field read
// from each row (Field), or a scalar index's Int column divided by `divisor`, truncating
// (Divided).
struct GroupKeySpec {
  struct Index {
    IndexId index;
  };
  struct Field {
    std::string name;
  };
  struct Divided {
    IndexId index;
    int64_t divisor = 0;
  };
  enum class Kind : uint8_t { Index, Field, Divided };

  std::variant<Index, Field, Divided> data;

  Kind kind() const { return static_cast<Kind>(data.index()); }
};

// Where an accumulator's input comes from: a scalar index's column, or a field of the row.
struct AccumulatorInput {
  struct Index {
    IndexId index;
  };
  struct Field {
    std::string name;
  };
  enum class Kind : uint8_t { Index, Field };

  std::variant<Index, Field> data;

  Kind kind() const { return static_cast<Kind>(data.index()); }
};

struct AccumulatorSpec {
  AccumulatorKind kind = AccumulatorKind::CountStar;
  std::optional<AccumulatorInput> input;  // none only for CountStar
};

// The comparisons of a HAVING predicate, by their one-byte codes: =, <>, <, <=, >, >=.
enum class HavingOp : uint8_t { Eq = 0, Ne = 1, Lt = 2, Le = 3, Gt = 4, Ge = 5 };

// The finished value of the accumulator at `accumulator` compared with `value` (on the right).
struct HavingPredicate {
  uint64_t accumulator = 0;
  double value = 0;
  HavingOp op = HavingOp::Eq;
};

// The order of the emitted groups: by group key ascending (KeyOrder), or by the finished value
// of the accumulator at `accumulator` (ByAccumulator), descending when `descending` is set.
struct GroupOrder {
  enum class Kind : uint8_t { KeyOrder = 0, ByAccumulator = 1 };
  Kind kind = Kind::KeyOrder;
  bool descending = false;
  uint64_t accumulator = 0;
};

struct AggregateSpec {
  std::optional<uint64_t> group_limit;    // copied into the plan unchanged
  std::optional<GroupKeySpec> group_key;  // none: one group over every candidate
  DriverRequest driver_request;           // Auto or Keys, passed to prepare_query
  GroupOrder group_order;
  std::span<const FilterSpec> filters;        // the statement's residual filters
  std::vector<AccumulatorSpec> accumulators;  // at most 16, in statement order
  std::vector<HavingPredicate> having;        // a conjunction, at most 16
  CollectionId collection;
};

}  // namespace zorvial::engine
