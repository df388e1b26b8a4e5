// Vamana graph records: keys, the adjacency and header bytes with every refusal, node records,
// node loading and the working set's one read and one write per node.
#include "core/engine/src/index/vector/vamana_records.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/engine/src/index/vector/vamana_working_set.h"
#include "core/engine/tests/support/vamana_test_util.h"

namespace zorvial::engine {
namespace vamana_records_test {

using testing::Buf;
using testing::corrupt;
using testing::fails_with;
using testing::node_record;
using testing::ok;

// Pins the stored bytes of Vamana graph records and the order in which damaged ones are refused.
// The helpers build valid and broken values with the same encoders; the plain tests hand them
// straight to the check and decode functions, while the VamanaStore tests put them into a database
// under this index and read them back through the loading calls and the working set. The expected
// message tells which check answered, so changing the order of the checks can fail a case even
// though the value is still refused.
constexpr IndexId kIndex{5};

// An adjacency value with the given counts and edges to 1, 2, 3, ... (none of them `node`).
Buf adjacency(size_t pruned, size_t pending, uint64_t first = 1) {
  // Ids count on from `first` through both lists, so adjacency(48, 48, 100) holds 100 to 147 as
  // pruned and 148 to 195 as pending, with no id twice. The encoder takes the lists as given,
  // which is how a value with too many edges can be built.
  std::vector<VamanaEdge> a, b;
  for (size_t i = 0; i < pruned; ++i) a.push_back({first + i, 1.0f});
  for (size_t i = 0; i < pending; ++i) b.push_back({first + pruned + i, 2.0f});
  return encode_vamana_adjacency(a, b);
}

// The encoder does not refuse figures that contradict each other, so this also builds headers that
// decoding must reject.
Buf header_bytes(uint64_t entry, uint64_t count, uint64_t watermark) {
  return encode_vamana_header(VamanaGraphHeader{entry, count, watermark});
}

TEST(VamanaKeys, NodeAdjacencyAndHeaderKeys) {
  // An id is a length byte, 0x80 plus the number of bytes, followed by the bytes from the highest
  // down: 5 is 81 05, and 258 = 1 * 256 + 2 is 82 01 02. Zero still takes one byte, 81 00. The
  // leading 7D or 7F keeps nodes and adjacency lists apart.
  EXPECT_EQ(vamana_node_key(kIndex, 258), (Buf{0x7D, 0x81, 0x05, 0x82, 0x01, 0x02}));
  EXPECT_EQ(vamana_adjacency_key(kIndex, 258), (Buf{0x7F, 0x81, 0x05, 0x82, 0x01, 0x02}));
  EXPECT_EQ(vamana_node_key(kIndex, 0), (Buf{0x7D, 0x81, 0x05, 0x81, 0x00}));
  EXPECT_LT(vamana_node_key(kIndex, 0), vamana_node_key(kIndex, 1));
}

TEST(VamanaAdjacency, EdgeBytes) {
  // Two counts of two bytes each, pruned before pending, then 12 bytes per edge: eight for the id
  // and four for the bits of the distance, highest byte first.
  Buf value = encode_vamana_adjacency({{258, 1.5f}}, {});
  EXPECT_EQ(value, (Buf{0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02,
                        0x3F, 0xC0, 0x00, 0x00}));
  // The second argument is the id of the node that owns the lists, needed to refuse an edge from a
  // node to itself.
  VamanaAdjacency back = ok(check_vamana_adjacency(value, 9));
  ASSERT_EQ(back.pruned.size(), 1u);
  EXPECT_EQ(back.pruned[0], (VamanaEdge{258, 1.5f}));
  EXPECT_TRUE(back.pending.empty());
}

TEST(VamanaAdjacency, ChecksInOrder) {
  // The largest value allowed: 4 bytes of counts and 96 edges of 12 bytes make 1156.
  Buf full = adjacency(48, 48, 100);
  ASSERT_EQ(full.size(), 1156u);
  VamanaAdjacency lists = ok(check_vamana_adjacency(full, 9));
  EXPECT_EQ(lists.pruned.size(), 48u);
  EXPECT_EQ(lists.pending.size(), 48u);
  EXPECT_EQ(lists.pending.front().node, 148u);

  Buf over = adjacency(49, 48, 100);
  // Two edges take 28 bytes; with 27 the counts no longer match the length, which is reported as a
  // degree error. The plain length message is left for a value too short to hold the counts.
  Buf short_value = adjacency(1, 1);
  short_value.pop_back();
  // The offending id stands second, behind a valid one, so looking at the first edge alone would
  // miss it.
  Buf self = encode_vamana_adjacency({{3, 1.0f}, {9, 1.0f}}, {});
  Buf zero = encode_vamana_adjacency({}, {{0, 1.0f}});
  // An id may occur once across both lists together, not once in each.
  Buf twice = encode_vamana_adjacency({{4, 1.0f}}, {{4, 2.0f}});
  struct Case {
    const char* what;
    Buf value;
    std::string message;
  };
  const Case cases[] = {
      {"3 bytes", Buf{0, 0, 0}, "vamana adjacency record length"},
      {"49 + 48 edges", over, "vamana node degree"},
      {"length off by one", short_value, "vamana node degree"},
      {"lists itself", self, "vamana node neighbour identity"},
      {"lists node 0", zero, "vamana node neighbour identity"},
      {"4 pruned and pending", twice, "vamana node duplicate neighbour"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(corrupt(check_vamana_adjacency(c.value, 9), c.message)) << c.what;
}

// Random lists of up to 96 ids drawn from small and large ranges (so that duplicates, ids 0
// and the node itself occur, and filter bits collide): the check answers as a set-based
// reading of its rules does, identity before duplicates, and the lists come back in order.
TEST(VamanaAdjacency, RandomListsAnswerAsASetReadingOfTheRules) {
  std::mt19937_64 random(96);
  for (int trial = 0; trial < 3000; ++trial) {
    // The split is free, so a pruned list may exceed 48 edges here and must still pass: the limit
    // of 96 is on the sum of both lists.
    const size_t count = random() % 97, pruned_count = count ? random() % (count + 1) : 0;
    // With 200 possible ids, repeats are common; with the full range they are rare. The remainder
    // is at most 2^64 - 2, so adding 1 below neither overflows nor gives 0.
    const uint64_t range = trial % 3 == 0 ? 200 : trial % 3 == 1 ? 5000 : ~uint64_t{0};
    std::vector<VamanaEdge> pruned, pending;
    for (size_t at = 0; at < count; ++at) {
      // The distance is the position in the draw, so a list that comes back in another order
      // differs.
      VamanaEdge edge{1 + random() % range, float(at)};
      if (random() % 400 == 0) edge.node = random() % 2 ? 0 : 9;
      (at < pruned_count ? pruned : pending).push_back(edge);
    }
    std::string expected;
    std::set<uint64_t> seen;
    // Identity is looked for through both lists before any duplicate counts: pruned {4, 4} with
    // pending {0} must give the identity message.
    for (const auto* list : {&pruned, &pending})
      for (const VamanaEdge& e : *list)
        if (expected.empty() && (e.node == 0 || e.node == 9))
          expected = "vamana node neighbour identity";
    for (const auto* list : {&pruned, &pending})
      for (const VamanaEdge& e : *list)
        if (!seen.insert(e.node).second && expected.empty())
          expected = "vamana node duplicate neighbour";
    auto checked = check_vamana_adjacency(encode_vamana_adjacency(pruned, pending), 9);
    if (expected.empty()) {
      ASSERT_TRUE(checked) << "trial " << trial << ": " << checked.error().display();
      EXPECT_EQ(checked->pruned, pruned) << "trial " << trial;
      EXPECT_EQ(checked->pending, pending) << "trial " << trial;
    } else {
      EXPECT_TRUE(corrupt(checked, expected)) << "trial " << trial;
    }
  }
}

TEST(VamanaHeader, BytesAndRefusals) {
  Buf value = header_bytes(7, 3, 1);
  // Version 1, degree 48, then search list 100 and alpha 120 in two bytes each; alpha is in
  // hundredths, so 0x79 below reads as 1.21. Entry, count and watermark fill the other 24 of the
  // 30 bytes.
  EXPECT_EQ(Buf(value.begin(), value.begin() + 6), (Buf{0x01, 0x30, 0x00, 0x64, 0x00, 0x78}));
  EXPECT_EQ(ok(decode_vamana_header(value)), (VamanaGraphHeader{7, 3, 1}));

  Buf short_value(value.begin(), value.end() - 1);
  Buf version = value;
  version[0] = 2;
  Buf degree = value;
  degree[1] = 64;
  Buf alpha = value;
  alpha[5] = 0x79;
  struct Case {
    const char* what;
    Buf value;
    Error::Kind kind;
    std::string message;
  };
  // Entry and count must both be zero or both be nonzero, and the watermark may not exceed the
  // count. The entry is an id and is not bound by the count: 7 with count 3 was accepted above.
  const Case cases[] = {
      {"29 bytes", short_value, Error::Kind::Corrupt, "vamana graph header length"},
      {"version 2", version, Error::Kind::Unsupported, "vamana graph header version"},
      {"degree 64", degree, Error::Kind::Unsupported, "vamana graph degree/search list/alpha"},
      {"alpha 1.21", alpha, Error::Kind::Unsupported, "vamana graph degree/search list/alpha"},
      {"entry 0, count 3", header_bytes(0, 3, 0), Error::Kind::Corrupt,
       "vamana graph header entry/count"},
      {"entry 4, count 0", header_bytes(4, 0, 0), Error::Kind::Corrupt,
       "vamana graph header entry/count"},
      {"watermark 5, count 4", header_bytes(1, 4, 5), Error::Kind::Corrupt,
       "vamana graph header entry/count"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(fails_with(decode_vamana_header(c.value), c.kind, c.message)) << c.what;
}

TEST(VamanaNodeRecord, ChecksOfTheQuantizedValue) {
  Buf record = node_record({1.0f, -0.5f, 0.25f});
  ASSERT_EQ(record.size(), 17u);
  QuantizedVector view = ok(decode_vamana_node(record, 3));
  // The largest lane, 1.0, maps to code 127, so one step is 1/127. Then -0.5 is about -63.5 steps
  // and becomes -64, and 0.25 is 31.75 steps and becomes 32.
  EXPECT_EQ(view.scale, 1.0 / 127.0);
  EXPECT_EQ(view.codes[0], 127);
  EXPECT_EQ(view.codes[1], -64);
  EXPECT_EQ(view.codes[2], 32);

  Buf short_record(record.begin(), record.end() - 1);
  // The layout bytes are cleared as well, so the expected length message shows that the length is
  // checked first.
  short_record[0] = short_record[1] = short_record[2] = short_record[3] = 0;
  Buf no_layout = record;
  no_layout[3] = 0;
  Buf minus_zero = node_record({0.0f, 0.0f, 0.0f});
  // Byte 13 is the last before the codes and carries the sign of the scale; the codes start at
  // byte 14.
  minus_zero[13] = 0x80;
  Buf code_126 = record;
  code_126[14] = 126;
  Buf code_128 = record;
  code_128[15] = 0x80;
  struct Case {
    const char* what;
    Buf value;
    uint64_t dimension;
    std::string message;
  };
  // A record is 14 bytes plus one per lane, so 14 bytes with dimension 0 pass the length check and
  // fall to the codec check. That check also wants a code of magnitude 127 when the scale is not
  // zero, and never -128.
  const Case cases[] = {
      {"dimension + 13 bytes", short_record, 3, "vamana node record length"},
      {"layout 0", no_layout, 3, "exact vector locator layout"},
      {"dimension 0", Buf(record.begin(), record.begin() + 14), 0, "vamana node record codec"},
      {"scale -0.0", minus_zero, 3, "vamana node record codec"},
      {"largest code 126", code_126, 3, "vamana node record codec"},
      {"code -128", code_128, 3, "vamana node record codec"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(corrupt(decode_vamana_node(c.value, c.dimension), c.message)) << c.what;
}

class VamanaStore : public testing::VamanaFixture {};

TEST_F(VamanaStore, HeaderReadsEmptyWithoutARecord) {
  EXPECT_EQ(header(), (VamanaGraphHeader{0, 0, 0}));
  ASSERT_TRUE(write_vamana_header(db(), kIndex, {3, 2, 1}));
  EXPECT_EQ(header(), (VamanaGraphHeader{3, 2, 1}));
  // The header is stored under the node key of id 0, which is why no edge may name node 0.
  put(vamana_node_key(kIndex, 0), Buf(29));
  EXPECT_TRUE(corrupt(read_vamana_header(db(), kIndex), "vamana graph header length"));
}

TEST_F(VamanaStore, LoadNeedsTheNodeRecordAndItsAdjacency) {
  // Adjacency without a node record means the node is absent, not damaged; the reverse, tested
  // next, is corruption.
  put(vamana_adjacency_key(kIndex, 4), adjacency(0, 0));
  EXPECT_FALSE(ok(load_vamana_node(db(), kIndex, 3, 4)));

  put(vamana_node_key(kIndex, 6), node_record({1, 2, 3}));
  EXPECT_TRUE(corrupt(load_vamana_node(db(), kIndex, 3, 6), "vamana node has no adjacency record"));

  put(vamana_adjacency_key(kIndex, 6), encode_vamana_adjacency({{2, 0.5f}}, {{3, 0.25f}}));
  auto loaded = ok(load_vamana_node(db(), kIndex, 3, 6));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->record, node_record({1, 2, 3}));
  EXPECT_EQ(loaded->pruned, (std::vector<VamanaEdge>{{2, 0.5f}}));
  EXPECT_EQ(loaded->pending, (std::vector<VamanaEdge>{{3, 0.25f}}));

  // Node 7 has no adjacency either, yet the record's length is what gets reported: the record is
  // checked first.
  put(vamana_node_key(kIndex, 7), Buf(16));
  EXPECT_TRUE(corrupt(load_vamana_node(db(), kIndex, 3, 7), "vamana node record length"));
}

TEST_F(VamanaStore, WorkingSetReadsOnceAndWritesDirtyNodes) {
  for (uint64_t id : {1, 2}) {
    put(vamana_node_key(kIndex, id), node_record({1, 0, float(id)}));
    put(vamana_adjacency_key(kIndex, id), adjacency(0, 0, 10));
  }
  VamanaWorkingSet working(db(), kIndex, 3);
  EXPECT_TRUE(ok(working.fetch(1)));
  EXPECT_TRUE(ok(working.fetch(2)));
  EXPECT_FALSE(ok(working.fetch(3)));
  working.held(1, "fetched").pending.push_back({2, 1.0f});
  // Node 2 is changed but not marked dirty, so flush must leave its stored lists empty.
  working.held(2, "fetched").pending.push_back({1, 1.0f});
  // A damaged record behind a held node is not read again.
  put(vamana_adjacency_key(kIndex, 1), Buf{0});
  EXPECT_TRUE(ok(working.fetch(1)));
  working.mark_dirty(1);
  // Node 3 was not found by fetch; marking it must neither fail the flush nor create a record.
  working.mark_dirty(3);
  ASSERT_TRUE(working.flush());
  // The damaged bytes are gone because flush wrote the held lists over them.
  EXPECT_EQ(node(1, 3).pending, (std::vector<VamanaEdge>{{2, 1.0f}}));
  EXPECT_TRUE(node(2, 3).pending.empty());
  EXPECT_FALSE(has(vamana_adjacency_key(kIndex, 3)));
  EXPECT_THROW(working.held(3, "held above"), kernel::Panic);
}

}  // namespace vamana_records_test
}  // namespace zorvial::engine
