// The resolved group key and accumulators of an aggregate plan: what planning made of the
// spec's GroupKeySpec and AccumulatorSpec entries, with every index resolved to its descriptor
// and every field to its declared kind, and whether each value rides the driver's walk (comes
// off the posting of the index the driver walks in its own order, so no row is read for it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/query/aggregate/aggregate_spec.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

// Kinds by their codes: 0 a plain key (an index's column or a field), 1 a divided key, 2 no
// group key.
struct GroupKeyPlan {
  enum class Kind : uint8_t { Plain = 0, Divided = 1, None = 2 };
  Kind kind = Kind::None;
  int64_t divisor = 1;                   // Divided only; at least 1
  std::optional<IndexDescriptor> index;  // the key's scalar index; none for a field or no key
  engine::Kind value_kind;               // the index's or the field's kind; Int when divided
  std::string name;                      // the key column's name
  bool rides = false;                    // the driver walks `index` in its own order
};

struct PlannedAccumulator {
  enum class Source : uint8_t { None, Field, Index };
  Source source = Source::None;          // None only for CountStar
  std::optional<IndexDescriptor> index;  // Index only
  engine::Kind input_kind;               // Int and Real are the numeric kinds
  std::string input_name;                // empty for CountStar
  bool rides = false;                    // the driver walks `index` in its own order
  AccumulatorKind kind = AccumulatorKind::CountStar;
};

}  // namespace zorvial::engine
