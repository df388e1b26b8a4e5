// A path search over a long chain runs on a small stack: the enumerating search keeps its
// frames in a vector and the path chain is released without recursion, so a walk of 100,000
// edges, far deeper than a recursive walk could go in 512 KiB, answers every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/tests/support/small_stack.h"
#include "lang/tests/statement/sql_session.h"

namespace zorvial::lang {
namespace gql_paths_stack_test {

constexpr int kChainEdges = 100000;
constexpr int kInsertBatch = 10000;

std::string chain_key(int i) { return "c" + std::to_string(i); }

class GqlPathsStackTest : public ::testing::Test {
 protected:
  void ok(std::string_view sql) {
    auto outcome = session_.run(sql);
    ASSERT_TRUE(outcome) << sql.substr(0, 200) << ": " << outcome.error().display();
  }

  // Nodes c0 .. c<kChainEdges>, each with one t edge to the next, in large INSERTs.
  void make_chain() {
    ok("CREATE TABLE c (n BIGINT)");
    ok("CREATE TABLE t (src TEXT REFERENCES c, dst TEXT REFERENCES c)");
    ok("CREATE PROPERTY GRAPH g VERTEX TABLES (c) EDGE TABLES (t SOURCE KEY (src) REFERENCES c "
       "DESTINATION KEY (dst) REFERENCES c)");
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

  testing::SqlSession session_;
};

TEST_F(GqlPathsStackTest, ATrailOverALongChainAnswersEveryLengthOnASmallStack) {
  make_chain();
  std::vector<int64_t> lengths;
  std::string failure;
  engine::testing::run_on_small_stack([&] {
    auto outcome = session_.run(
        "SELECT * FROM GRAPH_TABLE (g MATCH p = TRAIL (a WHERE a._key = $1)-[:t]->+(b) RETURN "
        "PATH_LENGTH(p) AS n)",
        {ParamValue{ParamValue::Text{chain_key(0)}}});
    if (!outcome) {
      failure = outcome.error().display();
      return;
    }
    const auto* rows = std::get_if<StatementOutcome::Rows>(&outcome->value);
    if (rows == nullptr) {
      failure = "not rows";
      return;
    }
    for (const AnswerRow& row : rows->answer.rows) {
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
