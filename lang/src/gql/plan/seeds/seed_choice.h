// This folder: how a pattern node is seeded. plan_scalar_seed chooses one node's seed from its
// predicates (a key lookup, intersected index operations, a node already bound, or a scan);
// push_predicate_into_seeds moves conjuncts written later (a FILTER, the outer WHERE) back into
// the seed of the node their slots trace to (lineage_pushdown.h); plan_vector_seed makes a seed
// deliver its rows in vector-distance order (vector_seed.h). The matchers they share are in
// seed_matchers.h, the slot lineage records in lineage_records.h. All of it is planning: nothing
// reads rows; catalog reads fail only when the catalog does.
//
// SeedChoice: what the predicates of one pattern node allow as its seed. The MATCH planner
// compares the choices of a pattern's nodes, builds the Seed step from the winner and consumes
// the predicates its origins name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/gql/bind/gql_expr.h"
#include "lang/src/gql/plan/gql_plan.h"
#include "lang/src/gql/plan/planner_state.h"

namespace zorvial::lang {

// A predicate offered to a seed besides the node's own: a conjunct of the pattern, skipped when
// an earlier seed already took it.
struct SeedConjunct {
  const GqlExpr* expr = nullptr;
  bool taken = false;
};

// The pattern node a seed is chosen for, as views into the caller's records, which outlive the
// call.
struct SeedNode {
  uint16_t slot = 0;
  std::span<const GqlExpr> predicates;                // its own WHERE's conjuncts, in order
  std::span<const engine::CollectionId> collections;  // its label's collections; empty: none
};

// Where a seed's predicate came from, so the caller drops it from the filters.
struct SeedPredicateOrigin {
  enum class List : uint8_t { Own = 0, Further = 1 };
  List list = List::Own;
  uint32_t node = 0;   // the node's index in the pattern
  uint32_t index = 0;  // the position within that list
  bool operator==(const SeedPredicateOrigin&) const = default;
};

struct SeedChoice {
  struct KeyLookup {
    GqlExpr value;  // the other side of `_key = value`
    SeedPredicateOrigin origin;
  };
  struct Indexed {
    engine::CollectionId collection;
    std::vector<SeedIndexOp> ops;               // in the order found
    std::vector<SeedPredicateOrigin> origins;   // one per operation
    std::vector<SeedStep::IndexEntry> entries;  // (index name, predicate text) per operation
    std::vector<std::string> resources;         // the budget resource names per operation
    bool has_equality = false;                  // some scalar operation compares with =
  };
  struct Bound {};
  struct LabelScan {};
  std::variant<KeyLookup, Indexed, Bound, LabelScan> choice = LabelScan{};
};

// The seed one node's predicates allow. Bound when the node's slot is bound already; else the
// first `_key` equality (own predicates first, then the untaken further ones) is a KeyLookup,
// which no index seed displaces; else, for a node of one collection, every predicate a ready
// plain-field index answers becomes one operation of an Indexed choice; else LabelScan.
// Errors: unsupported "`_key` is text and is compared with {}: a key seed looks up a text key"
// for a `_key` equality with a literal neither text nor null; the catalog's, converted.
[[nodiscard]] QlResult<SeedChoice> plan_scalar_seed(PlannerState& state, uint32_t node_index,
                                                    const SeedNode& node,
                                                    std::span<const SeedConjunct> further);

}  // namespace zorvial::lang
