/*
 * Assembles the plan text front to back in one string: header and statement, one pass over the
 * stages, then columns and notices. The plan keeps a single flat step list in which a stage
 * records just its first step, so the loop cuts out each stage's steps before asking for their
 * text. Slot lines come from write_slot_description and step lines from write_explain. When a slot
 * line fails, the function returns at once and out keeps what was appended before it.
 */
#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "core/kernel/src/base/str.h"
#include "lang/src/explain/gql/gql_explain.h"

namespace zorvial::lang {

namespace {

std::string plan_context_text(const GraphContextRef& context) {
  if (const auto* resolved = std::get_if<GraphContextRef::Resolved>(&context.ref)) {
    // A default-constructed id stands for the base graph, so no number is printed for it.
    if (resolved->id == engine::GraphContextId{}) return "the base graph";
    return kernel::str_cat("graph context ", resolved->id.value);
  }
  return kernel::str_cat("graph context `", std::get<GraphContextRef::Named>(context.ref).name,
                         "`, looked up at each open");
}

}  // namespace

QlResult<void> write_gql_plan_text(engine::Database& db, const GqlPlan& plan,
                                   std::span<const std::string> notices, std::string& out) {
  const size_t stages = plan.stages.size();
  out +=
      kernel::str_cat("GQL plan over graph `", plan.graph, "` (", plan_context_text(plan.context),
                      "), ", stages, " stage", stages == 1 ? "" : "s", "\n");
  out += kernel::str_cat("statement: ", plan.statement_text, "\n");
  std::vector<std::string> unresolved;
  const std::span<const PlanStep> all(plan.steps);
  for (size_t s = 0; s < stages; ++s) {
    const GqlStage& stage = plan.stages[s];
    const size_t first = std::min(stage.first_step, all.size());
    const size_t end =
        s + 1 < stages ? std::min(plan.stages[s + 1].first_step, all.size()) : all.size();
    // With 5 steps and stages starting at 0 and 3, the stages get steps 0 to 2 and 3 to 4. The
    // inner min makes the length 0 when the next stage starts before this one; the unsigned
    // subtraction would otherwise wrap.
    const std::span<const PlanStep> steps = all.subspan(first, end - std::min(first, end));
    // s counts from 0 and the text from 1, so s itself is the printed number of the previous
    // stage.
    if (s > 0) {
      if (stage.outer_select) {
        out += kernel::str_cat("outer SELECT: reads the rows stage ", s,
                               " returned, as the relation's columns, and nothing else of them\n");
      } else {
        out += kernel::str_cat("NEXT: stage ", s + 1, " reads the rows stage ", s,
                               " returned, and nothing else of them\n");
      }
    }
    out += kernel::str_cat("stage ", s + 1, stage.outer_select ? " (the outer SELECT):" : ":",
                           "\n  slots:\n");
    ZV_TRY(write_slot_description(db, stage.scope.slots(), steps, out));
    out += "  operators, first to last:\n";
    const ExplainStage context = explain_stage(stage.columns, steps, stage.scope.slot_count());
    for (size_t i = 0; i < steps.size(); ++i) {
      // Numbers run on across stages: a stage whose first step has index 3 starts at number 4.
      write_explain(plan, steps[i], kernel::str_cat(first + i + 1), s > 0, stage.scope.slots(),
                    context, unresolved, out);
    }
    // Each branch has a scope of its own whose slot numbers restart at 0, so it needs its own slot
    // list.
    for (const PlanStep& step : steps) {
      const auto* union_step = std::get_if<UnionStep>(&step.step);
      if (union_step == nullptr) continue;
      for (size_t b = 0; b < union_step->branches.size(); ++b) {
        const UnionBranch& branch = union_step->branches[b];
        out += kernel::str_cat("  branch ", b + 1, " slots:\n");
        ZV_TRY(write_slot_description(db, branch.scope.slots(), branch.steps, out));
      }
    }
  }
  std::string columns;
  for (const std::string& column : plan.columns) {
    if (!columns.empty()) columns += ", ";
    columns += column;
  }
  out += kernel::str_cat("columns: ", columns, "\n");
  for (const std::string& notice : notices) out += kernel::str_cat("notice: ", notice, "\n");
  return {};
}

}  // namespace zorvial::lang
