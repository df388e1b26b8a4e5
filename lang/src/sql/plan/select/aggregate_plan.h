// AggregatePlan: a SELECT that folds rows (an aggregate in the select list, DISTINCT, GROUP BY or
// HAVING), compiled: one group key (or the whole collection), the accumulators, the HAVING
// comparisons over them, an optional order of the groups and the output columns, each the group
// key or one accumulator. The aggregation executor runs it through the engine's AggregateSpec
// (`to_aggregate_spec`), with the bound filters translated by the plan layer.
//
// Invariants of a compiled plan: (1) every accumulator position named by an output, a HAVING
// term or the group order lies below the accumulator count; (2) an output reports the group key
// only when the group key is not Whole; (3) output names and output sources are parallel.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/query/api.h"
#include "lang/src/sql/plan/select/select_plan.h"
#include "lang/src/sql/plan/where/bound_predicate.h"
#include "lang/src/syntax/sql/boolean_filter.h"

namespace zorvial::lang {

// One accumulator: its function and where its input comes from (none for count(*); a ready
// scalar index over the argument column when there is one, else the column read from rows).
struct AccumulatorSpec {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Index {
    engine::IndexId index;
    bool operator==(const Index&) const = default;
  };
  struct Column {
    std::string name;
    bool operator==(const Column&) const = default;
  };

  engine::AccumulatorKind kind = engine::AccumulatorKind::CountStar;
  std::variant<None, Index, Column> input;

  bool operator==(const AccumulatorSpec&) const = default;
};

// `accumulator op operand`, applied to a finished group.
struct HavingTerm {
  uint64_t accumulator = 0;
  CompareOp op = CompareOp::Eq;
  double operand = 0;

  bool operator==(const HavingTerm&) const = default;
};

// What a group is keyed by.
struct GroupKeySource {
  // No GROUP BY and no DISTINCT: one group of every candidate.
  struct Whole {
    bool operator==(const Whole&) const = default;
  };
  // A column with a ready scalar index; keys come from the index.
  struct Indexed {
    engine::IndexId index;
    bool operator==(const Indexed&) const = default;
  };
  // `col / n` over an Int column's ready scalar index: the truncating quotient.
  struct Divided {
    engine::IndexId index;
    int64_t divisor = 1;
    bool operator==(const Divided&) const = default;
  };
  // A column without a ready scalar index; keys are read from rows.
  struct RowColumn {
    std::string column;
    bool operator==(const RowColumn&) const = default;
  };

  // Tags in this order: Whole 0, Indexed 1, Divided 2, RowColumn 3.
  std::variant<Whole, Indexed, Divided, RowColumn> value;

  bool operator==(const GroupKeySource&) const = default;
};

// The groups ordered by one accumulator's finished value.
struct GroupOrderByAccumulator {
  bool descending = false;
  uint64_t accumulator = 0;

  bool operator==(const GroupOrderByAccumulator&) const = default;
};

struct AggregatePlan {
  // What one output column of a folded answer reports.
  struct OutputSource {
    struct GroupKey {
      bool operator==(const GroupKey&) const = default;
    };
    struct Accumulator {
      uint64_t index = 0;
      // The text form of an Int value: a min or max over a declared date/time column answers
      // as that column does; every other accumulator as it is (Integer).
      engine::GroupKeyRendering rendering = engine::GroupKeyRendering::Integer;
      bool operator==(const Accumulator&) const = default;
    };
    std::variant<GroupKey, Accumulator> value;

    bool operator==(const OutputSource&) const = default;
  };

  std::optional<uint64_t> limit;  // the LIMIT as written: a limit on the groups
  // The key-filter word: Keys (4) when a top-level bound filter is a Key atomic, else Auto (0),
  // as in SelectPlan.
  PlanDriver driver;
  std::vector<std::string> output_names;     // in select-list order
  std::vector<OutputSource> output_sources;  // parallel to output_names
  std::vector<BoundPredicate> filters;       // one per WHERE conjunct, in order
  // The select list's aggregates in order, then those only HAVING names.
  std::vector<AccumulatorSpec> accumulators;
  std::vector<HavingTerm> having;  // in HAVING order
  std::string reserved;            // part of the layout; left empty
  GroupKeySource group_key;
  std::optional<GroupOrderByAccumulator> group_order;  // none: the groups in key order
  engine::CollectionId collection;
  engine::GroupKeyRendering rendering = engine::GroupKeyRendering::Integer;

  bool operator==(const AggregatePlan&) const = default;
};

// The engine's AggregateSpec of `plan` over `filters`, the plan's bound filters translated in
// the same order. The spec borrows `filters` and copies the rest.
engine::AggregateSpec to_aggregate_spec(const AggregatePlan& plan,
                                        std::span<const engine::FilterSpec> filters);

// The executor's output columns of `plan`, in output order.
std::vector<engine::AggregateColumn> aggregate_columns(const AggregatePlan& plan);

}  // namespace zorvial::lang
