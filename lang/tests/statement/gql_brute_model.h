// The random graphs, MATCH bodies and brute-force reference that the GQL differential tests
// share (the statement runner's road here, the C interface's in dist): a random small graph,
// random bodies over it, and a reference that tries every assignment of nodes and edges to the
// body's elements in plain C++ (labels, directions, types, predicates in three-valued logic,
// then grouping and ordering), knowing nothing of seeds or plans. A reference row is its
// values in column order, each as RowValue::describe writes it ("Null", "Int(3)",
// "Text(\"a0\")"). ZORVIAL_GQL_BRUTE_BODIES raises the number of bodies per graph,
// ZORVIAL_GQL_BRUTE_SEED picks other graphs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lang/tests/support/graph_builder.h"

namespace zorvial::lang::testing::gql_brute {

// ---- The graph ------------------------------------------------------------------------------

// Labels: 0 `va`, 1 `vb`. Edge types: 0 `r` (va to va, with self-loops and parallel edges),
// 1 `t` (va to vb).
inline constexpr const char* kLabels[] = {"va", "vb"};
inline constexpr const char* kTypes[] = {"r", "t"};

struct BruteNode {
  std::string key;
  int label = 0;
  std::optional<int64_t> n;
  std::optional<std::string> s;
};

struct BruteEdge {
  std::string key;
  int type = 0;
  int src = 0;
  int dst = 0;
  std::optional<int64_t> w;
};

struct BruteGraph {
  std::vector<BruteNode> nodes;
  std::vector<BruteEdge> edges;
};

inline std::string sql_int(const std::optional<int64_t>& v) {
  return v ? std::to_string(*v) : std::string("NULL");
}
inline std::string sql_text(const std::optional<std::string>& v) {
  return v ? "'" + *v + "'" : std::string("NULL");
}

// ---- Values and predicates ------------------------------------------------------------------

// A value of the reference: null, an integer or a text.
struct BVal {
  enum Kind { Null, Int, Text } kind = Null;
  int64_t i = 0;
  std::string s;
  static BVal of(const std::optional<int64_t>& v) { return v ? BVal{Int, *v, {}} : BVal{}; }
  static BVal of(const std::optional<std::string>& v) { return v ? BVal{Text, 0, *v} : BVal{}; }
  std::string describe() const {
    switch (kind) {
      case Null:
        return "Null";
      case Int:
        return "Int(" + std::to_string(i) + ")";
      case Text:
        return "Text(\"" + s + "\")";
    }
    return "";
  }
  bool operator==(const BVal&) const = default;
  auto operator<=>(const BVal& other) const {
    if (kind != other.kind) return kind <=> other.kind;
    if (kind == Int) return i <=> other.i;
    return s.compare(other.s) <=> 0;
  }
};

enum class Tri { False, True, Unknown };

inline Tri tri_and(Tri a, Tri b) {
  if (a == Tri::False || b == Tri::False) return Tri::False;
  if (a == Tri::True && b == Tri::True) return Tri::True;
  return Tri::Unknown;
}
inline Tri tri_or(Tri a, Tri b) {
  if (a == Tri::True || b == Tri::True) return Tri::True;
  if (a == Tri::False && b == Tri::False) return Tri::False;
  return Tri::Unknown;
}
inline Tri tri_not(Tri a) {
  if (a == Tri::Unknown) return a;
  return a == Tri::True ? Tri::False : Tri::True;
}

// An element variable: a node (index into the node variables) or an edge.
struct VarRef {
  bool edge = false;
  int index = 0;
};

// A bound assignment: every node and edge variable's element, kUnbound before a pattern binds
// it, kNull once an OPTIONAL MATCH that found nothing bound it to null.
inline constexpr int kUnbound = -1;
inline constexpr int kNull = -2;
struct Binding {
  std::vector<int> nodes;
  std::vector<int> edges;
  std::vector<BVal> lets;
};

// An operand: a property of a variable, a LET variable or a literal.
struct Operand {
  enum Kind { Prop, Let, Literal } kind = Literal;
  VarRef var;
  std::string prop;  // "n", "s" (nodes), "w" (edges)
  int let = 0;
  BVal literal;
};

struct Pred {
  enum Kind { Cmp, IsNull, IsNotNull, And, Or, Not } kind = Cmp;
  std::string op;  // for Cmp
  Operand left, right;
  std::vector<Pred> children;
};

inline std::string var_name(const VarRef& v) {
  return (v.edge ? "e" : "n") + std::to_string(v.index);
}

// A node's key is its `_key`; an edge's its `id` column.
inline std::string key_expr(const VarRef& v) { return var_name(v) + (v.edge ? ".id" : "._key"); }

inline std::string render_operand(const Operand& o) {
  switch (o.kind) {
    case Operand::Prop:
      return var_name(o.var) + "." + o.prop;
    case Operand::Let:
      return "v" + std::to_string(o.let);
    case Operand::Literal:
      return o.literal.kind == BVal::Int ? std::to_string(o.literal.i) : "'" + o.literal.s + "'";
  }
  return "";
}

inline std::string render_pred(const Pred& p) {
  switch (p.kind) {
    case Pred::Cmp:
      return render_operand(p.left) + " " + p.op + " " + render_operand(p.right);
    case Pred::IsNull:
      return render_operand(p.left) + " IS NULL";
    case Pred::IsNotNull:
      return render_operand(p.left) + " IS NOT NULL";
    case Pred::And:
      return "(" + render_pred(p.children[0]) + " AND " + render_pred(p.children[1]) + ")";
    case Pred::Or:
      return "(" + render_pred(p.children[0]) + " OR " + render_pred(p.children[1]) + ")";
    case Pred::Not:
      return "NOT (" + render_pred(p.children[0]) + ")";
  }
  return "";
}

inline BVal operand_value(const Operand& o, const BruteGraph& g, const Binding& b) {
  switch (o.kind) {
    case Operand::Literal:
      return o.literal;
    case Operand::Let:
      return b.lets.at(o.let);
    case Operand::Prop:
      if (o.var.edge) {
        int e = b.edges.at(o.var.index);
        if (e < 0) return {};
        return BVal::of(g.edges[e].w);
      } else {
        int n = b.nodes.at(o.var.index);
        if (n < 0) return {};
        if (o.prop == "_key") return BVal{BVal::Text, 0, g.nodes[n].key};
        return o.prop == "n" ? BVal::of(g.nodes[n].n) : BVal::of(g.nodes[n].s);
      }
  }
  return {};
}

inline Tri eval_pred(const Pred& p, const BruteGraph& g, const Binding& b) {
  switch (p.kind) {
    case Pred::Cmp: {
      BVal l = operand_value(p.left, g, b);
      BVal r = operand_value(p.right, g, b);
      if (l.kind == BVal::Null || r.kind == BVal::Null) return Tri::Unknown;
      auto c = l <=> r;
      bool holds = p.op == "="    ? c == 0
                   : p.op == "<>" ? c != 0
                   : p.op == "<"  ? c < 0
                   : p.op == "<=" ? c <= 0
                   : p.op == ">"  ? c > 0
                                  : c >= 0;
      return holds ? Tri::True : Tri::False;
    }
    case Pred::IsNull:
      return operand_value(p.left, g, b).kind == BVal::Null ? Tri::True : Tri::False;
    case Pred::IsNotNull:
      return operand_value(p.left, g, b).kind == BVal::Null ? Tri::False : Tri::True;
    case Pred::And:
      return tri_and(eval_pred(p.children[0], g, b), eval_pred(p.children[1], g, b));
    case Pred::Or:
      return tri_or(eval_pred(p.children[0], g, b), eval_pred(p.children[1], g, b));
    case Pred::Not:
      return tri_not(eval_pred(p.children[0], g, b));
  }
  return Tri::Unknown;
}

// ---- Patterns -------------------------------------------------------------------------------

struct NodePat {
  int var = 0;
  int labels = 0;  // bit 0 va, bit 1 vb; 0 for no label
  std::optional<Pred> where;
};

struct EdgePat {
  int var = 0;
  int dir = 0;    // 0 ->, 1 <-, 2 either
  int types = 0;  // bit 0 r, bit 1 t; 0 for no type
  std::optional<Pred> where;
};

// A chain: nodes[0] edges[0] nodes[1] ... edges[k-1] nodes[k].
struct Chain {
  std::vector<NodePat> nodes;
  std::vector<EdgePat> edges;
};

inline std::string render_labels(int bits, const char* const* names) {
  if (bits == 0) return "";
  std::string out = ":";
  bool first = true;
  for (int i = 0; i < 2; ++i) {
    if (bits & (1 << i)) {
      if (!first) out += "|";
      out += names[i];
      first = false;
    }
  }
  return out;
}

inline std::string render_chain(const Chain& c) {
  std::string out;
  for (size_t i = 0; i < c.nodes.size(); ++i) {
    const NodePat& np = c.nodes[i];
    out += "(n" + std::to_string(np.var) + render_labels(np.labels, kLabels);
    if (np.where) out += " WHERE " + render_pred(*np.where);
    out += ")";
    if (i < c.edges.size()) {
      const EdgePat& ep = c.edges[i];
      std::string inner = "e" + std::to_string(ep.var) + render_labels(ep.types, kTypes);
      if (ep.where) inner += " WHERE " + render_pred(*ep.where);
      out += ep.dir == 0   ? "-[" + inner + "]->"
             : ep.dir == 1 ? "<-[" + inner + "]-"
                           : "-[" + inner + "]-";
    }
  }
  return out;
}

inline bool node_fits(const NodePat& p, const BruteGraph& g, int node, const Binding& b) {
  if (p.labels != 0 && (p.labels & (1 << g.nodes[node].label)) == 0) return false;
  return !p.where || eval_pred(*p.where, g, b) == Tri::True;
}

// Extends `b` over `chain` from node position `at` (whose node is bound), calling `emit` for each
// whole assignment.
inline void walk_chain(const Chain& chain, size_t at, const BruteGraph& g, Binding& b,
                       const std::function<void(Binding&)>& emit) {
  if (at == chain.edges.size()) {
    emit(b);
    return;
  }
  const EdgePat& ep = chain.edges[at];
  const NodePat& next = chain.nodes[at + 1];
  int near = b.nodes[chain.nodes[at].var];
  for (int e = 0; e < static_cast<int>(g.edges.size()); ++e) {
    const BruteEdge& edge = g.edges[e];
    if (ep.types != 0 && (ep.types & (1 << edge.type)) == 0) continue;
    std::vector<int> fars;
    if ((ep.dir == 0 || ep.dir == 2) && edge.src == near) fars.push_back(edge.dst);
    // A self-loop matched in either direction is one match.
    if ((ep.dir == 1 || ep.dir == 2) && edge.dst == near &&
        !(ep.dir == 2 && edge.src == edge.dst)) {
      fars.push_back(edge.src);
    }
    for (int far : fars) {
      int before_edge = b.edges[ep.var];
      if (before_edge != kUnbound && before_edge != e) continue;
      b.edges[ep.var] = e;
      if (!ep.where || eval_pred(*ep.where, g, b) == Tri::True) {
        int before = b.nodes[next.var];
        if (before == kUnbound || before == far) {
          b.nodes[next.var] = far;
          if (node_fits(next, g, far, b)) walk_chain(chain, at + 1, g, b, emit);
          b.nodes[next.var] = before;
        }
      }
      b.edges[ep.var] = before_edge;
    }
  }
}

// Every assignment of `chains` extending `b`, in no particular order.
inline void walk_chains(const std::vector<Chain>& chains, size_t index, const BruteGraph& g,
                        Binding& b, const std::function<void(Binding&)>& emit) {
  if (index == chains.size()) {
    emit(b);
    return;
  }
  const Chain& chain = chains[index];
  const NodePat& first = chain.nodes[0];
  auto from = [&](int node) {
    int before = b.nodes[first.var];
    if (before != kUnbound && before != node) return;
    b.nodes[first.var] = node;
    if (node_fits(first, g, node, b)) {
      walk_chain(chain, 0, g, b,
                 [&](Binding& whole) { walk_chains(chains, index + 1, g, whole, emit); });
    }
    b.nodes[first.var] = before;
  };
  for (int node = 0; node < static_cast<int>(g.nodes.size()); ++node) from(node);
}

// ---- Bodies ---------------------------------------------------------------------------------

struct Aggregate {
  std::string fn;  // COUNT(*), COUNT, SUM, MIN, MAX
  Operand arg;
};

struct Body {
  std::vector<Chain> chains;
  std::optional<Pred> match_where;
  std::optional<Chain> optional;  // OPTIONAL MATCH, its first node bound
  std::optional<Pred> optional_where;
  // FILTER [NOT] EXISTS { MATCH chain } over bound variables plus fresh ones
  std::optional<Chain> exists;
  bool not_exists = false;
  std::vector<std::pair<Operand, int64_t>> lets;  // LET v<i> = operand + k
  std::optional<Pred> filter;
  // RETURN
  bool distinct = false;
  std::vector<VarRef> keys;           // returned `_key`s, columns k0, k1, ...
  std::vector<Aggregate> aggregates;  // with GROUP BY over the keys, columns a0, a1, ...
  bool ordered = false;
  std::optional<int64_t> offset, limit;
  bool outer = false;  // SELECT k0 ... FROM GRAPH_TABLE (...) WHERE k0 <> '<outer_skip>'
  std::string outer_skip;
  int node_vars = 0, edge_vars = 0;
};

inline std::string render(const Body& body) {
  std::string out = "MATCH ";
  for (size_t i = 0; i < body.chains.size(); ++i) {
    if (i) out += ", ";
    out += render_chain(body.chains[i]);
  }
  if (body.match_where) out += " WHERE " + render_pred(*body.match_where);
  if (body.optional) {
    out += " OPTIONAL MATCH " + render_chain(*body.optional);
    if (body.optional_where) out += " WHERE " + render_pred(*body.optional_where);
  }
  if (body.exists) {
    out += std::string(" FILTER ") + (body.not_exists ? "NOT " : "") + "EXISTS { MATCH " +
           render_chain(*body.exists) + " }";
  }
  for (size_t i = 0; i < body.lets.size(); ++i) {
    out += " LET v" + std::to_string(i) + " = " + render_operand(body.lets[i].first) + " + " +
           std::to_string(body.lets[i].second);
  }
  if (body.filter) out += " FILTER " + render_pred(*body.filter);
  out += " RETURN ";
  if (body.distinct) out += "DISTINCT ";
  std::vector<std::string> items;
  for (size_t i = 0; i < body.keys.size(); ++i) {
    items.push_back(key_expr(body.keys[i]) + " AS k" + std::to_string(i));
  }
  for (size_t i = 0; i < body.aggregates.size(); ++i) {
    const Aggregate& a = body.aggregates[i];
    std::string call = a.fn == "COUNT(*)" ? "COUNT(*)" : a.fn + "(" + render_operand(a.arg) + ")";
    items.push_back(call + " AS a" + std::to_string(i));
  }
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  if (!body.aggregates.empty() && !body.keys.empty()) {
    out += " GROUP BY ";
    for (size_t i = 0; i < body.keys.size(); ++i) {
      out += (i ? ", " : "") + key_expr(body.keys[i]);
    }
  }
  if (body.ordered) {
    out += " ORDER BY ";
    for (size_t i = 0; i < body.keys.size(); ++i) out += (i ? ", k" : "k") + std::to_string(i);
    if (body.offset) out += " OFFSET " + std::to_string(*body.offset);
    if (body.limit) out += " LIMIT " + std::to_string(*body.limit);
  }
  std::string graph_table = "GRAPH_TABLE (g " + out + ")";
  if (!body.outer) return "SELECT * FROM " + graph_table;
  return "SELECT * FROM " + graph_table + " WHERE k0 <> '" + body.outer_skip + "'";
}

using Row = std::vector<std::string>;

inline BVal key_of(const VarRef& v, const BruteGraph& g, const Binding& b) {
  int element = v.edge ? b.edges[v.index] : b.nodes[v.index];
  if (element < 0) return {};
  return BVal{BVal::Text, 0, v.edge ? g.edges[element].key : g.nodes[element].key};
}

// The reference answer: the rows, and whether their order is fixed.
inline std::vector<Row> brute_answer(const Body& body, const BruteGraph& g) {
  std::vector<Binding> bound;
  Binding start;
  start.nodes.assign(body.node_vars, -1);
  start.edges.assign(body.edge_vars, -1);
  walk_chains(body.chains, 0, g, start, [&](Binding& b) {
    if (body.match_where && eval_pred(*body.match_where, g, b) != Tri::True) return;
    bound.push_back(b);
  });
  if (body.optional) {
    std::vector<Binding> extended;
    for (Binding& b : bound) {
      size_t before = extended.size();
      walk_chains({*body.optional}, 0, g, b, [&](Binding& whole) {
        if (body.optional_where && eval_pred(*body.optional_where, g, whole) != Tri::True) return;
        extended.push_back(whole);
      });
      if (extended.size() == before) {
        // No extension: the OPTIONAL MATCH's own variables are bound to null, which no later
        // pattern matches.
        Binding nulls = b;
        for (const NodePat& np : body.optional->nodes) {
          if (nulls.nodes[np.var] == kUnbound) nulls.nodes[np.var] = kNull;
        }
        for (const EdgePat& ep : body.optional->edges) {
          if (nulls.edges[ep.var] == kUnbound) nulls.edges[ep.var] = kNull;
        }
        extended.push_back(nulls);
      }
    }
    bound = std::move(extended);
  }
  if (body.exists) {
    std::vector<Binding> kept;
    for (Binding& b : bound) {
      bool any = false;
      walk_chains({*body.exists}, 0, g, b, [&](Binding&) { any = true; });
      if (any != body.not_exists) kept.push_back(b);
    }
    bound = std::move(kept);
  }
  for (Binding& b : bound) {
    for (const auto& [operand, plus] : body.lets) {
      BVal v = operand_value(operand, g, b);
      if (v.kind == BVal::Int) v.i += plus;
      b.lets.push_back(v);
    }
  }
  if (body.filter) {
    std::erase_if(bound,
                  [&](const Binding& b) { return eval_pred(*body.filter, g, b) != Tri::True; });
  }
  std::vector<std::vector<BVal>> rows;
  if (body.aggregates.empty()) {
    for (const Binding& b : bound) {
      std::vector<BVal> row;
      for (const VarRef& v : body.keys) row.push_back(key_of(v, g, b));
      rows.push_back(row);
    }
    if (body.distinct) {
      std::sort(rows.begin(), rows.end());
      rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    }
  } else {
    std::map<std::vector<BVal>, std::vector<const Binding*>> groups;
    for (const Binding& b : bound) {
      std::vector<BVal> key;
      for (const VarRef& v : body.keys) key.push_back(key_of(v, g, b));
      groups[key].push_back(&b);
    }
    if (body.keys.empty() && groups.empty()) groups[{}];
    for (const auto& [key, members] : groups) {
      std::vector<BVal> row = key;
      for (const Aggregate& a : body.aggregates) {
        if (a.fn == "COUNT(*)") {
          row.push_back(BVal{BVal::Int, static_cast<int64_t>(members.size()), {}});
          continue;
        }
        std::vector<BVal> values;
        for (const Binding* b : members) {
          BVal v = operand_value(a.arg, g, *b);
          if (v.kind != BVal::Null) values.push_back(v);
        }
        if (a.fn == "COUNT") {
          row.push_back(BVal{BVal::Int, static_cast<int64_t>(values.size()), {}});
        } else if (values.empty()) {
          row.push_back(BVal{});
        } else if (a.fn == "SUM") {
          int64_t sum = 0;
          for (const BVal& v : values) sum += v.i;
          row.push_back(BVal{BVal::Int, sum, {}});
        } else if (a.fn == "MIN") {
          row.push_back(*std::min_element(values.begin(), values.end()));
        } else {
          row.push_back(*std::max_element(values.begin(), values.end()));
        }
      }
      rows.push_back(row);
    }
  }
  if (body.ordered) {
    std::sort(rows.begin(), rows.end());
    size_t offset = std::min<size_t>(body.offset.value_or(0), rows.size());
    rows.erase(rows.begin(), rows.begin() + offset);
    if (body.limit && rows.size() > static_cast<size_t>(*body.limit)) rows.resize(*body.limit);
  }
  if (body.outer) {
    std::erase_if(rows, [&](const std::vector<BVal>& row) {
      return row[0].kind == BVal::Null || row[0].s == body.outer_skip;
    });
  }
  std::vector<Row> out;
  for (const auto& row : rows) {
    Row line;
    for (const BVal& v : row) line.push_back(v.describe());
    out.push_back(line);
  }
  return out;
}

// ---- Generation -----------------------------------------------------------------------------

class BodyMaker {
 public:
  explicit BodyMaker(uint64_t seed) : rng_(seed) {}

  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return pick(100) < percent; }

  BruteGraph graph() {
    BruteGraph g;
    int va = 10 + pick(8);
    int vb = 6 + pick(6);
    const char* const texts[] = {"x", "y", "z"};
    for (int i = 0; i < va + vb; ++i) {
      BruteNode node;
      node.label = i < va ? 0 : 1;
      node.key = (i < va ? "a" : "b") + std::to_string(i < va ? i : i - va);
      if (!chance(20)) node.n = pick(6);
      if (!chance(20)) node.s = texts[pick(3)];
      g.nodes.push_back(node);
    }
    int r_edges = 40 + pick(30);
    int t_edges = 25 + pick(20);
    for (int i = 0; i < r_edges + t_edges; ++i) {
      BruteEdge edge;
      edge.type = i < r_edges ? 0 : 1;
      edge.key = (i < r_edges ? "r" : "t") + std::to_string(i < r_edges ? i : i - r_edges);
      edge.src = pick(va);
      if (edge.type == 0) {
        edge.dst = chance(8) ? edge.src : pick(va);
      } else {
        edge.dst = va + pick(vb);
      }
      // Parallel edges: now and then the same ends as the edge before.
      if (i > 0 && chance(10) && g.edges.back().type == edge.type) {
        edge.src = g.edges.back().src;
        edge.dst = g.edges.back().dst;
      }
      if (!chance(25)) edge.w = pick(4);
      g.edges.push_back(edge);
    }
    return g;
  }

  Body body() {
    Body b;
    int hops = 1 + std::min(pick(4), pick(4));
    b.chains.push_back(chain(b, -1, hops));
    if (chance(30)) {
      b.chains.push_back(chain(b, pick(b.node_vars), 1));
    }
    see_all(b);
    if (chance(35)) b.match_where = pred_at(2);
    if (chance(20)) {
      b.optional = chain(b, pick(b.node_vars), 1, 0);
      see_all(b);
      if (chance(40)) b.optional_where = pred_at(1);
    }
    if (chance(20)) {
      // The EXISTS body's own variables are not seen outside it.
      b.exists = chain(b, pick(visible_nodes_), 1, 0);
      b.not_exists = chance(50);
    }
    if (chance(20)) {
      b.lets.push_back({int_prop(), pick(3)});
      lets_ = 1;
    }
    if (chance(25)) b.filter = pred_at(1);
    lets_ = 0;
    // RETURN
    int key_count = 1 + pick(std::min(3, visible_nodes_ + visible_edges_));
    std::set<std::pair<bool, int>> used;
    for (int i = 0; i < key_count; ++i) {
      VarRef v = any_var();
      if (used.insert({v.edge, v.index}).second) b.keys.push_back(v);
    }
    if (chance(30)) {
      int count = 1 + pick(2);
      const char* const fns[] = {"COUNT(*)", "COUNT", "SUM", "MIN", "MAX"};
      for (int i = 0; i < count; ++i) b.aggregates.push_back({fns[pick(5)], int_prop()});
      if (chance(20)) b.keys.clear();
    } else if (chance(25)) {
      b.distinct = true;
    } else if (chance(40)) {
      // Every element in the keys: each row of the MATCH is unique, so the order is fixed.
      b.keys.clear();
      for (int i = 0; i < visible_nodes_; ++i) b.keys.push_back({false, i});
      for (int i = 0; i < visible_edges_; ++i) b.keys.push_back({true, i});
      b.ordered = true;
      if (chance(60)) b.offset = pick(5);
      if (chance(60)) b.limit = pick(12);
    }
    if (!b.keys.empty() && chance(20)) {
      b.outer = true;
      b.outer_skip = chance(50) ? "a1" : "r3";
    }
    return b;
  }

 private:
  // A chain of `hops` edges; its first node is `start` when that is a variable, else fresh.
  Chain chain(Body& b, int start, int hops, int reuse_percent = 15) {
    Chain c;
    NodePat first;
    first.var = start >= 0 ? start : b.node_vars++;
    first.labels = node_labels();
    if (chance(25)) first.where = element_pred({false, first.var});
    c.nodes.push_back(first);
    for (int i = 0; i < hops; ++i) {
      EdgePat e;
      e.var = b.edge_vars++;
      e.dir = pick(3);
      e.types = pick(4);
      if (chance(20)) e.where = element_pred({true, e.var});
      c.edges.push_back(e);
      NodePat next;
      next.var = chance(reuse_percent) ? pick(b.node_vars) : b.node_vars++;
      next.labels = node_labels();
      if (chance(20)) next.where = element_pred({false, next.var});
      c.nodes.push_back(next);
    }
    return c;
  }

  int node_labels() { return chance(40) ? 0 : 1 + pick(3); }

  BVal int_literal() { return BVal{BVal::Int, pick(6), {}}; }

  // A predicate over one element only.
  Pred element_pred(VarRef v) {
    Pred p;
    if (!v.edge && chance(15)) {
      // A key: the pattern may start from it.
      std::string key = chance(70) ? "a" + std::to_string(pick(12)) : "b" + std::to_string(pick(8));
      p.kind = Pred::Cmp;
      p.left = Operand{Operand::Prop, v, "_key", 0, {}};
      p.op = "=";
      p.right = Operand{Operand::Literal, {}, "", 0, BVal{BVal::Text, 0, key}};
      return p;
    }
    if (v.edge || chance(60)) {
      p.kind = chance(15) ? Pred::IsNull : Pred::Cmp;
      p.left = Operand{Operand::Prop, v, v.edge ? "w" : "n", 0, {}};
      p.op = cmp_op();
      p.right = Operand{Operand::Literal, {}, "", 0, int_literal()};
    } else {
      const char* const texts[] = {"x", "y", "z"};
      p.kind = Pred::Cmp;
      p.left = Operand{Operand::Prop, v, "s", 0, {}};
      p.op = chance(50) ? "=" : "<>";
      p.right = Operand{Operand::Literal, {}, "", 0, BVal{BVal::Text, 0, texts[pick(3)]}};
    }
    if (chance(15)) {
      Pred n;
      n.kind = Pred::Not;
      n.children.push_back(p);
      return n;
    }
    return p;
  }

  std::string cmp_op() {
    const char* const ops[] = {"=", "<>", "<", "<=", ">", ">="};
    return ops[pick(6)];
  }

  VarRef any_var() {
    int total = visible_nodes_ + visible_edges_;
    int i = pick(total);
    return i < visible_nodes_ ? VarRef{false, i} : VarRef{true, i - visible_nodes_};
  }

  Operand int_prop() {
    if (lets_ > 0 && chance(50)) return Operand{Operand::Let, {}, "", pick(lets_), {}};
    VarRef v = any_var();
    return Operand{Operand::Prop, v, v.edge ? "w" : "n", 0, {}};
  }

  // Every variable made so far is in scope.
  void see_all(const Body& b) {
    visible_nodes_ = b.node_vars;
    visible_edges_ = b.edge_vars;
  }

  // A predicate of the given depth over the variables in scope.
  Pred pred_at(int depth) {
    if (depth > 0 && chance(40)) {
      Pred p;
      p.kind = chance(50) ? Pred::And : Pred::Or;
      p.children.push_back(pred_at(depth - 1));
      p.children.push_back(pred_at(depth - 1));
      return p;
    }
    if (depth > 0 && chance(10)) {
      Pred p;
      p.kind = Pred::Not;
      p.children.push_back(pred_at(depth - 1));
      return p;
    }
    Pred p;
    if (chance(10)) {
      p.kind = chance(50) ? Pred::IsNull : Pred::IsNotNull;
      p.left = int_prop();
      return p;
    }
    p.kind = Pred::Cmp;
    p.op = cmp_op();
    if (chance(25)) {
      VarRef l = any_var(), r = any_var();
      if (!l.edge && !r.edge && chance(50)) {
        p.left = Operand{Operand::Prop, l, "s", 0, {}};
        p.right = Operand{Operand::Prop, r, "s", 0, {}};
        return p;
      }
    }
    p.left = int_prop();
    p.right = chance(50) ? int_prop() : Operand{Operand::Literal, {}, "", 0, int_literal()};
    return p;
  }

  std::mt19937_64 rng_;
  int visible_nodes_ = 0, visible_edges_ = 0, lets_ = 0;
};

// ---- Running ---------------------------------------------------------------------------------

inline int bodies_per_graph() {
  const char* text = std::getenv("ZORVIAL_GQL_BRUTE_BODIES");
  if (text != nullptr) {
    int n = std::atoi(text);
    if (n > 0) return n;
  }
  return 30;
}

// ZORVIAL_GQL_BRUTE_SEED moves every graph to other seeds.
inline uint64_t seed_base() {
  const char* text = std::getenv("ZORVIAL_GQL_BRUTE_SEED");
  return text == nullptr ? 0 : std::strtoull(text, nullptr, 10) * 2;
}

// The statements that make `g`: the node and edge tables, the property graph `g` over them, and
// the rows.
inline std::vector<std::string> graph_statements(const BruteGraph& g) {
  std::vector<std::string> out = GraphBuilder()
                                     .vertices("va", "n BIGINT, s TEXT")
                                     .vertices("vb", "n BIGINT, s TEXT")
                                     .edges(weighted_edges("r", "va", "va", "TEXT"))
                                     .edges(weighted_edges("t", "va", "vb", "TEXT"))
                                     .statements();
  for (int label = 0; label < 2; ++label) {
    std::string sql = std::string("INSERT INTO ") + kLabels[label] + " (_key, n, s) VALUES ";
    bool first = true;
    for (const BruteNode& node : g.nodes) {
      if (node.label != label) continue;
      sql += (first ? "" : ", ") + std::string("('") + node.key + "', " + sql_int(node.n) + ", " +
             sql_text(node.s) + ")";
      first = false;
    }
    out.push_back(sql);
  }
  for (int type = 0; type < 2; ++type) {
    std::string sql = std::string("INSERT INTO ") + kTypes[type] + " (id, src, dst, w) VALUES ";
    bool first = true;
    for (const BruteEdge& edge : g.edges) {
      if (edge.type != type) continue;
      sql += (first ? "" : ", ") + std::string("('") + edge.key + "', '" + g.nodes[edge.src].key +
             "', '" + g.nodes[edge.dst].key + "', " + sql_int(edge.w) + ")";
      first = false;
    }
    out.push_back(sql);
  }
  return out;
}

// The indexes that give the bodies key, index and scan seeds.
inline std::vector<std::string> index_statements() {
  return {"CREATE INDEX va_n ON va (n)", "CREATE INDEX vb_s ON vb (s)"};
}

// The names of a body's columns in order: the keys k0, k1, ..., then the aggregates a0, ....
inline std::vector<std::string> column_names(const Body& body) {
  std::vector<std::string> out;
  for (size_t i = 0; i < body.keys.size(); ++i) out.push_back("k" + std::to_string(i));
  for (size_t i = 0; i < body.aggregates.size(); ++i) out.push_back("a" + std::to_string(i));
  return out;
}

// Whether the statement answered the planner's refusal of a label scan that no index answers: a
// sound answer, which the tests count and leave.
inline bool refused_scan(const std::vector<Row>& answer) {
  return answer.size() == 1 && answer[0].size() == 1 &&
         answer[0][0].starts_with("error: unsupported: a label scan");
}

// Compares one body's roads with its reference rows (ADD_FAILURE and friends on a difference);
// answers whether the statement was refused as a label scan that no index answers, a sound
// answer that is counted and left.
using BodyCheck =
    std::function<bool(const Body& body, const std::string& sql, const std::vector<Row>& expected)>;

// Runs `count` bodies over `g` through `check`, leaving out those whose reference holds more
// than 3000 rows so that a run stays small; stops at the first body that fails.
inline void run_bodies(BodyMaker& maker, const BruteGraph& g, int count, const BodyCheck& check) {
  int ran = 0, refused = 0;
  for (int attempt = 0; ran < count && attempt < count * 20; ++attempt) {
    Body body = maker.body();
    std::vector<Row> expected = brute_answer(body, g);
    if (expected.size() > 3000) continue;
    ++ran;
    const std::string sql = render(body);
    SCOPED_TRACE(sql);
    if (check(body, sql, expected)) ++refused;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_EQ(ran, count);
  EXPECT_LE(refused * 3, ran) << "too many bodies refused to compare much";
}

// One graph from `seed` made by `run_sql`, bodies over it, then the same kind of bodies again
// once indexes can seed them.
inline void check_graph(uint64_t seed, const std::function<void(const std::string&)>& run_sql,
                        const BodyCheck& check) {
  BodyMaker maker(seed);
  BruteGraph g = maker.graph();
  for (const std::string& sql : graph_statements(g)) run_sql(sql);
  if (::testing::Test::HasFailure()) return;
  run_bodies(maker, g, bodies_per_graph(), check);
  if (::testing::Test::HasFailure()) return;
  for (const std::string& sql : index_statements()) run_sql(sql);
  run_bodies(maker, g, bodies_per_graph(), check);
}

// The rows of a road against the reference: as multisets, or as sequences where the order is
// fixed.
inline void expect_same(std::vector<Row> expected, std::vector<Row> actual, bool ordered,
                        const std::string& road) {
  if (!ordered) {
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
  }
  EXPECT_EQ(actual, expected) << road;
}

}  // namespace zorvial::lang::testing::gql_brute
