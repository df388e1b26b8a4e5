// Whole operator chains against brute force: random small graphs (two collections, three edge
// types, parallel edges, self-loops) and random hand-built plans Seed (Scan or Key) -> Expand
// or ExpandInto (random directions, types, far collections and filters) -> Filter -> Let ->
// Project -> Distinct, Sort, Page or Aggregate, built by build_operator and pulled in pages of
// 1, 7 and 8192 rows, each page under a fresh budget. The reference enumerates every edge tuple
// from the model of the graph in the order the engine reads them, and sorts, deduplicates and
// groups with plain loops over GqlValue::cmp. Every run gives the reference's rows in its
// order, every holding is back at 0 at its end, a limit at the run's peak holding still gives
// the whole answer, and one below it fails with BudgetExceeded.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/engine/src/query/gql/ops/build_operator.h"
#include "core/engine/tests/query/gql/gql_graph_fixture.h"
#include "core/engine/tests/query/gql/gql_plans.h"

namespace zorvial::engine::testing {
namespace pipeline_test {

using Direction = HopSpec::Direction;
using Function = AggregateItem::Function;

// Row slots: the seed's node, the first hop's edge and far node, the second hop's edge and far
// node, the Let's value.
constexpr uint16_t kStart = 0, kEdge1 = 1, kNode1 = 2, kEdge2 = 3, kNode2 = 4, kLetSlot = 5;
// One more than the highest slot, so a row has room for the whole longest chain. Slots that no
// operator fills, such as kEdge2 and kNode2 after a single hop, stay Null and can still be read by
// the Let and the Project.
constexpr uint16_t kWidth = 6;

// One stored edge. Parallel edges share the same key and differ in `id`, which is 0 for the first
// edge of a tuple, so only key and id together identify an edge. `w` is the value also written
// into the edge's property bag.
struct ModelEdge {
  EdgeKey key;
  uint64_t id = 0;
  int64_t w = 0;
};

// The graph as the test wrote it.
struct Model {
  // Both arrays are indexed by side: 0 is the "people" collection and 1 the "things" collection of
  // this graph.
  CollectionId collections[2];
  std::vector<std::pair<EntityId, std::string>> nodes[2];  // in sequence order, with keys
  std::vector<ModelEdge> edges;
  // The weights of `edges` again, looked up by what an EdgeRef carries. make_graph must fill both
  // together, since numeric() finds an edge's weight here with at(), which throws on an edge the
  // model lacks.
  std::map<std::pair<EdgeKey, uint64_t>, int64_t> weights;
};

// What one run of a root gave: its rows or error, the largest holdings of any page and what
// was held when it ended.
struct PagedRun {
  // Starts as an empty success; run_paged replaces it with an error or with the collected rows.
  QResult<std::vector<GqlRow>> rows = std::vector<GqlRow>{};
  uint64_t peak_sort_bytes = 0;
  uint64_t peak_queue_entries = 0;
  GqlRun::Holdings end;
};

class PipelineTest : public GqlGraphTest {
 protected:
  void SetUp() override {
    GqlGraphTest::SetUp();
    // The reference evaluates expressions under this budget of its own, so its evaluations never
    // count in the peaks and holdings measured for a run.
    eval_budget_.emplace(GqlLimits{}, quiet_);
    // The three edge types, on an edge no chain reaches.
    const EntityId from = node(people_, "from");
    const EntityId to = node(people_, "to");
    // Linking with each type name here gives types_ a valid id for all three, even when a random
    // graph happens to draw no edge of one of them. These nodes sit in the fixture's own
    // collection, while seeds scan only the collections made by make_graph.
    for (int type = 0; type < 3; ++type) link_nodes(from, "t" + std::to_string(type), to);
    commit();
    for (int type = 0; type < 3; ++type) types_[type] = type_id("t" + std::to_string(type));
  }

  // The single source of randomness for graphs, plans and page sizes. Adding, removing or
  // reordering a draw anywhere changes all that follows it until the next reseeding, and so the
  // chains that are tested.
  std::mt19937_64 random_{1};
  // Gives 0..n-1; n must not be 0.
  uint64_t pick(uint64_t n) { return random_() % n; }
  bool chance(int percent) { return int(pick(100)) < percent; }

  // A graph of 2..4 nodes per collection (keys k0.. in each, so keys repeat across the two)
  // and 8 to 35 edges of three types, parallel edges and self-loops among them.
  Model make_graph(int graph_number) {
    Model model;
    for (int side = 0; side < 2; ++side) {
      model.collections[side] =
          create((side == 0 ? "people" : "things") + std::to_string(graph_number), {});
      const int count = 2 + int(pick(3));
      for (int n = 0; n < count; ++n) {
        // Side 0 starts at k0 and side 1 at k1. With at least two nodes each, k1 is in both
        // collections and k0 only in the first, so a Key seed can find two nodes, one or none.
        const std::string key = "k" + std::to_string(n + side);
        model.nodes[side].emplace_back(node(model.collections[side], key), key);
      }
    }
    std::vector<EntityId> all;
    for (int side = 0; side < 2; ++side)
      for (const auto& [entity, key] : model.nodes[side]) all.push_back(entity);
    const int edge_count = 8 + int(pick(28));
    for (int e = 0; e < edge_count; ++e) {
      const EntityId from = all[pick(all.size())];
      // The 15 percent are forced self-loops; the ordinary draw can also land on `from`, with only
      // 4 to 8 nodes to choose from.
      const EntityId to = chance(15) ? from : all[pick(all.size())];
      const int type = int(pick(3));
      const int64_t w = int64_t(pick(4));
      const JsonValue bag = JsonValue::object({{"w", JsonValue(w)}});
      const EdgeKey key{from, GraphContextId{0}, types_[type], to};
      // The tuple is looked for in the model before writing, because a second edge of the same
      // tuple has to go through parallel_edge to get an id of its own, while link_nodes gives the
      // edge recorded with id 0.
      const bool tuple_exists = std::any_of(model.edges.begin(), model.edges.end(),
                                            [&](const ModelEdge& m) { return m.key == key; });
      ModelEdge written;
      if (tuple_exists) {
        WrittenEdge parallel = parallel_edge(key, bag);
        written = ModelEdge{parallel.edge, parallel.edge_id, w};
      } else {
        written = ModelEdge{link_nodes(from, "t" + std::to_string(type), to, bag), 0, w};
        // The duplicate test above compares keys built by hand, so it holds only if link_nodes
        // stores the edge under that very key.
        EXPECT_EQ(written.key, key);
      }
      model.edges.push_back(written);
      model.weights[{written.key, written.id}] = w;
    }
    commit();
    return model;
  }

  // --- expressions, shared by the engine run and the reference ---

  uint32_t expr(FakeHost::Expr e) { return host_.add(std::move(e)); }
  // Calls the stored function directly, without an operator. The engine runs the same function, so
  // a difference between the two answers comes from the operators and not from a second version of
  // the expression.
  QResult<GqlValue> evaluate(uint32_t id, const GqlRow& row) {
    EvalEnv env{db(), {}, *eval_budget_};
    return host_.exprs[id](row, env);
  }
  // For expressions that give a boolean or Null. value() throws if the evaluation failed, so an
  // error can't pass for a dropped row.
  Truth truth_of(uint32_t id, const GqlRow& row) {
    GqlValue value = evaluate(id, row).value();
    if (value.is_null()) return Truth::Unknown;
    return value.as_bool() ? Truth::True : Truth::False;
  }
  // An Int for a node (its sequence), an edge (its id + 10 * w), an Int (itself), else Null.
  GqlValue numeric(const GqlValue& value) {
    switch (value.kind()) {
      case GqlValue::Kind::Node:
        return gint(int64_t(value.as_node().id.sequence));
      case GqlValue::Kind::Edge: {
        const EdgeRef& e = value.as_edge();
        // An edge with id 0 and w 3 gives 30. The weight comes from model_ at the time of
        // evaluation, so model_ must point at the graph the plan runs on.
        return gint(int64_t(e.id) + 10 * model_->weights.at({e.key, e.id}));
      }
      case GqlValue::Kind::Int:
        return value;
      default:
        return gnull();
    }
  }
  // `slot` indexes the row that the expression is given. In steps after the Project it is
  // therefore a projected column and not one of the k... slots.
  uint32_t numeric_of(uint16_t slot) {
    return expr([this, slot](const GqlRow& row, EvalEnv&) -> QResult<GqlValue> {
      return numeric(row.at(slot));
    });
  }
  // TRUE, FALSE or UNKNOWN from the numeric value of a slot.
  uint32_t predicate_on(uint16_t slot) {
    // The parameters are drawn once, here, and captured by value, so each evaluation of the
    // predicate gives the same answer for the same row, in the reference and in every paged run.
    const int64_t modulus = 2 + int64_t(pick(2));
    const int64_t keep = int64_t(pick(uint64_t(modulus)));
    const bool unknown_on_null = chance(50);
    return expr([this, slot, modulus, keep, unknown_on_null](const GqlRow& row,
                                                             EvalEnv&) -> QResult<GqlValue> {
      GqlValue v = numeric(row.at(slot));
      // Half of the predicates give FALSE on a Null slot and half give NULL; a filter has to drop
      // the row in both cases.
      if (v.is_null()) return unknown_on_null ? gnull() : GqlValue::boolean(false);
      if (v.as_int() % 7 == 5) return gnull();
      // `keep` is the remainder that fails. With modulus 3 and keep 1, a value of 4 is FALSE, 6 is
      // TRUE, and 5 has already become NULL in the line above because 5 % 7 is 5.
      return GqlValue::boolean(v.as_int() % modulus != keep);
    });
  }

  // --- the random plan and its reference ---

  struct Hop {
    ExpandNode node;  // input unset; kept for the reference
  };

  // With `into`, the slot `to` is already bound by an earlier step and the hop only tests for
  // edges to that node. Otherwise the hop binds `to` itself.
  Hop random_hop(uint16_t from, uint16_t to, std::optional<uint16_t> edge_slot, bool into) {
    Hop hop;
    HopSpec& spec = hop.node.hop;
    // Relies on the three directions having the values 0, 1 and 2.
    spec.direction = static_cast<Direction>(pick(3));
    if (chance(60)) {
      std::vector<EdgeTypeId> types;
      std::vector<int> order = {0, 1, 2};
      std::shuffle(order.begin(), order.end(), random_);
      // An empty list is not the same as an unset one: unset follows all types, while an empty
      // list follows none and the hop gives no rows. Taking a prefix of the shuffled order means
      // that no type is listed twice, and the order of the list varies, which changes the order of
      // the scans.
      const size_t count = chance(5) ? 0 : 1 + pick(3);
      for (size_t n = 0; n < count; ++n) types.push_back(types_[order[n]]);
      spec.edge_types = std::move(types);
    }
    if (chance(30)) {
      std::vector<CollectionId> far;
      for (int side = 0; side < 2; ++side)
        if (chance(60)) far.push_back(model_->collections[side]);
      // May be empty (40 percent of 40 percent), and then no far node passes and the hop gives
      // nothing.
      spec.far_collections = std::move(far);
    }
    hop.node.from_slot = from;
    hop.node.to_slot = to;
    hop.node.edge_slot = edge_slot;
    spec.into = into;
    // An edge filter reads the edge from its slot, so it is only drawn when the hop has one.
    if (edge_slot && chance(30)) spec.edge_filter = predicate_on(*edge_slot);
    if (chance(25)) spec.far_filter = predicate_on(to);
    return hop;
  }

  // The rows of one hop over `rows`, in the engine's read order: scans direction by direction
  // and type by type, and within a scan by (edge type, far node, edge id).
  std::vector<GqlRow> reference_hop(const std::vector<GqlRow>& rows, const ExpandNode& node) {
    const HopSpec& spec = node.hop;
    std::vector<GqlRow> out;
    for (const GqlRow& row : rows) {
      if (row[node.from_slot].is_null()) continue;
      const EntityId near = row[node.from_slot].as_node().id;
      std::optional<EntityId> target;
      if (spec.into) {
        if (row[node.to_slot].is_null()) continue;
        target = row[node.to_slot].as_node().id;
      }
      // Direction Either with the types {t2, t0} gives (out, t2), (out, t0), (in, t2), (in, t0).
      // The rows of t2 then come before those of t0 whatever their ids, since the sort below works
      // only within one scan.
      std::vector<std::pair<bool, std::optional<EdgeTypeId>>> scans;  // (outgoing, type)
      for (bool outgoing : {true, false}) {
        if (outgoing ? spec.direction == Direction::Incoming
                     : spec.direction == Direction::Outgoing)
          continue;
        if (!spec.edge_types) scans.emplace_back(outgoing, std::nullopt);
        if (spec.edge_types)
          for (EdgeTypeId type : *spec.edge_types) scans.emplace_back(outgoing, type);
      }
      for (const auto& [outgoing, type] : scans) {
        std::vector<const ModelEdge*> found;
        for (const ModelEdge& e : model_->edges) {
          if ((outgoing ? e.key.source : e.key.destination) != near) continue;
          if (type && e.key.edge_type != *type) continue;
          found.push_back(&e);
        }
        auto far_of = [&](const ModelEdge* e) {
          return outgoing ? e->key.destination : e->key.source;
        };
        std::sort(found.begin(), found.end(), [&](const ModelEdge* a, const ModelEdge* b) {
          // In one scan the near end is fixed, so type, far node and edge id tell any two edges
          // apart. There are no ties, and the unstable std::sort still gives a single possible
          // order.
          return std::tuple(a->key.edge_type, far_of(a), a->id) <
                 std::tuple(b->key.edge_type, far_of(b), b->id);
        });
        for (const ModelEdge* e : found) {
          const EntityId far = far_of(e);
          // Under Either a self-loop turns up in both scans, and the incoming copy is dropped so
          // that the edge counts once. Under Incoming alone there is no outgoing scan to report
          // it, so it is kept.
          if (spec.direction == Direction::Either && !outgoing && far == near) continue;
          if (spec.far_collections &&
              std::find(spec.far_collections->begin(), spec.far_collections->end(),
                        far.collection) == spec.far_collections->end())
            continue;
          if (target && far != *target) continue;
          // The new slots are filled in on a copy before the filters run, because the predicates
          // read the edge and the far node from the row.
          GqlRow candidate = row;
          if (node.edge_slot)
            candidate[*node.edge_slot] = GqlValue::edge(EdgeRef{e->key, e->id, {}});
          if (!spec.into) candidate[node.to_slot] = GqlValue::node(far);
          // Only TRUE lets a row through; UNKNOWN drops it as FALSE does.
          if (spec.edge_filter && truth_of(*spec.edge_filter, candidate) != Truth::True) continue;
          if (spec.far_filter && truth_of(*spec.far_filter, candidate) != Truth::True) continue;
          out.push_back(std::move(candidate));
        }
      }
    }
    return out;
  }

  // Strictly before, as std::stable_sort needs, with two Nulls as a tie. Nulls come last ascending
  // and first descending: Null, 3, 1 sorts to 1, 3, Null, or descending to Null, 3, 1.
  static bool sort_before(const GqlValue& a, const GqlValue& b, bool descending) {
    if (a.is_null() || b.is_null()) {
      if (a.is_null() && b.is_null()) return false;
      return descending ? a.is_null() : b.is_null();
    }
    const std::weak_ordering order = GqlValue::cmp(a, b);
    return descending ? order > 0 : order < 0;
  }

  // The plan refers to its expressions by their ids in host_ and so can only run with this
  // fixture's host. `expected` holds the finished rows in order; `description` names the steps for
  // failure messages.
  struct Chain {
    PlanPtr plan;
    std::vector<GqlRow> expected;
    std::string description;
  };

  // Plan and rows grow side by side: each step works out its reference rows from those of the step
  // before, then wraps the plan so far as the input of a new operator. A step added to one side
  // only makes all later steps disagree.
  Chain random_chain() {
    Chain chain;
    std::string& text = chain.description;
    // Seed.
    SeedSource source;
    std::vector<CollectionId> listed;
    for (int side : {0, 1})
      if (chance(70)) listed.push_back(model_->collections[side]);
    if (listed.empty()) listed.push_back(model_->collections[pick(2)]);
    // The listed order is the order in which the seed reads the collections, so reversing it
    // changes the expected order of the rows.
    if (chance(50)) std::reverse(listed.begin(), listed.end());
    source.collections = listed;
    std::vector<GqlRow> rows;
    if (chance(35)) {
      source.kind = SeedSource::Kind::Key;
      // Draws k0 to k4. A key that no listed collection has gives an empty seed, which sends no
      // rows at all through the rest of the chain.
      const std::string key = "k" + std::to_string(pick(5));
      source.argument = host_.constant(gtext(key));
      text += "Key " + key;
      for (CollectionId collection : listed) {
        const int side = collection == model_->collections[0] ? 0 : 1;
        for (const auto& [entity, node_key] : model_->nodes[side])
          if (node_key == key) rows.push_back(seed_row(entity));
      }
    } else {
      source.kind = SeedSource::Kind::Scan;
      text += "Scan";
      for (CollectionId collection : listed) {
        const int side = collection == model_->collections[0] ? 0 : 1;
        for (const auto& [entity, node_key] : model_->nodes[side]) rows.push_back(seed_row(entity));
      }
    }
    PlanPtr plan = OperatorPlan::make(SeedNode{source, unit_plan(kWidth), kStart});

    // One or two hops; the second may be an ExpandInto back to the start.
    Hop first = random_hop(kStart, kNode1,
                           chance(70) ? std::optional<uint16_t>(kEdge1) : std::nullopt, false);
    // The reference must run first: the node is moved into the plan just below, and its spec with
    // it.
    rows = reference_hop(rows, first.node);
    text += " > Expand";
    first.node.input = std::move(plan);
    plan = OperatorPlan::make(std::move(first.node));
    if (chance(55)) {
      const bool into = chance(40);
      // ExpandInto goes from the first hop's far node back to the start, so it closes a cycle and
      // leaves kNode2 Null. A plain second hop goes on to kNode2.
      Hop second = random_hop(kNode1, into ? kStart : kNode2,
                              chance(60) ? std::optional<uint16_t>(kEdge2) : std::nullopt, into);
      rows = reference_hop(rows, second.node);
      text += into ? " > ExpandInto" : " > Expand";
      second.node.input = std::move(plan);
      plan = OperatorPlan::make(std::move(second.node));
    }
    // Filter and Let.
    if (chance(50)) {
      const uint32_t predicate = predicate_on(pick(2) == 0 ? kStart : kNode1);
      std::vector<GqlRow> kept;
      for (GqlRow& row : rows)
        if (truth_of(predicate, row) == Truth::True) kept.push_back(std::move(row));
      rows = std::move(kept);
      plan = filter_plan(std::move(plan), predicate);
      text += " > Filter";
    }
    // Two of the four choices are edge slots, which are Null when the hop bound no edge or there
    // was no second hop; the Let then assigns Null.
    const uint16_t let_source = std::vector<uint16_t>{kStart, kEdge1, kNode1, kEdge2}[pick(4)];
    const int64_t let_modulus = 2 + int64_t(pick(3));
    const uint32_t let_value =
        expr([this, let_source, let_modulus](const GqlRow& row, EvalEnv&) -> QResult<GqlValue> {
          GqlValue v = numeric(row.at(let_source));
          // With a modulus of 2 to 4 the result is at most 3, so many rows share a value and the
          // later Distinct, Sort and Aggregate meet duplicates and ties.
          return v.is_null() ? v : gint(v.as_int() % let_modulus);
        });
    for (GqlRow& row : rows) row[kLetSlot] = evaluate(let_value, row).value();
    plan = let_plan(std::move(plan), {LetAssignment{kLetSlot, let_value}});
    text += " > Let";

    // Project one to four of the slots, maybe with a spare Null slot.
    std::vector<uint16_t> slots = {kStart, kEdge1, kNode1, kEdge2, kNode2, kLetSlot};
    std::shuffle(slots.begin(), slots.end(), random_);
    slots.resize(1 + pick(4));
    std::vector<uint32_t> columns;
    for (uint16_t slot : slots) columns.push_back(host_.slot(slot));
    const uint16_t width = uint16_t(columns.size() + (chance(25) ? 1 : 0));
    // From here on a row is indexed by column: with slots {kNode1, kStart}, column 0 is the far
    // node and column 1 the start. The spare column, if there is one, is never assigned and stays
    // Null.
    for (GqlRow& row : rows) {
      GqlRow projected(width);
      for (size_t column = 0; column < slots.size(); ++column)
        projected[column] = row[slots[column]];
      row = std::move(projected);
    }
    plan = project_plan(std::move(plan), columns, width);
    text += " > Project " + std::to_string(columns.size()) + "/" + std::to_string(width);

    // The last step.
    switch (pick(6)) {
      // Cases 2 and 3 share one body, so a Sort is drawn twice as often as a Distinct, and half of
      // the Sorts go on into the Page of case 4.
      case 0:
        break;
      case 1: {
        // The first of equal rows stays, in its place in the input order, so the engine's Distinct
        // must also let through the first one it meets.
        std::vector<GqlRow> distinct;
        for (GqlRow& row : rows)
          if (std::none_of(distinct.begin(), distinct.end(),
                           [&](const GqlRow& kept) { return same_row(kept, row); }))
            distinct.push_back(std::move(row));
        rows = std::move(distinct);
        plan = distinct_plan(std::move(plan));
        text += " > Distinct";
        break;
      }
      case 2:
      case 3: {
        std::vector<SortKey> keys;
        const size_t key_count = 1 + pick(2);
        for (size_t k = 0; k < key_count; ++k) {
          // A plain slot key compares the nodes, edges or numbers themselves; a numeric key
          // compares what numeric() makes of them, under which different nodes can be equal. Keys
          // are drawn from the projected columns, not from the spare one.
          const uint32_t key = chance(50) ? host_.slot(uint16_t(pick(slots.size())))
                                          : numeric_of(uint16_t(pick(slots.size())));
          keys.push_back(SortKey{key, uint8_t(pick(2))});
        }
        std::vector<std::pair<std::vector<GqlValue>, GqlRow>> entries;
        for (GqlRow& row : rows) {
          std::vector<GqlValue> values;
          // The key values are taken before the row is moved into its entry below, while it can
          // still be read.
          for (const SortKey& key : keys) values.push_back(evaluate(key.expression, row).value());
          entries.emplace_back(std::move(values), std::move(row));
        }
        // Rows equal on all keys keep their input order. The expected order is thus fully
        // determined, and the engine's Sort has to be stable too in order to match it.
        std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
          for (size_t k = 0; k < keys.size(); ++k) {
            if (sort_before(a.first[k], b.first[k], keys[k].descending())) return true;
            if (sort_before(b.first[k], a.first[k], keys[k].descending())) return false;
          }
          return false;
        });
        rows.clear();
        for (auto& entry : entries) rows.push_back(std::move(entry.second));
        plan = sort_plan(std::move(plan), keys);
        text += " > Sort " + std::to_string(keys.size());
        if (pick(2) == 0) break;
        // `rows` and `plan` are both sorted by now, so the Page below cuts the sorted answer.
        [[fallthrough]];
      }
      case 4: {
        const int64_t offset = int64_t(pick(4));
        const std::optional<int64_t> limit =
            chance(80) ? std::optional<int64_t>(int64_t(pick(6))) : std::nullopt;
        std::vector<GqlRow> page;
        // Offset 2 and limit 3 over four rows keep rows 2 and 3, as the input ends first. An
        // offset past the end, or a limit of 0, gives an empty page.
        for (size_t n = size_t(offset); n < rows.size(); ++n) {
          if (limit && page.size() >= size_t(*limit)) break;
          page.push_back(rows[n]);
        }
        rows = std::move(page);
        // An offset of 0 is passed as no count at all and not as a literal 0.
        plan = page_plan(std::move(plan), offset > 0 ? literal_count(offset) : no_count(),
                         limit ? literal_count(*limit) : no_count());
        text += " > Page " + std::to_string(offset) + " " + (limit ? std::to_string(*limit) : "-");
        break;
      }
      case 5: {
        // Also puts the Aggregate on top of `plan` and adds to the text, both through references.
        rows = reference_aggregate(rows, plan, slots.size(), text);
        break;
      }
    }
    chain.plan = std::move(plan);
    chain.expected = std::move(rows);
    return chain;
  }

  static GqlRow seed_row(EntityId entity) {
    GqlRow row(kWidth);
    row[kStart] = GqlValue::node(entity);
    return row;
  }

  // An Aggregate over the projected rows (grouped by column 0 or not) and its reference.
  std::vector<GqlRow> reference_aggregate(const std::vector<GqlRow>& rows, PlanPtr& plan,
                                          size_t columns, std::string& text) {
    AggregateNode node;
    const bool grouped = chance(60);
    // Grouping by the numeric value can merge what the plain column keeps apart: two nodes of
    // different collections with the same sequence fall into one group.
    if (grouped) node.keys.push_back(chance(50) ? host_.slot(0) : numeric_of(0));
    const uint16_t argument_column = uint16_t(pick(columns));
    const uint32_t value = host_.slot(argument_column);
    // Sum and Avg take this form because the column may hold nodes or edges; it gives an Int or
    // Null for anything.
    const uint32_t number = numeric_of(argument_column);
    auto item = [](Function function, uint32_t argument, bool distinct = false) {
      AggregateItem i;
      i.function = function;
      i.argument = argument;
      i.distinct = distinct;
      i.element = GqlType();
      return i;
    };
    // The order here fixes the columns of the answer after the keys. The push_backs at the end of
    // the group loop below have to follow it one for one.
    node.aggregates = {item(Function::CountAll, 0),        item(Function::Count, value),
                       item(Function::Count, value, true), item(Function::Sum, number),
                       item(Function::Avg, number),        item(Function::Min, value),
                       item(Function::Max, value),         item(Function::ArrayAgg, value)};
    node.width = uint16_t(node.keys.size() + node.aggregates.size());

    struct Group {
      std::vector<GqlValue> keys;
      std::vector<GqlRow> rows;
    };
    std::vector<Group> groups;
    // Without keys there is one group even over no rows, so an empty input still gives one row:
    // counts of 0 and Null for the rest. With keys, an empty input gives no rows.
    if (!grouped) groups.push_back(Group{});
    for (const GqlRow& row : rows) {
      std::vector<GqlValue> keys;
      for (uint32_t key : node.keys) keys.push_back(evaluate(key, row).value());
      auto group = std::find_if(groups.begin(), groups.end(),
                                [&](const Group& g) { return same_row(g.keys, keys); });
      if (group == groups.end()) {
        groups.push_back(Group{keys, {}});
        // push_back may move the vector's storage, so the iterator is taken anew. New groups go to
        // the end, which makes the order of the answer that of each key's first appearance.
        group = groups.end() - 1;
      }
      group->rows.push_back(row);
    }
    std::vector<GqlRow> out;
    for (const Group& group : groups) {
      GqlRow result = group.keys;
      std::vector<GqlValue> values, distinct, items;
      int64_t count_values = 0, sum = 0, numbers = 0;
      std::optional<GqlValue> least, greatest;
      for (const GqlRow& row : group.rows) {
        const GqlValue v = evaluate(value, row).value();
        const GqlValue n = evaluate(number, row).value();
        // Nulls go into the list but not into the counts, the minimum or the maximum. Over node 1,
        // Null and node 3 (by sequence), CountAll is 3, Count 2, Sum 4, Avg 2.0, and the list has
        // three items.
        items.push_back(v);
        if (!v.is_null()) {
          ++count_values;
          if (std::none_of(distinct.begin(), distinct.end(),
                           [&](const GqlValue& d) { return same_value(d, v); }))
            distinct.push_back(v);
          if (!least || GqlValue::cmp(v, *least) < 0) least = v;
          if (!greatest || GqlValue::cmp(v, *greatest) > 0) greatest = v;
        }
        if (!n.is_null()) {
          sum += n.as_int();
          ++numbers;
        }
      }
      result.push_back(gint(int64_t(group.rows.size())));
      result.push_back(gint(count_values));
      result.push_back(gint(int64_t(distinct.size())));
      result.push_back(numbers == 0 ? gnull() : gint(sum));
      result.push_back(numbers == 0 ? gnull() : gfloat(double(sum) / double(numbers)));
      result.push_back(least.value_or(gnull()));
      result.push_back(greatest.value_or(gnull()));
      // No items means the single group of an ungrouped Aggregate over no rows; its list is Null,
      // not empty.
      result.push_back(items.empty() ? gnull() : *GqlValue::list(items, GqlType()));
      out.push_back(std::move(result));
    }
    node.input = std::move(plan);
    plan = OperatorPlan::make(std::move(node));
    text += grouped ? " > Aggregate by column 0" : " > Aggregate";
    return out;
  }

  // Builds `plan` afresh and pulls it to its end in pages of `page_rows` under `limits`.
  PagedRun run_paged(const OperatorPlan& plan, uint64_t page_rows, const GqlLimits& limits) {
    PagedRun result;
    auto built = build_root(plan);
    if (!built) {
      result.rows = std::unexpected(QueryError(built.error()));
      return result;
    }
    NoInterrupt quiet;
    std::vector<GqlRow> rows;
    // The operator tree lives across the pages and goes on where it stopped; only the budget and
    // the context are new. Seven rows in pages of 7 take two pages, the second finding just the
    // end.
    for (uint64_t page = 1;; ++page) {
      GqlBudget budget(limits, quiet);
      ExecCtx ctx{db(), host_, {}, budget, page, std::nullopt, std::nullopt};
      bool ended = false;
      for (uint64_t taken = 0; taken < page_rows && !ended; ++taken) {
        auto row = built->op->next(ctx);
        if (!row) {
          // An error returns at once, so the peaks leave out the failing page and `end` keeps its
          // default. Callers may read only the error of such a run.
          result.rows = std::unexpected(std::move(row).error());
          return result;
        }
        if (*row) {
          rows.push_back(std::move(**row));
        } else {
          ended = true;
        }
      }
      result.peak_sort_bytes =
          std::max(result.peak_sort_bytes, budget.peak(BudgetResource::SortBytes));
      result.peak_queue_entries =
          std::max(result.peak_queue_entries, budget.peak(BudgetResource::QueueEntries));
      // Overwritten by each page, so the last one counts. It is read while the operators still
      // exist: a holding back at 0 was given up when the rows ran out, not by a destructor.
      result.end = GqlRun::holdings(budget);
      if (ended) break;
    }
    result.rows = std::move(rows);
    return result;
  }

  static std::string rows_text(const std::vector<GqlRow>& rows) {
    std::string out;
    for (const GqlRow& row : rows) out += "\n  " + row_text(row);
    return out;
  }

  EdgeTypeId types_[3];
  // Not owned. It must be set before random_chain and stay valid while its plans run, as their
  // expressions read the weights through it.
  const Model* model_ = nullptr;
  // Declared before eval_budget_, which is built with it, so it is destroyed after it.
  NoInterrupt quiet_;
  std::optional<GqlBudget> eval_budget_;
};

TEST_F(PipelineTest, RandomChainsGiveTheReferenceRowsPageByPageAndRefuseTightLimits) {
  int chains_run = 0, limited_runs = 0;
  for (uint64_t graph_seed : {11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u}) {
    // Reseeding makes each graph and its chains independent of how many draws the earlier graphs
    // used. The seed also goes into the collection names, which keeps the graphs apart in the one
    // database.
    random_.seed(graph_seed);
    const Model model = make_graph(int(graph_seed));
    model_ = &model;
    for (int chain_number = 0; chain_number < 30; ++chain_number) {
      Chain chain = random_chain();
      const std::string where = "graph " + std::to_string(graph_seed) + " chain " +
                                std::to_string(chain_number) + ": " + chain.description;
      PagedRun whole;
      for (uint64_t page_rows : {uint64_t{8192}, uint64_t{7}, uint64_t{1}}) {
        PagedRun run = run_paged(*chain.plan, page_rows, GqlLimits{});
        ASSERT_TRUE(run.rows) << where << ": " << kernel::debug_string(run.rows.error());
        ASSERT_TRUE(rows_equal(*run.rows, chain.expected)) << where << ", pages of " << page_rows;
        EXPECT_EQ(run.end, GqlRun::Holdings{}) << where << ", pages of " << page_rows;
        // The peaks of the largest page size are the ones tested below. The move comes last
        // because the checks above still read the run.
        if (page_rows == 8192) whole = std::move(run);
      }
      ++chains_run;
      // At the peak holding the whole answer; below it a refusal, never fewer rows.
      struct Tight {
        BudgetResource resource;
        uint64_t peak;
      };
      for (const Tight& tight : {Tight{BudgetResource::SortBytes, whole.peak_sort_bytes},
                                 Tight{BudgetResource::QueueEntries, whole.peak_queue_entries}}) {
        // A chain that never held this resource has no limit to test, and peak - 1 would wrap
        // around to the largest uint64_t.
        if (tight.peak == 0) continue;
        GqlLimits limits;
        // Refers into `limits`, so the assignments below change just the one limit under test and
        // the other keeps its default.
        uint64_t& limit =
            tight.resource == BudgetResource::SortBytes ? limits.sort_bytes : limits.queue_entries;
        limit = tight.peak;
        PagedRun enough = run_paged(*chain.plan, uint64_t{1} + pick(8), limits);
        ASSERT_TRUE(enough.rows) << where << ": " << kernel::debug_string(enough.rows.error());
        EXPECT_TRUE(rows_equal(*enough.rows, chain.expected)) << where;
        // Refused with the same page size at which the peak was measured, so the run is bound to
        // reach that holding again and go one over.
        limit = tight.peak - 1;
        PagedRun refused = run_paged(*chain.plan, 8192, limits);
        ASSERT_FALSE(refused.rows)
            << where << ": a limit of " << limit << " gave " << refused.rows->size() << " rows";
        expect_budget_refusal(refused.rows.error(), tight.resource, limit);
        ++limited_runs;
      }
    }
  }
  EXPECT_EQ(chains_run, 300);
  // Keeps the limit checks from passing unnoticed with nothing to do: each chain adds at most two
  // of these runs, and only for a resource it really held.
  EXPECT_GT(limited_runs, 150);
}

}  // namespace pipeline_test
}  // namespace zorvial::engine::testing
