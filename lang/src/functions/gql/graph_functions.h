// The path, list and element functions of GQL: PATH_LENGTH, PATH_FIRST, PATH_LAST, NODES, EDGES,
// IS_ACYCLIC, IS_TRAIL, ELEMENT_ID, SOURCE_NODE_ID, DESTINATION_NODE_ID, LABELS, PROPERTY_NAMES
// and ARRAY_LENGTH, over one argument already evaluated.
//
// Element ids: a node "n1:{collection}.{sequence}", an edge
// "e1:{source collection}.{source sequence}:{graph context}:{edge type}:{destination
// collection}.{destination sequence}:{edge id}".
//
// Most functions walk the value alone. LABELS reads the catalog (a node's collection name) or
// the graph name dictionary (an edge type's name); PROPERTY_NAMES reads a node's stored row, or
// an edge's property bag, charging the statement's budget.
#pragma once

#include <cstdint>

#include "core/engine/src/query/api.h"
#include "lang/src/functions/gql/eval_error.h"

namespace zorvial::lang {

// Function codes: 0 PATH_LENGTH, 1 PATH_FIRST, 2 PATH_LAST, 3 NODES, 4 EDGES, 5 IS_ACYCLIC,
// 6 IS_TRAIL, 7 ELEMENT_ID, 8 SOURCE_NODE_ID, 9 DESTINATION_NODE_ID, 10 LABELS,
// 11 PROPERTY_NAMES, 12 ARRAY_LENGTH.
// Errors: 42804 "{} takes {}, not {}" (the function, "a path", "a list", "an edge" or "a node or
// an edge", the argument's kind name) before anything is read; the engine errors of the reads
// (catalog, dictionary, row and edge reads, budget and cancel) carried as they are.
// REQUIRES: function < 13; the argument is not NULL (a NULL argument gives NULL before this).
[[nodiscard]] EvalResult<engine::GqlValue> eval_path_function(uint8_t function,
                                                              const engine::GqlValue& argument,
                                                              engine::EvalEnv& env);

}  // namespace zorvial::lang
