// The path patterns of one MATCH compiled against the stage's scope and the catalog.
//
// Pass 1 walks every pattern in written order: it binds the path variable, resolves labels to
// collections (a name naming none fails before the node's variable is bound) and edge type
// names to edge types (a name the dictionary does not hold is a notice, kept as a name and
// looked up again at every open), binds every element to a slot, inventing anonymous node
// positions where a repeat needs its own ends, and runs the profile checks of path patterns.
// Pass 2, once every variable of the MATCH is bound, compiles the element predicates and the
// COST, then the MATCH's WHERE. A pattern that needs no path search (no keyword, no path
// variable, no quantifier) is a chain; any other is an automaton pattern for the path search.
//
// On an error nothing is returned; slots bound before it stay in the scope (the statement
// fails with it).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/gql/bind/gql_expr.h"
#include "lang/src/gql/bind/param_types.h"
#include "lang/src/gql/plan/automaton/compiled_pattern.h"
#include "lang/src/syntax/sql/gql_ast.h"

namespace zorvial::lang {

// One compiled path pattern.
struct PatternPlan {
  // Node 0, edge 0, node 1, ...: edge i joins position i to position i+1.
  struct Chain {
    std::vector<PatternPosition> positions;
    std::vector<PatternLink> edges;  // every one a PatternLink::Edge
  };
  struct Automaton {
    CompiledPattern pattern;
  };
  std::variant<Automaton, Chain> plan;

  bool is_chain() const { return std::holds_alternative<Chain>(plan); }
};

struct CompiledMatch {
  std::vector<PatternPlan> patterns;  // in written order
  std::vector<Conjunct> where;        // the MATCH's WHERE split at AND; empty without one
};

// Compiles one MATCH's path patterns and its WHERE. `pattern_counter` is the caller's running
// count of path patterns: each pattern takes its value as its pattern index and advances it by
// one (wrapping). Notices ("edge type `t` has no edge yet: ...") are appended to `notices`.
// Errors: the binder's, the expression resolver's and the type checker's; "no collection named
// `{}`"; the edge type lookup's converted; the profile refusals of pattern_checks.h.
[[nodiscard]] QlResult<CompiledMatch> compile_path_pattern(engine::Database& db, StageTypes& types,
                                                           std::span<const PathPattern> patterns,
                                                           const AstExpr* where,
                                                           uint16_t& pattern_counter,
                                                           std::vector<std::string>& notices);

// Appends each name of the label expression the list does not hold yet (bytes compared), in
// order of first appearance.
void collect_label_names(const LabelExpr& labels, std::vector<std::string>& names);

// Splits a compiled condition at its And nodes (left first) and appends each part with the
// slots it reads.
void split_conjuncts(GqlExpr expr, std::vector<Conjunct>& out);

}  // namespace zorvial::lang
