// The graph name dictionary read whole: key order and kinds, the damage each record check
// reports, and the bound on the records read.
#include "core/engine/src/index/graph/graph_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/tests/support/edge_fixture.h"

namespace zorvial::engine {
namespace graph_names_test {

using Buf = std::vector<uint8_t>;

class GraphNamesTest : public testing::EdgeFixture {
 protected:
  // Writes the lookup record alone, without the descriptor copies that write_graph_name adds. That
  // is enough for read_graph_names, which the bound test below relies on.
  void name(uint8_t kind, const std::string& text, uint64_t id) {
    put(graph_name_lookup_key(kind, text), ord_u64(id));
  }
};

TEST_F(GraphNamesTest, ReadsEachKindInNameByteOrder) {
  // A dictionary without names reads as two empty lists, not as an error.
  GraphNames empty = *read_graph_names(db());
  EXPECT_TRUE(empty.edge_types.empty());
  EXPECT_TRUE(empty.contexts.empty());

  ASSERT_TRUE(write_graph_name(db(), GraphName{"follows", 1, kEdgeTypeName}));
  ASSERT_TRUE(write_graph_name(db(), GraphName{"at", 2, kEdgeTypeName}));
  ASSERT_TRUE(write_graph_name(db(), GraphName{"red", 2, kGraphContextName}));
  ASSERT_TRUE(write_graph_name(db(), GraphName{"blue", 1, kGraphContextName}));
  // The value holds id 0, which would be refused in a lookup record, so a read that ran past its
  // own tag 0x12 would fail here.
  put(Buf{0x13, 'x'}, Buf{0x81, 0x00});  // the next tag ends the read
  auto names = read_graph_names(db());
  ASSERT_TRUE(names) << names.error().display();
  // Names set the order, not ids: "at" with id 2 comes before "follows" with id 1.
  EXPECT_EQ(names->edge_types, (std::vector<GraphNameEntry>{{2, "at"}, {1, "follows"}}));
  EXPECT_EQ(names->contexts, (std::vector<GraphNameEntry>{{1, "blue"}, {2, "red"}}));
}

TEST_F(GraphNamesTest, DamagedRecordsAreCorrupt) {
  // In turn: id 0, a spare byte after id 5, no value, a kind byte that is neither 0 nor 1, no kind
  // byte, and a name cut off inside a UTF-8 sequence that 0xC3 opens.
  struct Case {
    Buf key;
    Buf value;
    const char* display;
  } cases[] = {
      {{0x12, 0x00, 'a'}, {0x81, 0x00}, "Corrupt(\"graph name lookup value\")"},
      {{0x12, 0x01, 'a'}, {0x81, 0x05, 0x00}, "Corrupt(\"graph name lookup value\")"},
      {{0x12, 0x01, 'a'}, {}, "Corrupt(\"truncated integer key\")"},
      {{0x12, 0x02, 'a'}, {0x81, 0x05}, "Corrupt(\"graph name lookup key\")"},
      {{0x12}, {0x81, 0x05}, "Corrupt(\"graph name lookup key\")"},
      {{0x12, 0x00, 0xC3}, {0x81, 0x05}, "Corrupt(\"graph name lookup encoding\")"},
  };
  name(kEdgeTypeName, "fine", 1);
  for (const Case& c : cases) {
    put(c.key, c.value);
    auto names = read_graph_names(db());
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error().display(), c.display);
    // Each damaged record goes before the next is written, so the error belongs to one case alone.
    // The read after the loop shows that the good name was never the cause.
    remove(c.key);
  }
  EXPECT_TRUE(read_graph_names(db()));
}

TEST_F(GraphNamesTest, ReadsAtMostTheBound) {
  // Half the bound goes to each kind, which shows that the bound covers both kinds together and
  // not each by itself.
  for (uint64_t id = 1; id <= kGraphNameReadBound / 2; ++id) {
    name(kEdgeTypeName, "t" + std::to_string(id), id);
    name(kGraphContextName, "c" + std::to_string(id), id);
  }
  auto full = read_graph_names(db());
  ASSERT_TRUE(full) << full.error().display();
  EXPECT_EQ(full->edge_types.size() + full->contexts.size(), kGraphNameReadBound);
  // One record too many fails the whole read; the caller does not get a shortened list.
  name(kGraphContextName, "over", 9999);
  EXPECT_EQ(read_graph_names(db()).error().display(),
            "Corrupt(\"graph name dictionary bound exceeded\")");
}

}  // namespace graph_names_test
}  // namespace zorvial::engine
