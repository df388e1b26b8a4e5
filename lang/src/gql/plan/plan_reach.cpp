/*
 * Decides for the path searches of a plan whether a node BFS can replace them, then rewrites the
 * plan. The main step list is flattened and decided first, then each branch of each top-level
 * Union over a flat list of its own. The flat lists hold pointers into the plan's own steps, so
 * nothing in the plan may change until the last decision is made. Only then does
 * apply_reach_decisions hand the decisions out, matched to the searches purely by order.
 */
#include "lang/src/gql/plan/plan_reach.h"

#include <atomic>
#include <span>
#include <vector>

#include "core/kernel/src/base/panic.h"
#include "lang/src/gql/plan/reach_decision.h"

namespace zorvial::lang {

namespace {

// Atomic, so that setting it on one thread while another plans is not a data race.
std::atomic<bool> reach_decisions_refused_for_tests{false};

// The decisions for the PathSearch steps of flat[first, end), in order, each with its slots.
std::vector<ReachDecision> decide_reach_range(std::span<const PlanStep* const> flat, size_t first,
                                              size_t end, const GqlPlan& plan,
                                              std::span<const std::span<const Slot>> slots_of) {
  // Only searches inside the range get a decision, but decide_reach receives the whole flat list,
  // since its rules look at steps before and after the search.
  std::vector<ReachDecision> decisions;
  for (size_t index = first; index < end; ++index) {
    if (!std::holds_alternative<PathSearchStep>(flat[index]->step)) continue;
    decisions.push_back(decide_reach(flat, index, plan, slots_of[index]));
  }
  return decisions;
}

// Inner steps follow the step that holds them. The decisions carry no step index, so this order
// must stay the one apply_reach_into walks.
void reach_append_flat(const std::vector<PlanStep>& steps, std::vector<const PlanStep*>& flat) {
  const std::vector<const PlanStep*> more = flatten_steps(steps);
  flat.insert(flat.end(), more.begin(), more.end());
}

// The steps of `steps` from `first` up to `end`, flattened.
void reach_append_flat_range(const std::vector<PlanStep>& steps, size_t first, size_t end,
                             std::vector<const PlanStep*>& flat) {
  for (size_t index = first; index < end; ++index) {
    flat.push_back(&steps[index]);
    if (const auto* optional = std::get_if<OptionalApplyStep>(&steps[index].step)) {
      reach_append_flat(optional->inner, flat);
    } else if (const auto* exists = std::get_if<ExistsApplyStep>(&steps[index].step)) {
      reach_append_flat(exists->inner, flat);
    }
  }
}

// The stage that holds top-level step `index`.
size_t reach_stage_of_step(const GqlPlan& plan, size_t index) {
  // Relies on first_step rising from stage to stage. With stages starting at steps 0, 3 and 5,
  // step 4 passes the start of stage 1 but not of stage 2, so the answer is 1.
  size_t stage = 0;
  while (stage + 1 < plan.stages.size() && plan.stages[stage + 1].first_step <= index) ++stage;
  return stage;
}

// The pointer leads into the plan's own Union step and stays valid because no step or branch is
// added or removed before the decisions are applied.
struct ReachBranchDecisions {
  UnionBranch* branch = nullptr;
  std::vector<ReachDecision> decisions;
};

}  // namespace

void plan_reach_decisions(GqlPlan& plan) {
  if (reach_decisions_refused_for_tests.load()) return;
  if (plan.stages.empty()) kernel::panic("plan_reach_decisions: a plan has a stage");

  // The main list: each flattened step with the slots of its top-level step's stage.
  std::vector<const PlanStep*> flat;
  // Runs parallel to `flat`. The resize fills only the entries just added, so a step with two
  // inner steps adds three entries with the same stage's slots.
  std::vector<std::span<const Slot>> slots_of;
  for (size_t top = 0; top < plan.steps.size(); ++top) {
    reach_append_flat_range(plan.steps, top, top + 1, flat);
    slots_of.resize(flat.size(), plan.stages[reach_stage_of_step(plan, top)].scope.slots());
  }
  const std::vector<ReachDecision> main = decide_reach_range(flat, 0, flat.size(), plan, slots_of);

  std::vector<ReachBranchDecisions> branches;
  for (size_t top = 0; top < plan.steps.size(); ++top) {
    auto* union_step = std::get_if<UnionStep>(&plan.steps[top].step);
    if (!union_step) continue;
    // Stays null when no Project or Union comes before; the branch's flat list then starts with
    // its own steps.
    const PlanStep* layout = nullptr;
    for (size_t before = top; before > 0; --before) {
      const PlanStep& step = plan.steps[before - 1];
      if (std::holds_alternative<ProjectStep>(step.step) ||
          std::holds_alternative<UnionStep>(step.step)) {
        layout = &step;
        break;
      }
    }
    for (UnionBranch& branch : union_step->branches) {
      std::vector<const PlanStep*> branch_flat;
      if (layout) branch_flat.push_back(layout);
      // 1 when a layout step leads the list, otherwise 0. Together with own_end it keeps the
      // layout and the steps after the Union as context only; the latter are decided in the main
      // pass.
      const size_t first = branch_flat.size();
      reach_append_flat(branch.steps, branch_flat);
      const size_t own_end = branch_flat.size();
      reach_append_flat_range(plan.steps, top + 1, plan.steps.size(), branch_flat);
      // The branch's slot table is used for the whole list, including the steps around the branch.
      const std::vector<std::span<const Slot>> branch_slots(branch_flat.size(),
                                                            branch.scope.slots());
      std::vector<ReachDecision> decisions =
          decide_reach_range(branch_flat, first, own_end, plan, branch_slots);
      branches.push_back(ReachBranchDecisions{&branch, std::move(decisions)});
    }
  }

  // This call does not enter Union branches and replaces only PathSearch steps, so the branch
  // pointers are still good for the loop below.
  apply_reach_decisions(plan.steps, main);
  for (ReachBranchDecisions& branch : branches)
    apply_reach_decisions(branch.branch->steps, branch.decisions);
}

void refuse_reach_decisions_for_tests(bool refuse) {
  reach_decisions_refused_for_tests.store(refuse);
}

}  // namespace zorvial::lang
