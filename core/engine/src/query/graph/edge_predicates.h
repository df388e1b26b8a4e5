// The conditions a traversal puts on the stored properties of the edges it crosses: each
// traversal filter's edge conditions compiled once per search into EdgePropertyPredicates,
// which borrow from the filter, and the test of one edge's decoded properties against them.
//
// Comparison of a property value v with a literal, v on the left:
//   bool literal     v a JSON bool; false before true (a literal without payload is false)
//   integer literal  v a JSON number: as 64-bit signed integers when v is a signed integer or
//                    an unsigned one up to 2^63 - 1, else as doubles with the literal converted
//   float literal    v a JSON number, converted to a double; compared as doubles
//   text literal     v a JSON string; bytewise, a proper prefix first
// Any other pairing, and a double comparison with a NaN on either side, fails the condition
// whatever its operator (so a missing or null property fails even "not equal").
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/engine/src/json/json.h"
#include "core/engine/src/query/model/query_filter.h"

namespace zorvial::engine {

// One compiled edge condition. The views borrow from the EdgeCondition it was compiled from.
struct EdgePropertyPredicate {
  enum class Literal : uint8_t { Bool, Integer, Float, Text };
  // The comparison codes of EdgeCondition::comparison.
  enum class Op : uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

  Literal literal = Literal::Bool;
  bool boolean = false;
  int64_t integer = 0;
  double real = 0;
  std::string_view text;
  std::string_view property;
  uint8_t op = 0;  // an Op; any other code fails the condition
};

// The predicates of `conditions`, in their order. REQUIRES: `conditions` outlives the result.
std::vector<EdgePropertyPredicate> compile_edge_predicates(
    std::span<const EdgeCondition> conditions);

// True when every predicate holds for `properties` (an empty list always holds); a predicate
// holds when `properties` is an object with a member of the predicate's name (compared as
// bytes) whose value compares with the literal as the file comment says.
bool edge_properties_match(const JsonValue& properties,
                           std::span<const EdgePropertyPredicate> predicates);

}  // namespace zorvial::engine
