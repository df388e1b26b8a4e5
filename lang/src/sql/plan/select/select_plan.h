// SelectPlan: a row SELECT over one table as statement execution and EXPLAIN run it: which rows
// it reads (the WHERE conjuncts bound to index atomics), in which order they come (OrderPlan),
// what each output column reports and under which name, and the notes EXPLAIN lists. The plan
// layer turns it into the engine's QuerySpec when the statement runs.
//
// Invariants: (1) `columns` and `outputs` have the same length, one entry per output column in
// select-list order; (2) every OutputSource::Field index is below projection.size() and every
// OutputSource::RowExpr index below row_exprs.size(); (3) a projected name occurs once;
// (4) driver.kind is 4 (Keys) exactly when a top-level filter is a Key atomic, else 0 (Auto),
// and driver.position is 0.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/query/api.h"
#include "lang/src/sql/bind/bind_context.h"
#include "lang/src/sql/bind/compiled_row_expr.h"
#include "lang/src/sql/bind/resolve_value.h"
#include "lang/src/sql/plan/select/compiled_score_expr.h"
#include "lang/src/sql/plan/where/bound_predicate.h"
#include "lang/src/syntax/sql/ranking.h"

namespace zorvial::lang {

// Where one output column's value comes from.
struct OutputSource {
  struct Id {  // the row's entity id
    bool operator==(const Id&) const = default;
  };
  struct Field {  // projected field `index`
    size_t index = 0;
    bool operator==(const Field&) const = default;
  };
  struct Key {  // the row's external key, fetched after the walk
    bool operator==(const Key&) const = default;
  };
  struct Score {  // the statement's ranking value
    bool operator==(const Score&) const = default;
  };
  struct RowExpr {  // row expression `index`, evaluated over the projected fields
    size_t index = 0;
    bool operator==(const RowExpr&) const = default;
  };

  // Tags in this order: Id 0, Field 1, Key 2, Score 3, RowExpr 4.
  std::variant<Id, Field, Key, Score, RowExpr> value;

  bool operator==(const OutputSource&) const = default;
};

// The order the rows come in.
struct OrderPlan {
  struct None {  // the driver's own order
    bool operator==(const None&) const = default;
  };
  struct EntityId {  // ascending entity id: the primary tree walked forwards
    bool operator==(const EntityId&) const = default;
  };
  struct Scalar {
    engine::IndexId index;
    bool descending = false;
    bool operator==(const Scalar&) const = default;
  };
  // Nearest first from a centre, through a ready point index.
  struct Distance {
    engine::IndexId index;
    LonLat centre;
    // Longitude then latitude, when the point reads a parameter, a subquery or a call; empty for
    // a plain literal.
    std::vector<TypedSlot> centre_slots;
    bool operator==(const Distance&) const = default;
  };
  // Best first by BM25 against a text query, through a ready text index.
  struct Bm25 {
    engine::IndexId index;
    std::string terms;
    engine::TextMode mode = engine::TextMode::Any;
    std::optional<TypedSlot> slot;
    bool tsquery_syntax = false;  // the parse flags, kept for a rebind
    bool fuzzy = false;
    bool descending = true;  // always: there is no ascending BM25 walk
    bool operator==(const Bm25&) const = default;
  };
  // Nearest first by vector distance. Both the exact index and the approximate one (a Vamana
  // graph preferred over a quantized index) are carried; which answers is decided where the
  // order runs, from the handle's shortlist setting: the approximate one when the setting is
  // there or no exact index exists, with ef the setting or 100.
  struct Vector {
    DistanceOp metric = DistanceOp::Cosine;
    std::vector<float> query;
    std::optional<TypedSlot> slot;
    std::optional<engine::IndexId> exact;
    std::optional<engine::IndexId> approximate;
    bool descending = false;  // always: the nearest is first
    bool operator==(const Vector&) const = default;
  };
  struct Score {
    CompiledScoreExpr expression;
    bool descending = false;
    bool operator==(const Score&) const = default;
  };

  // Tags in this order: None 0, EntityId 1, Scalar 2, Distance 3, Bm25 4, Vector 5, Score 6.
  std::variant<None, EntityId, Scalar, Distance, Bm25, Vector, Score> value;

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  bool operator==(const OrderPlan&) const = default;
};

// The driver the plan asks the engine for, as the two words of engine::DriverRequest.
struct PlanDriver {
  uint64_t kind = 0;  // 4 Keys, 0 Auto: invariant (4)
  uint64_t position = 0;

  engine::DriverRequest request() const {
    return {static_cast<engine::DriverRequest::Kind>(kind), position};
  }
  bool operator==(const PlanDriver&) const = default;
};

// The driver of a query over top-level bound `filters`, invariant (4): Keys when one is a Key
// atomic, else Auto. SELECT, aggregates and the candidates of a predicated write all ask here.
inline PlanDriver key_filter_driver(std::span<const BoundPredicate> filters) {
  PlanDriver driver;
  for (const BoundPredicate& filter : filters)
    if (filter.get_if<BoundPredicate::Key>() != nullptr)
      driver.kind = static_cast<uint64_t>(engine::DriverRequest::Kind::Keys);
  return driver;
}

struct SelectPlan {
  std::optional<uint64_t> limit;
  PlanDriver driver;
  std::vector<std::string> columns;   // output names
  std::vector<OutputSource> outputs;  // parallel to `columns`
  std::vector<std::string> projection;
  std::vector<BoundPredicate> filters;  // one per WHERE conjunct, in WHERE order
  // Evaluated over the projected fields after the index-side stage; a Column node's position
  // is its field's position in `projection`.
  std::vector<CompiledRowExpr> row_exprs;
  // The notes EXPLAIN lists: one per predicate rewritten into an index range, and one per row
  // function of the answer.
  std::vector<std::string> range_rewrites;
  std::vector<std::string> row_functions;
  OrderPlan order;
  engine::CollectionId collection;

  bool operator==(const SelectPlan&) const = default;
};

}  // namespace zorvial::lang
