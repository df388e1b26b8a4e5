// Path searches through GRAPH_TABLE against a depth-first enumeration in plain C++: random small
// graphs (one label, two edge types, self-loops and parallel edges) and random quantified
// patterns under WALK, TRAIL and ACYCLIC, over a quantified edge or a quantified group with a
// predicate inside it. Every path's end and its edges in order (the edges' ids through a
// horizontal ARRAY_AGG) must form the same multiset as the enumeration's; under a selector each
// end must come once, by one of the enumeration's paths, of the least length under ANY SHORTEST
// and of the least COST under ANY CHEAPEST. ZORVIAL_GQL_BRUTE_SEED picks other graphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lang/tests/support/graph_builder.h"
#include "lang/tests/support/session_fixture.h"

namespace zorvial::lang {
namespace gql_paths_brute_test {

const char* const kPathTypes[] = {"r", "t"};

struct PathEdge {
  int64_t id = 0;
  int type = 0;
  int src = 0;
  int dst = 0;
  int64_t w = 0;
};

struct PathGraph {
  std::vector<int64_t> n;  // per node; node i is keyed "v<i>"
  std::vector<PathEdge> edges;
};

enum class Mode { Walk, Trail, Acyclic };

// MATCH <mode> (a:v WHERE a._key = 'v<start>') then either -[e:types WHERE e.w > edge_min]->
// {lo,hi} or ((x)-[e:types]->(y WHERE y.n > node_min)){lo,hi}, then (b).
struct PathCase {
  enum class Selector { Every, Any, Shortest, Cheapest };
  Mode mode = Mode::Walk;
  Selector selector = Selector::Every;
  int start = 0;
  int types = 3;      // bit 0 r, bit 1 t
  int direction = 0;  // 0 ->, 1 <-, 2 either
  bool group = false;
  std::optional<int64_t> edge_min;
  std::optional<int64_t> node_min;
  uint32_t lo = 1;
  std::optional<uint32_t> hi;
};

std::string node_key(int node) { return "v" + std::to_string(node); }

std::string render(const PathCase& c) {
  std::string types;
  for (int type = 0; type < 2; ++type) {
    if (!(c.types & (1 << type))) continue;
    types += std::string(types.empty() ? ":" : "|") + kPathTypes[type];
  }
  std::string edge = "[e" + types;
  if (c.edge_min) edge += " WHERE e.w > " + std::to_string(*c.edge_min);
  if (c.selector == PathCase::Selector::Cheapest) edge += " COST e.w + 1";
  edge += "]";
  const std::string step = c.direction == 0   ? "-" + edge + "->"
                           : c.direction == 1 ? "<-" + edge + "-"
                                              : "-" + edge + "-";
  const std::string quantifier =
      "{" + std::to_string(c.lo) + "," + (c.hi ? std::to_string(*c.hi) : std::string()) + "}";
  const char* const selectors[] = {"", "ANY ", "ANY SHORTEST ", "ANY CHEAPEST "};
  std::string keyword = c.selector != PathCase::Selector::Every ? selectors[int(c.selector)]
                        : c.mode == Mode::Trail                 ? "TRAIL "
                        : c.mode == Mode::Acyclic               ? "ACYCLIC "
                                                                : "";
  std::string body = "MATCH " + keyword + "(a:v WHERE a._key = '" + node_key(c.start) + "')";
  if (c.group) {
    std::string y = "(y";
    if (c.node_min) y += " WHERE y.n > " + std::to_string(*c.node_min);
    body += "((x)" + step + y + "))" + quantifier + "(b)";
  } else {
    body += step + quantifier + "(b)";
  }
  return "SELECT * FROM GRAPH_TABLE (g " + body +
         " LET ids = ARRAY_AGG(e.id) RETURN b._key AS b, ids AS ids)";
}

std::string ids_text(const std::vector<int64_t>& ids) {
  std::string out = "Json(Array [";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += "Number(" + std::to_string(ids[i]) + ")";
  }
  return out + "])";
}

using PathRow = std::vector<std::string>;

// Cases with more paths than this are skipped, so a run stays small.
constexpr size_t kPathCap = 2000;

// Every path the pattern matches, as (end key, edge ids) rows.
class PathEnumeration {
 public:
  PathEnumeration(const PathGraph& g, const PathCase& c) : g_(g), c_(c) {}

  std::vector<std::vector<int>> paths() {
    std::vector<int> nodes{c_.start};
    std::vector<int> edges;
    walk(nodes, edges);
    return found_;
  }

 private:
  void walk(std::vector<int>& nodes, std::vector<int>& edges) {
    if (found_.size() > kPathCap) return;
    const uint32_t hops = static_cast<uint32_t>(edges.size());
    if (hops >= c_.lo && (!c_.hi || hops <= *c_.hi)) found_.push_back(edges);
    if (c_.hi && hops == *c_.hi) return;
    if (hops > g_.edges.size() + g_.n.size()) return;  // unbounded only under TRAIL or ACYCLIC
    const int here = nodes.back();
    for (size_t index = 0; index < g_.edges.size(); ++index) {
      const PathEdge& edge = g_.edges[index];
      if (!(c_.types & (1 << edge.type))) continue;
      std::optional<int> next;
      if ((c_.direction == 0 || c_.direction == 2) && edge.src == here) next = edge.dst;
      if (!next && (c_.direction == 1 || c_.direction == 2) && edge.dst == here) next = edge.src;
      if (!next) continue;
      if (!c_.group && c_.edge_min && !(edge.w > *c_.edge_min)) continue;
      if (c_.group && c_.node_min && !(g_.n[*next] > *c_.node_min)) continue;
      const int edge_index = static_cast<int>(index);
      if (c_.mode == Mode::Trail &&
          std::find(edges.begin(), edges.end(), edge_index) != edges.end()) {
        continue;
      }
      if (c_.mode == Mode::Acyclic && std::find(nodes.begin(), nodes.end(), *next) != nodes.end()) {
        continue;
      }
      nodes.push_back(*next);
      edges.push_back(edge_index);
      walk(nodes, edges);
      nodes.pop_back();
      edges.pop_back();
    }
  }

  const PathGraph& g_;
  const PathCase& c_;
  std::vector<std::vector<int>> found_;
};

int path_end(const PathGraph& g, const PathCase& c, const std::vector<int>& edges) {
  int here = c.start;
  for (int index : edges) {
    const PathEdge& edge = g.edges[index];
    here = edge.src == here && c.direction != 1 ? edge.dst : edge.src;
  }
  return here;
}

class GqlPathsBruteTest : public testing::SessionFixture {
 protected:
  PathGraph make_graph(std::mt19937_64& rng) {
    PathGraph g;
    const int nodes = 4 + static_cast<int>(rng() % 4);
    for (int i = 0; i < nodes; ++i) g.n.push_back(static_cast<int64_t>(rng() % 4));
    const int edges = 6 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edges; ++i) {
      PathEdge edge;
      edge.id = i + 1;
      edge.type = static_cast<int>(rng() % 2);
      edge.src = static_cast<int>(rng() % nodes);
      edge.dst = rng() % 5 == 0 ? edge.src : static_cast<int>(rng() % nodes);
      edge.w = static_cast<int64_t>(rng() % 4);
      g.edges.push_back(edge);
    }
    return g;
  }

  void load(const PathGraph& g) {
    testing::GraphBuilder graph;
    graph.vertices("v", "n BIGINT");
    for (const char* type : kPathTypes) {
      graph.edges(testing::weighted_edges(type, "v", "v", "BIGINT"));
    }
    for (const std::string& sql : graph.statements()) ok(sql);
    std::string nodes = "INSERT INTO v (_key, n) VALUES ";
    for (size_t i = 0; i < g.n.size(); ++i) {
      nodes += (i ? ", ('" : "('") + node_key(static_cast<int>(i)) + "', " +
               std::to_string(g.n[i]) + ")";
    }
    ok(nodes);
    // Edges go in by id, so each node's edges are read in the order the enumeration tries them.
    for (const PathEdge& edge : g.edges) {
      ok(std::string("INSERT INTO ") + kPathTypes[edge.type] + " (id, src, dst, w) VALUES (" +
         std::to_string(edge.id) + ", '" + node_key(edge.src) + "', '" + node_key(edge.dst) +
         "', " + std::to_string(edge.w) + ")");
    }
  }

  PathCase make_case(std::mt19937_64& rng, const PathGraph& g) {
    PathCase c;
    c.mode = static_cast<Mode>(rng() % 3);
    if (rng() % 3 == 0) {
      c.selector = static_cast<PathCase::Selector>(1 + rng() % 3);
      c.mode = Mode::Walk;
    }
    c.start = static_cast<int>(rng() % g.n.size());
    c.types = 1 + static_cast<int>(rng() % 3);
    c.direction = static_cast<int>(rng() % 3);
    c.group = rng() % 2 == 0;
    if (rng() % 2 == 0) {
      if (c.group) {
        c.node_min = static_cast<int64_t>(rng() % 3);
      } else {
        c.edge_min = static_cast<int64_t>(rng() % 3);
      }
    }
    c.lo = static_cast<uint32_t>(rng() % 3);
    if (c.mode == Mode::Walk) {
      c.hi = c.lo + static_cast<uint32_t>(rng() % 3);
    } else if (rng() % 2 == 0) {
      c.hi = c.lo + static_cast<uint32_t>(rng() % 4);
    }
    return c;
  }

  std::vector<PathRow> run(const std::string& sql) {
    auto outcome = session_.run(sql);
    if (!outcome) return {{"error: " + outcome.error().display()}};
    const auto* rows = std::get_if<StatementOutcome::Rows>(&outcome->value);
    if (rows == nullptr) return {{"not rows"}};
    std::vector<PathRow> out;
    for (const AnswerRow& row : rows->answer.rows) {
      PathRow line;
      for (const RowValue& value : row.values) line.push_back(value.describe());
      out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Every path's row: its end, then its edge ids.
  static std::vector<PathRow> expected(const PathGraph& g, const PathCase& c) {
    std::vector<PathRow> rows;
    for (const std::vector<int>& edges : PathEnumeration(g, c).paths()) {
      std::vector<int64_t> ids;
      for (int index : edges) ids.push_back(g.edges[index].id);
      rows.push_back({"Text(\"" + node_key(path_end(g, c, edges)) + "\")", ids_text(ids)});
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // A selector keeps one of the paths to each end: the rows' ends are the paths' ends, each
  // once, every row is one of the paths, and under ANY SHORTEST and ANY CHEAPEST one of the
  // least length or cost.
  static void expect_selected(const PathGraph& g, const PathCase& c,
                              const std::vector<PathRow>& paths, const std::vector<PathRow>& got) {
    auto measure = [&](const PathRow& row) -> int64_t {
      if (c.selector == PathCase::Selector::Shortest) {
        return std::count(row[1].begin(), row[1].end(), 'N');
      }
      if (c.selector != PathCase::Selector::Cheapest) return 0;
      int64_t cost = 0;
      for (size_t at = row[1].find("Number("); at != std::string::npos;
           at = row[1].find("Number(", at + 1)) {
        cost += g.edges.at(std::stoll(row[1].substr(at + 7)) - 1).w + 1;
      }
      return cost;
    };
    std::map<std::string, int64_t> least;
    for (const PathRow& path : paths) {
      auto [it, fresh] = least.emplace(path[0], measure(path));
      if (!fresh) it->second = std::min(it->second, measure(path));
    }
    std::map<std::string, int64_t> ends;
    for (const PathRow& row : got) {
      ASSERT_EQ(row.size(), 2u) << row.at(0);
      EXPECT_TRUE(ends.emplace(row[0], measure(row)).second) << row[0] << " twice";
      EXPECT_TRUE(std::binary_search(paths.begin(), paths.end(), row)) << row[0] << " " << row[1];
    }
    EXPECT_EQ(ends, least);
  }

  void check_seed(uint64_t seed) {
    std::mt19937_64 rng(seed);
    const PathGraph g = make_graph(rng);
    load(g);
    int answered = 0;  // cases whose answer has a row
    for (int round = 0; round < 40; ++round) {
      const PathCase c = make_case(rng, g);
      const std::string sql = render(c);
      SCOPED_TRACE(sql);
      std::vector<PathRow> want = expected(g, c);
      if (want.size() > kPathCap) continue;
      if (!want.empty()) ++answered;
      std::vector<PathRow> got = run(sql);
      if (c.selector == PathCase::Selector::Every) {
        EXPECT_EQ(got, want);
      } else {
        expect_selected(g, c, want, got);
      }
      if (HasFailure()) return;
    }
    EXPECT_GE(answered, 10) << "too few cases with rows to compare much";
  }
};

uint64_t path_seed_base() {
  const char* text = std::getenv("ZORVIAL_GQL_BRUTE_SEED");
  return text == nullptr ? 0 : std::strtoull(text, nullptr, 10) * 3;
}

TEST_F(GqlPathsBruteTest, PathsAreWhatADepthFirstEnumerationFinds) {
  check_seed(path_seed_base() + 11);
}
TEST_F(GqlPathsBruteTest, PathsOverASecondGraph) { check_seed(path_seed_base() + 12); }
TEST_F(GqlPathsBruteTest, PathsOverAThirdGraph) { check_seed(path_seed_base() + 13); }

}  // namespace gql_paths_brute_test
}  // namespace zorvial::lang
