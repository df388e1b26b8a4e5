/*
 * Checks GqlValue from construction to destruction: conversion from JSON, kind names, debug text,
 * list nesting, and the sharing of payloads between copies. Much of it is about paths, which are
 * chains of steps where each step holds its parent, so that paths with a common beginning share
 * those steps. The last test runs comparison, hashing, byte counting, printing and destruction
 * over very long paths and the deepest lists on a small thread stack. Code that recursed once per
 * step would overflow there, so changes to any of these operations must keep them from using stack
 * in proportion to path length.
 */
#include "core/engine/src/query/gql/value/gql_value.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/engine/src/query/gql/value/value_bytes.h"
#include "core/engine/src/query/gql/value/value_hash.h"
#include "core/engine/src/query/gql/value/value_order.h"
#include "core/engine/tests/query/gql/value/value_builders.h"

namespace zorvial::engine::gql_value_test {

using namespace gql_value_builders;
using kernel::debug_string;

// A JSON number becomes an Int when it is an integer that fits int64, and a Float otherwise. The
// largest uint64 does not fit and rounds to 2^64 as a double, which is why it prints as
// 1.8446744073709552e19.
TEST(GqlValueTest, FromJson) {
  const GqlValue big = GqlValue::from_json(JsonValue(uint64_t{18446744073709551615u}));
  ASSERT_EQ(big.kind(), GqlValue::Kind::Float);
  EXPECT_EQ(big.as_float(), 18446744073709551615.0);
  EXPECT_EQ(debug_string(big), "Float(1.8446744073709552e19)");
  // 2^63 is one more than the largest int64, 9223372036854775807, so it is the first integer to
  // turn into a Float. A power of two converts exactly.
  const GqlValue edge_of_range = GqlValue::from_json(JsonValue(uint64_t{1} << 63));
  ASSERT_EQ(edge_of_range.kind(), GqlValue::Kind::Float);
  EXPECT_EQ(edge_of_range.as_float(), 0x1p63);

  struct Case {
    const char* json;
    std::string form;
  };
  // 2.0 stays a Float although its value is whole. The object is written with b before a and
  // printed with a first, so the text follows key order, not source order.
  const Case cases[] = {
      {"-1", "Int(-1)"},
      {"9223372036854775807", "Int(9223372036854775807)"},
      {"-9223372036854775808", "Int(-9223372036854775808)"},
      {"2.5", "Float(2.5)"},
      {"2.0", "Float(2.0)"},
      {"null", "Null"},
      {"true", "Bool(true)"},
      {"\"a\\\"b\"", "Text(\"a\\\"b\")"},
      {"[1,2]", "Json([1,2])"},
      {"{\"b\":[true],\"a\":null}", "Json({\"a\":null,\"b\":[true]})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_string(GqlValue::from_json(json_of(c.json))), c.form) << c.json;
  }
  // Arrays and objects stay whole documents, equal to the source.
  const JsonValue document = json_of("{\"x\":[1,2.5,{\"y\":\"z\"}]}");
  const GqlValue copy = GqlValue::from_json(document);
  ASSERT_EQ(copy.kind(), GqlValue::Kind::Json);
  EXPECT_EQ(copy.as_json(), document);
}

TEST(GqlValueTest, KindNames) {
  const std::pair<GqlValue, const char*> cases[] = {
      {GqlValue::null(), "NULL"},
      {GqlValue::boolean(false), "a boolean"},
      {GqlValue::integer(1), "an integer"},
      {GqlValue::real(1.5), "a float"},
      {GqlValue::text("x"), "text"},
      {GqlValue::json(JsonValue(1)), "JSON"},
      {GqlValue::vector({1.0f}), "a vector"},
      {GqlValue::geo(json_of("{\"type\":\"Point\",\"coordinates\":[1,2]}")), "a geometry"},
      {GqlValue::bytes({1}), "bytes"},
      {GqlValue::node(entity(1, 1)), "a node"},
      {GqlValue::edge(edge_ref(entity(1, 1), entity(1, 2), 3)), "an edge"},
      {GqlValue::path(Step::start(NodeRef{entity(1, 1)})), "a path"},
      {list_of({}), "a list"},
  };
  // The name must be the same whether asked of a value or of its kind alone.
  for (const auto& [value, name] : cases) {
    EXPECT_EQ(value.kind_name(), name);
    EXPECT_EQ(GqlValue::kind_name(value.kind()), name);
  }
}

TEST(GqlValueTest, DebugForms) {
  // The last three arguments are the edge's id 5, its type 2 and its graph context 7, as the
  // expected key text below shows.
  EdgeRef bagged = edge_ref(entity(3, 9), entity(4, 1), 5, 2, 7);
  bagged.bag = std::make_shared<const JsonValue>(json_of("{\"w\":1.5,\"a\":\"x\"}"));
  const std::string node_form = "NodeRef(EntityId { collection: CollectionId(3), sequence: 9 })";
  const std::string key_form =
      "EdgeKey { source: EntityId { collection: CollectionId(3), sequence: 9 }, context: "
      "GraphContextId(7), edge_type: EdgeTypeId(2), destination: EntityId { collection: "
      "CollectionId(4), sequence: 1 } }";
  const StepPtr one_step =
      Step::extend(Step::start(NodeRef{entity(3, 9)}), bagged, true, NodeRef{entity(4, 1)});
  struct Case {
    GqlValue value;
    std::string form;
  };
  // Whole floats keep their ".0", and negative zero keeps its sign, so a Float can't be read as an
  // Int. An edge without a bag prints None. A list prints its declared element type beside the
  // items, which is all that tells two empty lists apart.
  const Case cases[] = {
      {GqlValue::text("abc"), "Text(\"abc\")"},
      {GqlValue::text("tab\there\\"), "Text(\"tab\\there\\\\\")"},
      {GqlValue::integer(7), "Int(7)"},
      {GqlValue::integer(-7), "Int(-7)"},
      {GqlValue::real(2.0), "Float(2.0)"},
      {GqlValue::real(-0.0), "Float(-0.0)"},
      {GqlValue::real(0.25), "Float(0.25)"},
      {GqlValue::real(1e16), "Float(1e16)"},
      {GqlValue::real(std::numeric_limits<double>::quiet_NaN()), "Float(NaN)"},
      {GqlValue::real(-std::numeric_limits<double>::infinity()), "Float(-inf)"},
      {GqlValue::null(), "Null"},
      {GqlValue::boolean(true), "Bool(true)"},
      {GqlValue::json(json_of("{\"b\":1,\"a\":[null,\"q\"]}")),
       "Json({\"a\":[null,\"q\"],\"b\":1})"},
      {GqlValue::geo(json_of("{\"type\":\"Point\",\"coordinates\":[1,2]}")),
       "Geo({\"coordinates\":[1,2],\"type\":\"Point\"})"},
      {GqlValue::vector({1.0f, 2.0f}), "Vector([1.0, 2.0])"},
      {GqlValue::vector({}), "Vector([])"},
      {GqlValue::bytes({1, 255}), "Bytes([1, 255])"},
      {GqlValue::node(entity(3, 9)), "Node(" + node_form + ")"},
      {GqlValue::edge(edge_ref(entity(3, 9), entity(4, 1), 5, 2, 7)),
       "Edge(EdgeRef { key: " + key_form + ", id: 5, bag: None })"},
      {GqlValue::edge(bagged),
       "Edge(EdgeRef { key: " + key_form + ", id: 5, bag: Some({\"a\":\"x\",\"w\":1.5}) })"},
      {GqlValue::path(Step::start(NodeRef{entity(3, 9)})),
       "Path(PathRef(Start { node: " + node_form + " }))"},
      {GqlValue::path(one_step),
       "Path(PathRef(Step { parent: Start { node: " + node_form +
           " }, edge: EdgeRef { key: " + key_form +
           ", id: 5, bag: Some({\"a\":\"x\",\"w\":1.5}) }, forward: true, node: "
           "NodeRef(EntityId { collection: CollectionId(4), sequence: 1 }), len: 1 }))"},
      {list_of({GqlValue::integer(1), GqlValue::integer(2)}),
       "List(ListRef { items: [Int(1), Int(2)], elem: Int })"},
      {list_of({}, GqlType::list(GqlType(GqlType::Kind::Text))),
       "List(ListRef { items: [], elem: List(Text) })"},
      {list_of({list_of({GqlValue::null()}, GqlType()), GqlValue::text("z")}, GqlType()),
       "List(ListRef { items: [List(ListRef { items: [Null], elem: Unknown }), Text(\"z\")], "
       "elem: Unknown })"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_string(c.value), c.form);
}

// The pretty form of a short path is the nested record drawn field by field; its compact form
// is the same text without the line breaks and indentation.
TEST(GqlValueTest, PrettyPathFormMatchesCompactOne) {
  // Three steps are short enough for the pretty form to break into lines; the long path at the end
  // of the test is not broken up.
  const GqlValue path = GqlValue::path(chain_path(3));
  const std::string pretty = debug_string(path, true);
  std::string flattened;
  bool at_line_start = false;
  for (char c : pretty) {
    if (c == '\n') {
      at_line_start = true;
      continue;
    }
    // Only blanks at the start of a line are indentation. Blanks further in, such as the one after
    // "parent:", belong to the text and stay.
    if (at_line_start && c == ' ') continue;
    at_line_start = false;
    flattened.push_back(c);
  }
  std::string compact = debug_string(path);
  // The pretty form ends every field with a comma and opens braces without a blank.
  std::string normalised;
  // Rewrites the compact text into what the pretty form looks like once its line breaks are gone.
  // "Start { node: X }" becomes "Start {node: X,}", and ")" becomes ",)" because the last field
  // also ends with a comma. The two-character patterns are tried first, and each one skips its
  // second character with the extra step.
  for (size_t at = 0; at < compact.size(); ++at) {
    if (compact.compare(at, 2, "{ ") == 0) {
      normalised += "{";
      ++at;
    } else if (compact.compare(at, 2, ", ") == 0) {
      normalised += ",";
      ++at;
    } else if (compact.compare(at, 2, " }") == 0) {
      normalised += ",}";
      ++at;
    } else if (compact[at] == ')') {
      normalised += ",)";
    } else if (compact[at] == '(') {
      normalised += "(";
    } else {
      normalised.push_back(compact[at]);
    }
  }
  EXPECT_EQ(flattened, normalised);
  // A long path keeps to one line in the pretty form too.
  const std::string long_pretty = debug_string(GqlValue::path(chain_path(200)), true);
  // Both searches land on the same place only if the first "Step {" is followed on the same line
  // by its nested parents. A line break after the brace would make the longer pattern miss there.
  EXPECT_EQ(long_pretty.find("Step { parent: Step { parent: "), long_pretty.find("Step {"));
}

TEST(GqlValueTest, ListNesting) {
  GqlValue list = list_of({GqlValue::integer(1)});
  EXPECT_EQ(list.as_list().nesting(), 1u);
  GqlType elem(GqlType::Kind::Int);
  // Each round wraps the previous list beside a plain integer, so the nesting grows by one: 1
  // before the loop, 2 after the first round, and kMaxListNesting at the end. That deepest list is
  // still valid.
  for (uint32_t level = 2; level <= kMaxListNesting; ++level) {
    elem = GqlType::list(elem);
    auto wrapped = GqlValue::list({GqlValue::integer(0), list}, elem);
    ASSERT_TRUE(wrapped.has_value()) << level;
    list = std::move(*wrapped);
    EXPECT_EQ(list.as_list().nesting(), level);
  }
  // One more wrap goes past the limit and comes back as an InvalidInput error, not as a value.
  auto too_deep = GqlValue::list({list}, GqlType::list(elem));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().kind(), Error::Kind::InvalidInput);
  EXPECT_EQ(too_deep.error().message(), "a GQL list nests deeper than 64 levels");
  // The deepest item decides, wherever it stands.
  auto beside_scalars = GqlValue::list({GqlValue::integer(1), list, GqlValue::null()}, GqlType());
  EXPECT_FALSE(beside_scalars.has_value());
  // An empty list still counts as a level, so a list holding one has nesting 2.
  auto empty_list_item = GqlValue::list({list_of({})}, GqlType());
  ASSERT_TRUE(empty_list_item.has_value());
  EXPECT_EQ(empty_list_item->as_list().nesting(), 2u);
}

TEST(GqlValueTest, CloneSharesThePayload) {
  const GqlValue text = GqlValue::text("shared");
  const GqlValue copy = text.clone();
  // The same data address, not just equal text, proves that clone() copied no characters.
  EXPECT_EQ(copy.as_text().data(), text.as_text().data());
  EXPECT_EQ(GqlValue::cmp(copy, text), std::weak_ordering::equivalent);
  const GqlValue list = list_of({GqlValue::text("a")});
  EXPECT_EQ(list.clone().as_list().body, list.as_list().body);
}

TEST(GqlValueTest, PathsShareTheirPrefixAndDropOnlyTheirOwnSteps) {
  // Both paths grow from this three-step chain: a adds one step and b adds two, giving lengths 4
  // and 5.
  const StepPtr prefix = chain_path(3);
  const std::weak_ptr<const Step> prefix_watch = prefix;
  GqlValue a = GqlValue::path(
      Step::extend(prefix, edge_ref(entity(1, 3), entity(1, 4), 10), true, NodeRef{entity(1, 4)}));
  StepPtr b_last =
      Step::extend(prefix, edge_ref(entity(1, 3), entity(1, 5), 11), true, NodeRef{entity(1, 5)});
  b_last = Step::extend(std::move(b_last), edge_ref(entity(1, 5), entity(1, 6), 12), true,
                        NodeRef{entity(1, 6)});
  // The weak pointers have to be taken before b_last is moved into the value, after which b alone
  // owns its two steps.
  const std::weak_ptr<const Step> b_tail = b_last;
  const std::weak_ptr<const Step> b_middle = b_last->parent();
  GqlValue b = GqlValue::path(std::move(b_last));
  EXPECT_EQ(a.as_path().last->parent(), prefix);
  EXPECT_EQ(b.as_path().last->parent()->parent(), prefix);
  EXPECT_EQ(b.as_path().last->len(), 5u);

  // Dropping b must free exactly its own two steps. The prefix lives on through a and the local
  // pointer, and a can still be walked from end to start.
  b = GqlValue::null();
  EXPECT_TRUE(b_tail.expired());
  EXPECT_TRUE(b_middle.expired());
  EXPECT_FALSE(prefix_watch.expired());
  EXPECT_EQ(Step::collect_path(*a.as_path().last).steps.size(), 4u);
  EXPECT_EQ(a.as_path().last->node().id, entity(1, 4));
}

// Steps link backwards from the last to the first, while collect_path returns them in walking
// order. The second edge is stored from (2,3) to (2,2) but walked the other way, so its flag is
// false and the path ends at (2,3).
TEST(GqlValueTest, CollectPath) {
  const EdgeRef e1 = edge_ref(entity(1, 1), entity(2, 2), 1);
  const EdgeRef e2 = edge_ref(entity(2, 3), entity(2, 2), 2);
  const StepPtr last = path_of(entity(1, 1), {{e1, true, entity(2, 2)}, {e2, false, entity(2, 3)}});
  const Step::Collected collected = Step::collect_path(*last);
  EXPECT_EQ(collected.start, entity(1, 1));
  ASSERT_EQ(collected.steps.size(), 2u);
  EXPECT_EQ(collected.steps[0].first->id, 1u);
  EXPECT_TRUE(collected.steps[0].second);
  EXPECT_EQ(collected.steps[1].first->id, 2u);
  EXPECT_FALSE(collected.steps[1].second);
  // A path of a start node alone has a start and no steps.
  const Step::Collected bare = Step::collect_path(*Step::start(NodeRef{entity(5, 5)}));
  EXPECT_EQ(bare.start, entity(5, 5));
  EXPECT_TRUE(bare.steps.empty());
}

// Runs `body` on a thread whose stack is 512 KiB.
void run_on_small_stack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
  pthread_t thread;
  // pthread_create takes a plain function pointer, so the lambda captures nothing and receives the
  // body through its void argument.
  auto trampoline = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // The const_cast only satisfies the parameter type; the trampoline casts back to const before
  // calling.
  ASSERT_EQ(
      pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&body)),
      0);
  pthread_attr_destroy(&attributes);
  // Joining before the return keeps the body, passed by address, alive for as long as the thread
  // uses it.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// 512 KiB over a million steps is about half a byte of stack per step, so even the smallest
// recursion per step would overflow. An ASSERT that fails inside a body leaves only that body, and
// the next one still runs.
TEST(GqlValueTest, LongPathsAndDeepListsOnASmallStack) {
  run_on_small_stack([] {
    constexpr uint64_t kSteps = 1'000'000;
    StepPtr last = chain_path(kSteps);
    ASSERT_EQ(last->len(), kSteps);
    // The copy shares every step but the last, which crosses another edge.
    const StepPtr twin =
        Step::extend(last->parent(), edge_ref(entity(1, kSteps - 1), entity(1, kSteps), kSteps + 1),
                     true, NodeRef{entity(1, kSteps)});
    GqlValue path = GqlValue::path(last);
    const GqlValue other = GqlValue::path(twin);
    // The paths differ only in the id of the last edge, 1,000,000 against 1,000,001, so the
    // comparison has to get past all the shared steps to order them.
    EXPECT_EQ(GqlValue::cmp(path, other), std::weak_ordering::less);
    EXPECT_EQ(GqlValue::cmp(other, path), std::weak_ordering::greater);
    EXPECT_EQ(GqlValue::cmp(path, path.clone()), std::weak_ordering::equivalent);

    // Hashes can be compared only under the same keys, so one set serves all the calls.
    const HashKeys keys = fresh_hash_keys();
    GqlRow row{path};
    EXPECT_NE(hash_row(row, keys), hash_row(GqlRow{other}, keys));
    EXPECT_EQ(hash_row(row, keys), hash_row(GqlRow{path.clone()}, keys));

    // The start node counts as a step too: 1,000,000 steps cost 1,000,001 times kStepBytes. With
    // both paths in one row, the 1,000,000 shared entries count once and each path adds its own
    // last step, which makes 1,000,002.
    EXPECT_EQ(value_total_bytes(path), kSlotBytes + kStepBytes * (kSteps + 1));
    // Both paths in one row count their shared steps once.
    EXPECT_EQ(row_bytes(GqlRow{path, other}), 2 * kSlotBytes + kStepBytes * (kSteps + 2));

    // Dropping the path frees its last step alone: the twin holds the rest.
    const std::weak_ptr<const Step> last_watch = last;
    // The local pointer, the row and the value each hold the last step. All three must let go
    // before the weak pointer can expire.
    last = nullptr;
    row.clear();
    path = GqlValue::null();
    EXPECT_TRUE(last_watch.expired());
    EXPECT_EQ(twin->parent()->len(), kSteps - 1);
  });
  run_on_small_stack([] {
    // A chain held by one value alone, dropped with it.
    GqlValue path = GqlValue::path(chain_path(1'000'000));
    // Here nothing else holds any step, so releasing the last one frees the whole chain.
    // Destructors nested one inside another, a million deep, would exhaust the stack.
    path = GqlValue::null();
  });
  // Printing gets a shorter chain of 10,000 steps, which still leaves only about 52 bytes of stack
  // per step.
  run_on_small_stack([] {
    constexpr uint64_t kSteps = 10'000;
    const std::string form = debug_string(GqlValue::path(chain_path(kSteps)));
    std::string prefix = "Path(PathRef(";
    // The text opens with the last step and nests towards the start, so "Step { parent: " repeats
    // at the front and the last step's own edge and node close the text.
    for (int level = 0; level < 3; ++level) prefix += "Step { parent: ";
    EXPECT_EQ(form.substr(0, prefix.size()), prefix);
    const std::string suffix =
        ", edge: EdgeRef { key: EdgeKey { source: EntityId { collection: CollectionId(1), "
        "sequence: 9999 }, context: GraphContextId(0), edge_type: EdgeTypeId(1), destination: "
        "EntityId { collection: CollectionId(1), sequence: 10000 } }, id: 10000, bag: None }, "
        "forward: true, node: NodeRef(EntityId { collection: CollectionId(1), sequence: 10000 "
        "}), len: 10000 }))";
    // Without this check a form shorter than the suffix would wrap the unsigned subtraction below,
    // and substr would throw.
    ASSERT_GE(form.size(), suffix.size());
    EXPECT_EQ(form.substr(form.size() - suffix.size()), suffix);
    // The innermost parent is the start node with sequence 0, which shows that printing reached
    // the far end of the chain.
    const std::string first =
        "Step { parent: Start { node: NodeRef(EntityId { collection: "
        "CollectionId(1), sequence: 0 }) }, edge: ";
    EXPECT_NE(form.find(first), std::string::npos);
  });
  // Lists may recurse, since their depth is capped; this shows that the deepest permitted list
  // fits the small stack in comparison, byte counting and printing.
  run_on_small_stack([] {
    GqlValue list = list_of({GqlValue::integer(1)});
    GqlType elem(GqlType::Kind::Int);
    for (uint32_t level = 2; level <= kMaxListNesting; ++level) {
      elem = GqlType::list(elem);
      list = list_of({list}, elem);
    }
    ASSERT_EQ(list.as_list().nesting(), kMaxListNesting);
    EXPECT_FALSE(GqlValue::list({list}, GqlType::list(elem)).has_value());
    EXPECT_EQ(GqlValue::cmp(list, list.clone()), std::weak_ordering::equivalent);
    EXPECT_GT(value_total_bytes(list), 0u);
    // Every level writes at least its own "List(ListRef", well over 8 characters, so a text of 512
    // or fewer would mean that levels were left out.
    EXPECT_EQ(debug_string(list).size() > 64 * 8, true);
  });
}

}  // namespace zorvial::engine::gql_value_test
