/*
 * Turns the statements of a query part into plan steps appended to one shared PlannerState.
 * plan_match walks the statements in order, and plan_match_clause compiles one MATCH and plans its
 * parts in turn, either as a chain (a seed, then one expand per edge) or as a path search (a seed,
 * then a PathSearch step). The state's bound slots grow as steps are added and decide where a
 * predicate goes: into the earliest filter whose slots are bound, or into the filter that closes
 * the MATCH. Order matters throughout, because a later part sees what earlier ones bound.
 */
#include "lang/src/gql/plan/match_planner.h"

#include <algorithm>
#include <utility>

#include "core/engine/src/catalog/collections/names.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/gql/bind/expr_walks.h"
#include "lang/src/gql/plan/automaton/build_automaton.h"
#include "lang/src/gql/plan/automaton/compile_path_pattern.h"
#include "lang/src/gql/plan/linear_statements.h"
#include "lang/src/gql/plan/seeds/lineage_records.h"

namespace zorvial::lang {

namespace {

bool slot_is_bound(std::span<const uint16_t> bound, uint16_t slot) {
  return std::find(bound.begin(), bound.end(), slot) != bound.end();
}

// A slot enters the list once, so marking it again, as when a pattern comes back to a node it
// already holds, changes nothing.
void mark_bound(PlannerState& state, uint16_t slot) {
  if (!slot_is_bound(state.bound_slots, slot)) state.bound_slots.push_back(slot);
}

// The conjunct list of one MATCH while its parts are planned.
struct MatchConjuncts {
  // Entries are flagged and not removed while the parts are planned, because a seed names a WHERE
  // conjunct by its position in this list.
  std::vector<Conjunct> where;     // the MATCH's WHERE; a seed marks what it takes
  std::vector<Conjunct> deferred;  // element predicates waiting for the trailing filter
};

// Copies in list order, so position i of the result is conjunct i. offer_seed needs this: the
// origin a seed reports for a node's own predicate is used as an index into that node's conjuncts.
std::vector<GqlExpr> conjunct_exprs(const std::vector<Conjunct>& conjuncts) {
  std::vector<GqlExpr> exprs;
  exprs.reserve(conjuncts.size());
  for (const Conjunct& conjunct : conjuncts) exprs.push_back(conjunct.expr);
  return exprs;
}

// A node's choice ranks: a key lookup, an index seed with an equality, one with ranges only, a
// bound node, a label scan.
int seed_rank(const SeedChoice& choice) {
  // The lowest rank wins in plan_chain. A bound node ranks behind both index seeds, so a chain
  // with a bound node at one end and an indexed equality at the other starts from the index.
  return std::visit(
      [](const auto& c) -> int {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, SeedChoice::KeyLookup>) {
          return 0;
        } else if constexpr (std::is_same_v<C, SeedChoice::Indexed>) {
          return c.has_equality ? 1 : 2;
        } else if constexpr (std::is_same_v<C, SeedChoice::Bound>) {
          return 3;
        } else {
          return 4;
        }
      },
      choice.choice);
}

QlResult<SeedChoice> offer_seed(PlannerState& state, const std::vector<PatternPosition>& nodes,
                                uint32_t index, const MatchConjuncts& match) {
  const PatternPosition& node = nodes[index];
  std::vector<GqlExpr> own = conjunct_exprs(node.conjuncts);
  std::vector<SeedConjunct> further;
  further.reserve(match.where.size());
  // Conjuncts already taken by an earlier seed are passed along with their flag instead of being
  // left out. Skipping them would shift the positions, and take_seed_predicate would then mark the
  // wrong WHERE entry.
  for (const Conjunct& conjunct : match.where) {
    further.push_back(SeedConjunct{&conjunct.expr, conjunct.taken});
  }
  std::span<const engine::CollectionId> collections;
  if (node.labels) collections = node.labels->collections;
  return plan_scalar_seed(state, index, SeedNode{node.slot, own, collections}, further);
}

// Whether a node has a predicate a label scan would test on every row: its own, or an untaken
// WHERE conjunct reading its slot alone.
const GqlExpr* first_node_predicate(const PatternPosition& node, const MatchConjuncts& match) {
  // The node's own predicates come first and count whatever slots they read. A WHERE conjunct
  // counts only when this node's slot is the single one it reads, so `a.x = b.y` does not stop a
  // scan of `a`. The pointer returned leads into these lists and must be used before they change.
  if (!node.conjuncts.empty()) return &node.conjuncts.front().expr;
  for (const Conjunct& conjunct : match.where) {
    if (!conjunct.taken && conjunct.reads.size() == 1 && conjunct.reads[0] == node.slot) {
      return &conjunct.expr;
    }
  }
  return nullptr;
}

// Drops a predicate a seed answers from the filters that would test it again.
void take_seed_predicate(std::vector<PatternPosition>& nodes, MatchConjuncts& match,
                         const SeedPredicateOrigin& origin) {
  if (origin.list == SeedPredicateOrigin::List::Further) {
    if (origin.index >= match.where.size()) kernel::panic("a seed's conjunct is in the WHERE");
    // A WHERE conjunct is only flagged, and plan_match_clause leaves flagged ones out of the
    // trailing filter. A node's own predicate, below, is erased instead, which moves the ones
    // after it down by one.
    match.where[origin.index].taken = true;
    return;
  }
  std::vector<Conjunct>& own = nodes.at(origin.node).conjuncts;
  if (origin.index >= own.size()) kernel::panic("a seed's predicate is the node's");
  own.erase(own.begin() + origin.index);
}

std::string seed_charges(const std::vector<std::string>& resources) {
  std::string charges;
  for (size_t index = 0; index < resources.size(); ++index) {
    // Only neighbouring repeats are folded: `a`, `a`, `b` gives `a, b`, while `a`, `b`, `a` keeps
    // all three.
    if (index > 0 && resources[index] == resources[index - 1]) continue;
    if (!charges.empty()) charges += ", ";
    charges += resources[index];
  }
  return charges;
}

// The ids are absent when a bound seed or the far end of an expand has no labels. The text is
// empty in that case too.
CollectionSet node_collection_set(const PatternPosition& node,
                                  std::optional<std::vector<engine::CollectionId>> ids) {
  return CollectionSet{std::move(ids), node.labels ? node.labels->text : std::string()};
}

// Makes the Seed step of a part seeded at `seed`, consuming what the choice answers.
QlResult<void> push_seed_step(PlannerState& state, std::vector<PatternPosition>& nodes,
                              uint32_t seed, SeedChoice choice, MatchConjuncts& match) {
  const PatternPosition& node = nodes[seed];
  SeedStep step;
  step.slot = node.slot;
  step.lineage = state.seed_counter;
  bool records_lineage = false;
  // What step.argument refers to depends on the source: an expression id for a key lookup, the
  // position of a seed spec in the plan for an index seed. Bound and scan seeds leave it unset.
  if (auto* key = std::get_if<SeedChoice::KeyLookup>(&choice.choice)) {
    auto collections = seed_collections(state, node);
    if (!collections) return std::unexpected(std::move(collections.error()));
    step.collections = node_collection_set(node, std::move(*collections));
    step.source = SeedStep::Source::KeyLookup;
    step.argument = state.add_expr(std::move(key->value));
    step.description = SeedStep::KeyDescription{};
    take_seed_predicate(nodes, match, key->origin);
  } else if (auto* indexed = std::get_if<SeedChoice::Indexed>(&choice.choice)) {
    step.collections =
        node_collection_set(node, std::vector<engine::CollectionId>{indexed->collection});
    step.source = SeedStep::Source::Index;
    step.description =
        SeedStep::IndexDescription{indexed->entries, seed_charges(indexed->resources)};
    // From the highest position down, so the positions of the others stay valid.
    std::vector<SeedPredicateOrigin> origins = indexed->origins;
    // For example, if the seed answers a node's predicates 0 and 2, then 2 is erased before 0. The
    // other way round, erasing 0 would move the second one to position 1 and the next erase would
    // hit the wrong predicate or the panic.
    std::stable_sort(origins.begin(), origins.end(),
                     [](const SeedPredicateOrigin& a, const SeedPredicateOrigin& b) {
                       if (a.list != b.list) return a.list < b.list;
                       if (a.node != b.node) return a.node < b.node;
                       return a.index > b.index;
                     });
    for (const SeedPredicateOrigin& origin : origins) take_seed_predicate(nodes, match, origin);
    step.argument =
        push_seed_spec(state.plan, IndexedSeed{indexed->collection, std::move(indexed->ops)});
    records_lineage = true;
  } else if (std::holds_alternative<SeedChoice::Bound>(choice.choice)) {
    // The collections come straight from the labels here, so a bound node without labels does not
    // cause the catalog to be listed as a scan would.
    step.collections = node_collection_set(
        node, node.labels ? std::optional(node.labels->collections) : std::nullopt);
    step.source = SeedStep::Source::Bound;
    step.source_slot = node.slot;
    step.description = SeedStep::BoundDescription{};
  } else {
    auto collections = seed_collections(state, node);
    if (!collections) return std::unexpected(std::move(collections.error()));
    // A scan gets a lineage record only if it covers exactly one collection. An index seed reads a
    // single collection and always gets one; key lookups and bound seeds get none.
    records_lineage = collections->size() == 1;
    step.collections = node_collection_set(node, std::move(*collections));
    step.source = SeedStep::Source::Scan;
    step.description = SeedStep::ScanDescription{};
  }
  if (records_lineage) {
    lineage_set(state.lineage, node.slot,
                LineageRecord{node.slot, gql_slot(node.slot), step.lineage});
  }
  // The counter moves for every seed, with or without a lineage record, so no two seeds planned on
  // this state share a lineage number.
  ++state.seed_counter;
  state.steps->push_back(PlanStep{std::move(step)});
  // From here on, predicates that read only this slot and earlier ones count as ready, which the
  // callers rely on when they split conjuncts after the seed.
  mark_bound(state, nodes[seed].slot);
  return {};
}

// One Expand from `near_slot` over `edge` to `far`.
QlResult<void> plan_expand(PlannerState& state, uint16_t near_slot, PatternLink::Edge& edge,
                           PatternPosition& far, bool reversed, MatchConjuncts& match) {
  ExpandStep step;
  step.near_slot = near_slot;
  std::optional<GqlExpr> same_edge;
  // The edge variable was bound by an earlier step, as with `e` in `(a)-[e]->(b), (c)-[e]->(d)`.
  // The expand must not overwrite that slot, so it writes to a fresh unnamed one, and a comparison
  // of the two joins the edge filter.
  if (edge.slot && slot_is_bound(state.bound_slots, *edge.slot)) {
    const Slot& bound = state.scope.slot(*edge.slot);
    auto fresh = state.scope.bind(Slot{bound.ty, std::nullopt, bound.origin, false});
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    step.edge_slot = *fresh;
    same_edge = GqlExpr{GqlExpr::Compare{0, gql_slot(*fresh), gql_slot(*edge.slot)}};
  } else if (edge.slot) {
    step.edge_slot = edge.slot;
  } else if (!edge.conjuncts.empty()) {
    // An edge without a variable still needs a slot when it has predicates, since the filter must
    // have something to read. Without predicates the step carries no edge slot.
    auto unnamed = state.scope.bind(Slot{engine::GqlType::edge({}), std::nullopt,
                                         SlotOrigin::pattern(edge.site.pattern, 0), false});
    if (!unnamed) return std::unexpected(std::move(unnamed.error()));
    step.edge_slot = *unnamed;
  }
  step.far_slot = far.slot;
  // Must be read before the far slot is marked below, or it would be true for every expand. It is
  // true when the pattern closes a cycle or reaches a node that an earlier part bound.
  step.far_bound = slot_is_bound(state.bound_slots, far.slot);
  if (step.edge_slot) mark_bound(state, *step.edge_slot);
  mark_bound(state, far.slot);

  // Both new slots are already marked, so a predicate on the edge or the far node can be tested
  // inside this step. One that also reads a node further along the chain goes to match.deferred
  // and is tested after the pattern.
  std::vector<GqlExpr> edge_ready =
      split_ready_predicates(state.bound_slots, std::move(edge.conjuncts), match.deferred);
  edge.conjuncts.clear();
  if (same_edge) edge_ready.push_back(std::move(*same_edge));
  std::vector<GqlExpr> far_ready =
      split_ready_predicates(state.bound_slots, std::move(far.conjuncts), match.deferred);
  far.conjuncts.clear();
  auto edge_filter = join_planned_conjuncts(std::move(edge_ready));
  if (!edge_filter) return std::unexpected(std::move(edge_filter.error()));
  auto far_filter = join_planned_conjuncts(std::move(far_ready));
  if (!far_filter) return std::unexpected(std::move(far_filter.error()));
  if (*edge_filter) step.edge_filter = state.add_expr(std::move(**edge_filter));
  if (*far_filter) step.far_filter = state.add_expr(std::move(**far_filter));

  // When the chain is walked from right to left, out and in swap (0 becomes 1, 1 becomes 0), while
  // 2 matches either way and stays.
  uint8_t direction = static_cast<uint8_t>(edge.direction);  // Right 0 out, Left 1 in, Any 2
  if (reversed && direction < 2) direction = static_cast<uint8_t>(1 - direction);
  step.direction = direction;
  step.edge_types = edge.edge_types;
  step.edge_type_text = edge.types_text.value_or("");
  step.far_collections =
      node_collection_set(far, far.labels ? std::optional(far.labels->collections) : std::nullopt);
  state.steps->push_back(PlanStep{std::move(step)});
  return {};
}

QlResult<void> plan_chain(PlannerState& state, PatternPlan::Chain& chain, MatchConjuncts& match) {
  std::vector<PatternPosition>& nodes = chain.positions;
  if (nodes.empty()) kernel::panic("a pattern has a node");
  uint32_t seed = 0;
  std::optional<SeedChoice> best;
  for (uint32_t index = 0; index < nodes.size(); ++index) {
    auto choice = offer_seed(state, nodes, index, match);
    if (!choice) return std::unexpected(std::move(choice.error()));
    // The strict comparison keeps the leftmost of equal choices: ranks 4, 1, 1 seed at node 1.
    if (!best || seed_rank(*choice) < seed_rank(*best)) {
      best = std::move(*choice);
      seed = index;
    }
  }
  // A label scan has the worst rank, so winning means that every node offered one. The scan may
  // then move to the first node without a predicate of its own, since a scan that tests each row
  // is refused. The predicates on the other nodes are tested as the expands reach them or after
  // the pattern.
  if (std::holds_alternative<SeedChoice::LabelScan>(best->choice)) {
    std::optional<uint32_t> free_node;
    for (uint32_t index = 0; index < nodes.size() && !free_node; ++index) {
      if (!first_node_predicate(nodes[index], match)) free_node = index;
    }
    if (!free_node) {
      const GqlExpr* predicate = first_node_predicate(nodes[0], match);
      if (!predicate) kernel::panic("every node has a predicate");
      return std::unexpected(label_scan_refusal(nodes[0], *predicate));
    }
    seed = *free_node;
  }
  // `best` may have been offered for a different node than `seed`. That works because the scan
  // branch of push_seed_step takes nothing from the choice and reads the node instead.
  ZV_TRY(push_seed_step(state, nodes, seed, std::move(*best), match));
  // Whatever the seed did not answer is tested at once if its slots are bound. The split has to
  // follow the seed step, which both removes the answered predicates and marks the slot.
  std::vector<GqlExpr> ready =
      split_ready_predicates(state.bound_slots, std::move(nodes[seed].conjuncts), match.deferred);
  nodes[seed].conjuncts.clear();
  ZV_TRY(push_conjunction_filter(state, std::move(ready), FilterPlacement::AfterSeed));

  // Rightwards first, then leftwards, so the near node of each expand is already bound. With four
  // nodes and the seed at node 2, the edges are planned in the order 2, 1, 0.
  for (size_t edge = seed; edge < chain.edges.size(); ++edge) {
    PatternLink::Edge* link = chain.edges[edge].edge();
    if (!link) kernel::panic("a chain's links are edges");
    ZV_TRY(plan_expand(state, nodes[edge].slot, *link, nodes[edge + 1], false, match));
  }
  // The index is unsigned, so it is tested before it is decremented. With the seed at node 0 the
  // loop does not run.
  for (size_t edge = seed; edge-- > 0;) {
    PatternLink::Edge* link = chain.edges[edge].edge();
    if (!link) kernel::panic("a chain's links are edges");
    ZV_TRY(plan_expand(state, nodes[edge + 1].slot, *link, nodes[edge], true, match));
  }
  return {};
}

// The slots a path search binds: its positions' and links' slots, then its path slot.
std::vector<uint16_t> search_bound_slots(const engine::PathAutomaton& automaton) {
  std::vector<uint16_t> slots;
  for (const engine::AutomatonPosition& position : automaton.positions) {
    if (position.slot) slots.push_back(*position.slot);
  }
  for (const engine::AutomatonLink& link : automaton.links) {
    if (link.slot) slots.push_back(*link.slot);
  }
  if (automaton.path_slot) slots.push_back(*automaton.path_slot);
  return slots;
}

// A search part: seeded at its last node, searched backwards, when that node has a key lookup
// and the pattern reads the same either way, else at its first node; then the filter of what can be
// tested on the start node and the PathSearch. Conjuncts that read a later variable wait for the
// MATCH's trailing filter.
QlResult<void> plan_search_part(PlannerState& state, PatternPlan::Automaton& search,
                                MatchConjuncts& match) {
  CompiledPattern& pattern = search.pattern;
  std::vector<PatternPosition>& nodes = pattern.positions;
  if (nodes.empty()) kernel::panic("a pattern has a node");
  const uint32_t last = static_cast<uint32_t>(nodes.size() - 1);
  bool reversed = false;
  // The last node is considered only if it is a different variable from the first and is not bound
  // yet. Otherwise the search starts at the first node without asking for a second offer.
  if (nodes[last].slot != nodes[0].slot && !slot_is_bound(state.bound_slots, nodes[last].slot)) {
    auto choice = offer_seed(state, nodes, last, match);
    if (!choice) return std::unexpected(std::move(choice.error()));
    if (std::holds_alternative<SeedChoice::KeyLookup>(choice->choice) &&
        pattern.reads_the_same_reversed(state.scope)) {
      // The seed is pushed before the pattern is reversed, because `last` and the origins inside
      // the choice count positions in the written order.
      ZV_TRY(push_seed_step(state, nodes, last, std::move(*choice), match));
      pattern.reverse();
      reversed = true;
    }
  }
  if (!reversed) {
    auto choice = offer_seed(state, nodes, 0, match);
    if (!choice) return std::unexpected(std::move(choice.error()));
    // Unlike a chain, a search cannot move its scan to another node, so a predicate on the start
    // node that no seed answers is refused straight away.
    if (std::holds_alternative<SeedChoice::LabelScan>(choice->choice)) {
      if (const GqlExpr* predicate = first_node_predicate(nodes[0], match)) {
        return std::unexpected(label_scan_refusal(nodes[0], *predicate));
      }
    }
    ZV_TRY(push_seed_step(state, nodes, 0, std::move(*choice), match));
  }

  // These fields are read after a possible reversal, so nodes[0] is the seeded end, and before
  // build_automaton takes the pattern by move, after which `nodes` must not be used.
  PathSearchStep step;
  step.start_slot = nodes[0].slot;
  step.path_slot = pattern.path_slot;
  step.path_mode = static_cast<uint8_t>(pattern.mode);
  step.node_positions = static_cast<uint32_t>(nodes.size());
  if (pattern.selector) step.selector = static_cast<uint8_t>(*pattern.selector) + 3;
  auto built = build_automaton(std::move(pattern), state, false);
  if (!built) return std::unexpected(std::move(built.error()));
  // The filter goes in ahead of the PathSearch step, so start nodes that fail it are dropped
  // before a search runs from them.
  ZV_TRY(
      push_conjunction_filter(state, std::move(built->start_filters), FilterPlacement::AfterSeed));
  for (Conjunct& conjunct : built->deferred) match.deferred.push_back(std::move(conjunct));
  if (built->search.selector == 3) step.cost = built->search.cost;
  // Marked only now, since the start filter must not depend on what the search binds. Later parts
  // of the same MATCH then see these slots as bound. The loop also has to come before the
  // automaton is moved into the step.
  for (uint16_t slot : search_bound_slots(built->search.automaton)) mark_bound(state, slot);
  step.automaton = std::move(built->search);
  state.steps->push_back(PlanStep{std::move(step)});
  return {};
}

// A property name, a label or a field written so that pasting the DDL names it.
std::string ddl_identifier(std::string_view name) {
  // Plain means lower-case letters, digits and underscores with no digit in front. Other names are
  // quoted with inner quotes doubled: `Site` becomes `"Site"`, `a"b` becomes `"a""b"`, and an
  // empty name becomes `""`.
  bool simple = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) simple = false;
  }
  if (simple) return std::string(name);
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// The first property of the node the predicate reads, depth-first.
std::optional<std::string> predicate_property(const GqlExpr& expr, uint16_t slot) {
  // A property of another node does not end the search, so for a predicate over two nodes the
  // result is still a field of the node being refused.
  if (const auto* property = expr.as<GqlExpr::Property>()) {
    if (property->slot == slot) return property->name;
  }
  if (const auto* index = expr.as<GqlExpr::Index>()) {
    if (const auto* text = std::get_if<TextForm>(&*index->form)) {
      if (text->node_slot == slot) return text->field;
    }
  }
  for (const GqlExpr* child : gql_expr_children(expr)) {
    if (auto found = predicate_property(*child, slot)) return found;
  }
  return std::nullopt;
}

bool is_spatial_call(const GqlExpr& expr) {
  const GqlExpr* exprs[] = {&expr};
  return expr_any(exprs,
                  [](const IndexForm& form) { return std::holds_alternative<SpatialForm>(form); });
}

bool is_distance_call(const GqlExpr& expr) {
  const GqlExpr* exprs[] = {&expr};
  return expr_any(exprs, [](const IndexForm& form) {
    return std::holds_alternative<DistanceForm>(form) || std::holds_alternative<VectorForm>(form);
  });
}

}  // namespace

QlError label_scan_refusal(const PatternPosition& node, const GqlExpr& predicate) {
  const std::string label =
      node.labels ? kernel::str_cat("`", node.labels->text, "`") : "every collection";
  const std::optional<std::string> property = predicate_property(predicate, node.slot);
  const std::string subject = property ? kernel::str_cat("`", *property, "`") : "the node";
  std::string suggestion;
  // The order of the cases matters. A distance is tested first because it may also read a
  // property, and suggesting an index on that property would not help a filter.
  if (is_distance_call(predicate)) {
    suggestion =
        "no index answers a distance as a filter; ORDER BY the distance with a LIMIT "
        "ranks through one";
  } else if (property && *property == "_key") {
    suggestion = "`_key` takes no index, and a pattern reads it only as `_key = ...`";
  } else if (!node.labels || !property || node.labels->collections.size() != 1) {
    // A statement that can be pasted needs one collection and one field. With `site` and a
    // predicate on `rating` the last branch gives `CREATE INDEX ON site USING btree (rating)`.
    suggestion = "a scalar index on one label's field answers it";
  } else {
    suggestion = kernel::str_cat("CREATE INDEX ON ", ddl_identifier(node.labels->text), " USING ",
                                 is_spatial_call(predicate) ? "gist" : "btree", " (",
                                 ddl_identifier(*property), ") answers it");
  }
  return QlError::unsupported(kernel::str_cat(
      "a label scan of ", label, " with a predicate on ", subject,
      ": no index answers it, and a scan that reads every row to test it is refused (GQL "
      "profile Q5, QL_CONTRACT §6). ",
      suggestion,
      "; or start the pattern from a key (`_key = ...`) or from a bound variable; or, to scan on "
      "purpose, test it after the pattern with FILTER (`MATCH (n IS site) FILTER n.rating > 4` "
      "reads every row of the label and is budgeted, design §2.6)"));
}

std::vector<GqlExpr> split_ready_predicates(std::span<const uint16_t> bound,
                                            std::vector<Conjunct> conjuncts,
                                            std::vector<Conjunct>& deferred) {
  std::vector<GqlExpr> ready;
  for (Conjunct& conjunct : conjuncts) {
    // A predicate that reads no slots is ready at once, since all_of holds for an empty list. Both
    // lists keep the order of the input, and `deferred` is added to, not replaced.
    const bool all_bound = std::all_of(conjunct.reads.begin(), conjunct.reads.end(),
                                       [&](uint16_t slot) { return slot_is_bound(bound, slot); });
    if (all_bound) {
      ready.push_back(std::move(conjunct.expr));
    } else {
      deferred.push_back(std::move(conjunct));
    }
  }
  return ready;
}

uint32_t planned_expr_height(const GqlExpr& expr) {
  // Counts operators along the deepest path. A property alone is 0, `n.rating > 4` is 1 and `NOT
  // n.rating > 4` is 2; kinds not listed below pass on the height of their children unchanged.
  uint32_t deepest = 0;
  for (const GqlExpr* child : gql_expr_children(expr)) {
    deepest = std::max(deepest, planned_expr_height(*child));
  }
  const bool is_operator =
      expr.is<GqlExpr::Compare>() || expr.is<GqlExpr::And>() || expr.is<GqlExpr::Or>() ||
      expr.is<GqlExpr::Arith>() || expr.is<GqlExpr::Concat>() || expr.is<GqlExpr::Not>() ||
      expr.is<GqlExpr::Neg>() || expr.is<GqlExpr::IsNull>() || expr.is<GqlExpr::Cast>() ||
      expr.is<GqlExpr::InList>() || expr.is<GqlExpr::InExpr>();
  return deepest + (is_operator ? 1 : 0);
}

QlResult<std::optional<GqlExpr>> join_planned_conjuncts(std::vector<GqlExpr> exprs) {
  // A left-deep AND is one operator deeper per conjunct after the first than its deepest part
  // at the bottom; count before building, so no tree deeper than the cap is ever made.
  uint32_t depth = 0;
  for (size_t index = 0; index < exprs.size(); ++index) {
    const uint32_t height = planned_expr_height(exprs[index]);
    // The number of ANDs over each conjunct. With three comparisons, `((c0 AND c1) AND c2)` puts
    // two over c0, two over c1 and one over c2, so with height 1 each the depth is 3.
    const uint32_t above =
        static_cast<uint32_t>(index == 0 ? exprs.size() - 1 : exprs.size() - index);
    depth = std::max(depth, height + above);
    if (depth > kMaxPlannedFilterDepth) {
      return std::unexpected(QlError::unsupported(
          "a filter the planner joins chains more than 256 operators: split its conditions over "
          "several MATCH or FILTER statements"));
    }
  }
  return conjoin(std::move(exprs));
}

QlResult<void> push_conjunction_filter(PlannerState& state, std::vector<GqlExpr> exprs,
                                       FilterPlacement placement) {
  auto joined = join_planned_conjuncts(std::move(exprs));
  if (!joined) return std::unexpected(std::move(joined.error()));
  // No conjuncts means no step, so callers can pass an empty list without checking it.
  if (!*joined) return {};
  const ExprId id = state.add_expr(std::move(**joined));
  state.steps->push_back(PlanStep{FilterStep{id, placement}});
  return {};
}

QlResult<std::vector<engine::CollectionId>> seed_collections(PlannerState& state,
                                                             const PatternPosition& node) {
  if (node.labels) return node.labels->collections;
  // The catalog is listed once per state, for the first unlabelled node that needs it, and later
  // nodes reuse the list. An error leaves the cache unset.
  if (!state.node_collections) {
    auto names = engine::collection_names(state.db);
    if (!names) return std::unexpected(sql_error_from_engine(std::move(names.error())));
    std::vector<engine::CollectionId> ids;
    for (const engine::QualifiedCollectionName& name : *names) {
      auto id = engine::resolve_collection(state.db, name.schema, name.name);
      if (!id) return std::unexpected(sql_error_from_engine(std::move(id.error())));
      // A listed name that resolves to no collection is skipped and is not an error.
      if (*id) ids.push_back(**id);
    }
    state.node_collections = std::move(ids);
  }
  // Returns a copy, which push_seed_step moves into its step without emptying the cache.
  return *state.node_collections;
}

// One MATCH (without its EXISTS, which the caller has taken out): its parts, then the trailing
// filter.
QlResult<void> plan_match_clause(PlannerState& state, const MatchClause& match,
                                 uint16_t& pattern_counter, std::vector<std::string>& notices) {
  StageTypes types{state.scope, state.param_table};
  auto compiled =
      compile_path_pattern(state.db, types, match.patterns, match.where_ ? &*match.where_ : nullptr,
                           pattern_counter, notices);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  // Done before any part is planned, because plan_search_part moves its pattern away. The flag is
  // only ever set here, so one part with an edge is enough.
  for (const PatternPlan& part : compiled->patterns) {
    if (const auto* chain = std::get_if<PatternPlan::Chain>(&part.plan)) {
      if (!chain->edges.empty()) state.reads_edges = true;
    } else {
      const auto& search = std::get<PatternPlan::Automaton>(part.plan).pattern;
      if (std::any_of(search.links.begin(), search.links.end(),
                      [](const PatternLink& link) { return link.is_edge(); })) {
        state.reads_edges = true;
      }
    }
  }
  // One set of conjuncts serves all parts, so a WHERE conjunct that one part's seed took is
  // already flagged when the next part asks for a seed.
  MatchConjuncts conjuncts;
  conjuncts.where = std::move(compiled->where);
  for (PatternPlan& part : compiled->patterns) {
    if (auto* chain = std::get_if<PatternPlan::Chain>(&part.plan)) {
      ZV_TRY(plan_chain(state, *chain, conjuncts));
    } else {
      ZV_TRY(plan_search_part(state, std::get<PatternPlan::Automaton>(part.plan), conjuncts));
    }
  }
  // Holds the element predicates that had to wait, followed by the WHERE conjuncts no seed
  // answered. All parts are planned by now, so the slots they bind can be read.
  std::vector<GqlExpr> trailing = conjunct_exprs(conjuncts.deferred);
  for (Conjunct& conjunct : conjuncts.where) {
    if (!conjunct.taken) trailing.push_back(std::move(conjunct.expr));
  }
  return push_conjunction_filter(state, std::move(trailing), FilterPlacement::AfterPattern);
}

QlResult<void> plan_match(PlannerState& state, std::span<const GqlStatement> statements,
                          uint32_t stage, uint16_t& pattern_counter,
                          std::vector<std::string>& notices) {
  for (const GqlStatement& statement : statements) {
    // Both marks are taken before the statement is planned, because an OPTIONAL MATCH uses them to
    // tell its own steps and slots from those already there.
    const size_t step_start = state.steps->size();
    const size_t slot_start = state.scope.slot_count();
    if (const auto* match = statement.get_if<GqlStatement::Match>()) {
      ZV_TRY(plan_match_with_exists(state, *match, stage, pattern_counter, notices));
      if (match->optional) {
        OptionalApplyStep apply;
        // With 4 steps before the MATCH and 3 added by it, steps 4 to 6 move into the apply, the
        // list shrinks back to 4, and the apply becomes step 4.
        apply.inner.assign(std::make_move_iterator(state.steps->begin() + step_start),
                           std::make_move_iterator(state.steps->end()));
        state.steps->resize(step_start);
        // Covers every slot created while planning this MATCH, unnamed ones included; if the count
        // went from 2 to 5, these are 2, 3 and 4. Slots bound earlier keep their values and their
        // nullability. The flag is set after planning, so it affects the statements that follow
        // and not the inner steps.
        for (size_t slot = slot_start; slot < state.scope.slot_count(); ++slot) {
          apply.null_slots.push_back(static_cast<uint16_t>(slot));
          state.scope.slot_mut(static_cast<uint16_t>(slot)).nullable = true;
        }
        state.steps->push_back(PlanStep{std::move(apply)});
      }
    } else if (const auto* let = statement.get_if<GqlStatement::Let>()) {
      ZV_TRY(plan_let_statement(state, *let, stage, pattern_counter, notices));
    } else if (const auto* filter = statement.get_if<GqlStatement::Filter>()) {
      ZV_TRY(plan_filter_statement(state, *filter, stage, pattern_counter, notices));
    } else if (const auto* each = statement.get_if<GqlStatement::For>()) {
      ZV_TRY(plan_for_statement(state, *each, stage, pattern_counter, notices));
    } else if (const auto* call = statement.get_if<GqlStatement::Call>()) {
      ZV_TRY(plan_call_statement(state, *call, stage, pattern_counter, notices));
    }
  }
  return {};
}

}  // namespace zorvial::lang
