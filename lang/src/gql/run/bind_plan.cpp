/*
 * Turns a planned GQL statement into a running operator tree and hands its rows to a consumer page
 * by page. An open first checks and binds the parameters, then takes the plan's ready tree or
 * folds its steps into a new one against the graph context. During the fold a running row width
 * passes from step to step, so that nested step lists start from a leaf of the right size. One
 * operator root then serves the whole run, while each page gets a new budget that is told the row
 * and path counts reached so far. An error at any stage ends the run and is returned.
 */
#include "lang/src/gql/run/bind_plan.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/gql/plan/param_values.h"
#include "lang/src/gql/run/plan_host.h"

namespace zorvial::lang {

namespace {

using engine::OperatorPlan;
using engine::PlanPtr;

// The assembly of one step list: the store and graph context every step of it shares.
class StageAssembly {
 public:
  StageAssembly(engine::Database& db, std::optional<engine::GraphContextId> context)
      : db_(db), context_(context) {}

  // Folds the list from the leaf upward: each step's node takes the tree so far as its input, so
  // the last step becomes the root and an empty list returns the leaf itself. `width` is a local
  // copy that the add overloads may change for the steps after them. With a leaf of width 3 and a
  // Project to 5, a later apply in the same list gets an Argument leaf of width 5, while the
  // caller's own width stays 3.
  QlResult<PlanPtr> assemble(PlanPtr leaf, uint16_t width, std::span<const PlanStep> steps) {
    PlanPtr tree = std::move(leaf);
    for (const PlanStep& step : steps) {
      tree = ZV_TRY(std::visit(
          [&](const auto& body) -> QlResult<PlanPtr> { return add(body, std::move(tree), width); },
          step.step));
    }
    return tree;
  }

 private:
  QlResult<PlanPtr> add(const SeedStep& step, PlanPtr input, uint16_t&) {
    engine::SeedNode node;
    // The cast carries the number over unchanged, so the plan's source kinds and the engine's must
    // keep the same values in the same order. The hop direction in ExpandStep relies on the same
    // agreement.
    node.source.kind = static_cast<engine::SeedSource::Kind>(step.source);
    node.source.source_slot = step.source_slot;
    node.source.argument = step.argument;
    node.source.collections = step.collections.ids;
    node.input = std::move(input);
    node.slot = step.slot;
    return OperatorPlan::make(std::move(node));
  }

  QlResult<PlanPtr> add(const ExpandStep& step, PlanPtr input, uint16_t&) {
    engine::ExpandNode node;
    // Without a graph context the id 0 only fills the field: edge_types then returns an empty
    // list, so the hop matches no edge whatever the id. The path search and reach steps do the
    // same.
    node.hop.context = context_.value_or(engine::GraphContextId{0});
    node.hop.direction = static_cast<engine::HopSpec::Direction>(step.direction);
    node.hop.edge_types = ZV_TRY(edge_types(step.edge_types));
    node.hop.far_collections = step.far_collections.ids;
    node.hop.edge_filter = step.edge_filter;
    node.hop.far_filter = step.far_filter;
    node.hop.into = step.far_bound;
    node.input = std::move(input);
    node.from_slot = step.near_slot;
    node.to_slot = step.far_slot;
    node.edge_slot = step.edge_slot;
    return OperatorPlan::make(std::move(node));
  }

  QlResult<PlanPtr> add(const FilterStep& step, PlanPtr input, uint16_t&) {
    return OperatorPlan::make(engine::FilterNode{std::move(input), step.predicate});
  }

  QlResult<PlanPtr> add(const ProjectStep& step, PlanPtr input, uint16_t& width) {
    // Later steps of this list read the projected rows, so the running width must change here; an
    // apply after it would otherwise size its Argument leaf for the old layout.
    width = step.width;
    return OperatorPlan::make(engine::ProjectNode{std::move(input), step.columns, step.width});
  }

  QlResult<PlanPtr> add(const PathSearchStep& step, PlanPtr input, uint16_t&) {
    engine::PathSearchNode node = ZV_TRY(path_search_node(step));
    node.input = std::move(input);
    return OperatorPlan::make(std::move(node));
  }

  // A copy of the step's automaton, every edge link reading this open's graph context with its
  // edge-type references resolved again.
  QlResult<engine::PathSearchNode> path_search_node(const PathSearchStep& step) {
    const SearchAutomaton& search = step.automaton;
    engine::PathSearchNode node;
    node.automaton = search.automaton;
    for (size_t index = 0; index < node.automaton.links.size(); ++index) {
      engine::AutomatonLink& link = node.automaton.links[index];
      // A SameNode link keeps its copied fields and gets neither context nor edge types. It still
      // uses up an index, because link_edge_types is matched to the links by position.
      if (link.kind == engine::AutomatonLink::Kind::SameNode) continue;
      link.context = context_.value_or(engine::GraphContextId{0});
      // The reference list may be shorter than the link list; links past its end count as having
      // no type restriction.
      if (index < search.link_edge_types.size()) {
        link.edge_types = ZV_TRY(edge_types(search.link_edge_types[index]));
      } else {
        link.edge_types = ZV_TRY(edge_types(std::nullopt));
      }
    }
    node.selector = static_cast<uint8_t>(search.selector);
    node.cost = search.cost;
    node.start_slot = step.start_slot;
    return node;
  }

  QlResult<PlanPtr> add(const ReachStep& step, PlanPtr input, uint16_t&) {
    engine::ReachNode node;
    node.spec.end_predicate = step.end_test;
    node.spec.context = context_.value_or(engine::GraphContextId{0});
    node.spec.edge_types = ZV_TRY(edge_types(step.edge_types));
    // Unset end labels leave the spec's default in place, which keeps "no label test" distinct
    // from a label list that was given.
    if (step.end_labels) node.spec.labels = step.end_labels->ids;
    node.spec.min_hops = step.lo;
    node.spec.max_hops = step.hi;
    node.spec.direction = step.direction;
    node.input = std::move(input);
    node.end_slot = step.end_slot;
    node.from_slot = step.start_slot;
    return OperatorPlan::make(std::move(node));
  }

  QlResult<PlanPtr> add(const StageOp& step, PlanPtr input, uint16_t& width) {
    return std::visit(
        [&](const auto& op) -> QlResult<PlanPtr> {
          return add_stage_op(op, std::move(input), width);
        },
        step.op);
  }

  QlResult<PlanPtr> add(const OptionalApplyStep& step, PlanPtr input, uint16_t& width) {
    // The inner list is assembled from a copy of the width, so a projection inside it does not
    // change the width that the outer steps go on with. The same holds for the EXISTS and CALL
    // applies.
    PlanPtr inner = ZV_TRY(inner_side(step.inner, width));
    return OperatorPlan::make(
        engine::OptionalApplyNode{std::move(input), std::move(inner), step.null_slots});
  }

  QlResult<PlanPtr> add(const ExistsApplyStep& step, PlanPtr input, uint16_t& width) {
    PlanPtr inner = ZV_TRY(inner_side(step.inner, width));
    engine::ExistsMode mode;
    // With a hidden slot the answer is written to that slot and `negated` is not read. Without one
    // the apply filters rows itself: EXISTS gives keep_when true, NOT EXISTS gives false.
    if (step.hidden_slot) {
      mode.kind = engine::ExistsMode::Kind::ExistsSlot;
      mode.slot = *step.hidden_slot;
    } else {
      mode.kind = engine::ExistsMode::Kind::KeepWhen;
      mode.keep_when = !step.negated;
    }
    return OperatorPlan::make(engine::ExistsApplyNode{std::move(input), std::move(inner), mode});
  }

  QlResult<PlanPtr> add(const CallApplyStep& step, PlanPtr input, uint16_t& width) {
    PlanPtr inner = ZV_TRY(inner_side(step.inner, width));
    return OperatorPlan::make(
        engine::CallApplyNode{std::move(input), std::move(inner), step.output_slots});
  }

  QlResult<PlanPtr> add(const UnionStep& step, PlanPtr input, uint16_t& width) {
    engine::UnionNode node;
    node.width = step.width;
    node.branches.reserve(step.branches.size());
    for (const UnionBranch& branch : step.branches) {
      // A buffered branch starts from the rows that came before the union, so its leaf has their
      // width; an unbuffered branch starts from a unit row of its own slot count. With incoming
      // width 4 and a union width of 2, every buffered branch starts at 4 and the steps after the
      // union see 2.
      PlanPtr leaf = step.buffered ? OperatorPlan::make(engine::ReplayNode{width})
                                   : OperatorPlan::make(engine::UnitNode{branch.slot_count});
      const uint16_t leaf_width = step.buffered ? width : branch.slot_count;
      node.branches.push_back(ZV_TRY(assemble(std::move(leaf), leaf_width, branch.steps)));
    }
    // Set only after the loop, since the buffered branches above still need the width of the
    // incoming rows.
    width = step.width;
    PlanPtr body = OperatorPlan::make(std::move(node));
    if (!step.buffered) {
      // An unbuffered union reads nothing before it: it stands first in the plan, over the
      // bare leaf, which its branches' own leaves replace.
      if (input->kind() != OperatorPlan::Kind::Unit)
        kernel::panic("stage assembly: an unbuffered union stands first, over the plan's leaf");
      return body;
    }
    return OperatorPlan::make(engine::BufferedNode{std::move(input), std::move(body)});
  }

  QlResult<PlanPtr> add_stage_op(const StageOp::Let& op, PlanPtr input, uint16_t&) {
    engine::LetNode node;
    node.input = std::move(input);
    node.assignments.reserve(op.assignments.size());
    for (const auto& [expression, slot] : op.assignments) {
      node.assignments.push_back(engine::LetAssignment{slot, expression});
    }
    return OperatorPlan::make(std::move(node));
  }

  QlResult<PlanPtr> add_stage_op(const StageOp::Unnest& op, PlanPtr input, uint16_t&) {
    return OperatorPlan::make(engine::UnnestNode{std::move(input), op.list, op.element_slot});
  }

  QlResult<PlanPtr> add_stage_op(const StageOp::Aggregate& op, PlanPtr input, uint16_t& width) {
    // The aggregate lays its rows out anew (keys, then accumulators): an inner side after it
    // in the same stage reads rows of that width.
    width = op.width;
    return OperatorPlan::make(
        engine::AggregateNode{std::move(input), op.keys, op.accumulators, op.width});
  }

  QlResult<PlanPtr> add_stage_op(const StageOp::Distinct&, PlanPtr input, uint16_t&) {
    return OperatorPlan::make(engine::DistinctNode{std::move(input)});
  }

  QlResult<PlanPtr> add_stage_op(const StageOp::Sort& op, PlanPtr input, uint16_t&) {
    engine::SortNode node;
    node.ordered_input_test = op.early_stop_condition;
    node.input = std::move(input);
    node.keys.reserve(op.keys.size());
    for (const StageOp::SortKey& key : op.keys) {
      node.keys.push_back(engine::SortKey{key.expr, static_cast<uint8_t>(key.descending ? 1 : 0)});
    }
    return OperatorPlan::make(std::move(node));
  }

  QlResult<PlanPtr> add_stage_op(const StageOp::Page& op, PlanPtr input, uint16_t&) {
    return OperatorPlan::make(
        engine::PageNode{count_source(op.offset), count_source(op.limit), std::move(input)});
  }

  // An absent count returns the default CountSource. A parameter count keeps its zero-based index
  // and is read from the bound parameters at run time, which is why check_param_counts tests those
  // values before anything runs.
  static engine::CountSource count_source(const std::optional<PageCount>& count) {
    engine::CountSource source;
    if (!count) return source;
    if (const auto* literal = std::get_if<PageCount::Literal>(&count->count)) {
      source.kind = engine::CountSource::Kind::Literal;
      // The planner keeps literals within the signed range.
      source.literal = static_cast<int64_t>(literal->value);
    } else {
      source.kind = engine::CountSource::Kind::Parameter;
      source.parameter = static_cast<uint32_t>(std::get<PageCount::Param>(count->count).index);
    }
    return source;
  }

  // The inner side of an apply: its steps over an Argument leaf of the current width.
  QlResult<PlanPtr> inner_side(const std::vector<PlanStep>& steps, uint16_t width) {
    return assemble(OperatorPlan::make(engine::ArgumentNode{width}), width, steps);
  }

  // The edge types of a hop on this open: none stays any type; without a graph context none
  // matches.
  QlResult<std::optional<std::vector<engine::EdgeTypeId>>> edge_types(
      const std::optional<std::vector<EdgeTypeRef>>& types) {
    // This is a present but empty list, which matches no edge. Returning nullopt instead would
    // mean any type, the opposite result.
    if (!context_) return std::optional<std::vector<engine::EdgeTypeId>>(std::in_place);
    return resolve_edge_types(db_, types);
  }

  engine::Database& db_;
  std::optional<engine::GraphContextId> context_;
};

// Parameter numbers are zero-based in the plan and one-based in messages: 0 becomes "$1".
std::string count_number_text(uint64_t number) { return kernel::str_cat("$", number + 1); }

// Steps 1 and 2 of an open: enough parameters, and every OFFSET or LIMIT count among them a
// non-negative integer.
QlResult<void> check_param_counts(const GqlPlan& plan, const std::vector<ParamValue>& params) {
  // Names the first parameter that is missing: with three types and one value given, the message
  // says "$2 is not bound". Surplus values pass this check.
  if (plan.param_types.size() > params.size()) {
    return std::unexpected(QlError::parameter(kernel::str_cat(
        "$", params.size() + 1, " is not bound: the statement reads ", plan.param_types.size(),
        " parameter(s) and ", params.size(), " were given")));
  }
  for (uint64_t number : plan.count_params) {
    if (number >= params.size())
      kernel::panic("bind_plan: a count parameter is among the parameters given");
    const ParamValue& value = params[number];
    const auto* integer = std::get_if<ParamValue::Int>(&value.value);
    if (integer && integer->value >= 0) continue;
    return std::unexpected(QlError::parameter(kernel::str_cat(
        count_number_text(number),
        " is an OFFSET or LIMIT count: an integer from 0 to 9223372036854775807, not ",
        describe_param_value(value))));
  }
  return {};
}

QlResult<std::optional<engine::GraphContextId>> open_graph_context(const GqlPlan& plan,
                                                                   engine::Database& db) {
  // A context resolved at planning is used without a lookup; a named one is looked up again on
  // each open. An empty lookup result is not an error: it goes on as "no context", under which
  // hops match nothing.
  if (const auto* resolved = std::get_if<GraphContextRef::Resolved>(&plan.context.ref)) {
    return std::optional<engine::GraphContextId>(resolved->id);
  }
  const auto& named = std::get<GraphContextRef::Named>(plan.context.ref);
  auto found = engine::lookup_graph_context(db, named.name);
  if (!found) return std::unexpected(sql_error_from_engine(std::move(found.error())));
  return *found;
}

// The page's GQL counters: binding_rows and path_states less what earlier pages carried in.
GqlWork gql_work_of(const engine::GqlBudget& budget, const GqlWork& carried) {
  using R = engine::BudgetResource;
  GqlWork work;
  // The budget's current counts include what was carried in, so the subtraction leaves this page's
  // share. If page one ends at 500 and page two at 800, page two reports 300. The other four
  // counters are peaks of this page's budget and need no subtraction.
  work.binding_rows = budget.current(R::BindingRows) - carried.binding_rows;
  work.path_states = budget.current(R::PathStates) - carried.path_states;
  work.queue_entries = budget.peak(R::QueueEntries);
  work.predecessor_arcs = budget.peak(R::PredecessorArcs);
  work.sort_bytes = budget.peak(R::SortBytes);
  work.list_bytes = budget.peak(R::ListBytes);
  return work;
}

}  // namespace

engine::GqlLimits gql_run_limits(std::optional<engine::MonoInstant> deadline) {
  engine::GqlLimits limits;
  // These two caps are statement-wide, which fits the way bind_plan carries both counts from page
  // to page.
  limits.binding_rows = kStatementBindingRowsCap;
  limits.path_states = kStatementPathStatesCap;
  limits.queue_entries = engine::kQueueEntriesCap;
  limits.predecessor_arcs = engine::kPredecessorArcsCap;
  limits.sort_bytes = engine::kSortBytesCap;
  limits.list_bytes = engine::kListBytesCap;
  limits.budget.deadline = deadline;
  return limits;
}

QlResult<PlanPtr> build_stage_steps(engine::Database& db,
                                    std::optional<engine::GraphContextId> context, PlanPtr leaf,
                                    uint16_t width, std::span<const PlanStep> steps) {
  StageAssembly assembly(db, context);
  return assembly.assemble(std::move(leaf), width, steps);
}

QlResult<void> bind_plan(const GqlPlan& plan, const GqlRun& run, const GqlPageConsumer& consume) {
  // Runs before the binding so that a missing parameter or bad count is reported in its own words,
  // and so that the `$n` lookups below stay in range.
  ZV_TRY(check_param_counts(plan, run.params));
  const std::vector<engine::GqlValue> params =
      ZV_TRY(bind_gql_params(run.params, plan.param_types));

  PlanHost host(plan, run.ef_search);
  // Owns a tree built for this open, while `tree` only points at it or at the plan's prebuilt one.
  // It is declared outside the branch so that the tree lives as long as the operators built from
  // it.
  PlanPtr assembled;
  const OperatorPlan* tree = nullptr;
  if (plan.prebuilt) {
    tree = &*plan.prebuilt;
  } else {
    const std::optional<engine::GraphContextId> context = ZV_TRY(open_graph_context(plan, run.db));
    assembled = ZV_TRY(build_stage_steps(
        run.db, context, OperatorPlan::make(engine::UnitNode{plan.width}), plan.width, plan.steps));
    tree = assembled.get();
  }
  auto built = engine::build_operator(*tree, params, engine::BuildPosition::Spine,
                                      engine::ApplyKind::Optional, 0);
  if (!built) return std::unexpected(host.take_host_error(built.error()));
  engine::BuiltOperator root = std::move(*built);

  // A page size of 0 has to be refused before the loop: no row would be pulled, `done` would never
  // be set and the run would not end.
  const auto check_page_rows = [&]() -> QlResult<void> {
    if (run.page_rows >= 1 && run.page_rows <= kMaxGqlPageRows) return {};
    return std::unexpected(
        host.take_host_error(engine::Error::invalid_input("a GQL page holds 1..8192 rows")));
  };
  ZV_TRY(check_page_rows());

  // Stands in when the run has no interrupt. The budgets take it by reference, so it is declared
  // outside the page loop.
  const engine::NoInterrupt never;
  const engine::Interrupt& interrupt = run.interrupt ? *run.interrupt : never;
  // binding_rows and path_states count over the whole run: a search that spans pages meets its
  // limit as one that fits in a page does.
  GqlWork carried;
  for (uint64_t page_number = 1;; ++page_number) {
    ZV_TRY(check_page_rows());
    GqlPage page;
    {
      engine::GqlBudget budget(run.limits, interrupt);
      budget.carry(carried.binding_rows, carried.path_states);
      engine::ExecCtx ctx{run.db, host, params, budget, page_number, std::nullopt, std::nullopt};
      // A page that fills up stops without asking for another row, so the end is seen only on the
      // next pull. Four rows at page size 2 give pages of 2, 2 and 0 rows, the last one done; five
      // rows give 2, 2 and 1. An empty result still delivers one page.
      while (page.rows.size() < run.page_rows) {
        auto row = root.op->next(ctx);
        if (!row) return std::unexpected(host.take_host_error(row.error()));
        if (!*row) {
          page.done = true;
          break;
        }
        page.rows.push_back(std::move(**row));
      }
      page.work = budget.meter().work();
      // Must come before `carried` is updated, or the page would report zero for both counts.
      // `carried` then takes the running totals themselves, not a sum of page shares.
      page.gql = gql_work_of(budget, carried);
      carried.binding_rows = budget.current(engine::BudgetResource::BindingRows);
      carried.path_states = budget.current(engine::BudgetResource::PathStates);
    }
    // The page's budget has already been destroyed here, and the page itself lives only for this
    // iteration, so a consumer must copy what it wants to keep. An error from the consumer stops
    // the run before another row is pulled.
    ZV_TRY(consume(page));
    if (page.done) return {};
  }
}

}  // namespace zorvial::lang
