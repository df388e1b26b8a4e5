// A path search over a long chain runs on a small stack: the enumerating search keeps its
// frames in a vector and the path chain is released without recursion, so a walk of 100,000
// edges, far deeper than a recursive walk could go in 512 KiB, answers every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "core/engine/tests/support/small_stack.h"
#include "lang/tests/support/graph_builder.h"
#include "lang/tests/support/session_fixture.h"

namespace zorvial::lang {
namespace gql_paths_stack_test {

constexpr int kChainEdges = 100000;
constexpr int kInsertBatch = 10000;

std::string chain_key(int i) { return "c" + std::to_string(i); }

class GqlPathsStackTest : public testing::SessionFixture {
 protected:
  // Nodes c0 .. c<kChainEdges>, each with one t edge to the next, in large INSERTs.
  void make_chain() {
    for (const std::string& sql : testing::GraphBuilder()
                                      .vertices("c", "n BIGINT")
                                      .edges({.name = "t", .source = "c", .destination = "c"})
                                      .statements())
      ok(sql);
    for (int first = 0; first <= kChainEdges; first += kInsertBatch) {
      std::string nodes = "INSERT INTO c (_key, n) VALUES ";
      for (int i = first; i < std::min(first + kInsertBatch, kChainEdges + 1); ++i)
        nodes += (i > first ? ", ('" : "('") + chain_key(i) + "', " + std::to_string(i) + ")";
      ok(nodes);
    }
    for (int first = 0; first < kChainEdges; first += kInsertBatch) {
      std::string edges = "INSERT INTO t (src, dst) VALUES ";
      for (int i = first; i < std::min(first + kInsertBatch, kChainEdges); ++i)
        edges += (i > first ? ", ('" : "('") + chain_key(i) + "', '" + chain_key(i + 1) + "')";
      ok(edges);
    }
  }
};

TEST_F(GqlPathsStackTest, ATrailOverALongChainAnswersEveryLengthOnASmallStack) {
  make_chain();
  std::vector<int64_t> lengths;
  std::string failure;
  engine::testing::run_on_small_stack([&] {
    const std::vector<AnswerRow> answered = rows(
        "SELECT * FROM GRAPH_TABLE (g MATCH p = TRAIL (a WHERE a._key = $1)-[:t]->+(b) "
        "RETURN PATH_LENGTH(p) AS n)",
        {ParamValue{ParamValue::Text{chain_key(0)}}});
    for (const AnswerRow& row : answered) {
      if (row.values.size() != 1 || row.values[0].kind() != RowValue::Kind::Int) {
        failure = "a row other than one integer";
        return;
      }
      lengths.push_back(row.values[0].as_int());
    }
  });
  ASSERT_EQ(failure, "");
  // One row per end, the path to c<n> of length n.
  ASSERT_EQ(lengths.size(), static_cast<size_t>(kChainEdges));
  std::sort(lengths.begin(), lengths.end());
  std::vector<int64_t> expected(kChainEdges);
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(lengths, expected);
}

}  // namespace gql_paths_stack_test
}  // namespace zorvial::lang
