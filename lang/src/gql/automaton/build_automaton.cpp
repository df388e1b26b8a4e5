/*
 * Succeeds with a default-constructed AutomatonPlan for whatever input, since the result depends
 * on none of the three arguments.
 */
#include "lang/src/gql/automaton/build_automaton.h"

#include <utility>

namespace zorvial::lang {

QlResult<AutomatonPlan> build_automaton(CompiledPattern pattern, PlannerState& state,
                                        bool bind_end) {
  (void)pattern;
  (void)state;
  (void)bind_end;
  return AutomatonPlan{};
}

}  // namespace zorvial::lang
