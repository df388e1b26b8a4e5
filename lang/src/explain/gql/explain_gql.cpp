/*
 * Composes the whole text in one local string: a header, then for each stage its slot lines and
 * operator lines, then the columns, the budget, the rebind rule and the run's measured figures.
 * Slot lines come from write_slot_description, whose failure leaves through ZV_TRY and drops the
 * string. Operator lines come from write_explain, called once per top-level step. Those calls
 * share one `pending` vector, which collects the edge type names without an id across all stages;
 * the rebind line reads it, so it has to be composed after the stage loop.
 */
#include "lang/src/explain/gql/explain_gql.h"

#include <algorithm>
#include <variant>
#include <vector>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/explain/explain_work_line.h"
#include "lang/src/explain/gql/gql_explain.h"

namespace zorvial::lang {

namespace {

// Folds ASCII letters by hand, so the answer does not depend on a locale. The length test comes
// first and keeps kBase[index] in range: "BASE" matches, "base1" is turned away before the loop.
bool is_base_graph_name(std::string_view name) {
  constexpr std::string_view kBase = "base";
  if (name.size() != kBase.size()) return false;
  for (size_t index = 0; index < name.size(); ++index) {
    const char c = name[index];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kBase[index]) return false;
  }
  return true;
}

// The Named alternative holds a name still without an id. Both the header and the rebind line ask
// this, so they agree on what is pending.
bool context_pending(const GqlPlan& plan) {
  return std::holds_alternative<GraphContextRef::Named>(plan.context.ref);
}

// A name other than base fixed at the base graph's context names a property graph, which is
// read as the base graph.
bool reads_a_property_graph(const GqlPlan& plan) {
  // The id alone cannot tell a property graph from the base graph itself, so a caller must have
  // ruled out the name base before.
  const auto* resolved = std::get_if<GraphContextRef::Resolved>(&plan.context.ref);
  return resolved != nullptr && resolved->id == engine::GraphContextId{0};
}

// The order of the tests decides the answer. The name base goes first because
// reads_a_property_graph looks at the id alone, and reads_edges goes before the context tests, so
// a plan without an edge is described as not read whatever its context holds.
std::string_view graph_description(const GqlPlan& plan) {
  if (is_base_graph_name(plan.graph)) return "the base graph";
  if (!plan.reads_edges) return "not read: no pattern has an edge";
  if (reads_a_property_graph(plan)) return "a property graph, read as the base graph";
  if (!context_pending(plan)) return "a named context";
  return "a named context no edge has used yet: looked up again each time the statement runs";
}

constexpr std::string_view kGqlBudgetLine =
    "budget: every operator stops at the deadline and at a cancel; the work it charges (the "
    "resources above, and binding_rows) is bounded by the caller's budget, and the memory "
    "resources (sort_bytes, list_bytes, queue_entries, predecessor_arcs) by their fixed caps, "
    "which no budget lifts\n";

}  // namespace

QlResult<std::string> explain_gql(engine::Database& db, const GqlPlan& plan,
                                  std::span<const std::string> notices, const GqlRunTotals& run) {
  std::string out;
  const size_t stages = plan.stages.size();
  out += kernel::str_cat("GQL plan over graph `", plan.graph, "` (", graph_description(plan), "), ",
                         stages, " stage", stages == 1 ? "" : "s", "\n");
  out += kernel::str_cat("statement: ", plan.statement_text, "\n");

  // Filled by write_explain at any nesting depth. The same name may occur twice, which does no
  // harm as it is only tested for emptiness.
  std::vector<std::string> pending;
  const std::span<const PlanStep> all(plan.steps);
  for (size_t index = 0; index < stages; ++index) {
    const GqlStage& stage = plan.stages[index];
    const size_t number = index + 1;
    // A stage ends where the next begins, and the last one at the end of the step list. With 5
    // steps and first steps 0 and 3, the stages cover steps 0 to 2 and 3 to 4.
    const size_t end = index + 1 < stages ? plan.stages[index + 1].first_step : all.size();
    // Has to precede subspan: the subtraction is unsigned and would wrap if the stages were out of
    // order. Equal bounds pass and give a stage without steps.
    if (stage.first_step > end || end > all.size())
      kernel::panic("lang/src/explain/gql: a stage's steps lie within the plan's, in order");
    const std::span<const PlanStep> steps = all.subspan(stage.first_step, end - stage.first_step);
    if (stage.outer_select) {
      out += kernel::str_cat("outer SELECT: reads the rows stage ", number - 1,
                             " returned, as the relation's columns, and nothing else of them\n");
      out += kernel::str_cat("stage ", number, " (the outer SELECT):\n");
    } else {
      if (number > 1) {
        out += kernel::str_cat("NEXT: stage ", number, " reads the rows stage ", number - 1,
                               " returned, and nothing else of them\n");
      }
      out += kernel::str_cat("stage ", number, ":\n");
    }
    out += "  slots:\n";
    ZV_TRY(write_slot_description(db, stage.scope.slots(), steps, out));
    // Each branch of a union has a scope of its own, so its slot numbers mean nothing in the
    // stage's slot list and are described separately.
    for (const PlanStep& step : steps) {
      const auto* union_step = std::get_if<UnionStep>(&step.step);
      if (union_step == nullptr) continue;
      for (size_t branch = 0; branch < union_step->branches.size(); ++branch) {
        const UnionBranch& body = union_step->branches[branch];
        out += kernel::str_cat("  branch ", branch + 1, " slots:\n");
        ZV_TRY(write_slot_description(db, body.scope.slots(), body.steps, out));
      }
    }
    out += "  operators, first to last:\n";
    const ExplainStage context = explain_stage(stage.columns, steps, stage.scope.slot_count());
    for (size_t offset = 0; offset < steps.size(); ++offset) {
      // Numbers run on through the plan instead of restarting: a stage whose first step is 3
      // begins with operator 4. From the second stage on, the steps are fed by the previous
      // stage's rows, hence the per-row flag.
      write_explain(plan, steps[offset], kernel::str_cat(stage.first_step + offset + 1), number > 1,
                    stage.scope.slots(), context, pending, out);
    }
  }

  std::string columns;
  // The shorter length bounds the loop, so neither vector is indexed past its end.
  const size_t column_count = std::min(plan.columns.size(), plan.column_types.size());
  for (size_t column = 0; column < column_count; ++column) {
    if (column > 0) columns += ", ";
    columns += kernel::str_cat(plan.columns[column], " ", plan.column_types[column].sql_name());
  }
  out += kernel::str_cat("  columns: ", columns, "\n");
  out += kGqlBudgetLine;
  out +=
      "rebind: yes -- a GQL plan folds no parameter value: every $n is read when an execution "
      "opens";
  // A pending context or a single pending edge type is enough. The sentence is left open until
  // here, and the line feed is added afterwards for both cases.
  if (context_pending(plan) || !pending.empty()) {
    out += ", and the names no edge has used yet are looked up again then";
  }
  out += "\n";
  out += kernel::str_cat("rows: ", run.rows, " in ", run.pages, " page(s)\n");
  out += explain_work_line(run.work);
  // Continues the work line, so it starts with a space and brings the line feed.
  out += kernel::str_cat(
      " binding_rows=", run.gql.binding_rows, " path_states=", run.gql.path_states,
      " queue_entries=", run.gql.queue_entries, " predecessor_arcs=", run.gql.predecessor_arcs,
      " sort_bytes=", run.gql.sort_bytes, " list_bytes=", run.gql.list_bytes, "\n");
  for (const std::string& notice : notices) out += kernel::str_cat("notice: ", notice, "\n");
  return out;
}

}  // namespace zorvial::lang
