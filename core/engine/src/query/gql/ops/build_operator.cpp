/*
 * Turns a plan tree into a tree of operators by recursion, checking the plan's shape on the way.
 * build_operator() first refuses kinds that may not stand in the current position, then dispatches
 * on the node's kind; the builders check slots against the width of the input they have just
 * built. Widths flow up in BuiltOperator, while parameters, position, apply kind and incoming
 * width flow down in BuildPlace. The first failed check ends the build, so a refused plan hands
 * out no operator.
 */
#include "core/engine/src/query/gql/ops/build_operator.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "core/engine/src/query/gql/ops/aggregate.h"
#include "core/engine/src/query/gql/ops/apply_inner_side.h"
#include "core/engine/src/query/gql/ops/argument.h"
#include "core/engine/src/query/gql/ops/buffered.h"
#include "core/engine/src/query/gql/ops/call_apply.h"
#include "core/engine/src/query/gql/ops/distinct.h"
#include "core/engine/src/query/gql/ops/exists_apply.h"
#include "core/engine/src/query/gql/ops/expand.h"
#include "core/engine/src/query/gql/ops/filter.h"
#include "core/engine/src/query/gql/ops/optional_apply.h"
#include "core/engine/src/query/gql/ops/page.h"
#include "core/engine/src/query/gql/ops/paths/path_automaton.h"
#include "core/engine/src/query/gql/ops/paths/path_search.h"
#include "core/engine/src/query/gql/ops/project.h"
#include "core/engine/src/query/gql/ops/reach/reach.h"
#include "core/engine/src/query/gql/ops/replay.h"
#include "core/engine/src/query/gql/ops/seed.h"
#include "core/engine/src/query/gql/ops/sort.h"
#include "core/engine/src/query/gql/ops/union.h"
#include "core/engine/src/query/gql/ops/unit.h"
#include "core/engine/src/query/gql/ops/unnest.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::str_cat;

namespace {

using PlanKind = OperatorPlan::Kind;

// What travels down the recursion besides the node.
struct BuildPlace {
  std::span<const GqlValue> params;
  BuildPosition position;
  // Has a meaning only when position is ApplyInner; elsewhere it is merely passed along.
  ApplyKind apply;
  // Slots of the rows arriving from outside: the outer row for an Argument, the previous stage's
  // table for a Replay.
  uint16_t incoming_width;
};

// Builds a node in the same place as its parent. An apply's inner side and a Buffered's branches
// change the place, so their builders call other functions with a new position instead.
Result<BuiltOperator> build_in_place(const OperatorPlan& node, const BuildPlace& place) {
  return build_operator(node, place.params, place.position, place.apply, place.incoming_width);
}

// The kinds an OptionalApply's or an ExistsApply's inner side may not hold.
bool outside_inner_side_kinds(PlanKind kind) {
  // The default admits, so a newly added kind passes here unless it is listed. Union and Buffered
  // are not listed because build_operator() refuses them before asking.
  switch (kind) {
    case PlanKind::Unit:
    case PlanKind::Project:
    case PlanKind::Aggregate:
    case PlanKind::Distinct:
    case PlanKind::Sort:
    case PlanKind::Page:
    case PlanKind::CallApply:
    case PlanKind::Replay:
      return true;
    default:
      return false;
  }
}

// Strips the id type down to its number, so that lists of different id types share one duplicate
// check.
template <class Id>
Result<void> check_distinct_id_list(const std::vector<Id>& ids) {
  std::vector<uint64_t> values;
  values.reserve(ids.size());
  for (const Id& id : ids) values.push_back(id.value);
  return check_distinct_ids(values);
}

Result<BuiltOperator> build_seed(const SeedNode& node, const BuildPlace& place) {
  BuiltOperator input = ZV_TRY(build_in_place(*node.input, place));
  ZV_TRY(check_slot_in_row(input.width, node.slot));
  // Key and Scan may carry a list of collections, which must not repeat; a Bound source reads a
  // second slot, which must lie in the row as well.
  switch (node.source.kind) {
    case SeedSource::Kind::Key:
    case SeedSource::Kind::Scan:
      if (node.source.collections) ZV_TRY(check_distinct_id_list(*node.source.collections));
      break;
    case SeedSource::Kind::Bound:
      ZV_TRY(check_slot_in_row(input.width, node.source.source_slot));
      break;
    case SeedSource::Kind::Index:
      break;
  }
  return BuiltOperator{make_seed(std::move(input.op), node.source, node.slot), input.width};
}

Result<BuiltOperator> build_expand(const ExpandNode& node, const BuildPlace& place) {
  BuiltOperator input = ZV_TRY(build_in_place(*node.input, place));
  ZV_TRY(check_slot_in_row(input.width, node.from_slot));
  ZV_TRY(check_slot_in_row(input.width, node.to_slot));
  if (node.edge_slot)
    ZV_TRY(check_slot_in_row(input.width, *node.edge_slot));
  else if (node.hop.edge_filter)
    return refuse("an edge predicate needs the edge in a slot");
  if (node.hop.edge_types) ZV_TRY(check_distinct_id_list(*node.hop.edge_types));
  // True only when the nearest enclosing apply is an ExistsApply: an OptionalApply nested inside
  // one builds its inner side with ApplyKind::Optional, so an Expand there gets false.
  bool inside_exists =
      place.position == BuildPosition::ApplyInner && place.apply == ApplyKind::Exists;
  return BuiltOperator{make_expand(std::move(input.op), node, inside_exists), input.width};
}

Result<BuiltOperator> build_let(const LetNode& node, const BuildPlace& place) {
  BuiltOperator input = ZV_TRY(build_in_place(*node.input, place));
  for (const LetAssignment& assignment : node.assignments)
    ZV_TRY(check_slot_in_row(input.width, assignment.slot));
  return BuiltOperator{make_let(std::move(input.op), node.assignments), input.width};
}

Result<BuiltOperator> build_project(const ProjectNode& node, const BuildPlace& place) {
  BuiltOperator input = ZV_TRY(build_in_place(*node.input, place));
  // Spare slots are allowed: 2 columns in a row of width 5 pass, 6 columns do not. The new width
  // replaces the input's for everything above.
  if (node.columns.size() > node.width) return refuse("a projection has more columns than its row");
  return BuiltOperator{make_project(std::move(input.op), node.columns, node.width), node.width};
}

Result<BuiltOperator> build_aggregate(const AggregateNode& node, const BuildPlace& place) {
  BuiltOperator input = ZV_TRY(build_in_place(*node.input, place));
  // Enforces what AggregateOperator relies on when it fills its row by a running index with no
  // bounds check: 2 keys and 3 aggregates need a width of at least 5.
  if (node.keys.size() + node.aggregates.size() > node.width)
    return refuse("an aggregate has more columns than its row");
  return BuiltOperator{make_aggregate(std::move(input.op), node), node.width};
}

Result<BuiltOperator> build_page(const PageNode& node, const BuildPlace& place) {
  uint64_t offset = 0;
  if (node.offset.kind != CountSource::Kind::None)
    offset = ZV_TRY(resolve_page_count(node.offset, place.params));
  // Empty means no LIMIT at all, which differs from LIMIT 0, a real bound.
  std::optional<uint64_t> limit;
  if (node.limit.kind != CountSource::Kind::None)
    limit = ZV_TRY(resolve_page_count(node.limit, place.params));
  BuiltOperator input;
  if (limit && node.input->kind() == PlanKind::Sort) {
    // The Sort under a LIMIT keeps only the rows the Page can hand out.
    const auto& sort = std::get<SortNode>(node.input->body);
    // The Sort is made here rather than through build_operator(), because only this branch knows
    // the bound; its input is still built in the same place.
    BuiltOperator sort_input = ZV_TRY(build_in_place(*sort.input, place));
    // The skipped rows have to be sorted too, so OFFSET 10 LIMIT 5 gives a bound of 15. The sum
    // saturates, since a wrapped small bound would make the Sort drop rows the Page needs.
    uint64_t bound = offset > std::numeric_limits<uint64_t>::max() - *limit
                         ? std::numeric_limits<uint64_t>::max()
                         : offset + *limit;
    input = BuiltOperator{
        make_sort(std::move(sort_input.op), sort.keys, bound, sort.ordered_input_test),
        sort_input.width};
  } else {
    input = ZV_TRY(build_in_place(*node.input, place));
  }
  return BuiltOperator{make_page(std::move(input.op), offset, limit), input.width};
}

Result<BuiltOperator> build_path_search(const PathSearchNode& node, const BuildPlace& place) {
  BuiltOperator input = ZV_TRY(build_in_place(*node.input, place));
  ZV_TRY(check_slot_in_row(input.width, node.start_slot));
  // The plan stores the selector as a raw number, so values above the last enumerator are refused
  // here, before the automaton check and the search receive it.
  if (node.selector > static_cast<uint8_t>(PathSelector::AnyCheapest))
    return refuse("a PathSearch's selector is 0 to 3");
  ZV_TRY(check_path_automaton(node.automaton, input.width, node.selector != 0));
  OperatorPtr search = ZV_TRY(make_path_search(std::move(input.op), node));
  return BuiltOperator{std::move(search), input.width};
}

Result<BuiltOperator> build_unnest(const UnnestNode& node, const BuildPlace& place) {
  BuiltOperator input = ZV_TRY(build_in_place(*node.input, place));
  ZV_TRY(check_slot_in_row(input.width, node.slot));
  return BuiltOperator{make_unnest(std::move(input.op), node.list, node.slot), input.width};
}

Result<BuiltOperator> build_optional_apply(const OptionalApplyNode& node, const BuildPlace& place) {
  BuiltOperator outer = ZV_TRY(build_in_place(*node.outer, place));
  for (uint16_t slot : node.null_slots) ZV_TRY(check_slot_in_row(outer.width, slot));
  // The place changes here: the parameters stay, while position, apply kind and incoming width are
  // new. The kinds allowed inside all pass on their input's width and the Argument leaf has the
  // outer width, so the inner rows come out as wide as the outer ones; admitting a kind that
  // changes the width would break that.
  BuiltOperator inner = ZV_TRY(build_operator(*node.inner, place.params, BuildPosition::ApplyInner,
                                              ApplyKind::Optional, outer.width));
  return BuiltOperator{
      make_optional_apply(std::move(outer.op), std::move(inner.op), node.null_slots), outer.width};
}

Result<BuiltOperator> build_argument(const ArgumentNode& node, const BuildPlace& place) {
  if (place.position != BuildPosition::ApplyInner)
    return refuse("an Argument stands only at the leaf of an apply's inner side");
  // The widths must be equal, not merely fit: the leaf yields the lent row unchanged, and the slot
  // checks above it count on node.width.
  if (node.width != place.incoming_width)
    return refuse(str_cat("an Argument of ", node.width,
                          " slots under an apply whose input rows have ", place.incoming_width));
  return BuiltOperator{make_argument(), node.width};
}

Result<BuiltOperator> build_exists_apply(const ExistsApplyNode& node, const BuildPlace& place) {
  BuiltOperator outer = ZV_TRY(build_in_place(*node.outer, place));
  if (node.mode.kind == ExistsMode::Kind::ExistsSlot)
    ZV_TRY(check_slot_in_row(outer.width, node.mode.slot));
  ApplyInnerSide inner =
      ZV_TRY(build_apply_inner_side(*node.inner, place.params, ApplyKind::Exists, outer.width));
  return BuiltOperator{make_exists_apply(std::move(outer.op), std::move(inner), node.mode),
                       outer.width};
}

Result<BuiltOperator> build_call_apply(const CallApplyNode& node, const BuildPlace& place) {
  BuiltOperator outer = ZV_TRY(build_in_place(*node.outer, place));
  for (uint16_t slot : node.output_slots) ZV_TRY(check_slot_in_row(outer.width, slot));
  // A sorted copy is checked, because output_slots itself must keep its order for
  // make_call_apply().
  std::vector<uint16_t> sorted(node.output_slots);
  std::sort(sorted.begin(), sorted.end());
  if (has_adjacent_duplicate(sorted)) return refuse("a CallApply names an output slot twice");
  ApplyInnerSide inner =
      ZV_TRY(build_apply_inner_side(*node.inner, place.params, ApplyKind::Call, outer.width));
  // This inner side may hold a Project or an Aggregate, so its width is independent of the outer
  // row's and has to match the output list: 3 output slots take inner rows of exactly 3.
  if (inner.inner_width != node.output_slots.size())
    return refuse(str_cat("a CallApply writes ", node.output_slots.size(),
                          " output slots from rows of ", inner.inner_width));
  return BuiltOperator{make_call_apply(std::move(outer.op), std::move(inner), node.output_slots),
                       outer.width};
}

Result<BuiltOperator> build_buffered(const BufferedNode& node, const BuildPlace& place) {
  BuiltOperator input = ZV_TRY(build_in_place(*node.input, place));
  if (node.body->kind() != PlanKind::Union) return refuse("a Buffered stands over a Union");
  const auto& body = std::get<UnionNode>(node.body->body);
  // The Union is taken apart instead of built: its branches go to the Buffered operator, which
  // runs the Union step itself. They get the input's width as incoming width, so that their Replay
  // leaves are checked against the table they will read.
  std::vector<OperatorPtr> branches =
      ZV_TRY(build_union_branches(body.branches, place.params, BuildPosition::BufferedBranch,
                                  place.apply, input.width, body.width));
  return BuiltOperator{make_buffered(std::move(input.op), std::move(branches)), body.width};
}

Result<BuiltOperator> build_replay(const ReplayNode& node, const BuildPlace& place) {
  if (place.position != BuildPosition::BufferedBranch)
    return refuse("a Replay stands only at the leaf of a branch under a Buffered");
  if (node.width != place.incoming_width)
    return refuse(str_cat("a Replay of ", node.width, " slots over an incoming table of ",
                          place.incoming_width));
  return BuiltOperator{make_replay(), node.width};
}

// The node BFS's shape: the end in a slot where a predicate reads it, one edge type, 0 or 1 to
// at most 64 hops.
Result<BuiltOperator> build_reach(const ReachNode& node, const BuildPlace& place) {
  BuiltOperator input = ZV_TRY(build_in_place(*node.input, place));
  ZV_TRY(check_slot_in_row(input.width, node.from_slot));
  if (node.end_slot)
    ZV_TRY(check_slot_in_row(input.width, *node.end_slot));
  else if (node.spec.end_predicate)
    return refuse("an end predicate needs the end in a slot");
  // An absent, empty or one-element list passes.
  if (node.spec.edge_types && node.spec.edge_types->size() > 1)
    return refuse("the node BFS walks one edge type");
  constexpr uint32_t kMaxReachHops = 64;
  // 0..64 and 1..1 pass; 2..3 fails on its start, 1..65 on its end and 1..0 on its order.
  if (node.spec.min_hops > 1 || node.spec.max_hops > kMaxReachHops ||
      node.spec.min_hops > node.spec.max_hops)
    return refuse(str_cat("the node BFS starts at 0 or 1 hops and stops by ", kMaxReachHops,
                          ", not ", node.spec.min_hops, "..", node.spec.max_hops));
  if (node.spec.labels) ZV_TRY(check_distinct_id_list(*node.spec.labels));
  return BuiltOperator{make_reach(std::move(input.op), node), input.width};
}

}  // namespace

Result<BuiltOperator> build_operator(const OperatorPlan& node, std::span<const GqlValue> params,
                                     BuildPosition position, ApplyKind apply,
                                     uint16_t incoming_width) {
  const PlanKind kind = node.kind();
  // A Union's branches inherit its position, which by this check is Spine, so a Union may hold
  // another Union; below an apply or in a Buffered's branch neither kind passes.
  if ((kind == PlanKind::Union || kind == PlanKind::Buffered) && position != BuildPosition::Spine) {
    return refuse(position == BuildPosition::ApplyInner
                      ? "an apply's inner side holds no Union and no Buffered"
                      : "a branch after NEXT holds no Union and no Buffered");
  }
  // A CallApply's inner side is exempt from this list, though Unit and Replay still fail there by
  // their own position checks.
  if (position == BuildPosition::ApplyInner && apply != ApplyKind::Call &&
      outside_inner_side_kinds(kind)) {
    return refuse(
        "the inner side of an OptionalApply or an ExistsApply holds only Argument, Seed, Expand, "
        "Filter, Let, Unnest, PathSearch, Reach, OptionalApply and ExistsApply");
  }
  const BuildPlace place{params, position, apply, incoming_width};
  // There is no default case, so a compiler that checks enum switches can point out an unhandled
  // kind; a value outside the cases ends in the panic below.
  switch (kind) {
    case PlanKind::Unit: {
      if (position != BuildPosition::Spine)
        return refuse("a Unit stands only at the leaf of a plan's first part");
      uint16_t width = std::get<UnitNode>(node.body).width;
      return BuiltOperator{make_unit(width), width};
    }
    case PlanKind::Seed:
      return build_seed(std::get<SeedNode>(node.body), place);
    case PlanKind::Expand:
      return build_expand(std::get<ExpandNode>(node.body), place);
    case PlanKind::Filter: {
      const auto& filter = std::get<FilterNode>(node.body);
      BuiltOperator input = ZV_TRY(build_in_place(*filter.input, place));
      return BuiltOperator{make_filter(std::move(input.op), filter.predicate), input.width};
    }
    case PlanKind::Let:
      return build_let(std::get<LetNode>(node.body), place);
    case PlanKind::Project:
      return build_project(std::get<ProjectNode>(node.body), place);
    case PlanKind::Aggregate:
      return build_aggregate(std::get<AggregateNode>(node.body), place);
    case PlanKind::Distinct: {
      BuiltOperator input = ZV_TRY(build_in_place(*std::get<DistinctNode>(node.body).input, place));
      return BuiltOperator{make_distinct(std::move(input.op)), input.width};
    }
    case PlanKind::Sort: {
      const auto& sort = std::get<SortNode>(node.body);
      BuiltOperator input = ZV_TRY(build_in_place(*sort.input, place));
      // No LIMIT stands directly above this Sort, so it is made without a bound; build_page()
      // makes the bounded one.
      return BuiltOperator{make_sort(std::move(input.op), sort.keys), input.width};
    }
    case PlanKind::Page:
      return build_page(std::get<PageNode>(node.body), place);
    case PlanKind::Unnest:
      return build_unnest(std::get<UnnestNode>(node.body), place);
    case PlanKind::PathSearch:
      return build_path_search(std::get<PathSearchNode>(node.body), place);
    case PlanKind::Reach:
      return build_reach(std::get<ReachNode>(node.body), place);
    case PlanKind::OptionalApply:
      return build_optional_apply(std::get<OptionalApplyNode>(node.body), place);
    case PlanKind::Argument:
      return build_argument(std::get<ArgumentNode>(node.body), place);
    case PlanKind::ExistsApply:
      return build_exists_apply(std::get<ExistsApplyNode>(node.body), place);
    case PlanKind::CallApply:
      return build_call_apply(std::get<CallApplyNode>(node.body), place);
    case PlanKind::Union: {
      const auto& union_node = std::get<UnionNode>(node.body);
      std::vector<OperatorPtr> branches = ZV_TRY(build_union_branches(
          union_node.branches, params, position, apply, incoming_width, union_node.width));
      return BuiltOperator{make_union(std::move(branches)), union_node.width};
    }
    case PlanKind::Buffered:
      return build_buffered(std::get<BufferedNode>(node.body), place);
    case PlanKind::Replay:
      return build_replay(std::get<ReplayNode>(node.body), place);
  }
  kernel::panic("an operator plan node of no known kind");
}

Result<void> check_slot_in_row(uint16_t width, uint16_t slot) {
  // Slots count from 0, so a row of 4 takes slots 0 to 3 and a row of width 0 takes none.
  if (slot >= width)
    return refuse(str_cat("slot ", slot, " is outside a row of ", width, " slots"));
  return {};
}

Result<void> check_distinct_ids(std::span<const uint64_t> ids) {
  // Pointers are sorted, so the caller's ids stay in place. Both lambdas must follow the pointers:
  // comparing addresses would find no duplicate, as each element has its own. Ids 7, 2, 7 sort to
  // 2, 7, 7, and the equal neighbours are refused.
  std::vector<const uint64_t*> sorted;
  sorted.reserve(ids.size());
  for (const uint64_t& id : ids) sorted.push_back(&id);
  std::sort(sorted.begin(), sorted.end(),
            [](const uint64_t* a, const uint64_t* b) { return *a < *b; });
  auto equal = [](const uint64_t* a, const uint64_t* b) { return *a == *b; };
  if (std::adjacent_find(sorted.begin(), sorted.end(), equal) != sorted.end())
    return refuse("a label or edge type is named twice");
  return {};
}

Result<uint64_t> resolve_page_count(const CountSource& source, std::span<const GqlValue> params) {
  constexpr const char* kPageCountMessage =
      "OFFSET and LIMIT take an integer from 0 to 9223372036854775807";
  // A negative literal ends in the refusal below, and so do a parameter number past the end, a
  // Null and a Float such as 5.0, since no conversion is tried.
  switch (source.kind) {
    case CountSource::Kind::Literal:
      if (source.literal >= 0) return static_cast<uint64_t>(source.literal);
      break;
    case CountSource::Kind::Parameter:
      if (source.parameter < params.size()) {
        const GqlValue& value = params[source.parameter];
        if (value.kind() == GqlValue::Kind::Int && value.as_int() >= 0)
          return static_cast<uint64_t>(value.as_int());
      }
      break;
    case CountSource::Kind::None:
      // Callers test for None first, as build_page() does, because a missing OFFSET and a missing
      // LIMIT mean different things.
      kernel::panic("a page count of None is never resolved");
  }
  return refuse(kPageCountMessage);
}

Result<std::vector<OperatorPtr>> build_union_branches(std::span<const PlanPtr> branches,
                                                      std::span<const GqlValue> params,
                                                      BuildPosition position, ApplyKind apply,
                                                      uint16_t incoming_width,
                                                      uint16_t union_width) {
  std::vector<OperatorPtr> built;
  built.reserve(branches.size());
  for (const PlanPtr& branch : branches) {
    BuiltOperator op = ZV_TRY(build_operator(*branch, params, position, apply, incoming_width));
    // Rows of all branches leave through the same operator, so their widths must be identical; the
    // first branch that differs ends the build and drops those already built.
    if (op.width != union_width)
      return refuse(
          str_cat("a union branch gives rows of ", op.width, " slots, not ", union_width));
    built.push_back(std::move(op.op));
  }
  return built;
}

// Only neighbours are compared, so the caller must sort first: 3, 1, 3 goes unnoticed as it stands
// but is caught as 1, 3, 3.
bool has_adjacent_duplicate(std::span<const uint16_t> sorted_slots) {
  return std::adjacent_find(sorted_slots.begin(), sorted_slots.end()) != sorted_slots.end();
}

}  // namespace zorvial::engine
