// Arrival and bindings: the collection test before any write, joins with bound slots under
// three-valued equality, predicates after both writes (edge first) with NULL rejecting, writes
// inside repeats going to the group log and back out through undo, and finished rows that
// touch the budget only when they build lists.
#include "core/engine/src/query/gql/ops/paths/path_arrival.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/tests/query/gql/gql_graph_fixture.h"

namespace zorvial::engine::testing {
namespace path_arrival_test {

using LinkKind = AutomatonLink::Kind;

// kPerson and kOther share collection 7, so a position restricted to that collection admits both.
// kThing has the same number 1 as kPerson and differs only in its collection, 8, so a test that
// refuses it can only have looked at the collection.
const EntityId kPerson{CollectionId{7}, 1};
const EntityId kOther{CollectionId{7}, 2};
const EntityId kThing{CollectionId{8}, 1};

// Context, edge type and the trailing fields are the same for each edge built here, so two edges
// of these tests differ only in their endpoints.
EdgeRef edge_between(EntityId from, EntityId to) {
  return EdgeRef{EdgeKey{from, GraphContextId{}, EdgeTypeId{1}, to}, 0, nullptr};
}

// (x)-[e]->(y): x in slot 0, e in slot 1, y in slot 2; y must be a person.
PathAutomaton one_hop() {
  PathAutomaton automaton;
  automaton.positions.resize(2);
  automaton.positions[0].slot = 0;
  automaton.positions[1].slot = 2;
  // Only position 1 carries a collection list, so an arrival there accepts kOther, of collection
  // 7, and turns away kThing, of collection 8. Position 0 is left unrestricted.
  automaton.positions[1].collections = std::vector<CollectionId>{kPerson.collection};
  AutomatonLink hop;
  hop.slot = 1;
  automaton.links = {hop};
  return automaton;
}

class PathArrivalTest : public GqlOpsTest {
 protected:
  // A fresh page's context.
  ExecCtx& page() {
    // The run is built on the first call and reused after that, so a test can add its predicates
    // to host_ before a run exists, and later pages belong to the same run.
    if (!run_) run_.emplace(db(), host_);
    return run_->page();
  }
  std::optional<GqlRun> run_;
};

TEST_F(PathArrivalTest, ANodeOutsideTheCollectionsFailsBeforeAnyWrite) {
  const PathAutomaton automaton = one_hop();
  ExecCtx& ctx = page();
  GqlRow row(3);
  UndoLog undo;
  GroupLog groups;
  const EdgeRef to_thing = edge_between(kPerson, kThing);
  // The call arrives at position 1 over link 0. The refusal comes before the edge or the node is
  // written, so the caller has nothing to undo: both logs are empty and the three slots are still
  // Null.
  EXPECT_FALSE(*arrive(ctx, automaton, row, undo, &groups, 1, kThing, 0, &to_thing));
  EXPECT_TRUE(undo.empty());
  EXPECT_TRUE(groups.empty());
  EXPECT_TRUE(same_row(row, GqlRow(3)));

  const EdgeRef to_person = edge_between(kPerson, kOther);
  EXPECT_TRUE(*arrive(ctx, automaton, row, undo, &groups, 1, kOther, 0, &to_person));
  // Slots 1 and 2 were both Null, so each is a real write with its own undo entry. Slot 0 belongs
  // to position 0 and is not touched by this arrival.
  ASSERT_EQ(undo.size(), 2u);
  EXPECT_EQ(undo[0].slot, 1u);  // the edge is written before the node
  EXPECT_EQ(undo[1].slot, 2u);
  EXPECT_TRUE(groups.empty());  // nothing lies inside a repeat
  EXPECT_TRUE(same_value(row[1], GqlValue::edge(to_person)));
  EXPECT_TRUE(same_value(row[2], GqlValue::node(kOther)));
  // Undoing to mark 0 takes back both entries, which empties the log and makes the row all Null
  // again, ready for another attempt.
  undo_bindings(row, undo, 0);
  EXPECT_TRUE(undo.empty());
  EXPECT_TRUE(same_row(row, GqlRow(3)));
}

TEST_F(PathArrivalTest, ABoundSlotJoinsOnlyAnEqualValue) {
  // (x)-[]->()-[]->(x): the last position joins with the first.
  PathAutomaton automaton;
  // The middle position and both links have no slot, so nothing but slot 0 can be bound. Arriving
  // at position 2 therefore has to compare with the node that position 0 put there.
  automaton.positions.resize(3);
  automaton.positions[0].slot = 0;
  automaton.positions[2].slot = 0;
  automaton.links.resize(2);
  ExecCtx& ctx = page();
  GqlRow row = {GqlValue::node(kPerson)};
  UndoLog undo;
  const EdgeRef back = edge_between(kOther, kPerson);
  const EdgeRef away = edge_between(kOther, kThing);
  // Slot 0 holds kPerson, so kThing fails the join and kPerson, in the next call, passes. The
  // group log may be null here, as this automaton has no repeat.
  EXPECT_FALSE(*arrive(ctx, automaton, row, undo, nullptr, 2, kThing, 1, &away));
  EXPECT_TRUE(*arrive(ctx, automaton, row, undo, nullptr, 2, kPerson, 1, &back));
  EXPECT_TRUE(undo.empty());  // a join writes nothing
  EXPECT_TRUE(same_value(row[0], GqlValue::node(kPerson)));

  auto list = [](std::vector<GqlValue> items) {
    return GqlValue::list(std::move(items), GqlType(GqlType::Kind::Int)).value();
  };
  struct Case {
    std::string name;
    GqlValue bound, arriving;
    bool joins;
  };
  // A join needs an equality that is TRUE, not merely not FALSE. 1 = Null is unknown and so
  // refuses. The last case holds the same list on both sides, yet its inner Null = Null is unknown
  // too, so the lists do not join although same_value would call them the same.
  const std::vector<Case> cases = {
      {"equal integers", gint(3), gint(3), true},
      {"an integer and an equal float", gint(1), gfloat(1.0), true},
      {"unequal", gint(1), gint(2), false},
      {"a Null arriving", gint(1), gnull(), false},
      {"equal lists", list({gint(1), gint(2)}), list({gint(1), gint(2)}), true},
      {"lists of different lengths", list({gint(1)}), list({gint(1), gint(2)}), false},
      {"a Null inside equal lists", list({gint(1), gnull()}), list({gint(1), gnull()}), false},
  };
  for (const Case& c : cases) {
    GqlRow bound_row = {c.bound};
    UndoLog log;
    // The slot is already bound and the call is not inside a repeat, so bind_slot compares instead
    // of writing. Whatever the answer, the log stays empty and the slot keeps its old value: after
    // 1 joins with 1.0 it still holds the integer.
    EXPECT_EQ(bind_slot(bound_row, log, nullptr, 0, false, c.arriving), c.joins) << c.name;
    EXPECT_TRUE(log.empty()) << c.name;
    EXPECT_TRUE(same_value(bound_row[0], c.bound)) << c.name;
  }
}

TEST_F(PathArrivalTest, PredicatesSeeBothWritesEdgeFirstAndOnlyTrueContinues) {
  PathAutomaton automaton = one_hop();
  std::vector<std::string> seen;
  // The predicates capture these answers by reference, so the two functions registered once serve
  // all the cases; the loop sets both answers before each arrival.
  GqlValue edge_answer, node_answer;
  automaton.links[0].kind = LinkKind::EdgeWithPredicate;
  automaton.links[0].predicate = host_.add([&](const GqlRow& row, EvalEnv&) -> QResult<GqlValue> {
    // Each predicate records the kind of the other element's slot. "edge sees a node" thus proves
    // that slot 2 was filled before the edge predicate ran, which holds only if both writes come
    // before the first predicate.
    seen.push_back(std::string("edge sees ") + std::string(row[2].kind_name()));
    return edge_answer;
  });
  automaton.positions[1].predicate =
      host_.add([&](const GqlRow& row, EvalEnv&) -> QResult<GqlValue> {
        seen.push_back(std::string("node sees ") + std::string(row[1].kind_name()));
        // A Text answer is a signal to this lambda, not a value it returns: the text becomes the
        // message of a host error, as with "boom".
        if (node_answer.kind() == GqlValue::Kind::Text)
          return std::unexpected(FakeHost::language_error(std::string(node_answer.as_text())));
        return node_answer;
      });
  struct Case {
    std::string name;
    GqlValue edge_answer, node_answer;
    std::optional<bool> arrives;  // none: the host's error
    std::vector<std::string> seen;
  };
  const GqlValue yes = GqlValue::boolean(true), no = GqlValue::boolean(false);
  // A full trace has the edge predicate first. When that one answers FALSE or NULL the node
  // predicate is not called, so the trace stops after one entry.
  const std::vector<std::string> both = {"edge sees a node", "node sees an edge"};
  const std::vector<Case> cases = {
      {"both TRUE", yes, yes, true, both},
      {"edge FALSE", no, yes, false, {"edge sees a node"}},
      {"edge NULL", gnull(), yes, false, {"edge sees a node"}},
      {"node NULL", yes, gnull(), false, both},
      {"node FALSE", yes, no, false, both},
      {"node fails", yes, gtext("boom"), std::nullopt, both},
  };
  const EdgeRef hop = edge_between(kPerson, kOther);
  for (const Case& c : cases) {
    edge_answer = c.edge_answer;
    node_answer = c.node_answer;
    seen.clear();
    ExecCtx& ctx = page();
    // Row and log are new for each case. With slots left bound by an earlier case, the arrival
    // would join with them instead of writing.
    GqlRow row(3);
    UndoLog undo;
    QResult<bool> arrived = arrive(ctx, automaton, row, undo, nullptr, 1, kOther, 0, &hop);
    if (c.arrives) {
      ASSERT_TRUE(arrived) << c.name << ": " << kernel::debug_string(arrived.error());
      EXPECT_EQ(*arrived, *c.arrives) << c.name;
    } else {
      ASSERT_FALSE(arrived) << c.name;
      expect_invalid_input(arrived.error(), "boom");
    }
    EXPECT_EQ(seen, c.seen) << c.name;
  }
}

TEST_F(PathArrivalTest, WritesInsideARepeatGoToTheGroupLogAndUndoRestores) {
  GqlRow row = {gint(0), gnull()};
  UndoLog undo;
  GroupLog groups;
  EXPECT_TRUE(bind_slot(row, undo, &groups, 1, true, gint(10)));
  const size_t mark = undo.size();
  // The flag for a repeat makes bind_slot overwrite a bound slot. Outside a repeat, 11 arriving on
  // 10 would be a failed join.
  EXPECT_TRUE(bind_slot(row, undo, &groups, 1, true, gint(11)));
  EXPECT_TRUE(bind_slot(row, undo, nullptr, 1, true, gint(12)));  // a search without group log
  EXPECT_TRUE(same_value(row[1], gint(12)));
  // The third write had no group log, so only 10 and 11 were recorded there, while the undo log
  // counts all three writes.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_TRUE(same_value(groups[0].value, gint(10)));
  EXPECT_TRUE(same_value(groups[1].value, gint(11)));
  EXPECT_EQ(undo.size(), 3u);
  // The mark was taken after the first write, so the other two are undone and slot 1 goes from 12
  // back to 10. undo_bindings is not given the group log, so this call does not shorten it.
  undo_bindings(row, undo, mark);
  EXPECT_TRUE(same_value(row[1], gint(10)));
  EXPECT_EQ(undo.size(), mark);
  undo_bindings(row, undo, 0);
  EXPECT_TRUE(same_row(row, GqlRow{gint(0), gnull()}));
}

TEST_F(PathArrivalTest, FinishingWritesListsAndPathAndChecksOnlyLists) {
  const StepPtr path = Step::extend(Step::start(NodeRef{kPerson}), edge_between(kPerson, kOther),
                                    true, NodeRef{kOther});
  PathAutomaton plain = one_hop();
  PathAutomaton with_path = one_hop();
  with_path.path_slot = 3;
  PathAutomaton grouped = with_path;
  grouped.group_slots = {GroupSlot{4, GqlType(GqlType::Kind::Int)}};

  // A raised interrupt fails every step: rows without lists finish without one.
  InterruptFlag stop;
  stop.raise();
  GqlLimits limits;
  // With a list limit of 0 as well as the raised interrupt, a finish that consulted the budget for
  // a plain or path-only row would fail, so success shows that it did not.
  limits.list_bytes = 0;
  for (const PathAutomaton* automaton : {&plain, &with_path}) {
    GqlBudget budget(limits, stop);
    GqlRow row(5);
    ASSERT_TRUE(finish_path_row(budget, *automaton, row, {}, path));
    EXPECT_EQ(row[3].kind(), automaton->path_slot ? GqlValue::Kind::Path : GqlValue::Kind::Null);
  }
  {
    GqlBudget budget(limits, stop);
    GqlRow row(5);
    // One group slot gets one empty group. Even an empty list consults the budget, and the
    // interrupt is what gets reported, not the limit of 0 bytes.
    auto finished = finish_path_row(budget, grouped, row, {{}}, path);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().kind(), QueryError::Kind::Cancelled)
        << kernel::debug_string(finished.error());
  }

  const NoInterrupt none;
  GqlLimits roomy;
  GqlBudget budget(roomy, none);
  GqlRow row(5);
  ASSERT_TRUE(finish_path_row(budget, grouped, row, {{gint(4), gint(5)}}, path));
  ASSERT_EQ(row[4].kind(), GqlValue::Kind::List);
  ASSERT_EQ(row[4].as_list().items().size(), 2u);
  EXPECT_TRUE(same_value(row[4].as_list().items()[1], gint(5)));
  EXPECT_EQ(row[4].as_list().elem().kind(), GqlType::Kind::Int);
  ASSERT_EQ(row[3].kind(), GqlValue::Kind::Path);
  EXPECT_EQ(row[3].as_path().last, path);
  // The check is transient: the peak shows the list, the holding is back to 0.
  const uint64_t bytes = budget.peak(BudgetResource::ListBytes);
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(budget.current(BudgetResource::ListBytes), 0u);

  GqlLimits tight;
  // The peak measured above sets the limit one byte too low, so the same two-item list must be
  // refused, reporting bytes - 1 as the limit and bytes as the amount, without the test fixing a
  // list's size.
  tight.list_bytes = bytes - 1;
  GqlBudget small(tight, none);
  GqlRow refused(5);
  auto over = finish_path_row(small, grouped, refused, {{gint(4), gint(5)}}, path);
  ASSERT_FALSE(over);
  expect_budget_refusal(over.error(), BudgetResource::ListBytes, bytes - 1, bytes);
}

}  // namespace path_arrival_test
}  // namespace zorvial::engine::testing
