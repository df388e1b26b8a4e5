// Reach against the search it replaces: random small graphs (parallel edges, self-loops, two
// labels, two edge types) and random quantified patterns that the reachability decision may
// admit, each answered twice through GRAPH_TABLE, once as planned and once with every decision
// refused (the planner's test switch), the two answers equal as multisets. A pattern the
// decision refuses is answered by the same search both times and proves nothing, so the test
// also asks that most patterns were admitted. ZORVIAL_GQL_REACH_SEED picks other graphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lang/src/gql/plan/plan_reach.h"
#include "lang/src/statement/gql_statement.h"
#include "lang/src/statement/prepared_plan.h"
#include "lang/tests/support/graph_builder.h"
#include "lang/tests/support/session_fixture.h"

namespace zorvial::lang {
namespace gql_reach_against_search_test {

using Rows = std::vector<std::string>;

uint32_t seed_base() {
  const char* text = std::getenv("ZORVIAL_GQL_REACH_SEED");
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 51;
}

// Keeps the decisions refused while it lives.
struct DecisionsRefused {
  DecisionsRefused() { refuse_reach_decisions_for_tests(true); }
  ~DecisionsRefused() { refuse_reach_decisions_for_tests(false); }
  DecisionsRefused(const DecisionsRefused&) = delete;
  DecisionsRefused& operator=(const DecisionsRefused&) = delete;
};

bool has_reach(const std::vector<PlanStep>& steps) {
  return std::ranges::any_of(
      steps, [](const PlanStep& step) { return std::holds_alternative<ReachStep>(step.step); });
}

class GqlReachAgainstSearchTest : public testing::SessionFixture {
 protected:
  // Nodes va0..va{n-1} and vb0..vb2; r edges between va nodes, t edges from va to vb, each with
  // a weight column; at most 12 nodes.
  void load(std::mt19937& random) {
    for (const std::string& sql : testing::GraphBuilder()
                                      .vertices("va", "n BIGINT")
                                      .vertices("vb", "n BIGINT")
                                      .edges(testing::weighted_edges("r", "va", "va", "TEXT"))
                                      .edges(testing::weighted_edges("t", "va", "vb", "TEXT"))
                                      .statements())
      ok(sql);
    va_count_ = 4 + static_cast<int>(random() % 6);
    std::string nodes = "INSERT INTO va (_key, n) VALUES ";
    for (int node = 0; node < va_count_; ++node) {
      nodes += (node ? ", " : "") + std::string("('va") + std::to_string(node) + "', " +
               std::to_string(random() % 4) + ")";
    }
    ok(nodes);
    ok("INSERT INTO vb (_key, n) VALUES ('vb0', 0), ('vb1', 1), ('vb2', 2)");
    std::string r = "INSERT INTO r (id, src, dst, w) VALUES ";
    const int r_edges = va_count_ + static_cast<int>(random() % (2 * va_count_));
    for (int edge = 0; edge < r_edges; ++edge) {
      // Parallel edges and self-loops come as they fall.
      r += (edge ? ", " : "") + std::string("('r") + std::to_string(edge) + "', 'va" +
           std::to_string(random() % va_count_) + "', 'va" + std::to_string(random() % va_count_) +
           "', " + std::to_string(random() % 5) + ")";
    }
    ok(r);
    std::string t = "INSERT INTO t (id, src, dst, w) VALUES ";
    for (int edge = 0; edge < 4; ++edge) {
      t += (edge ? ", " : "") + std::string("('t") + std::to_string(edge) + "', 'va" +
           std::to_string(random() % va_count_) + "', 'vb" + std::to_string(random() % 3) + "', 1)";
    }
    ok(t);
  }

  // A pattern the decision may admit, with what follows it.
  std::string random_body(std::mt19937& random) const {
    const auto pick = [&](int count) { return static_cast<int>(random() % count); };
    const char* const selectors[] = {"", "ANY ", "ANY SHORTEST "};
    const char* const modes[] = {"", "ACYCLIC ", "TRAIL "};
    const int selector = pick(3);
    std::string body = "MATCH ";
    body += selectors[selector];
    body += modes[pick(3)];
    body += pick(3) == 0 ? "(a:va)"
                         : "(a:va WHERE a._key = 'va" + std::to_string(pick(va_count_)) + "')";
    const bool to_vb = pick(4) == 0;
    const int lo = pick(2);
    const int hi = std::max(1, lo) + pick(4);
    const std::string bounds = "{" + std::to_string(lo) + "," + std::to_string(hi) + "}";
    if (to_vb) {
      body += "-[:t]->" + bounds + "(b:vb)";
    } else {
      const char* const edges[] = {"-[:r]->", "<-[:r]-", "-[:r]-", "-[]->"};
      const char* const ends[] = {"(b)", "(b:va)", "(b:vb)", "(b WHERE b.n > 1)"};
      body += edges[pick(4)] + bounds + ends[pick(4)];
    }
    switch (pick(selector == 0 ? 3 : 4)) {
      case 0:
        return body + " RETURN DISTINCT a._key AS s, b._key AS e";
      case 1:
        return body + " RETURN a._key AS s, COUNT(DISTINCT b) AS n GROUP BY a._key";
      case 2:
        return body + " RETURN DISTINCT b._key AS e";
      default:
        return body + " RETURN a._key AS s, b._key AS e";
    }
  }

  // The rows of `sql`, sorted, each value's description joined; whether its plan holds a Reach.
  Rows answer(const std::string& sql, bool& reach) {
    auto prepared = session_.sql().compile(sql, {}, engine::QueryBudget{}, nullptr);
    if (!prepared) return {"error: " + prepared.error().display()};
    const auto* gql = std::get_if<CompiledStatement::Gql>(&prepared->compiled.value);
    if (gql == nullptr) return {"not a GQL plan"};
    reach = has_reach(gql->plan.plan->steps);
    auto rows = run_gql_rows(session_.db(), *gql->plan.plan, gql->params, engine::StatementStop{},
                             std::nullopt);
    if (!rows) return {"error: " + rows.error().display()};
    Rows out;
    for (const AnswerRow& row : rows->rows) {
      std::string line;
      for (const RowValue& value : row.values) line += value.describe() + " ";
      out.push_back(line);
    }
    std::ranges::sort(out);
    return out;
  }

  void check_seed(uint32_t seed) {
    std::mt19937 random(seed);
    load(random);
    int admitted = 0;
    const int bodies = 60;
    for (int body_number = 0; body_number < bodies; ++body_number) {
      const std::string sql = "SELECT * FROM GRAPH_TABLE (g " + random_body(random) + ")";
      SCOPED_TRACE(sql);
      bool reach = false;
      const Rows planned = answer(sql, reach);
      bool kept_reach = false;
      Rows searched;
      {
        DecisionsRefused refused;
        searched = answer(sql, kept_reach);
      }
      EXPECT_FALSE(kept_reach);
      EXPECT_EQ(planned, searched);
      if (reach) ++admitted;
    }
    EXPECT_GE(admitted, bodies / 3);
  }

  int va_count_ = 0;
};

TEST_F(GqlReachAgainstSearchTest, AReachAnswersWhatItsSearchAnswers) { check_seed(seed_base()); }
TEST_F(GqlReachAgainstSearchTest, OverASecondGraph) { check_seed(seed_base() + 1); }

}  // namespace gql_reach_against_search_test
}  // namespace zorvial::lang
