// Plans keep every predicate once. A seeded generator writes random GRAPH_TABLE statements over
// the planner fixture's schema: chains with element WHERE and MATCH WHERE, several patterns
// sharing variables, OPTIONAL MATCH, EXISTS in the places that accept it, LET, FILTER, FOR, CALL,
// NEXT, UNION and an outer SELECT with WHERE, GROUP BY, HAVING, ORDER BY and LIMIT. Every
// conjunct it writes carries a tag of its own, a six-digit number no other part of the text
// holds, so it can be found again in the plan. For each statement that plans:
//   (1) the plan's own invariants hold: expression ids within the table, one text each; stages'
//       first steps in order; the widths of the steps that end a stage; slot numbers within
//       their scope; count parameters within the parameter list;
//   (2) every step reads only slots bound before it; a Project, Aggregate or Union starts a
//       new row, whose slots 0 to its column count - 1 are bound;
//   (3) every tag written is found exactly once among the plan's predicate places (seed pairs,
//       key lookups, filters, an Expand's edge and far filters; an EXISTS conjunct inside its
//       apply), in the apply or union branch it was written in, never across a blocking step
//       (Aggregate, Distinct, Sort, Page, Union, CallApply) nor into another apply's inner side.
// A statement the planner refuses with a QlError is counted, and a healthy share must plan.
// ZORVIAL_GQL_PREDICATE_ITERATIONS raises the number of statements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "lang/src/explain/gql/gql_explain.h"
#include "lang/src/gql/plan/read_slots.h"
#include "lang/src/gql/plan_gql_query.h"
#include "lang/tests/gql/plan/plan_fixture.h"

namespace zorvial::lang {
namespace gql_predicate_accounting_test {

// A value that atoi reads as zero or below, such as an empty or non-numeric text, falls back to
// 800. Setting 2000 plans 2000 statements in the first test and 1000 in the second, which halves
// the number.
int predicate_iterations() {
  if (const char* text = std::getenv("ZORVIAL_GQL_PREDICATE_ITERATIONS")) {
    const int n = std::atoi(text);
    if (n > 0) return n;
  }
  return 800;
}

// ---- The generator.

enum class ConstructKind : uint8_t { Optional, Exists, Call, Branch };

// Where a tagged conjunct was written.
struct WrittenTag {
  uint32_t tag = 0;
  // Each id indexes GeneratedStatement::constructs. A conjunct in an EXISTS that stands in an
  // OPTIONAL MATCH holds the optional's id and then the EXISTS's, and the checker compares the
  // list level by level with the path at which the plan holds the tag.
  std::vector<uint32_t> context;  // the enclosing constructs, outermost first
  // The index of the link in the NEXT chain; the outer SELECT counts as one stage more. With two
  // links, the links are 0 and 1 and the outer WHERE or HAVING is 2.
  uint16_t stage = 0;
  uint16_t calls_before = 0;  // top-level CALLs written before it in its stage
  // Set for a HAVING conjunct, which has to sit after the stage's Aggregate; a tag without it has
  // to sit before any Aggregate.
  bool having = false;
};

// A statement's text together with what its plan must show. Whatever the generator writes into
// `sql` has to be mirrored in the other fields, because PlanChecker compares the plan with them
// and does not read the text again.
struct GeneratedStatement {
  std::string sql;
  std::vector<WrittenTag> tags;
  std::vector<ConstructKind> constructs;  // by construct id
  std::vector<std::string> columns;
  size_t stages = 0;
  bool outer = false;
  // The highest $n written. The plan must hold exactly this many parameter types, so a statement
  // that uses $3 alone still needs three.
  uint64_t max_param = 0;
};

// Writes the statements of one seed in sequence. The random engine runs on from one statement to
// the next, so a statement depends on the seed and on each pick made before it; adding or removing
// a pick changes all that follows.
class PredicateStatementGen {
 public:
  explicit PredicateStatementGen(uint64_t seed) : rng_(seed) {}

  GeneratedStatement statement() {
    out_ = GeneratedStatement{};
    // Tags count up from 100001 so that each has six digits and no leading zero, the form
    // collect_tags looks for. Other literals in the text must not be six digits long, or they
    // would count as tags never written.
    next_tag_ = 100001;
    next_name_ = 0;
    context_.clear();
    stage_ = 0;
    calls_ = 0;
    std::string body;
    Env env;
    // Weights 6, 3 and 1 give one link in six of ten statements, two in three and three in one.
    const int chain = 1 + weighted({6, 3, 1});
    for (int link = 0; link < chain; ++link) {
      if (link > 0) body += " NEXT ";
      stage_ = static_cast<uint16_t>(link);
      // CALLs are counted per stage, since the checker counts CallApply steps from the first step
      // of the stage that holds the tag.
      calls_ = 0;
      const bool last = link + 1 == chain;
      if (pick(5) == 0) {
        body += union_stage(env);
      } else {
        // The part replaces `env` with the names it returns, so the next link can only use those.
        body += part(env, last);
      }
    }
    out_.stages = static_cast<size_t>(chain);
    // A bare SELECT * around the graph table adds no stage, so the result columns are those of the
    // last RETURN.
    if (pick(2) == 0) {
      out_.sql = "SELECT * FROM GRAPH_TABLE (g " + body + ")";
      out_.columns = env.column_names;
      return std::move(out_);
    }
    // Set before outer_select runs, because each tag takes its stage number at the moment it is
    // written.
    stage_ = static_cast<uint16_t>(chain);
    calls_ = 0;
    out_.sql = outer_select(env, body);
    return std::move(out_);
  }

 private:
  struct Var {
    std::string name;
    enum Kind : uint8_t { Node, Edge, Int, Bool } kind = Node;
    std::string label;  // a node's or edge's; empty: none
  };
  // The names in scope while text is written. A function that takes it by reference leaves its new
  // names to whatever follows; a construct whose names must not leak works on a copy or on an
  // empty one.
  struct Env {
    std::vector<Var> vars;
    std::vector<std::string> column_names;  // the last RETURN's
  };

  // Gives 0 to n - 1; n must be positive. The standard fixes the engine's output but not that of
  // its distributions, so taking the remainder gives the same statements for a seed with any
  // standard library.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
  // Picks an index with a chance in proportion to its weight. For {6, 3, 1} and r = 7, the first
  // weight leaves r = 1, which is below 3, so the answer is 1. A weight of 0 cannot be chosen; the
  // sum must be positive.
  int weighted(std::initializer_list<int> weights) {
    int total = 0;
    for (int w : weights) total += w;
    int r = pick(total);
    int i = 0;
    for (int w : weights) {
      if (r < w) return i;
      r -= w;
      ++i;
    }
    return 0;
  }

  // One counter serves all prefixes, so numbered names such as n1, e2 and x3 stay distinct
  // throughout a statement.
  std::string fresh(const char* prefix) { return prefix + std::to_string(++next_name_); }

  // A new tag, recorded where it is written.
  std::string tag(bool having = false) {
    const uint32_t t = next_tag_++;
    // The tag takes a copy of the constructs open right now, so open() has to come before the
    // conjunct's text is built and close() after it.
    out_.tags.push_back(WrittenTag{t, context_, stage_, calls_, having});
    return std::to_string(t);
  }

  // Starts a construct and makes it the innermost one. The id is the position in `constructs`,
  // from which the checker later reads the kind. Each open() needs its close(), in stack order.
  uint32_t open(ConstructKind kind) {
    const auto id = static_cast<uint32_t>(out_.constructs.size());
    out_.constructs.push_back(kind);
    context_.push_back(id);
    return id;
  }
  // Only the stack shrinks. The entry in `constructs` stays, as the tags written inside still
  // refer to it.
  void close() { context_.pop_back(); }

  std::string param() {
    const uint64_t n = 1 + static_cast<uint64_t>(pick(3));
    out_.max_param = std::max(out_.max_param, n);
    return "$" + std::to_string(n);
  }

  // Answers a random name of the kind, or null when there is none, in which case no random number
  // is used. The pointer leads into env.vars, so it is invalid once a name is pushed there or the
  // list is replaced; callers use it or copy it before that.
  const Var* any_of(const Env& env, Var::Kind kind) {
    std::vector<const Var*> found;
    for (const Var& v : env.vars)
      if (v.kind == kind) found.push_back(&v);
    if (found.empty()) return nullptr;
    return found[static_cast<size_t>(pick(static_cast<int>(found.size())))];
  }

  // One tagged conjunct about the node `v`; `env` holds the other names it may read. A node a
  // pattern may start from gets, when `seedable`, only conjuncts an index or a key answers
  // (a label scan that tests a predicate is refused); the others get any form, the unindexed
  // ones included, now and then an EXISTS.
  std::string node_conjunct(const Env& env, const Var& v, bool seedable = false) {
    const std::string& n = v.name;
    if (v.label == "person") {
      // With 9 only cases 0 to 8 come up, and each of them returns, so a seedable person does not
      // reach the general forms at the end. With 16, the values 14 and 15 fall through to them.
      switch (pick(seedable ? 9 : 16)) {
        case 0:
          return n + ".age > " + tag();
        case 1:
          return n + ".age = " + tag();
        case 2:
          return tag() + " < " + n + ".age";
        case 3:
          return n + ".zip = " + tag();
        case 4:
          return n + ".age > " + tag() + " + " + param();
        case 5:
          // The tag stands after a letter in a string literal. collect_tags looks at runs of
          // digits alone, so 'w100001' still yields 100001; the key and name tests rely on the
          // same.
          return "to_tsvector('simple', " + n + ".bio) @@ to_tsquery('simple', 'w" + tag() + "')";
        case 6:
          // The coordinates have fewer than six digits in a run, so only the distance reads as a
          // tag.
          return "ST_DWithin(" + n + ".loc, ST_MakePoint(13.4, 52.5)::geography, " + tag() + ")";
        case 7:
          return n + "._key = 'k" + tag() + "'";
        case 8:
          return n + ".age <= " + tag();
        case 9:
          return n + ".age <> " + tag();
        case 10:
          return n + ".score >= " + tag();  // its index is still building
        case 11:
          // An OR is a single conjunct that has to stay whole, so one tag on one side is enough to
          // follow it.
          return "(" + n + ".age > " + tag() + " OR " + n + ".zip = 5)";
        case 12:
          return n + ".age + 1 > " + tag();
        case 13:
          return "lower(" + n + ".name) = 'n" + tag() + "'";
        default:
          break;
      }
    } else if (seedable || pick(3) == 0) {
      // Reached by nodes that are no person: a key test whenever the node is seedable, else one
      // time in three.
      return n + "._key = 'k" + tag() + "'";
    } else if (v.label == "city") {
      // Only 0 to 2 give a city form; the other five values go on to the general forms below.
      switch (pick(8)) {
        case 0:
          return n + ".pop > " + tag();
        case 1:
          return "ST_DWithin(" + n + ".loc, ST_MakePoint(1, 2)::geography, " + tag() + ")";
        case 2:
          return n + ".zip = " + tag();
        default:
          break;
      }
    } else if (pick(2) == 0) {
      // Reached by nodes labelled doc and by nodes without a label.
      return n + ".age > " + tag();
    }
    switch (pick(5)) {
      case 0:
        // The other node may turn out to be `v` itself, in which case the key test stands in.
        // Otherwise the conjunct reads two variables and can be tested only once both are bound.
        if (const Var* w = any_of(env, Var::Node); w && w->name != n) {
          return n + ".zip < " + w->name + ".zip + " + tag();
        }
        return n + "._key = 'k" + tag() + "'";
      case 1:
        if (const Var* w = any_of(env, Var::Int)) return n + ".zip > " + w->name + " + " + tag();
        // Written as two conjuncts of which only the second is tagged, so the accounting follows
        // the second alone.
        return n + ".zip IS NOT NULL AND " + n + ".zip <> " + tag();
      case 2:
      case 3:
        // Limits EXISTS to one level. node_conjunct and exists_conjunct call each other; inside a
        // body the depth is 1, so a key test is written there instead of another EXISTS.
        if (exists_depth_ < 1) return exists_conjunct(env, v);
        return n + "._key = 'k" + tag() + "'";
      default:
        return n + ".zip <> " + tag();
    }
  }

  // An EXISTS over `v`'s neighbourhood, tagged inside its body; sometimes negated, sometimes
  // under an OR (which evaluates it into a slot).
  std::string exists_conjunct(const Env& env, const Var& v, bool plain = false) {
    ++exists_depth_;
    std::string text;
    const bool either = !plain && pick(4) == 0;
    std::string other;
    // Written before open(), so its tag carries the outer context although the text comes after
    // the EXISTS: in "(EXISTS { ... } OR n1.zip = 100001)" the tag 100001 belongs outside the
    // apply.
    if (either) other = v.name + ".zip = " + tag();  // outside the body
    open(ConstructKind::Exists);
    // A copy, so the body can read the outer names while its own far node stays unknown outside.
    Env inner = env;
    const std::string far = fresh("x");
    inner.vars.push_back(Var{far, Var::Node, "person"});
    const std::string head = pick(2) ? "MATCH " : "";
    text = "EXISTS { " + head + "(" + v.name + ")-[:knows]->(" + far + ":person WHERE " +
           node_conjunct(inner, inner.vars.back()) + ")";
    // Compares with the outer node, so the body reads a slot bound before the apply as well as one
    // of its own.
    if (pick(3) == 0) text += " WHERE " + far + ".zip <> " + v.name + ".zip + " + tag();
    // RETURN is added only to the form that starts with MATCH, not to the bare pattern.
    if (!head.empty() && pick(3) == 0) text += " RETURN " + far;
    text += " }";
    close();
    --exists_depth_;
    // The tags inside are already recorded and a NOT does not change where they belong. With
    // `plain`, used for a returned column, both the NOT and the OR are left out.
    if (!plain && pick(4) == 0) text = "NOT " + text;
    if (either) text = "(" + text + " OR " + other + ")";
    return text;
  }

  std::string int_conjunct(const Var& v) {
    switch (pick(3)) {
      case 0:
        return v.name + " > " + tag();
      case 1:
        return v.name + " + " + tag() + " <> 0";
      default:
        return v.name + " = " + tag();
    }
  }

  // The property tested depends on the edge's label; an edge written without one is tested on
  // _key.
  std::string edge_conjunct(const Var& e) {
    if (e.label == "knows") return e.name + ".a <> 'a" + tag() + "'";
    if (e.label == "lives_in") return e.name + ".place <> 'p" + tag() + "'";
    return e.name + "._key <> 'e" + tag() + "'";
  }

  // One to three tagged conjuncts over the names bound in `env`.
  std::string conjunction(const Env& env) {
    std::string out;
    for (int i = 0, n = 1 + weighted({4, 2, 1}); i < n; ++i) {
      std::string c;
      const Var* node = any_of(env, Var::Node);
      const Var* edge = any_of(env, Var::Edge);
      const Var* number = any_of(env, Var::Int);
      // Values 0 to 2 prefer a node, 3 and 5 an integer, and 4 an edge. A missing edge falls back
      // to an integer and a missing integer to a node.
      const int kind = pick(6);
      if (kind == 4 && edge) {
        c = edge_conjunct(*edge);
      } else if (kind >= 3 && number) {
        c = int_conjunct(*number);
      } else if (node) {
        c = node_conjunct(env, *node, pick(2) == 0);
      } else if (number) {
        c = int_conjunct(*number);
      } else {
        // With neither a node nor an integer to test, this round adds nothing. The result can
        // therefore be empty, which callers check before they write WHERE or FILTER.
        continue;
      }
      out += (out.empty() ? "" : " AND ") + c;
    }
    return out;
  }

  // Person comes up in 2/5 + 1/5 * 3/4 = 11/20 of the calls, city and no label in 1/5 each, and
  // doc in 1/20.
  std::string node_label() {
    switch (pick(5)) {
      case 0:
      case 1:
        return "person";
      case 2:
        return "city";
      case 3:
        return pick(4) == 0 ? "doc" : "person";
      default:
        return "";
    }
  }

  // A node of a pattern: an earlier node variable again, or a new one.
  std::string node(Env& env, bool first) {
    // One node in four reuses a name in scope, which joins this pattern to an earlier one or
    // closes a cycle within its own path.
    const Var* shared = pick(4) == 0 ? any_of(env, Var::Node) : nullptr;
    Var v;
    std::string text;
    if (shared) {
      v = *shared;
      // A reused node is written by name alone. The copy in `v` still has the label it was
      // introduced with, so node_conjunct picks forms that fit it.
      text = "(" + v.name;
    } else {
      v = Var{fresh("n"), Var::Node, node_label()};
      text = "(" + v.name + (v.label.empty() ? "" : ":" + v.label);
      // Added before the WHERE is written, so that an EXISTS in the node's own conjuncts also has
      // this name in scope.
      env.vars.push_back(v);
    }
    if (pick(3) == 0) {
      std::string where;
      // Only the newly named first node of a path counts as seedable; a reused node or one further
      // along the path may get any form of conjunct.
      for (int i = 0, n = 1 + pick(2); i < n; ++i)
        where += (where.empty() ? "" : " AND ") + node_conjunct(env, v, first && !shared);
      text += " WHERE " + where;
    }
    return text + ")";
  }

  std::string path(Env& env) {
    std::string text = node(env, true);
    // No hop, one hop or two, with chances of 1/4, 1/2 and 1/4.
    for (int hop = 0, n = weighted({2, 4, 2}); hop < n; ++hop) {
      static const char* const kTypes[] = {"knows", "lives_in", ""};
      Var e{fresh("e"), Var::Edge, kTypes[pick(3)]};
      std::string inside = e.name + (e.label.empty() ? "" : ":" + e.label);
      // An unnamed hop is written as a bare arrow, without its type, and its name stays out of
      // `env` because the text does not declare it.
      const bool named = pick(3) != 0;
      if (named) {
        env.vars.push_back(e);
        if (pick(4) == 0) inside += " WHERE " + edge_conjunct(e);
      }
      const std::string body = named ? "[" + inside + "]" : "";
      static const char* const kOpen[] = {"-", "<-", "-"};
      static const char* const kClose[] = {"->", "-", "-"};
      static const char* const kBare[] = {"->", "<-", "-"};
      // One index serves the three arrays, so their entries must stay aligned: 0 gives -[e]-> or
      // ->, 1 gives <-[e]- or <-, and 2 gives -[e]- or a plain dash.
      const int direction = pick(3);
      text += named ? kOpen[direction] + body + kClose[direction] : kBare[direction];
      text += node(env, false);
    }
    return text;
  }

  std::string match(Env& env, bool optional) {
    std::string text = optional ? "OPTIONAL MATCH " : "MATCH ";
    // Opened before the paths, so the conjuncts inside the elements and those of the WHERE below
    // all belong to this optional. The names it binds stay in `env` after close().
    if (optional) open(ConstructKind::Optional);
    for (int i = 0, n = 1 + weighted({5, 2, 1}); i < n; ++i) {
      if (i > 0) text += ", ";
      text += path(env);
    }
    if (pick(2) == 0) {
      // Drawn from all of `env`, so the WHERE may also test names bound before this MATCH; such a
      // conjunct still has to stay where it was written.
      const std::string where = conjunction(env);
      if (!where.empty()) text += " WHERE " + where;
    }
    if (optional) close();
    return text;
  }

  std::string call(Env& env) {
    const Var* import = any_of(env, Var::Node);
    open(ConstructKind::Call);
    // Starts empty rather than as a copy, because the body may use only the node named in the
    // parentheses.
    Env inner;
    std::string text = "CALL (";
    if (import) {
      text += import->name;
      inner.vars.push_back(*import);
    }
    text += ") { ";
    const std::string far = fresh("y");
    // Without an import the path starts from a new node that is left out of `inner`, so the later
    // text of the body does not refer to it.
    text += "MATCH (" + (import ? import->name : fresh("n")) + ")-[:knows]->(" + far + ":person";
    inner.vars.push_back(Var{far, Var::Node, "person"});
    if (pick(2) == 0) text += " WHERE " + node_conjunct(inner, inner.vars.back());
    text += ")";
    // A body holds no further CALL, so calls_ stays as it is while the body is written and its
    // tags all count the CALLs before this one.
    if (pick(2) == 0) text += " " + statements(inner, false);
    const std::string column = fresh("c");
    text += " RETURN " + far + ".age AS " + column;
    if (pick(3) == 0) text += " ORDER BY " + column + " LIMIT 3";
    text += " }";
    close();
    // Of all the names in the body, only the returned integer column reaches the statements that
    // follow.
    env.vars.push_back(Var{column, Var::Int, ""});
    // Counted after the body. Tags in the first CALL's body carry 0, and tags written after that
    // CALL in the same stage carry 1.
    ++calls_;
    return text;
  }

  std::string statements(Env& env, bool may_call) {
    std::string text;
    const int n = 1 + weighted({3, 3, 2, 1});
    for (int i = 0; i < n; ++i) {
      if (i > 0) text += " ";
      const bool has_node = any_of(env, Var::Node) != nullptr;
      // The first statement is a MATCH if no node is in scope, so the ones after it have a node to
      // work on. Where CALL is not allowed its weight is 0, and kind 5 cannot come up.
      const int kind = i == 0 && !has_node ? 0 : weighted({4, 2, 1, 2, 1, may_call ? 1 : 0});
      switch (kind) {
        case 0:
          text += match(env, false);
          break;
        case 1:
          text += match(env, true);
          break;
        case 2: {
          const std::string let = fresh("l");
          const Var* node = any_of(env, Var::Node);
          static const char* const kValues[] = {".age + 1", ".age", ".zip"};
          text += "LET " + let + " = " + (node ? node->name + kValues[pick(3)] : std::string("7"));
          // Added after the value is written, so the LET cannot refer to itself; the push also
          // ends the use of `node`, which points into the same vector.
          env.vars.push_back(Var{let, Var::Int, ""});
          break;
        }
        case 3: {
          const std::string where = conjunction(env);
          text += where.empty() ? "FILTER TRUE" : "FILTER " + where;
          break;
        }
        case 4: {
          const std::string loop = fresh("f");
          text += "FOR " + loop + " IN [1, 2, 3]";
          env.vars.push_back(Var{loop, Var::Int, ""});
          break;
        }
        default:
          text += call(env);
      }
    }
    return text;
  }

  // A RETURN of some of `env`'s names, with a tail; `env` becomes what the next stage sees.
  std::string return_clause(Env& env, bool last) {
    // Grows in step with `items`, one entry for each returned column. The order gives the column
    // names checked against the plan, and the entries become the next stage's scope.
    std::vector<Var> kept;
    std::set<std::string> names;
    std::vector<std::string> items;
    std::vector<std::string> int_columns;
    const bool aggregate = pick(8) == 0;
    for (const Var& v : env.vars) {
      // Edges and booleans are not passed on, and one in three of the other names is dropped at
      // random.
      if (v.kind == Var::Edge || v.kind == Var::Bool || pick(3) == 0) continue;
      if (v.kind == Var::Node) {
        // The relation's columns hold no node.
        if (!aggregate && !last && pick(2) == 0) {
          items.push_back(v.name + " AS " + v.name);
          kept.push_back(v);
        }
        // The set prevents a column from being returned twice. If one stage returned both n1 and
        // zn1, the next finds the node n1, from which it would derive zn1, and the integer zn1
        // already in scope; only the first of the two is kept.
        if ((v.label == "person" || v.label == "city") && names.insert("z" + v.name).second) {
          const std::string column = "z" + v.name;
          items.push_back(v.name + ".zip AS " + column);
          kept.push_back(Var{column, Var::Int, ""});
          int_columns.push_back(column);
        }
      } else if (names.insert(v.name).second) {
        items.push_back(v.name + " AS " + v.name);
        kept.push_back(v);
        int_columns.push_back(v.name);
      }
    }
    // Makes sure of at least one integer column. The sort column below is picked from this list,
    // and pick() must not be given 0.
    if (int_columns.empty()) {
      const std::string column = fresh("k");
      items.push_back("1 AS " + column);
      kept.push_back(Var{column, Var::Int, ""});
      int_columns.push_back(column);
    }
    // Left out with an aggregate, since every returned column except the count is copied into
    // GROUP BY.
    if (const Var* node = any_of(env, Var::Node); node && !aggregate && pick(5) == 0) {
      const std::string column = fresh("b");
      items.push_back(exists_conjunct(env, *node, true) + " AS " + column);
      kept.push_back(Var{column, Var::Bool, ""});
    }
    std::string text = "RETURN ";
    std::string tail;
    const bool distinct = !aggregate && pick(6) == 0;
    // A sort key that is not returned (a hidden column), or a vector distance, which may seed
    // the stage in index order.
    const Var* sort_node = aggregate || distinct ? nullptr : any_of(env, Var::Node);
    std::string hidden_order;
    bool nearest = false;
    if (sort_node && pick(3) == 0) {
      nearest = sort_node->label == "doc";
      hidden_order = nearest
                         ? " ORDER BY " + sort_node->name + ".emb <=> '[1,2,3,4]'::vector LIMIT 3"
                         : " ORDER BY " + sort_node->name + "._key DESC";
    }
    if (aggregate) {
      const std::string column = fresh("cnt");
      items.push_back("COUNT(*) AS " + column);
      kept.push_back(Var{column, Var::Int, ""});
      // The grouping keys are every returned column but the count.
      std::string keys;
      // Stops before the last item, which is the count. The key is the text before " AS ", so
      // "n1.zip AS zn1" groups by n1.zip.
      for (size_t i = 0; i + 1 < items.size(); ++i) {
        const std::string& item = items[i];
        keys += (keys.empty() ? "" : ", ") + item.substr(0, item.find(" AS "));
      }
      tail += " GROUP BY " + keys;
    } else if (distinct) {
      text += "DISTINCT ";
    }
    for (size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
    if (!hidden_order.empty()) {
      tail += hidden_order;
    } else if (pick(4) == 0) {
      tail += " ORDER BY " +
              int_columns[static_cast<size_t>(pick(static_cast<int>(int_columns.size())))];
    }
    // The vector form brought its own LIMIT 3, so no second tail is added to it.
    if (!nearest) {
      if (pick(6) == 0) tail += " OFFSET 1";
      // A LIMIT given as a parameter must show up in the plan's count_params, which the checker
      // looks up for each Page step.
      if (pick(4) == 0) tail += pick(4) == 0 ? " LIMIT " + count_param() : " LIMIT 10";
    }
    // Comes after the last use of the pointers any_of gave, as replacing the list invalidates
    // them.
    env.vars = kept;
    env.column_names.clear();
    for (const Var& v : kept) env.column_names.push_back(v.name);
    return text + tail;
  }

  std::string count_param() {
    const std::string p = param();
    return p;
  }

  std::string part(Env& env, bool last) {
    std::string text = statements(env, true);
    return text + " " + return_clause(env, last);
  }

  // Two or three branches returning the same one column `u`.
  std::string union_stage(Env& env) {
    const bool all = pick(2) == 0;
    std::string text;
    Env after;
    for (int branch = 0, n = 2 + pick(2); branch < n; ++branch) {
      if (branch > 0) text += all ? " UNION ALL " : " UNION ";
      // Each branch is a construct of its own, so a conjunct that ends up in a sibling branch is
      // noticed.
      open(ConstructKind::Branch);
      // Each branch starts from the names the stage received and keeps its own to itself.
      Env inner = env;
      text += statements(inner, false);
      // A BIGINT in every branch.
      std::string column = "1";
      // The last person or city node in scope supplies the column; with none, the constant 1
      // remains.
      for (const Var& v : inner.vars) {
        if (v.kind == Var::Node && (v.label == "person" || v.label == "city"))
          column = v.name + ".zip";
      }
      text += " RETURN " + column + " AS u";
      close();
    }
    // Whatever the branches bound, only `u` is visible to the next stage.
    env.vars = {Var{"u", Var::Int, ""}};
    env.column_names = {"u"};
    return text;
  }

  std::string outer_select(const Env& env, const std::string& body) {
    // Only integer columns are filtered, grouped or sorted on here; nodes and booleans are passed
    // over.
    std::vector<std::string> ints;
    for (const Var& v : env.vars)
      if (v.kind == Var::Int) ints.push_back(v.name);
    std::string text = "SELECT ";
    std::string tail;
    std::string where;
    // Writes up to two conjuncts, or none when there is no integer column. Each one makes the
    // SELECT a stage of its own, which matches the stage number the tags were given.
    for (int i = 0, n = pick(3); i < n && !ints.empty(); ++i) {
      const std::string& column = ints[static_cast<size_t>(pick(static_cast<int>(ints.size())))];
      static const char* const kOps[] = {" > ", " = ", " <> ", " <= "};
      where += (where.empty() ? "" : " AND ") + column + kOps[pick(4)] + tag();
    }
    if (!ints.empty() && pick(3) == 0) {
      const std::string& key = ints[static_cast<size_t>(pick(static_cast<int>(ints.size())))];
      text += key + ", count(*) AS cnt";
      out_.columns = {key, "cnt"};
      tail += " GROUP BY " + key;
      // The only place that writes a tag with `having` set.
      if (pick(2) == 0) tail += " HAVING count(*) > " + tag(true);
      if (pick(2) == 0) tail += " ORDER BY " + key;
    } else if (pick(2) == 0 || ints.empty()) {
      text += "*";
      out_.columns = env.column_names;
    } else {
      text += ints.front();
      out_.columns = {ints.front()};
      if (pick(2) == 0) tail += " ORDER BY " + ints.front() + " DESC";
    }
    if (pick(3) == 0) tail += " LIMIT 5";
    // `SELECT *` with nothing after it is no stage of its own.
    if (text != "SELECT *" || !where.empty() || !tail.empty()) {
      // The planner has to agree on both values. A two-link chain under SELECT * with LIMIT 5
      // makes three stages, the last of them an outer select. The test works only while `text`
      // does not yet hold the FROM part.
      out_.outer = true;
      ++out_.stages;
    }
    text += " FROM GRAPH_TABLE (g " + body + ") AS r";
    if (!where.empty()) text += " WHERE " + where;
    return text + tail;
  }

  std::mt19937_64 rng_;
  GeneratedStatement out_;
  uint32_t next_tag_ = 100001;
  int next_name_ = 0;
  std::vector<uint32_t> context_;
  uint16_t stage_ = 0;
  uint16_t calls_ = 0;
  // Not reset for each statement, because every exists_conjunct call lowers it again before it
  // returns.
  int exists_depth_ = 0;
};

// ---- The checks.

// The six-digit numbers of a text, which are the generator's tags.
void collect_tags(const std::string& text, std::vector<uint32_t>& out) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // The run is measured in full before it is judged, so a seven-digit number gives nothing
    // instead of a false match on six of its digits.
    if (end - i == 6 && text[i] != '0')
      out.push_back(static_cast<uint32_t>(std::stoul(text.substr(i, 6))));
    i = end;
  }
}

bool is_blocking(const PlanStep& step) {
  // A plain Project is not blocking, nor are OptionalApply and ExistsApply. That lets check_tags
  // accept a predicate in a seed of an earlier stage as long as only such steps lie between.
  if (std::holds_alternative<UnionStep>(step.step) ||
      std::holds_alternative<CallApplyStep>(step.step) ||
      std::holds_alternative<PathSearchStep>(step.step) ||
      std::holds_alternative<ReachStep>(step.step))
    return true;
  const auto* op = std::get_if<StageOp>(&step.step);
  return op && !std::holds_alternative<StageOp::Let>(op->op) &&
         !std::holds_alternative<StageOp::Unnest>(op->op);
}

// What the checked plans held, for the verbose summary.
struct AccountingStats {
  size_t tags = 0;
  size_t in_seeds = 0;
  size_t moved_to_earlier_stage = 0;
  // Indexed by ConstructKind, so its size, the enum's order and the order in the printed summary
  // have to agree. A tag in an EXISTS within an OPTIONAL MATCH counts in both.
  size_t in_construct[4] = {};
};

// One sighting of a tag in the plan. The pointers in `path` serve only to tell one apply or branch
// from another, so they mean something only while the plan stays where it is.
struct FoundTag {
  uint32_t tag = 0;
  std::vector<std::pair<ConstructKind, const void*>> path;  // enclosing applies and branches
  size_t top_index = 0;                                     // the top-level step that holds it
  bool in_seed = false;                                     // a top-level Seed's pair or key
};

// Checks one plan against the statement it came from. It keeps references, so both have to outlive
// it. A failed ASSERT leaves only the function it stands in, so the later checks still run;
// find_tags has to come before check_tags, which reads what it collected.
class PlanChecker {
 public:
  PlanChecker(const GqlPlan& plan, const GeneratedStatement& written, AccountingStats& stats)
      : plan_(plan), written_(written), stats_(stats) {}

  void check() {
    check_tables();
    check_stages();
    check_reads();
    find_tags();
    check_tags();
  }

 private:
  void expr_id(ExprId id, const char* where) { EXPECT_LT(id, plan_.exprs.size()) << where; }

  // ---- (1) invariants.

  void check_tables() {
    EXPECT_EQ(plan_.expr_texts.size(), plan_.exprs.size());
    ASSERT_FALSE(plan_.stages.empty());
    EXPECT_EQ(plan_.stages.size(), written_.stages);
    // Together with the stage count this confirms that generator and planner agree on when the
    // outer SELECT does work of its own.
    EXPECT_EQ(plan_.stages.back().outer_select, written_.outer);
    EXPECT_EQ(plan_.columns, written_.columns);
    EXPECT_EQ(plan_.column_types.size(), plan_.columns.size());
    EXPECT_EQ(plan_.width, plan_.stages.front().scope.slot_count());
    EXPECT_EQ(plan_.param_types.size(), written_.max_param);
    std::set<uint64_t> seen;
    for (uint64_t count : plan_.count_params) {
      // These are zero-based positions, so $1 is 0, and a parameter used as a count several times
      // is listed once.
      EXPECT_LT(count, plan_.param_types.size());
      EXPECT_TRUE(seen.insert(count).second) << "count parameter " << count << " twice";
    }
    // A tree is assembled at planning exactly when nothing is left to look up at open.
    const bool resolved = std::holds_alternative<GraphContextRef::Resolved>(plan_.context.ref) &&
                          !names_unresolved_edge_types(plan_.steps);
    EXPECT_EQ(plan_.prebuilt.has_value(), resolved);
  }

  // The end is exclusive: the first step of the next stage or, for the last stage, the end of the
  // step list.
  size_t stage_end(size_t stage) const {
    return stage + 1 < plan_.stages.size() ? plan_.stages[stage + 1].first_step
                                           : plan_.steps.size();
  }

  // The last stage that starts at or before the step. With first steps 0, 5 and 9, step 6 belongs
  // to stage 1.
  size_t stage_of(size_t step) const {
    size_t stage = 0;
    while (stage + 1 < plan_.stages.size() && plan_.stages[stage + 1].first_step <= step) ++stage;
    return stage;
  }

  // The width the rows a stage passes on must have.
  size_t expected_width(size_t stage, size_t column_count) const {
    // Nothing reads the last stage's rows within the plan, so they are exactly as wide as the
    // result.
    if (stage + 1 == plan_.stages.size()) return column_count;
    const GqlStage& next = plan_.stages[stage + 1];
    if (next.first_step < plan_.steps.size()) {
      if (const auto* u = std::get_if<UnionStep>(&plan_.steps[next.first_step].step);
          u && u->buffered) {
        // The branches of a buffered union read these rows directly, each with a slot count of its
        // own, so the row has to fit the widest. Branches of 3 and 5 slots need a width of 5.
        size_t widest = 0;
        for (const UnionBranch& branch : u->branches)
          widest = std::max<size_t>(widest, branch.slot_count);
        return widest;
      }
    }
    return next.scope.slot_count();
  }

  void check_stages() {
    size_t previous = 0;
    for (size_t stage = 0; stage < plan_.stages.size(); ++stage) {
      const size_t first = plan_.stages[stage].first_step;
      EXPECT_GE(first, previous) << "stage " << stage;
      EXPECT_LE(first, plan_.steps.size()) << "stage " << stage;
      previous = first;
    }
    for (size_t stage = 0; stage < plan_.stages.size(); ++stage) {
      SCOPED_TRACE("stage " + std::to_string(stage));
      // A stage may hold more than one Project or Union; the last one makes the row it passes on.
      const PlanStep* last = nullptr;
      for (size_t i = plan_.stages[stage].first_step; i < stage_end(stage); ++i) {
        const PlanStep& step = plan_.steps[i];
        if (std::holds_alternative<ProjectStep>(step.step) ||
            std::holds_alternative<UnionStep>(step.step))
          last = &step;
      }
      ASSERT_NE(last, nullptr) << "a stage without a Project or Union";
      if (const auto* project = std::get_if<ProjectStep>(&last->step)) {
        // The row leaves room for the slots its reader will bind: two columns read by a scope of
        // five slots make a width of 5.
        EXPECT_EQ(project->width, expected_width(stage, project->columns.size()));
      } else {
        const auto& u = std::get<UnionStep>(last->step);
        EXPECT_EQ(u.width, expected_width(stage, u.column_count));
        EXPECT_GE(u.branches.size(), 2u);
        // Each branch names the Project that builds its output row, and these rows have to match
        // the union's width.
        for (const UnionBranch& branch : u.branches) {
          ASSERT_LT(branch.project_step, branch.steps.size());
          const auto* project = std::get_if<ProjectStep>(&branch.steps[branch.project_step].step);
          ASSERT_NE(project, nullptr);
          EXPECT_EQ(project->width, u.width);
        }
      }
    }
  }

  // ---- (2) reads against binds, and slot numbers within their scope.

  using Bound = std::vector<bool>;

  static void bind(Bound& bound, uint16_t slot) {
    if (bound.size() <= slot) bound.resize(slot + 1u, false);
    bound[slot] = true;
  }
  static bool is_bound(const Bound& bound, uint16_t slot) {
    // `bound` grows only as slots are bound, so a slot beyond its end counts as unbound.
    return slot < bound.size() && bound[slot];
  }
  static Bound fresh_row(uint16_t width) {
    Bound bound(width, true);
    return bound;
  }

  void expect_reads(const std::vector<uint16_t>& reads, const Bound& bound, size_t limit,
                    const std::string& what) {
    // Two separate faults: a slot nothing has filled yet, and a slot number outside the current
    // scope.
    for (uint16_t slot : reads) {
      EXPECT_TRUE(is_bound(bound, slot)) << what << " reads slot " << slot << " unbound";
      EXPECT_LT(slot, limit) << what << " reads slot " << slot;
    }
  }

  // Walks a step list from the row `bound`; `limit` is the slot count of its scope until a
  // step rebuilds the row. Answers the slots bound after the last step.
  Bound walk(const std::vector<PlanStep>& steps, Bound bound, size_t limit) {
    for (size_t index = 0; index < steps.size(); ++index) {
      const PlanStep& step = steps[index];
      const std::string what =
          "step " + std::to_string(index) + " (kind " + std::to_string(step.step.index()) + ")";
      auto slot_ok = [&](uint16_t slot) { EXPECT_LT(slot, limit) << what << " slot " << slot; };
      std::visit(
          [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, SeedStep>) {
              // Checked before the seed's own slot is bound, so a seed that reads the slot it is
              // about to fill fails.
              expect_reads(step_read_slots(step, plan_), bound, limit, what);
              if (s.source == SeedStep::Source::Index) {
                EXPECT_LT(s.argument, plan_.seeds.size()) << what;
              }
              if (s.source == SeedStep::Source::KeyLookup) expr_id(s.argument, "key");
              slot_ok(s.slot);
              bind(bound, s.slot);
            } else if constexpr (std::is_same_v<T, ExpandStep>) {
              EXPECT_TRUE(is_bound(bound, s.near_slot)) << what << " near slot unbound";
              // The far end is then a node bound earlier, which the step has to find already in
              // the row.
              if (s.far_bound) {
                EXPECT_TRUE(is_bound(bound, s.far_slot)) << what;
              }
              // The edge and far filters test what this step has just reached, so the reads are
              // checked against the row with the new slots in it. The near slot above is checked
              // against the row before the step.
              Bound after = bound;
              if (s.edge_slot) {
                slot_ok(*s.edge_slot);
                bind(after, *s.edge_slot);
              }
              slot_ok(s.far_slot);
              bind(after, s.far_slot);
              if (s.edge_filter) expr_id(*s.edge_filter, "edge filter");
              if (s.far_filter) expr_id(*s.far_filter, "far filter");
              expect_reads(step_read_slots(step, plan_), after, limit, what);
              bound = std::move(after);
            } else if constexpr (std::is_same_v<T, FilterStep>) {
              expr_id(s.predicate, "filter");
              expect_reads(step_read_slots(step, plan_), bound, limit, what);
            } else if constexpr (std::is_same_v<T, ProjectStep>) {
              for (ExprId id : s.columns) expr_id(id, "project");
              expect_reads(step_read_slots(step, plan_), bound, limit, what);
              // The row is as wide as its reader's scope, but only the columns hold values.
              EXPECT_GE(s.width, s.columns.size()) << what;
              // With two columns and a width of 5, slots 0 and 1 can be read, while 2 to 4 exist
              // but are unbound until a later step fills them.
              bound = fresh_row(static_cast<uint16_t>(s.columns.size()));
              limit = s.width;
            } else if constexpr (std::is_same_v<T, StageOp>) {
              expect_reads(step_read_slots(step, plan_), bound, limit, what);
              if (const auto* let = std::get_if<StageOp::Let>(&s.op)) {
                // The reads of the whole step were checked above, before any of these slots is
                // bound, so an assignment that reads the slot of another in the same step fails.
                for (const auto& [id, slot] : let->assignments) {
                  expr_id(id, "let");
                  slot_ok(slot);
                  bind(bound, slot);
                }
              } else if (const auto* unnest = std::get_if<StageOp::Unnest>(&s.op)) {
                expr_id(unnest->list, "unnest");
                slot_ok(unnest->element_slot);
                bind(bound, unnest->element_slot);
              } else if (const auto* aggregate = std::get_if<StageOp::Aggregate>(&s.op)) {
                for (ExprId id : aggregate->keys) expr_id(id, "grouping key");
                EXPECT_EQ(aggregate->width, aggregate->keys.size() + aggregate->accumulators.size())
                    << what;
                // Keys and accumulators fill the whole row, so all its slots are bound, unlike the
                // row of a Project.
                bound = fresh_row(aggregate->width);
                limit = aggregate->width;
              } else if (const auto* sort = std::get_if<StageOp::Sort>(&s.op)) {
                for (const auto& key : sort->keys) expr_id(key.expr, "sort key");
                if (sort->early_stop_condition) expr_id(*sort->early_stop_condition, "early stop");
              } else if (const auto* page = std::get_if<StageOp::Page>(&s.op)) {
                for (const auto* count : {&page->offset, &page->limit}) {
                  if (!*count) continue;
                  if (const auto* p = std::get_if<PageCount::Param>(&(*count)->count)) {
                    EXPECT_NE(
                        std::find(plan_.count_params.begin(), plan_.count_params.end(), p->index),
                        plan_.count_params.end())
                        << what << " counts with $" << p->index + 1;
                  }
                }
              }
            } else if constexpr (std::is_same_v<T, OptionalApplyStep>) {
              // The NULL slots are the slots the OPTIONAL MATCH made, some bound only inside
              // an EXISTS of it; none was bound before it.
              Bound inner = walk(s.inner, bound, limit);
              for (uint16_t slot : s.null_slots) {
                // Tested against the row before the apply but bound in the inner one, so a slot
                // the inner steps have filled themselves raises no failure.
                EXPECT_FALSE(is_bound(bound, slot)) << what << " sets bound slot " << slot;
                slot_ok(slot);
                bind(inner, slot);
              }
              bound = std::move(inner);
            } else if constexpr (std::is_same_v<T, ExistsApplyStep>) {
              (void)walk(s.inner, bound, limit);
              // The inner walk's result is dropped, since slots bound in the body are not visible
              // outside. Only the slot that takes the outcome is, if the step has one.
              if (s.hidden_slot) {
                slot_ok(*s.hidden_slot);
                bind(bound, *s.hidden_slot);
              }
            } else if constexpr (std::is_same_v<T, CallApplyStep>) {
              (void)walk(s.inner, bound, limit);
              // Only the output slots leave the body; the other slots bound inside are dropped
              // with the inner walk's result.
              for (uint16_t slot : s.output_slots) {
                slot_ok(slot);
                bind(bound, slot);
              }
            } else if constexpr (std::is_same_v<T, UnionStep>) {
              for (const UnionBranch& branch : s.branches) {
                // The branches of a buffered union start from the row of the stage before, the
                // others from an empty row, and each is held to the limit of its own scope.
                EXPECT_LE(branch.slot_count, branch.scope.slot_count()) << what;
                (void)walk(branch.steps, s.buffered ? bound : Bound{}, branch.scope.slot_count());
              }
              EXPECT_GE(s.width, s.column_count) << what;
              bound = fresh_row(s.column_count);
              limit = s.width;
            } else {
              ADD_FAILURE() << what << ": a path step where no pattern searches paths";
            }
          },
          step.step);
    }
    return bound;
  }

  void check_reads() {
    // Carried from stage to stage: a stage starts with what the Project or Union before it left
    // bound, while the limit is taken anew from its own scope.
    Bound bound;
    for (size_t stage = 0; stage < plan_.stages.size(); ++stage) {
      SCOPED_TRACE("stage " + std::to_string(stage));
      const size_t first = plan_.stages[stage].first_step;
      const size_t end = stage_end(stage);
      // Stages out of order are already reported by check_stages; copying a reversed range would
      // be undefined behaviour.
      if (first > end) return;
      const std::vector<PlanStep> steps(plan_.steps.begin() + static_cast<long>(first),
                                        plan_.steps.begin() + static_cast<long>(end));
      const size_t limit = plan_.stages[stage].scope.slot_count();
      bound = walk(steps, bound, limit);
    }
  }

  // ---- (3) the tags.

  using Path = std::vector<std::pair<ConstructKind, const void*>>;

  void found_in(const std::string& text, const Path& path, size_t top, bool in_seed) {
    std::vector<uint32_t> tags;
    collect_tags(text, tags);
    for (uint32_t t : tags) found_.push_back(FoundTag{t, path, top, in_seed});
  }

  void found_in(ExprId id, const Path& path, size_t top) {
    if (id < plan_.expr_texts.size()) found_in(plan_.expr_texts[id], path, top, false);
  }

  // Every expression a step holds is searched, predicate place or not, so that a tag copied
  // into a column or a key is found twice.
  void scan(const std::vector<PlanStep>& steps, const Path& path, std::optional<size_t> top) {
    for (size_t index = 0; index < steps.size(); ++index) {
      const PlanStep& step = steps[index];
      // Steps inside an apply or a branch report the top-level step around them, which is what
      // stage and order are judged by.
      const size_t at = top ? *top : index;
      std::visit(
          [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, SeedStep>) {
              // Only a seed outside every apply and branch may take a predicate from a later
              // stage, so nested seeds are not marked.
              const bool top_seed = path.empty();
              if (s.source == SeedStep::Source::KeyLookup && s.argument < plan_.expr_texts.size())
                found_in(plan_.expr_texts[s.argument], path, at, top_seed);
              if (const auto* d = std::get_if<SeedStep::IndexDescription>(&s.description))
                for (const auto& entry : d->entries) found_in(entry.text, path, at, top_seed);
            } else if constexpr (std::is_same_v<T, ExpandStep>) {
              if (s.edge_filter) found_in(*s.edge_filter, path, at);
              if (s.far_filter) found_in(*s.far_filter, path, at);
            } else if constexpr (std::is_same_v<T, FilterStep>) {
              found_in(s.predicate, path, at);
            } else if constexpr (std::is_same_v<T, ProjectStep>) {
              for (ExprId id : s.columns) found_in(id, path, at);
            } else if constexpr (std::is_same_v<T, StageOp>) {
              if (const auto* let = std::get_if<StageOp::Let>(&s.op)) {
                for (const auto& [id, slot] : let->assignments) found_in(id, path, at);
              } else if (const auto* unnest = std::get_if<StageOp::Unnest>(&s.op)) {
                found_in(unnest->list, path, at);
              } else if (const auto* aggregate = std::get_if<StageOp::Aggregate>(&s.op)) {
                for (ExprId id : aggregate->keys) found_in(id, path, at);
              } else if (const auto* sort = std::get_if<StageOp::Sort>(&s.op)) {
                for (const auto& key : sort->keys) found_in(key.expr, path, at);
              }
            } else if constexpr (std::is_same_v<T, OptionalApplyStep>) {
              Path inner = path;
              // The address of the step in the plan identifies the apply. The scan therefore runs
              // over the plan's own steps, not over copies such as check_reads makes.
              inner.emplace_back(ConstructKind::Optional, &s);
              scan(s.inner, inner, at);
            } else if constexpr (std::is_same_v<T, ExistsApplyStep>) {
              Path inner = path;
              inner.emplace_back(ConstructKind::Exists, &s);
              scan(s.inner, inner, at);
            } else if constexpr (std::is_same_v<T, CallApplyStep>) {
              Path inner = path;
              inner.emplace_back(ConstructKind::Call, &s);
              scan(s.inner, inner, at);
            } else if constexpr (std::is_same_v<T, UnionStep>) {
              for (const UnionBranch& branch : s.branches) {
                Path inner = path;
                // Identified by the branch rather than by the union step, so two branches of one
                // union count as different places.
                inner.emplace_back(ConstructKind::Branch, &branch);
                scan(branch.steps, inner, at);
              }
            }
          },
          step.step);
    }
  }

  void find_tags() { scan(plan_.steps, {}, std::nullopt); }

  static const char* kind_name(ConstructKind kind) {
    switch (kind) {
      case ConstructKind::Optional:
        return "OptionalApply";
      case ConstructKind::Exists:
        return "ExistsApply";
      case ConstructKind::Call:
        return "CallApply";
      default:
        return "union branch";
    }
  }

  void check_tags() {
    // Tags are taken out as they are matched, so what remains at the end was found in the plan but
    // not written.
    std::map<uint32_t, std::vector<const FoundTag*>> by_tag;
    for (const FoundTag& f : found_) by_tag[f.tag].push_back(&f);
    // The two maps together demand a one-to-one match: an apply may hold the conjuncts of one
    // construct only, and a construct may not be spread over several applies.
    std::map<const void*, uint32_t> construct_of;
    std::map<uint32_t, const void*> holder_of;
    for (const WrittenTag& w : written_.tags) {
      SCOPED_TRACE("tag " + std::to_string(w.tag));
      const auto it = by_tag.find(w.tag);
      if (it == by_tag.end()) {
        ADD_FAILURE() << "tag " << w.tag << " written but not in the plan";
        continue;
      }
      EXPECT_EQ(it->second.size(), 1u) << "tag " << w.tag << " found more than once";
      const FoundTag& f = *it->second.front();
      // `f` stays valid, as the map holds only pointers into found_.
      by_tag.erase(it);
      ++stats_.tags;
      if (f.in_seed) ++stats_.in_seeds;
      for (const auto& level : f.path) ++stats_.in_construct[static_cast<int>(level.first)];
      // The apply or branch it was written in, and no other.
      ASSERT_EQ(f.path.size(), w.context.size()) << "tag " << w.tag << " in the wrong apply";
      for (size_t level = 0; level < f.path.size(); ++level) {
        const uint32_t construct = w.context[level];
        EXPECT_EQ(f.path[level].first, written_.constructs[construct])
            << "in a " << kind_name(f.path[level].first);
        // emplace keeps an entry that is already there, so `held` gives the construct first seen
        // for this apply, and a different one now fails the comparison.
        const auto [held, fresh_holder] = construct_of.emplace(f.path[level].second, construct);
        EXPECT_EQ(held->second, construct) << "one apply holds conjuncts of two constructs";
        const auto [holder, fresh_construct] = holder_of.emplace(construct, f.path[level].second);
        EXPECT_EQ(holder->second, f.path[level].second) << "one construct split over two applies";
      }
      // Its stage, and its place among the blocking steps of the stages.
      const size_t stage = stage_of(f.top_index);
      // A predicate may be tested earlier than it was written, not in a later stage.
      ASSERT_LE(stage, w.stage) << "tag " << w.tag << " moved into a later stage";
      if (stage < w.stage) {
        ++stats_.moved_to_earlier_stage;
        EXPECT_TRUE(f.in_seed) << "moved into an earlier stage, but not into a seed";
        EXPECT_EQ(w.calls_before, 0u) << "moved across a CALL";
        // Looks at the steps between the seed and the stage the conjunct was written in. A Project
        // there is allowed, but a Sort or an Aggregate would mean the predicate now limits the
        // rows that step works on.
        for (size_t i = f.top_index + 1; i < plan_.stages[w.stage].first_step; ++i)
          EXPECT_FALSE(is_blocking(plan_.steps[i])) << "moved across blocking step " << i;
        continue;
      }
      size_t calls = 0;
      bool aggregated = false;
      // Stops before the holding step itself, so a tag inside a CALL or a union is judged by what
      // comes before that step.
      for (size_t i = plan_.stages[stage].first_step; i < f.top_index; ++i) {
        const PlanStep& step = plan_.steps[i];
        if (std::holds_alternative<CallApplyStep>(step.step)) ++calls;
        const auto* op = std::get_if<StageOp>(&step.step);
        if (op && std::holds_alternative<StageOp::Aggregate>(op->op)) {
          // An Aggregate is no failure by itself; it is compared below with whether the tag came
          // from a HAVING.
          aggregated = true;
          continue;
        }
        // Past the first of these steps the stage's output is being formed, and a predicate of the
        // stage has to come before it.
        const bool tail = (op && !std::holds_alternative<StageOp::Let>(op->op) &&
                           !std::holds_alternative<StageOp::Unnest>(op->op)) ||
                          std::holds_alternative<ProjectStep>(step.step) ||
                          std::holds_alternative<UnionStep>(step.step);
        EXPECT_FALSE(tail) << "tag " << w.tag << " placed after the stage's step " << i;
      }
      EXPECT_EQ(aggregated, w.having) << "tag " << w.tag << " on the wrong side of the Aggregate";
      // A tag inside a CALL body counts the CALLs before that CALL.
      EXPECT_EQ(calls, w.calls_before) << "tag " << w.tag << " moved across a CALL";
    }
    for (const auto& [t, places] : by_tag)
      ADD_FAILURE() << "tag " << t << " found " << places.size() << " times, never written";
  }

  const GqlPlan& plan_;
  const GeneratedStatement& written_;
  AccountingStats& stats_;
  // Must not grow while check_tags runs, as that function keeps pointers to its elements.
  std::vector<FoundTag> found_;
};

class GqlPredicateAccounting : public testing::PlanFixture {
 protected:
  // Plans `iterations` statements of the generator seeded with `seed` and checks each plan.
  void run(uint64_t seed, int iterations);
};

TEST_F(GqlPredicateAccounting, PlansKeepEveryPredicateOnce) {
  run(0x9e1a0049, predicate_iterations());
}

// The same over more indexes, READY ones where the fixture has none (city.zip, city.pop,
// person.name), so that other nodes seed and other predicates leave the filters.
TEST_F(GqlPredicateAccounting, PlansKeepEveryPredicateOnceOverMoreIndexes) {
  ok("CREATE INDEX city_zip ON city (zip)");
  ok("CREATE INDEX city_pop ON city (pop)");
  ok("CREATE INDEX person_name ON person (name)");
  // Uses a different seed, so the extra indexes also meet a different sequence of statements.
  run(0x9e1a004a, predicate_iterations() / 2);
}

void GqlPredicateAccounting::run(uint64_t seed, int iterations) {
  // One generator serves the whole run, so reaching a given statement again means generating all
  // those before it.
  PredicateStatementGen gen(seed);
  int planned = 0;
  int faulty = 0;
  AccountingStats stats;
  std::map<std::string, int> refusals;
  for (int i = 0; i < iterations; ++i) {
    const GeneratedStatement statement = gen.statement();
    // Adds the statement's text to any failure reported in this round.
    SCOPED_TRACE(statement.sql);
    auto select = parse_select(statement.sql);
    // Only a refusal by the planner is tolerated; a statement that does not parse ends the run.
    ASSERT_TRUE(select) << select.error().display();
    std::vector<std::string> notices;
    auto plan = plan_gql_query(db(), *select, notices);
    if (!plan) {
      std::string text = plan.error().display().substr(0, 70);
      // Digits become # so that messages differing only in a tag or in a name's number fall under
      // one entry with a common count.
      for (char& c : text)
        if (c >= '0' && c <= '9') c = '#';
      ++refusals[text];
      continue;
    }
    ++planned;
    const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    // The checks return nothing. A higher part count afterwards shows that this statement added
    // failures, and the third such statement ends the run.
    const int parts_before = result->total_part_count();
    PlanChecker(*plan, statement, stats).check();
    // EXPLAIN prints the statement, then every step with its predicates: each tag at least
    // twice.
    std::string explained;
    auto written = write_gql_plan_text(db(), *plan, notices, explained);
    EXPECT_TRUE(written) << written.error().display();
    std::vector<uint32_t> shown;
    collect_tags(explained, shown);
    for (const WrittenTag& w : statement.tags)
      EXPECT_GE(std::count(shown.begin(), shown.end(), w.tag), 2) << "tag " << w.tag << "\n"
                                                                  << explained;
    // A few faulty statements are reported, not every one.
    if (result->total_part_count() != parts_before && ++faulty >= 3) return;
  }
  std::string summary;
  // One line for each kind of refusal, shown when too few statements plan and in the verbose
  // output.
  for (const auto& [text, count] : refusals) summary += std::to_string(count) + "  " + text + "\n";
  // Most statements plan: the refusals are the label scans with an unindexed predicate and the
  // like, which the generator writes on purpose now and then.
  EXPECT_GE(planned * 2, iterations) << planned << " of " << iterations << " planned\n" << summary;
  // Only the variable's presence counts, so an empty value also turns the summary on.
  if (std::getenv("ZORVIAL_GQL_PREDICATE_VERBOSE"))
    std::printf(
        "%d of %d planned; %zu tags, %zu in seeds, %zu moved to an earlier stage, %zu in "
        "OptionalApply, %zu in ExistsApply, %zu in CallApply, %zu in union branches\n%s",
        planned, iterations, stats.tags, stats.in_seeds, stats.moved_to_earlier_stage,
        stats.in_construct[0], stats.in_construct[1], stats.in_construct[2], stats.in_construct[3],
        summary.c_str());
}

}  // namespace gql_predicate_accounting_test
}  // namespace zorvial::lang
