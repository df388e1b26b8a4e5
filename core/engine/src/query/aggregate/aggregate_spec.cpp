/*
 * Maps each aggregate function code to its fixed label, a string literal that callers need not
 * free.
 */
#include "core/engine/src/query/aggregate/aggregate_spec.h"

namespace zorvial::engine {

const char* accumulator_kind_label(AccumulatorKind kind) {
  switch (kind) {
    case AccumulatorKind::CountStar:
      return "count(*)";
    case AccumulatorKind::Count:
      return "count";
    case AccumulatorKind::Sum:
      return "sum";
    case AccumulatorKind::Min:
      return "min";
    case AccumulatorKind::Max:
      return "max";
    case AccumulatorKind::Avg:
      return "avg";
  }
  // Reached only by a value outside the six enumerators.
  return "count";
}

}  // namespace zorvial::engine
