// The path automaton a quantified, selective or path-variable pattern runs as: a straight chain
// of node positions joined by links, the repeats that loop over stretches of it, the row slots
// the search writes, and the path mode. The GQL planner builds it; the engine checks it again
// before it builds a PathSearch (check_path_automaton) and never trusts it unchecked.
//
// Link i joins position i and position i+1. A position i lies inside repeat R when
// R.first <= i <= R.last; a link j when R.first <= j < R.last. The link first-1 enters R and the
// link last leaves it; both are SameNode, so only an edge move changes the current node.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/query/gql/value/gql_type.h"

namespace zorvial::engine {

enum class PathMode : uint8_t { Walk = 0, Trail = 1, Acyclic = 2 };

// Numbered as everywhere past the parser: 0 every path, 1 ANY, 2 ANY SHORTEST, 3 ANY CHEAPEST.
enum class PathSelector : uint8_t { Every = 0, Any = 1, AnyShortest = 2, AnyCheapest = 3 };

struct AutomatonPosition {
  std::optional<uint32_t> predicate;                     // the node's WHERE, an expression id
  std::optional<std::vector<CollectionId>> collections;  // absent: any collection
  std::optional<uint16_t> slot;                          // the search binds the node here
};

struct AutomatonLink {
  enum class Kind : uint32_t { PlainEdge = 0, EdgeWithPredicate = 1, SameNode = 2 };
  Kind kind = Kind::PlainEdge;
  uint32_t predicate = 0;  // EdgeWithPredicate only
  GraphContextId context;
  std::optional<std::vector<EdgeTypeId>> edge_types;  // absent: any type
  std::optional<uint16_t> slot;                       // the search binds the edge here
  uint8_t direction = 0;  // 0 leaves the current node, 1 enters it, 2 either
};

struct AutomatonRepeat {
  std::optional<uint32_t> upper;  // absent: unbounded
  uint32_t lower = 0;
  uint16_t first = 0;
  uint16_t last = 0;
};

// A group variable: the slot that receives, per produced row, the list of the elements bound
// at one position or link of a repeat, one per iteration.
struct GroupSlot {
  uint16_t slot = 0;
  GqlType element;  // the type of one element of the list
};

// One step out of a (position, iteration) state.
struct Move {
  enum class Kind : uint8_t { None, Step, Edge };
  Kind kind = Kind::None;
  uint64_t target = 0;     // Step: the position to go to, on the same node
  uint32_t iteration = 0;  // Step: the iteration count there
  uint64_t link = 0;       // Edge: cross one edge over this link to position link+1
};

struct PathAutomaton {
  std::vector<AutomatonPosition> positions;
  std::vector<AutomatonLink> links;
  std::vector<AutomatonRepeat> repeats;
  std::vector<GroupSlot> group_slots;
  std::optional<uint16_t> path_slot;
  PathMode mode = PathMode::Walk;

  // The moves out of position `position` with `iteration` completed iterations of the repeat
  // the state is in (0 outside repeats), in the order the searches try them: looping back
  // before leaving a repeat, entering before skipping it. The second is None whenever the
  // first is. Pure; total on an automaton that passed check_path_automaton.
  std::pair<Move, Move> moves_from(uint64_t position, uint32_t iteration) const;
};

// Checks an automaton against rows of `width` slots before a PathSearch is built over it;
// `has_selector` is true for ANY, ANY SHORTEST and ANY CHEAPEST. Errors: InvalidInput with the
// failed rule's message.
[[nodiscard]] Result<void> check_path_automaton(const PathAutomaton& automaton, uint16_t width,
                                                bool has_selector);

}  // namespace zorvial::engine
