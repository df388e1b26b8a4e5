/*
 * Collects the slots that an expression or a plan step reads by dispatching on the kind of step
 * and appending to one output vector that all the helpers share. Each expression is walked into a
 * vector of its own before it is appended, so what an earlier expression read never affects what a
 * later one reports. Only a CallApply folds in the steps nested in it, by recursion.
 */
#include "lang/src/gql/plan/read_slots.h"

#include "core/kernel/src/base/panic.h"
#include "lang/src/gql/bind/expr_walks.h"

namespace zorvial::lang {

namespace {

void append_expr_slots(const GqlPlan& plan, ExprId id, std::vector<uint16_t>& out) {
  const std::vector<uint16_t> slots = slots_of_expr(plan.exprs, id);
  out.insert(out.end(), slots.begin(), slots.end());
}

// The operand is an expression held inside the operation and not an id in the plan's table, so it
// is walked directly with expr_collect.
void append_seed_ops(const std::vector<SeedIndexOp>& ops, std::vector<uint16_t>& out) {
  for (const SeedIndexOp& op : ops) {
    if (const auto* scalar = std::get_if<SeedIndexOp::Scalar>(&op.op)) {
      std::vector<uint16_t> slots;
      expr_collect(scalar->value, slots);
      out.insert(out.end(), slots.begin(), slots.end());
    }
  }
}

// Declared ahead because StepReads calls it for the body of a CallApply, while its definition
// needs StepReads.
void append_step_reads(const PlanStep& step, const GqlPlan& plan, std::vector<uint16_t>& out);

// There is one overload per step type and no catch-all, so a new step type does not compile until
// its reads are stated here.
struct StepReads {
  const GqlPlan& plan;
  std::vector<uint16_t>& out;

  void operator()(const SeedStep& seed) const {
    // The meaning of seed.argument depends on the source: an expression id for KeyLookup, an index
    // into plan.seeds for Index.
    switch (seed.source) {
      case SeedStep::Source::KeyLookup:
        append_expr_slots(plan, seed.argument, out);
        return;
      case SeedStep::Source::Index: {
        ZV_ASSERT(seed.argument < plan.seeds.size(), "lang/src/gql/plan: seed index ",
                  seed.argument, " outside a table of ", plan.seeds.size());
        std::visit([&](const auto& spec) { append_seed_ops(spec.ops, out); },
                   plan.seeds[seed.argument]);
        return;
      }
      case SeedStep::Source::Bound:
        out.push_back(seed.source_slot);
        return;
      case SeedStep::Source::Scan:
        return;
    }
  }
  void operator()(const ExpandStep& expand) const {
    out.push_back(expand.near_slot);
    // An unbound far slot is left out, because a check against the slots bound earlier would fail
    // on it. With near slot 2, bound far slot 5 and an edge filter reading 5, the result is 2, 5,
    // 5.
    if (expand.far_bound) out.push_back(expand.far_slot);
    if (expand.edge_filter) append_expr_slots(plan, *expand.edge_filter, out);
    if (expand.far_filter) append_expr_slots(plan, *expand.far_filter, out);
  }
  void operator()(const FilterStep& filter) const {
    append_expr_slots(plan, filter.predicate, out);
  }
  void operator()(const ProjectStep& project) const {
    for (ExprId id : project.columns) append_expr_slots(plan, id, out);
  }
  void operator()(const PathSearchStep& search) const {
    out.push_back(search.start_slot);
    const engine::PathAutomaton& automaton = search.automaton.automaton;
    for (const engine::AutomatonPosition& position : automaton.positions) {
      if (position.predicate) append_expr_slots(plan, *position.predicate, out);
    }
    for (const engine::AutomatonLink& link : automaton.links) {
      // Only this kind's predicate is taken as an expression id; slots_of_expr asserts that the id
      // lies inside the table.
      if (link.kind == engine::AutomatonLink::Kind::EdgeWithPredicate) {
        append_expr_slots(plan, link.predicate, out);
      }
    }
  }
  void operator()(const ReachStep& reach) const {
    out.push_back(reach.start_slot);
    if (reach.end_test) append_expr_slots(plan, *reach.end_test, out);
  }
  // The alternatives without a branch add nothing, and a new StageOp alternative would compile
  // without one, so its reads must be added here by hand.
  void operator()(const StageOp& op) const {
    if (const auto* let = std::get_if<StageOp::Let>(&op.op)) {
      for (const auto& [id, slot] : let->assignments) append_expr_slots(plan, id, out);
    } else if (const auto* unnest = std::get_if<StageOp::Unnest>(&op.op)) {
      append_expr_slots(plan, unnest->list, out);
    } else if (const auto* aggregate = std::get_if<StageOp::Aggregate>(&op.op)) {
      for (ExprId id : aggregate->keys) append_expr_slots(plan, id, out);
      for (const StageOp::Accumulator& acc : aggregate->accumulators)
        if (acc.function != StageOp::Accumulator::Function::CountAll)
          append_expr_slots(plan, acc.argument, out);
    } else if (const auto* sort = std::get_if<StageOp::Sort>(&op.op)) {
      for (const StageOp::SortKey& key : sort->keys) append_expr_slots(plan, key.expr, out);
    }
  }
  void operator()(const OptionalApplyStep&) const {}
  void operator()(const ExistsApplyStep&) const {}
  void operator()(const UnionStep&) const {}
  // Slots that one body step binds and a later one reads are included too; nothing is subtracted.
  void operator()(const CallApplyStep& call) const {
    for (const PlanStep& inner : call.inner) append_step_reads(inner, plan, out);
  }
};

void append_step_reads(const PlanStep& step, const GqlPlan& plan, std::vector<uint16_t>& out) {
  std::visit(StepReads{plan, out}, step.step);
}

}  // namespace

std::vector<uint16_t> slots_of_expr(const std::vector<GqlExpr>& table, ExprId id) {
  ZV_ASSERT(id < table.size(), "lang/src/gql/plan: expression id ", id, " outside a table of ",
            table.size());
  std::vector<uint16_t> slots;
  expr_collect(table[id], slots);
  return slots;
}

std::vector<uint16_t> step_read_slots(const PlanStep& step, const GqlPlan& plan) {
  std::vector<uint16_t> out;
  append_step_reads(step, plan, out);
  return out;
}

}  // namespace zorvial::lang
