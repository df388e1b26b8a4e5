/*
 * Checks the calls that link rows, unlink them and list a row's neighbours. Every test starts from
 * the same four committed rows, three people and one city, and builds its own edges on them. The
 * link helper does not commit, so a test decides itself when its edges are settled. Neighbour
 * answers are compared either as whole JSON text or as a list of keys, and their order counts in
 * both. Refusals are compared by their full text or by the collection and key they name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/unlink.h"
#include "core/engine/src/records/row_keys.h"
#include "dist/src/calls/graph.h"
#include "dist/src/calls/records.h"
#include "dist/tests/support/calls_fixture.h"

namespace zorvial::dist::testing {
namespace graph_calls_test {

constexpr const char* kOverLimit =
    R"(InvalidInput("neighbor result exceeds requested complete-result limit"))";
// Shared by link, unlink and the neighbour call, which must all refuse a bad type name with the
// same text.
constexpr const char* kNameLength = R"(InvalidInput("edge type name requires 1..128 UTF-8 bytes"))";

// Holds the starting rows and short forms of the graph calls. The helpers read the open write, so
// a test can check an edge before it commits.
class GraphCallsTest : public CallsTest {
 protected:
  // The base set-up has to run first, since the rest works on its database. The rows are committed
  // at the end, so a test that rolls back loses its own writes but keeps these rows.
  void SetUp() override {
    CallsTest::SetUp();
    create("people");
    create("cities");
    for (const char* key : {"ada", "bob", "cy"}) add("people", key);
    add("cities", "rome");
    commit();
  }

  // The tag repeats the key, so an answer shows whose document it carries. The key is pasted into
  // JSON text as it is and must need no escaping. A failed assertion leaves only this helper; the
  // calling test goes on.
  void add(std::string_view collection, std::string_view key) {
    auto fields = build_put_document(json(R"({"tag":")" + std::string(key) + "\"}"), key);
    ASSERT_TRUE(fields);
    auto put = put_record(db(), collection, key, std::move(*fields), nullptr);
    ASSERT_TRUE(put) << engine_text(put.error());
  }
  static RowAddress person(std::string_view key) { return RowAddress{"people", key}; }

  // Leaves the edge in the open write; the test has to commit it.
  void link(RowAddress from, std::string_view type, RowAddress to,
            std::string_view properties = "{}") {
    auto linked = link_rows(db(), from, type, to, json(properties));
    ASSERT_TRUE(linked) << engine_text(linked.error());
  }
  // A failed count gives 0 and marks the test, so it cannot pass for a graph without edges.
  uint64_t edges() {
    auto counted = engine::count_edges(db());
    EXPECT_TRUE(counted);
    return counted ? *counted : 0;
  }
  // The neighbour answer's text, or the failure's engine text.
  std::string around(RowAddress at, std::optional<std::string_view> type, uint32_t direction,
                     size_t limit = 256) {
    // The engine text is empty when the failure is not an engine error; the refusal's text is then
    // used instead. One string can so be compared with an answer, an engine error or a refusal.
    auto answer = neighbour_rows(db(), at, type, direction, limit);
    if (!answer) {
      std::string shown = engine_text(answer.error());
      return shown.empty() ? refusal(answer.error()) : shown;
    }
    return text(*answer);
  }
  // The keys of the neighbour answer, in answer order.
  std::vector<std::string> keys(RowAddress at, std::optional<std::string_view> type,
                                uint32_t direction) {
    // Asks with the largest limit allowed, 256, so that the limit plays no part in tests about
    // order and direction.
    std::vector<std::string> found;
    auto answer = neighbour_rows(db(), at, type, direction, 256);
    EXPECT_TRUE(answer) << engine_text(answer.error());
    if (!answer) return found;
    for (const JsonValue& item : answer->as_array())
      found.emplace_back(item.find("key")->as_string());
    return found;
  }
};

TEST_F(GraphCallsTest, LinkAnswersTheEdgeInTheBaseContext) {
  auto linked = link_rows(db(), person("ada"), "knows", person("bob"), json("{}"));
  ASSERT_TRUE(linked) << engine_text(linked.error());
  // The base context has the value 0, while an edge type never gets 0 here.
  EXPECT_EQ(linked->context.value, 0u);
  EXPECT_NE(linked->edge_type.value, 0u);
  auto ada = resolve_public_row(db(), person("ada"));
  auto bob = resolve_public_row(db(), person("bob"));
  ASSERT_TRUE(ada && bob);
  EXPECT_EQ(linked->source, *ada);
  EXPECT_EQ(linked->destination, *bob);
  // The same type again names the same id; a new name gets its own.
  auto again = link_rows(db(), person("bob"), "knows", person("cy"), json("{}"));
  auto other = link_rows(db(), person("bob"), "likes", person("cy"), json("{}"));
  ASSERT_TRUE(again && other);
  EXPECT_EQ(again->edge_type, linked->edge_type);
  EXPECT_NE(other->edge_type, linked->edge_type);
  commit();
  reopen();
  // Three edges from three links: the two from bob to cy differ only in their type and so count
  // separately.
  EXPECT_EQ(edges(), 3u);
}

TEST_F(GraphCallsTest, EndsMustBeRowsOfTheDefaultSchema) {
  auto no_collection =
      link_rows(db(), RowAddress{"nowhere", "ada"}, "knows", person("bob"), json("{}"));
  ASSERT_FALSE(no_collection);
  EXPECT_EQ(unknown_collection(no_collection.error()), "nowhere");
  auto no_row = link_rows(db(), person("ada"), "knows", person("zed"), json("{}"));
  ASSERT_FALSE(no_row);
  // `this->` is needed because the local variable `no_row` hides the fixture's method of that
  // name.
  EXPECT_EQ(this->no_row(no_row.error()), std::pair(std::string("people"), std::string("zed")));
  // The collection is taken as one whole name in the default schema, so a schema prefix is not
  // split off and the full text comes back as unknown.
  auto dotted = resolve_public_row(db(), RowAddress{"public.people", "ada"});
  ASSERT_FALSE(dotted);
  EXPECT_EQ(unknown_collection(dotted.error()), "public.people");
}

TEST_F(GraphCallsTest, LinkRefusalsWriteNoEdge) {
  struct Case {
    std::string type;
    std::string properties;
    const char* error;
  };
  // The limits are crossed on both sides: 129 bytes is one over the longest name and the empty
  // name is under the shortest. The 70000 characters exceed 64 KiB, which is 65536 bytes.
  const std::vector<Case> cases = {
      {std::string(129, 't'), "{}", kNameLength},
      {"", "{}", kNameLength},
      {"knows", "null", R"(InvalidInput("edge properties must be an object"))"},
      {"knows", "[1]", R"(InvalidInput("edge properties must be an object"))"},
      {"knows", R"({"p":")" + std::string(70000, 'x') + "\"}",
       R"(InvalidInput("encoded edge properties exceed 64 KiB"))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto linked = link_rows(db(), person("ada"), c.type, person("bob"), json(c.properties));
    ASSERT_FALSE(linked);
    EXPECT_EQ(engine_text(linked.error()), c.error);
    // Counted before the rollback, so the refused link itself must have left no edge in the open
    // write. The rollback then gives the next case a fresh start.
    EXPECT_EQ(edges(), 0u);
    rollback();
  }
}

// Source, type and destination together identify an edge. Linking the same three again with other
// properties replaces nothing but the properties' write and adds no second edge.
TEST_F(GraphCallsTest, RelinkingATupleKeepsOneEdgeAndUnlinkRemovesIt) {
  link(person("ada"), "knows", person("bob"), R"({"since":1})");
  link(person("ada"), "knows", person("bob"), R"({"since":2})");
  commit();
  EXPECT_EQ(edges(), 1u);
  EXPECT_EQ(keys(person("ada"), std::nullopt, 0), std::vector<std::string>{"bob"});

  auto removed = unlink_rows(db(), person("ada"), "knows", person("bob"));
  ASSERT_TRUE(removed) << engine_text(removed.error());
  EXPECT_TRUE(removed->removed);
  // The type name can still be looked up after its only edge has been removed, and its id must
  // match the one in the answer.
  auto type = engine::lookup_edge_type(db(), "knows");
  ASSERT_TRUE(type && *type);
  EXPECT_EQ(removed->edge_type, **type);
  commit();
  EXPECT_EQ(edges(), 0u);
  auto again = unlink_rows(db(), person("ada"), "knows", person("bob"));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->removed);
  // With no edge left the call succeeds, removes nothing and gives no type id, although "knows"
  // was in use before.
  EXPECT_FALSE(again->edge_type);
}

TEST_F(GraphCallsTest, UnlinkAnswersNothingRemovedWhereThereIsNothing) {
  // Without any edge the ends and the name are never looked at.
  for (const auto& [from, type] : std::vector<std::pair<RowAddress, std::string>>{
           {RowAddress{"nowhere", "x"}, "knows"}, {person("zed"), ""}}) {
    // The first pair names an unknown collection, the second a missing row and an empty type name.
    // Both succeed here only because the graph has no edge.
    auto removed = unlink_rows(db(), from, type, person("bob"));
    ASSERT_TRUE(removed) << engine_text(removed.error());
    EXPECT_FALSE(removed->removed);
  }
  // From this first edge on, the ends and the name are checked: the same kind of missing row is
  // now an error.
  link(person("ada"), "knows", person("bob"));
  commit();
  auto missing_end = unlink_rows(db(), person("ada"), "knows", person("zed"));
  ASSERT_FALSE(missing_end);
  EXPECT_EQ(no_row(missing_end.error()), std::pair(std::string("people"), std::string("zed")));
  // A valid name that was never used is not an error; there is simply nothing to remove.
  auto never_used = unlink_rows(db(), person("ada"), "likes", person("bob"));
  ASSERT_TRUE(never_used);
  EXPECT_FALSE(never_used->removed);
  // The edge runs from ada to bob, so the reversed pair does not match it.
  auto other_tuple = unlink_rows(db(), person("bob"), "knows", person("ada"));
  ASSERT_TRUE(other_tuple);
  EXPECT_FALSE(other_tuple->removed);
  auto bad_name = unlink_rows(db(), person("ada"), std::string(129, 'n'), person("bob"));
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(engine_text(bad_name.error()), kNameLength);
  EXPECT_EQ(edges(), 1u);
}

// Gives ada three outgoing edges and one incoming. Two of the outgoing ones lead to cy under
// different types, yet cy must appear once in the answer.
TEST_F(GraphCallsTest, NeighboursAnswerRowsWithTheirDocuments) {
  link(person("ada"), "visits", RowAddress{"cities", "rome"});
  link(person("ada"), "knows", person("cy"));
  link(person("ada"), "likes", person("cy"));
  link(person("bob"), "knows", person("ada"));
  commit();
  // The order is not that of linking: rome was linked first and comes last.
  EXPECT_EQ(around(person("ada"), std::nullopt, 0),
            R"([{"collection":"people","document":{"_key":"cy","tag":"cy"},"key":"cy"},)"
            R"({"collection":"cities","document":{"_key":"rome","tag":"rome"},"key":"rome"}])");
  EXPECT_EQ(around(person("ada"), std::nullopt, 1),
            R"([{"collection":"people","document":{"_key":"bob","tag":"bob"},"key":"bob"}])");
  // An empty `type` stands for edges of every type.
  struct Case {
    std::optional<std::string_view> type;
    uint32_t direction;
    std::vector<std::string> keys;
  };
  // Only the low byte of the direction counts: 256 is 0x100 and acts as 0, 257 is 0x101 and acts
  // as 1. A 7 gives the same answer as 2, both directions. In those answers bob, the incoming one,
  // comes first, so the two directions are merged into one order.
  const std::vector<Case> cases = {
      {std::nullopt, 2, {"bob", "cy", "rome"}},
      {std::nullopt, 7, {"bob", "cy", "rome"}},
      {std::nullopt, 256, {"cy", "rome"}},  // the low byte: outgoing
      {std::nullopt, 257, {"bob"}},         // the low byte: incoming
      {"knows", 2, {"bob", "cy"}},
      {"knows", 0, {"cy"}},
      {"visits", 1, {}},
      {"nothing", 2, {}},  // a name that names no type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type.value_or("*")) + " " + std::to_string(c.direction));
    EXPECT_EQ(keys(person("ada"), c.type, c.direction), c.keys);
  }
}

// A limit is not a page size. An answer that does not fit is refused as a whole and never cut
// short, and a limit above 256 is refused before anything is read.
TEST_F(GraphCallsTest, NeighbourLimitsAreCompleteOrRefused) {
  auto over = check_neighbour_limit(257);
  ASSERT_FALSE(over);
  EXPECT_EQ(refusal(over.error()),
            "zorvial_neighbours with limit 257 refused: a neighbour answer is complete or refused, "
            "and the bound is 256 edges (docs/core/GRAPH_CONTRACT.md §4.1); a wider walk is "
            "GRAPH_TABLE");
  EXPECT_TRUE(check_neighbour_limit(256));
  // The refusal comes before the row is looked for.
  EXPECT_EQ(around(RowAddress{"nowhere", "x"}, std::nullopt, 0, 257), refusal(over.error()));

  // With no edges the empty answer is complete, so even a limit of 0 is met.
  EXPECT_EQ(around(person("ada"), std::nullopt, 0, 0), "[]");
  link(person("ada"), "knows", person("bob"));
  link(person("ada"), "knows", person("cy"));
  commit();
  // Two neighbours do not fit in 0 or 1, and both limits give the error instead of a partial list.
  // The limit of 2 further down fits exactly.
  EXPECT_EQ(around(person("ada"), std::nullopt, 0, 0), kOverLimit);
  EXPECT_EQ(around(person("ada"), std::nullopt, 0, 1), kOverLimit);
  EXPECT_EQ(keys(person("ada"), std::nullopt, 0), (std::vector<std::string>{"bob", "cy"}));
  auto exact = neighbour_rows(db(), person("ada"), std::nullopt, 0, 2);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->as_array().size(), 2u);
}

TEST_F(GraphCallsTest, ManyNeighboursUpToTheBound) {
  std::vector<std::string> names;
  // Numbers are padded to three digits, "n000" to "n256", so that byte order and number order
  // agree and the last name is known.
  for (int i = 0; i < 257; ++i)
    names.push_back("n" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i));
  for (const std::string& name : names) {
    add("people", name);
    link(person("ada"), "knows", person(name));
  }
  commit();
  // All 257 edges are one too many for the largest limit. Removing the edge to "n256" leaves
  // exactly 256, so the answer is full and its last key, at index 255, is "n255".
  EXPECT_EQ(around(person("ada"), "knows", 0, 256), kOverLimit);
  ASSERT_TRUE(unlink_rows(db(), person("ada"), "knows", person(names.back())));
  commit();
  auto full = neighbour_rows(db(), person("ada"), "knows", 0, 256);
  ASSERT_TRUE(full) << engine_text(full.error());
  ASSERT_EQ(full->as_array().size(), 256u);
  EXPECT_EQ(full->as_array()[255].find("key")->as_string(), "n255");
}

// With direction 2 the one edge is met both as outgoing and as incoming, and the row must still be
// listed once.
TEST_F(GraphCallsTest, ASelfLoopIsItsOwnNeighbourOnce) {
  link(person("ada"), "knows", person("ada"));
  commit();
  for (uint32_t direction : {0u, 1u, 2u})
    EXPECT_EQ(keys(person("ada"), "knows", direction), std::vector<std::string>{"ada"});
}

TEST_F(GraphCallsTest, TheRowMustExistEvenWithoutEdges) {
  EXPECT_EQ(around(person("ada"), std::nullopt, 2), "[]");
  EXPECT_EQ(around(person("ada"), "", 2), "[]");  // no edge at all: the name is not read
  // The row is looked up even though no edge exists yet, unlike in unlink, which then skips its
  // ends.
  auto missing = neighbour_rows(db(), person("zed"), std::nullopt, 2, 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(no_row(missing.error()), std::pair(std::string("people"), std::string("zed")));
  auto no_collection = neighbour_rows(db(), RowAddress{"nowhere", "ada"}, std::nullopt, 2, 10);
  ASSERT_FALSE(no_collection);
  EXPECT_EQ(unknown_collection(no_collection.error()), "nowhere");

  // An edge between two other rows is enough to change the answer for ada: the empty name, ignored
  // a moment ago, is now refused, while a valid name still gives an empty list.
  link(person("bob"), "knows", person("cy"));
  commit();
  EXPECT_EQ(around(person("ada"), "", 2), kNameLength);
  EXPECT_EQ(around(person("ada"), "knows", 2), "[]");
}

// Removes bob's record directly in the store, not through `delete_record`, so nothing takes the
// edge away and it points to a missing row. The answer must skip that row and not fail.
TEST_F(GraphCallsTest, ANeighbourWhoseRowIsGoneIsLeftOut) {
  link(person("ada"), "knows", person("bob"));
  link(person("ada"), "knows", person("cy"));
  commit();
  auto bob = resolve_public_row(db(), person("bob"));
  ASSERT_TRUE(bob);
  std::vector<uint8_t> key = engine::entity_key(*bob);
  engine::PageWalStore* store = *engine::require_writer(db());
  auto removed = engine::writer_delete(*store, kernel::Bytes(key));
  // Both parts matter: the call must succeed, and it must have found a record to delete.
  ASSERT_TRUE(removed && *removed);
  EXPECT_EQ(keys(person("ada"), "knows", 0), std::vector<std::string>{"cy"});
}

// Of the three edges one leaves ada and one enters it; both must go with the row, which leaves
// only bob to cy.
TEST_F(GraphCallsTest, DeletingARowTakesItsEdges) {
  link(person("ada"), "knows", person("bob"));
  link(person("cy"), "knows", person("ada"));
  link(person("bob"), "knows", person("cy"));
  commit();
  auto deleted = delete_record(db(), "people", "ada", nullptr);
  ASSERT_TRUE(deleted && *deleted);
  commit();
  EXPECT_EQ(edges(), 1u);
  // Direction 2 looks both ways from bob, so a leftover edge from ada would be met here as well.
  EXPECT_EQ(keys(person("bob"), std::nullopt, 2), std::vector<std::string>{"cy"});
}

}  // namespace graph_calls_test
}  // namespace zorvial::dist::testing
