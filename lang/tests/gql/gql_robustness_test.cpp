// The GQL front end under random input: token streams over the GQL words, the refused words,
// every operator and bracket, literals and parameters, and mutations of valid bodies, each
// written after `SELECT * FROM GRAPH_TABLE (g`. Every text answers a statement or a QlError whose
// syntax offset lies within the text, the same answer twice; every parsed tree copies, compares,
// prints and walks; every expression of a parsed tree resolves against a small catalog to a
// GqlExpr or a QlError, and a resolved one types, prints and walks; every parsed SELECT over
// GRAPH_TABLE plans against the catalog to a plan, whose EXPLAIN text is written, or a QlError.
// Trees as deep as the operator cap allows do all of that, and longer chains fail at the
// operator past the cap.
//
// Everything runs on a thread with a small stack, so that unbounded recursion fails here
// instead of passing on a large main stack. The seeds are fixed;
// ZORVIAL_GQL_ROBUSTNESS_CASES sets how many cases of each kind run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/index/text/text_maintenance.h"
#include "lang/src/explain/gql/gql_explain.h"
#include "lang/src/gql/bind/expr_analyses.h"
#include "lang/src/gql/bind/expr_type.h"
#include "lang/src/gql/bind/expr_walks.h"
#include "lang/src/gql/bind/gql_expr_text.h"
#include "lang/src/gql/bind/param_types.h"
#include "lang/src/gql/bind/resolve_expr.h"
#include "lang/src/gql/bind/scope.h"
#include "lang/src/gql/plan_gql_query.h"
#include "lang/src/refuse/refusal_table.h"
#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/print/gql_print.h"
#include "lang/src/syntax/sql/gql_ast.h"
#include "lang/src/syntax/sql/graph_table.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/support/small_stack.h"

namespace zorvial::lang {
namespace gql_robustness_test {

using engine::GqlType;
using K = GqlType::Kind;
using Mode = ResolveCtx::Mode;

// The variable is read afresh on each call, and the random loops call this in their loop
// condition. Text that does not start with a number makes strtol answer 0, which like a negative
// count falls through to 1500; "12abc" counts as 12.
size_t gql_robustness_cases() {
  if (const char* env = std::getenv("ZORVIAL_GQL_ROBUSTNESS_CASES")) {
    long n = std::strtol(env, nullptr, 10);
    if (n > 0) return static_cast<size_t>(n);
  }
  return 1500;
}

// The trailing space belongs to the prefix. The chain and EXISTS tests add this length to their
// expected error offsets, so an edit here moves those offsets along with the text.
constexpr std::string_view kGraphPrefix = "SELECT * FROM GRAPH_TABLE (g ";

// The closing parenthesis is the last byte of the result. RandomTokenStreams relies on that when
// it pops one character to leave the table unclosed.
std::string in_graph_table(std::string_view body) {
  return std::string(kGraphPrefix) + std::string(body) + ")";
}

// The text with bytes outside printable ASCII escaped, for failure messages.
std::string shown(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // The bytes are read as unsigned char so that 0xff gives the hex digits 15 and 15; a signed char
  // would turn the shift below into a negative index. The backslash is escaped too, as \x5c, so an
  // escape in the output cannot be mistaken for text that already looked like one.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Puts a parse result into one string, so that two parses of a text compare with a single equality
// whether they succeed or fail. The "ok" and "error" heads keep a tree apart from an error that
// happens to read the same.
std::string answer_text(const QlResult<Statement>& answer) {
  return answer ? "ok " + debug_text(*answer) : "error " + answer.error().display();
}

// Visits the expressions in pattern order and descends into groups. The place handed on tells the
// resolver what the position asks for: an element's WHERE is a condition, an edge's COST a plain
// value. Whatever is neither a node nor an edge is read as a Group, and std::get throws if it is
// not one.
void for_each_pattern_expr(const std::vector<PatternElement>& elements,
                           const std::function<void(const AstExpr&, ExprPlace)>& visit) {
  for (const PatternElement& element : elements) {
    if (const auto* node = std::get_if<NodePattern>(&element.value)) {
      if (node->where_) visit(*node->where_, ExprPlace::Condition);
    } else if (const auto* edge = std::get_if<EdgePattern>(&element.value)) {
      if (edge->where_) visit(*edge->where_, ExprPlace::Condition);
      if (edge->cost) visit(*edge->cost, ExprPlace::Plain);
    } else {
      for_each_pattern_expr(std::get<PatternElement::Group>(element.value).elements, visit);
    }
  }
}

// Parses a text and puts whatever parsed through the rest of the front end.
class FrontEndProbe {
 public:
  // The catalog is held by pointer and not owned, so the database must outlive the probe. In the
  // fixture the probe is a member of the derived class and is destroyed before the base.
  FrontEndProbe(engine::Database* catalog, engine::CollectionId person, engine::CollectionId city)
      : catalog_(catalog), person_(person), city_(city) {}

  // Records a failure for a fault; the answers themselves may be anything.
  void check(const std::string& text) {
    // A failed ASSERT returns from this method only, not from the test that called it. That is why
    // the callers look at HasFatalFailure after each check and leave their loops themselves.
    auto answer = parse(text);
    if (!answer) {
      const QlError& error = answer.error();
      const std::string display = error.display();
      EXPECT_FALSE(display.empty());
      if (error.kind() == QlError::Kind::Syntax) {
        // An offset equal to the size is allowed, because an error at the end of the text has no
        // byte of its own to point at. Only an offset beyond that is a fault.
        ASSERT_LE(error.offset(), text.size()) << shown(text) << "\n" << display;
      }
    }
    const std::string first = answer_text(answer);
    // The second parse is a fresh one of the same text. A difference means that the answer depends
    // on something besides the text, such as state kept between parses or a value read before it
    // was set.
    ASSERT_EQ(answer_text(parse(text)), first) << shown(text);
    if (!answer) return;
    ++parsed_;
    const Statement::Tag tag = answer->tag();
    // Any other kind of statement is finished here: it parsed, answered the same twice, and holds
    // no graph body for the steps below.
    if (tag != Statement::Tag::GraphSelect && tag != Statement::Tag::ExplainGraphSelect) return;
    // The variant is indexed by the tag's numeric value, so the order of Statement::Tag and the
    // order of the variant's alternatives must agree. The reference points into answer, which
    // therefore has to live until the end of this method.
    const GraphTableSelect& select =
        tag == Statement::Tag::GraphSelect
            ? *std::get<static_cast<size_t>(Statement::Tag::GraphSelect)>(answer->value)
            : *std::get<static_cast<size_t>(Statement::Tag::ExplainGraphSelect)>(answer->value);
    ++graph_selects_;
    {
      // The copy is compared with the original and then printed, so a node lost in copying shows
      // in either step. The block also ends the copy's life here, which takes the recursive
      // destructor through the small stack as well.
      GraphTableSelect copy = select;
      ASSERT_TRUE(copy == select) << shown(text);
      std::string printed;
      print_gql_union(copy.body, printed);
      ASSERT_FALSE(printed.empty()) << shown(text);
    }
    if (select.outer) print_outer(*select.outer);
    // Parameters belong to the whole statement, so the table is emptied once per text and not once
    // per part. A type found for $1 in one part is still there when the next part or the outer
    // SELECT uses $1.
    params_.clear();
    // Each part starts at stage 1 with a scope of its own, also in a later chain. Names returned
    // by an earlier chain are not carried over; an expression that misses one may answer an error,
    // which the probe accepts.
    for (const GqlUnion& chain : select.body.unions) {
      if (const auto* single = std::get_if<GqlUnion::Single>(&chain.value)) {
        probe_part(single->part, 1);
      } else {
        for (const GqlPart& part : std::get<GqlUnion::Union>(chain.value).parts)
          probe_part(part, 1);
      }
    }
    if (select.outer) probe_outer(*select.outer);
    // The planner works from the parsed statement alone and shares nothing with the scopes built
    // above, so its answer may differ from the probe's for the same expression.
    plan_select(select, text);
  }

  size_t parsed() const { return parsed_; }
  size_t planned() const { return planned_; }
  size_t graph_selects() const { return graph_selects_; }
  size_t resolved() const { return resolved_; }

  // Resolves one expression in a scope of the standard names: the type's SQL name or the
  // error's display text.
  std::string resolve_one(const AstExpr& expr, Mode mode, ExprPlace place) {
    Scope scope(catalog_);
    bind_standard(scope, 1);
    // Emptied so that parameter types left by an earlier check cannot change this answer.
    params_.clear();
    std::optional<GqlType> type = resolve_in(scope, expr, mode, place);
    // Reading last_error_ is sound only on this path: resolve_in sets it before each return of no
    // type, but does not clear it when it succeeds.
    return type ? type->sql_name() : last_error_;
  }

 private:
  // The whole planner over the parsed statement: a plan, whose EXPLAIN text is written, or a
  // QlError with a text.
  void plan_select(const GraphTableSelect& select, const std::string& text) {
    std::vector<std::string> notices;
    // The notices gathered while planning are handed on to the plan writer below, so the one
    // vector has to serve both calls.
    auto plan = plan_gql_query(*catalog_, select, notices);
    if (!plan) {
      // A refusal is a good answer for random text, so only an error without words fails here.
      EXPECT_FALSE(plan.error().display().empty()) << shown(text);
      return;
    }
    // MutationsOfValidBodies wants this count above zero at its end, so a planner that refuses
    // whatever it is given cannot pass unseen.
    ++planned_;
    std::string explained;
    auto written = write_gql_plan_text(*catalog_, *plan, notices, explained);
    // From here an error is a fault, unlike one from planning: whatever the planner accepts must
    // also be writable as text.
    ASSERT_TRUE(written) << shown(text) << "\n" << written.error().display();
    EXPECT_FALSE(explained.empty()) << shown(text);
  }

  static void print_outer(const OuterSelect& outer) {
    // The text is thrown away. The calls are made for their recursion over deep trees and for the
    // odd shapes that random clauses give, not for what they print.
    std::string out;
    for (const OutputItem& item : outer.items) write_expr(item.expr, out);
    write_group_order(outer.group_by, outer.having, outer.order_by, outer.offset, outer.limit, out);
    if (outer.filter) write_expr(*outer.filter, out);
  }

  // The names random texts use, bound the way a stage's patterns and LETs bind them.
  void bind_standard(Scope& scope, uint16_t stage) const {
    // Only the LET slots carry the caller's stage. The pattern slots keep fixed pattern and
    // element numbers, whichever stage the scope stands for.
    const SlotOrigin let = SlotOrigin::of_stage(SlotOrigin::Kind::Let, stage);
    // The types are chosen to reach different resolver paths. A property of n has one table behind
    // it, while m may be a person or a city, so m.age meets an Int column in one and a Real column
    // in the other. The slot g is a list of edges, the shape a quantified edge binds, so SUM(g.w)
    // can aggregate over it.
    const struct {
      const char* name;
      GqlType type;
      SlotOrigin origin;
    } slots[] = {
        {"n", GqlType::node({person_}), SlotOrigin::pattern(0, 0)},
        {"m", GqlType::node({person_, city_}), SlotOrigin::pattern(0, 2)},
        {"c", GqlType::node({city_}), SlotOrigin::pattern(1, 0)},
        {"e", GqlType::edge({}), SlotOrigin::pattern(0, 1)},
        {"p", GqlType(K::Path), SlotOrigin::pattern(0, 0)},
        {"g", GqlType::list(GqlType::edge({})), SlotOrigin::pattern(2, 1)},
        {"x", GqlType(K::Int), let},
        {"s", GqlType(K::Text), let},
        {"l", GqlType::list(GqlType(K::Int)), let},
    };
    for (const auto& slot : slots) {
      // The scope is still empty when its callers get here and the names differ from each other,
      // so a refusal would be a fault of the scope and not of the random text.
      auto bound = scope.bind(Slot{slot.type, std::string(slot.name), slot.origin, false});
      EXPECT_TRUE(bound) << bound.error().display();
    }
  }

  // Binds the names of one MATCH before its conditions are resolved. Random text may use a name
  // twice or reuse a standard one, so the answers of bind are dropped and probing goes on with
  // whatever the scope then holds.
  void bind_patterns(Scope& scope, const MatchClause& match) {
    for (size_t i = 0; i < match.patterns.size(); ++i) {
      const PathPattern& pattern = match.patterns[i];
      const auto index = static_cast<uint16_t>(i);
      if (pattern.variable) {
        (void)scope.bind(
            Slot{GqlType(K::Path), *pattern.variable, SlotOrigin::pattern(index, 0), false});
      }
      bind_elements(scope, pattern.elements, index, false);
    }
  }

  // Binds an element's variable by how often the element can match. In `(a)((x)-[e]->(y)){1,3}(b)`
  // the names a and b are single nodes, while x, y and e sit in a group and become lists. An edge
  // with a quantifier of its own, such as `-[g]->{1,2}`, is a list outside a group too.
  void bind_elements(Scope& scope, const std::vector<PatternElement>& elements, uint16_t pattern,
                     bool grouped) {
    for (size_t j = 0; j < elements.size(); ++j) {
      const PatternElement& element = elements[j];
      const SlotOrigin origin = SlotOrigin::pattern(pattern, static_cast<uint16_t>(j));
      if (const auto* node = std::get_if<NodePattern>(&element.value)) {
        if (!node->variable) continue;
        if (grouped) {
          (void)scope.bind(Slot{GqlType::list(GqlType::node({})), *node->variable, origin, false});
        } else {
          (void)bind_element(scope, *node->variable, GqlType::node({}), origin, true);
        }
      } else if (const auto* edge = std::get_if<EdgePattern>(&element.value)) {
        if (!edge->variable) continue;
        if (grouped || edge->quantifier) {
          (void)scope.bind(Slot{GqlType::list(GqlType::edge({})), *edge->variable, origin, false});
        } else {
          (void)bind_element(scope, *edge->variable, GqlType::edge({}), origin, false);
        }
      } else {
        // A group passes true whatever surrounds it, so names stay lists at each deeper level. The
        // pattern number is kept, but element numbers start again from 0 inside the group.
        bind_elements(scope, std::get<PatternElement::Group>(element.value).elements, pattern,
                      true);
      }
    }
  }

  // Plans each EXISTS of the expression into a BOOLEAN slot as the planner does, after probing
  // its body as a stage of its own.
  void plan_exists(Scope& scope, const AstExpr& expr, uint16_t stage) {
    // The EXISTS nodes are gathered before anything is bound. The pointers lead into expr, which
    // must stay where it is for as long as the scope's records of them are used.
    std::vector<const AstExpr*> subqueries;
    collect_exists(expr, subqueries);
    for (const AstExpr* subquery : subqueries) {
      const auto* exists = subquery->get_if<AstExpr::Exists>();
      ASSERT_NE(exists, nullptr);
      // The body gets a new scope with the standard names instead of a copy of the outer one, so a
      // variable that only the outer statements bind is not visible inside.
      Scope inner(catalog_);
      bind_standard(inner, stage);
      // This closes a recursion: the body's conditions go through resolve_in, which plans their
      // EXISTS by calling this method again. Its depth follows the nesting in the text, which the
      // parser limits.
      probe_statements(inner, exists->statements, stage);
      // The slot has no name, so no variable in the text can read it; it is reached only through
      // the record added below.
      auto slot = scope.bind(Slot{GqlType(K::Bool), std::nullopt,
                                  SlotOrigin::of_stage(SlotOrigin::Kind::Exists, stage), false});
      // The record pairs the node's address with its slot. The resolver must therefore be given
      // this same expression and not a copy of it.
      if (slot) scope.exists_slots().push_back(ExistsSlot{subquery, *slot});
    }
  }

  // The planner's analyses of a parsed expression, then resolution, typing and the walks and
  // print of the resolved form. Answers the type, or none with last_error_ set.
  std::optional<GqlType> resolve_in(Scope& scope, const AstExpr& expr, Mode mode, ExprPlace place,
                                    std::optional<std::span<const GroupingKey>> keys = std::nullopt,
                                    uint16_t stage = 1) {
    // The printed form is checked here and then also passed to the resolver, so it has to be
    // written first.
    std::string printed;
    write_expr(expr, printed);
    EXPECT_FALSE(printed.empty());
    (void)expr_children(expr);
    (void)expr_contains_aggregate(expr);
    // The results of these walks are not looked at. They run so that a crash or runaway recursion
    // on a parsed tree shows up, even for an expression that the resolver refuses afterwards.
    std::vector<std::string> names;
    collect_variable_names(expr, names);
    std::vector<const AstExpr*> aggregates;
    collect_aggregates(expr, aggregates);
    // Must come before resolve_expr, since an EXISTS can be resolved to a slot only once the scope
    // has a slot recorded for it.
    plan_exists(scope, expr, stage);
    StageTypes types{scope, params_};
    auto resolved = resolve_expr(types, expr, mode, keys, place, printed);
    // An error is an acceptable answer. Its text is kept for resolve_one, and the caller sees only
    // that there is no type.
    if (!resolved) {
      last_error_ = resolved.error().display();
      return std::nullopt;
    }
    // Counted before typing, so an expression that resolves and then fails in type_of is included.
    ++resolved_;
    EXPECT_FALSE(gql_expr_text(*resolved, scope.slots()).empty());
    // The walks below run on a copy, so copying a resolved tree is tested together with reading
    // one.
    GqlExpr copy = *resolved;
    std::vector<uint16_t> read;
    expr_collect(copy, read);
    (void)check_expr_types(scope, copy);
    // Typing can still refuse an expression that resolved. The message then replaces last_error_,
    // so resolve_one reports whichever of the two steps failed.
    auto type = type_of(scope, copy);
    if (!type) {
      last_error_ = type.error().display();
      return std::nullopt;
    }
    (void)is_nullable(scope, copy, *type);
    return std::move(*type);
  }

  // Walks the statements in written order with one growing scope, so each statement sees the names
  // bound before it. CALL bodies and EXISTS bodies come back into this method with scopes of their
  // own.
  void probe_statements(Scope& scope, const std::vector<GqlStatement>& statements, uint16_t stage) {
    std::vector<std::string> mentioned;
    // Called on the whole list for its recursion alone; the names it gathers are not used.
    names_mentioned(statements, mentioned);
    for (const GqlStatement& statement : statements) {
      if (const auto* match = statement.get_if<MatchClause>()) {
        // The whole MATCH is bound first, so a WHERE inside an early element can name a variable
        // that a later element or pattern introduces.
        bind_patterns(scope, *match);
        for (const PathPattern& pattern : match->patterns) {
          for_each_pattern_expr(pattern.elements, [&](const AstExpr& expr, ExprPlace place) {
            (void)resolve_in(scope, expr, Mode::Horizontal, place, std::nullopt, stage);
          });
          // Works on the parsed condition and not on the resolved one, so it runs whether or not
          // the expressions above resolved.
          for (const PatternElement& element : pattern.elements) lift_from(element);
        }
        if (match->where_) {
          (void)resolve_in(scope, *match->where_, Mode::Horizontal, ExprPlace::Condition,
                           std::nullopt, stage);
        }
      } else if (const auto* let = statement.get_if<GqlStatement::Let>()) {
        for (const LetBinding& binding : let->bindings) {
          // The value is resolved before its own variable is bound, so in `LET x = x + 1` the x on
          // the right is an earlier one. A value without a type still binds its name, with a
          // default GqlType, so that later statements go on finding it.
          std::optional<GqlType> type = resolve_in(scope, binding.value, Mode::Horizontal,
                                                   ExprPlace::Plain, std::nullopt, stage);
          (void)scope.bind(Slot{type ? *type : GqlType(), binding.variable,
                                SlotOrigin::of_stage(SlotOrigin::Kind::Let, stage), true});
        }
      } else if (const auto* filter = statement.get_if<GqlStatement::Filter>()) {
        (void)resolve_in(scope, filter->condition, Mode::Horizontal, ExprPlace::Condition,
                         std::nullopt, stage);
      } else if (const auto* loop = statement.get_if<GqlStatement::For>()) {
        (void)resolve_in(scope, loop->list, Mode::NoAggregate, ExprPlace::Plain, std::nullopt,
                         stage);
        (void)scope.bind(Slot{GqlType(), loop->variable,
                              SlotOrigin::of_stage(SlotOrigin::Kind::For, stage), true});
      } else if (const auto* call = statement.get_if<GqlStatement::Call>()) {
        // The body runs one stage further on, in the scope that probe_part makes, so it sees the
        // standard names but not those the calling statements bound. `stage + 1` is an int, hence
        // the cast.
        probe_part(*call->body, static_cast<uint16_t>(stage + 1));
        // Afterwards the body's columns become names of the calling scope, under the calling stage
        // and without a known type. An item without an alias binds nothing here.
        for (const ReturnItem& item : call->body->ret.items) {
          if (item.alias) {
            (void)scope.bind(Slot{GqlType(), *item.alias,
                                  SlotOrigin::of_stage(SlotOrigin::Kind::Call, stage), true});
          }
        }
      }
    }
  }

  // The EXISTS lift of an element's WHERE, both as a plain and as a restricted element.
  static void lift_from(const PatternElement& element) {
    (void)element_has_exists(element);
    // Stays null for a group, which has no WHERE of its own; the elements inside the group are not
    // entered.
    const std::optional<AstExpr>* where = nullptr;
    if (const auto* node = std::get_if<NodePattern>(&element.value)) where = &node->where_;
    if (const auto* edge = std::get_if<EdgePattern>(&element.value)) where = &edge->where_;
    // Two cases end here: a null pointer means a group, an empty optional a node or an edge
    // written without WHERE.
    if (!where || !*where) return;
    for (bool restricted : {false, true}) {
      // Each pass starts from a new copy, because the lift is handed the condition itself and
      // moves conjuncts out of it. The second pass would otherwise see only what the first had
      // left.
      std::optional<AstExpr> copy = **where;
      std::vector<AstExpr> lifted;
      (void)lift_exists_conjuncts(copy, restricted, lifted);
    }
  }

  // Probes one RETURN pipeline from a fresh scope: the statements fill the scope, the grouping
  // keys are declared in it, and the RETURN and ORDER BY items are resolved last against both.
  // CALL bodies arrive here through probe_statements with a higher stage.
  void probe_part(const GqlPart& part, uint16_t stage) {
    Scope scope(catalog_);
    bind_standard(scope, stage);
    probe_statements(scope, part.statements, stage);
    std::string printed;
    write_gql_part(part, printed);
    const ReturnClause& ret = part.ret;
    std::vector<GroupingKey> keys;
    if (ret.group_by) {
      for (const AstExpr& key : *ret.group_by) {
        // A key is resolved without grouping, as it is what defines the groups. NoAggregate is
        // passed because a key has to have its value before there are groups to aggregate over.
        std::optional<GqlType> type =
            resolve_in(scope, key, Mode::NoAggregate, ExprPlace::Plain, std::nullopt, stage);
        const auto* name = key.get_if<AstExpr::Name>();
        // A key that is a plain variable keeps its name and any other expression is called "key".
        // A key that could not be typed is declared with a default type, so the items below are
        // still tested against a grouping.
        Slot slot =
            declare_grouping_key(scope, name ? name->name : "key", type ? *type : GqlType(), stage);
        auto bound = scope.bind(std::move(slot));
        // The record points at the parsed key inside part and holds the number of its slot. A key
        // whose binding is refused is left out, and the items are then resolved without it.
        if (bound) keys.push_back(GroupingKey{&key, *bound});
      }
    }
    // No value and an empty span mean different things: the first says that the RETURN has no
    // GROUP BY, the second that it has one but none of its keys could be bound.
    std::optional<std::span<const GroupingKey>> grouping;
    // The span looks into keys, so the vector must not grow after this line.
    if (ret.group_by) grouping = std::span<const GroupingKey>(keys);
    for (const ReturnItem& item : ret.items) {
      (void)resolve_in(scope, item.expr, Mode::NoAggregate, ExprPlace::ResultColumn, grouping,
                       stage);
    }
    // The aliases of the RETURN items are not bound in this scope, so an ORDER BY on an alias
    // finds another slot of that name or answers an error.
    for (const OrderItem& item : ret.order_by) {
      (void)resolve_in(scope, item.expr, Mode::NoAggregate, ExprPlace::Plain, grouping, stage);
    }
  }

  // Resolves the clauses of the outer SELECT as stage 0, over columns that come from the RETURN of
  // stage 1.
  void probe_outer(const OuterSelect& outer) {
    Scope scope(catalog_);
    bind_standard(scope, 0);
    // These are the aliases that the texts in valid_statements use, such as x.a, v, nm and k. They
    // are bound as nullable TEXT whatever the graph body returned, so the types found here need
    // not be those of the planner.
    for (const char* column : {"a", "v", "nm", "k"}) {
      (void)scope.bind(Slot{GqlType(K::Text), std::string(column),
                            SlotOrigin::of_stage(SlotOrigin::Kind::Return, 1), true});
    }
    for (const OutputItem& item : outer.items) {
      (void)resolve_in(scope, item.expr, Mode::NoAggregate, ExprPlace::ResultColumn);
    }
    if (outer.filter) {
      (void)resolve_in(scope, *outer.filter, Mode::NoAggregate, ExprPlace::Condition);
    }
    if (outer.group_by) {
      for (const AstExpr& key : *outer.group_by) {
        (void)resolve_in(scope, key, Mode::NoAggregate, ExprPlace::Plain);
      }
    }
    if (outer.having) {
      (void)resolve_in(scope, *outer.having, Mode::NoAggregate, ExprPlace::Condition);
    }
    for (const OrderItem& item : outer.order_by) {
      (void)resolve_in(scope, item.expr, Mode::NoAggregate, ExprPlace::Plain);
    }
  }

  engine::Database* catalog_;
  engine::CollectionId person_;
  engine::CollectionId city_;
  // Shared by the parts and the outer SELECT of one text; check and resolve_one each empty it
  // before they resolve.
  ParamTable params_;
  // The message of the latest resolution or typing that failed, left in place by later successes.
  std::string last_error_;
  // The four counts grow over the life of the probe. SetUp builds a new probe for each test, so
  // they start at zero there.
  size_t parsed_ = 0;
  size_t graph_selects_ = 0;
  size_t resolved_ = 0;
  size_t planned_ = 0;
};

// Valid bodies, each written after `SELECT * FROM GRAPH_TABLE (g` and closed by `)`.
const std::vector<std::string>& valid_bodies() {
  // Built on the first call and kept, so callers may hold references into it. A new body has to
  // parse as it stands, since MutationsOfValidBodies asserts that before it changes anything, but
  // it need not resolve or plan.
  static const std::vector<std::string> bodies = [] {
    std::vector<std::string> out = {
        "MATCH (a)-[e]->(b) RETURN a, b",
        "MATCH (a)-[e]->(b) RETURN a, b NEXT MATCH (m) RETURN m",
        "MATCH (n) RETURN n.name AS a",
        "MATCH p = ANY SHORTEST (a)-[e IS knows]->{1,5}(b) RETURN p",
        "MATCH (a)-[e]->*(b) RETURN a",
        "MATCH (a)<-[e]-?(b) RETURN a",
        "MATCH (a)-[e]-{3}(b) RETURN a",
        "MATCH (a)->{2,}(b) RETURN a",
        "MATCH (a)-{0,4294967295}(b) RETURN a",
        "MATCH (a)->(b)<-(c)-(d) RETURN a",
        "MATCH (a)((b)-[e]->(c)){2,}(d) RETURN a",
        "MATCH ((a)-[e]->(b))+ RETURN a",
        "MATCH (n IS Person|Place) RETURN n",
        "MATCH (where TRUE) RETURN 1",
        "MATCH (\"where\") RETURN \"where\"",
        "MATCH (A), (\"A\") RETURN A",
        "MATCH (n IS person) RETURN n.Name",
        "MATCH (a) RETURN a UNION ALL MATCH (b) RETURN b UNION ALL MATCH (c) RETURN c",
        "MATCH (a) CALL (a) { MATCH (a)-[e]->(b) RETURN b } RETURN b",
        "MATCH (a) CALL () { MATCH (c) RETURN c } RETURN a NEXT MATCH (z) RETURN z",
        "MATCH (x) RETURN x LIMIT 5",
        "MATCH (x) RETURN x OFFSET 2 LIMIT 5",
        "MATCH (x) RETURN *",
        "MATCH (a) WHERE EXISTS { (a)-[e]->(b) WHERE e.w > 1 } RETURN a",
        "MATCH (a) WHERE EXISTS { MATCH (a)-[e]->(b) RETURN b } RETURN a",
        "MATCH (a) WHERE EXISTS { MATCH (a) RETURN DISTINCT a } RETURN a",
        "MATCH (a:Person)->(b) WHERE a.age > 30 RETURN b.name AS n ORDER BY n DESC LIMIT 5",
        "MATCH (n IS A|B WHERE n.x = 1) RETURN n",
        "MATCH (a)-[e COST e.w]->(b) RETURN a",
        "MATCH (a)-[COST 1]-(b) RETURN a",
        "MATCH (a)-[e]->+(b) RETURN a",
        "MATCH (a)<-(b)-(c)-[e]->*(d)-[f]->?(x) RETURN a",
        "MATCH ((a)-[e]->(b)){2} RETURN a",
        "MATCH TRAIL (a)-[e]->{2,}(b) RETURN DISTINCT *",
        "optional match (a), (b) return count(distinct a) as c group by b offset $1 limit 2",
        "MATCH (a) LET x = 1, y = a.v FILTER x < y FOR z IN [1, 2] RETURN z",
        "MATCH (a) RETURN a UNION DISTINCT MATCH (b) RETURN b",
        "MATCH (a) RETURN a UNION ALL MATCH (b) RETURN b NEXT MATCH (c) RETURN c",
        "match (a:Person)->(b)<-[r IS x|y WHERE r.w >= 2 COST r.w]-(c) where a.age > 30 return b",
        "MATCH p = ACYCLIC (a)((x)-[e]->(y)){1,3}(b) RETURN PATH_LENGTH(p) AS l ORDER BY l",
        "MATCH ANY CHEAPEST (a)-[e COST e.c]->*(b) RETURN a, b LIMIT 10",
        "MATCH (a) LET s = SUM(a.x) FILTER NOT s IS NULL RETURN s",
        "MATCH (a) RETURN a.x + 2 * 3 AS v, CASE WHEN a.y THEN 'y' END UNION ALL MATCH (b) RETURN "
        "b.x AS v, 'n'",
        "MATCH (a) WHERE to_tsvector('simple', a.bio) @@ to_tsquery('simple', $1) RETURN "
        "bm25(a.bio, $1) AS s ORDER BY s DESC",
        "MATCH (a)-[e]-(b) WHERE a.v <=> $2 < 0.5 RETURN a, 9223372036854775807, -2.5e-7, 'it''s'",
        "MATCH (n IS person)-[e]->(m) WHERE n.age = $1 AND m.name = $2 RETURN n._key AS k",
        "MATCH (n IS person) LET t = n.age * 2 FILTER t > 10 RETURN t, n.score",
        "MATCH p = (n IS person)-[e]->{1,3}(m) LET w = SUM(e.w) RETURN ELEMENT_ID(n), w",
        "MATCH (n IS person) WHERE to_tsvector('simple', n.bio) @@ to_tsquery('simple', 'a') "
        "RETURN n.name",
        "MATCH (n IS person|city) RETURN n.age AS a ORDER BY a",
        "MATCH (n IS person) RETURN n.age, COUNT(*) GROUP BY n.age",
        "MATCH (n IS person) FOR q IN [n.age, 2] RETURN q",
        "MATCH (n) WHERE n.loc IS NOT NULL AND ST_DWithin(n.loc, ST_MakePoint(13.4, "
        "52.5)::geography, 500) RETURN n",
        "MATCH (n) RETURN ST_Distance(n.loc, ST_MakePoint(1, 2)::geography) AS d",
        "MATCH (n) RETURN n.v <-> '[1,2]'::vector AS d ORDER BY d LIMIT $3",
        "MATCH WALK (a)-[e]->(b) RETURN IS_TRAIL(p), NODES(p), EDGES(p), LABELS(a)",
        "MATCH (n) RETURN n.x IN (1, 2, 3), n.x NOT IN $1, n.x::BIGINT, CAST(n.x AS DATE)",
        "MATCH (n) RETURN COALESCE(n.a, n.b, 1), NULLIF(n.a, ''), SUBSTRING(n.s FROM 2 FOR 3)",
        "MATCH (n) RETURN ABS(-3), SQRT(4.0), POWER(2, 10), EXP(1), LN(2), LOWER(n.s), "
        "UPPER(n.s), TRIM(n.s), LENGTH(n.s), CONCAT(n.s, 'x')",
        "MATCH (n) RETURN MIN(n.a), MAX(n.a), AVG(n.a), ARRAY_AGG(n.a), COUNT(DISTINCT n.a)",
        "MATCH (n) RETURN 9007199254740993, -9223372036854775808, 18446744073709551616, 1e16, "
        "0.00001, 1.0",
        "MATCH (n) RETURN [1, 2.5], [], [NULL, 1], [$1], x IS NULL IS NOT NULL, - -5, -(n.a)",
    };
    // Expressions of the grammar's own cases, each in a WHERE and in a RETURN.
    const char* const expressions[] = {
        "a OR b AND NOT c = 1",
        "1 + 2 * 3 ^ 2",
        "2 - 3 - 4",
        "2 ^ 3 ^ 2",
        "a || b <=> c",
        "x IS NULL IS NOT NULL",
        "-3",
        "- -5",
        "-(a)",
        "CASE WHEN a THEN 1 END",
        "CASE x WHEN 1 THEN 'a' ELSE 'b' END",
        "x::timestamptz = x::date",
        "x::bigint + x::double precision",
        "x::jsonb IS NULL",
        "x::TEXT::BIGINT",
        "to_tsvector('simple', n.bio) @@ to_tsquery('simple', 'a')",
        "n < m",
        "n = e",
        "x IN (1, n)",
        "[1, 'a']",
        "[1, $1, 2.5]",
        "n.born > n.age",
        "ELEMENT_ID(p) = SOURCE_NODE_ID(n)",
        "n.name = $1 AND n.age = $1",
        "n.age IN $1 AND $2 = $3 AND LOWER($4) = 'a'",
        "SUM(e.w) > 1",
        "SUM(g.w) + COUNT(g) > 1",
        "bm25(n.bio, 'fast car') > 0.5",
        "ST_Intersects(n.shape, ST_MakeEnvelope(0, 0, 1, 1, 4326)::geography)",
        "ARRAY_LENGTH(NODES(p)) >= PATH_LENGTH(p)",
        "n.a + n.b + m.c = 1.0",
        "EXISTS { MATCH (n)-[e]->(m) RETURN m } AND n.age > 1",
        "'it''s' || n.name || 'x' <> ''",
    };
    for (const char* expr : expressions) {
      // The pattern around the expression binds n, e, m, p, c, g and d, with g under a quantifier
      // and so a list. Names such as a and x stay unbound in the text, so the planner may refuse
      // those expressions while the probe, which knows x, goes further.
      out.push_back(std::string("MATCH (n IS person)-[e]->(m), p = (c)-[g]->{1,2}(d) WHERE ") +
                    expr + " RETURN n");
      // The same expression as a result column, where it need not be a condition. This pattern
      // binds only n, e and m, so p and g are known to the probe's standard scope but not to the
      // planner.
      out.push_back(std::string("MATCH (n)-[e]->(m) RETURN ") + expr + " AS v");
    }
    return out;
  }();
  return bodies;
}

// Whole statements with an outer SELECT.
const std::vector<std::string>& valid_statements() {
  // Used as written, without in_graph_table. Each has to be a SELECT over GRAPH_TABLE or an
  // EXPLAIN of one, because the mutation test expects the probe's count of such statements to
  // equal the size of its corpus.
  static const std::vector<std::string> statements = {
      "SELECT * FROM GRAPH_TABLE (g MATCH (a)-[e]->(b) RETURN a, b) LIMIT 10",
      "SELECT x.a FROM GRAPH_TABLE (g MATCH (n) RETURN n.name AS a) AS x WHERE x.a <> 'z' ORDER "
      "BY x.a OFFSET 5",
      "SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) AS Friends",
      "SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) AS \"Friends\"",
      "SELECT * FROM GRAPH_TABLE (MyGraph MATCH (n) RETURN n)",
      "SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) LIMIT 5 OFFSET 2",
      "SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) OFFSET 2 LIMIT 5",
      "SELECT * FROM GRAPH_TABLE (g MATCH (n) RETURN n) LIMIT $2",
      "SELECT DISTINCT v, COUNT(*) AS k FROM GRAPH_TABLE (g MATCH (n IS person) RETURN n.age AS "
      "v) t GROUP BY v HAVING COUNT(*) > 1 ORDER BY k DESC, v LIMIT 3",
      "SELECT a || '-' AS nm, a IS NULL FROM GRAPH_TABLE (g MATCH (n) RETURN n.name AS a) t "
      "WHERE a IN ('x', 'y') OR a IS NOT NULL",
      "EXPLAIN SELECT * FROM GRAPH_TABLE (g MATCH (n)-[e]->(m) WHERE n.age > $1 RETURN m._key)",
  };
  return statements;
}

// Pieces of random token streams: the GQL words, the refused words, the names and labels the
// catalog and the probe know, every operator and bracket, literals and parameters.
const std::vector<std::string>& gql_vocabulary() {
  static const std::vector<std::string> words = [] {
    // Some numbers come in pairs around a limit: 4294967295 and 4294967296 around the end of 32
    // bits, 9223372036854775807 and 9223372036854775808 around the end of signed 64 bits. Others
    // have no partner, such as a lone quote-free `frobnicate`, a name that the catalog does not
    // declare.
    std::vector<std::string> out = {"MATCH",
                                    "OPTIONAL",
                                    "FILTER",
                                    "LET",
                                    "FOR",
                                    "CALL",
                                    "RETURN",
                                    "NEXT",
                                    "UNION",
                                    "ANY",
                                    "SHORTEST",
                                    "CHEAPEST",
                                    "ALL",
                                    "WALK",
                                    "TRAIL",
                                    "ACYCLIC",
                                    "SIMPLE",
                                    "WHERE",
                                    "COST",
                                    "IS",
                                    "AS",
                                    "ORDER",
                                    "BY",
                                    "GROUP",
                                    "LIMIT",
                                    "OFFSET",
                                    "DISTINCT",
                                    "EXISTS",
                                    "CASE",
                                    "WHEN",
                                    "THEN",
                                    "ELSE",
                                    "END",
                                    "AND",
                                    "OR",
                                    "NOT",
                                    "IN",
                                    "NULL",
                                    "TRUE",
                                    "FALSE",
                                    "MISSING",
                                    "ASC",
                                    "DESC",
                                    "SELECT",
                                    "FROM",
                                    "GRAPH_TABLE",
                                    "HAVING",
                                    "JOIN",
                                    "COLUMNS",
                                    "INTERSECT",
                                    "EXCEPT",
                                    "CAST",
                                    "COUNT",
                                    "SUM",
                                    "AVG",
                                    "MIN",
                                    "MAX",
                                    "ARRAY_AGG",
                                    "ABS",
                                    "SQRT",
                                    "POWER",
                                    "EXP",
                                    "LN",
                                    "LOWER",
                                    "UPPER",
                                    "TRIM",
                                    "LENGTH",
                                    "SUBSTRING",
                                    "CONCAT",
                                    "COALESCE",
                                    "NULLIF",
                                    "PATH_LENGTH",
                                    "PATH_FIRST",
                                    "PATH_LAST",
                                    "NODES",
                                    "EDGES",
                                    "IS_ACYCLIC",
                                    "IS_TRAIL",
                                    "ELEMENT_ID",
                                    "SOURCE_NODE_ID",
                                    "DESTINATION_NODE_ID",
                                    "LABELS",
                                    "PROPERTY_NAMES",
                                    "ARRAY_LENGTH",
                                    "frobnicate",
                                    "bm25",
                                    "to_tsvector",
                                    "to_tsquery",
                                    "ST_DWithin",
                                    "ST_Intersects",
                                    "ST_Within",
                                    "ST_Contains",
                                    "ST_Distance",
                                    "ST_MakePoint",
                                    "ST_MakeEnvelope",
                                    "ST_SetSRID",
                                    "geography",
                                    "geometry",
                                    "TEXT",
                                    "BIGINT",
                                    "DOUBLE",
                                    "PRECISION",
                                    "BOOLEAN",
                                    "JSONB",
                                    "DATE",
                                    "TIMESTAMPTZ",
                                    "VECTOR",
                                    "int",
                                    "n",
                                    "m",
                                    "c",
                                    "e",
                                    "p",
                                    "g",
                                    "x",
                                    "s",
                                    "l",
                                    "a",
                                    "b",
                                    "person",
                                    "city",
                                    "knows",
                                    "name",
                                    "age",
                                    "score",
                                    "born",
                                    "bio",
                                    "_key",
                                    "\"A\"",
                                    "\"\"",
                                    "\"x\"\"y\"",
                                    "'simple'",
                                    "'it''s'",
                                    "''",
                                    "'[1,2]'",
                                    "0",
                                    "1",
                                    "2",
                                    "3",
                                    "4294967295",
                                    "4294967296",
                                    "2.5",
                                    "1e16",
                                    "0.00001",
                                    "2.5e-7",
                                    "1e999",
                                    "9007199254740992",
                                    "9007199254740993",
                                    "9223372036854775807",
                                    "9223372036854775808",
                                    "18446744073709551616",
                                    "$0",
                                    "$1",
                                    "$2",
                                    "$18446744073709551615",
                                    "(",
                                    ")",
                                    "[",
                                    "]",
                                    "{",
                                    "}",
                                    ",",
                                    ".",
                                    ";",
                                    ":",
                                    "::",
                                    "*",
                                    "=",
                                    "<>",
                                    "!=",
                                    "<",
                                    "<=",
                                    ">",
                                    ">=",
                                    "+",
                                    "-",
                                    "/",
                                    "%",
                                    "^",
                                    "||",
                                    "|",
                                    "&",
                                    "&&",
                                    "!",
                                    "?",
                                    "@@",
                                    "<=>",
                                    "<->",
                                    "<#>",
                                    "->",
                                    "<-",
                                    "-[",
                                    "]->",
                                    "<-[",
                                    "]-",
                                    "~",
                                    "--",
                                    "/*",
                                    "*/"};
    // Every construct of the GQL refusal rows, whole and word by word.
    for (const refuse::RefusalRow& row : refuse::GQL_TABLE) {
      const std::string construct = row.construct;
      // The construct goes in whole, so that the words of a refused phrase meet in the right order
      // far more often than separate picks would bring them together.
      out.push_back(construct);
      size_t start = 0;
      // Cuts the construct at single spaces. For "AB CD", of size 5, the first pass takes 0 to 2
      // and moves start to 3. The second finds no space, takes 3 to 5 and moves start to 6, which
      // ends the loop. Two spaces in a row give an empty word, which is skipped.
      while (start < construct.size()) {
        size_t end = construct.find(' ', start);
        if (end == std::string::npos) end = construct.size();
        if (end > start) out.push_back(construct.substr(start, end - start));
        start = end + 1;
      }
    }
    // Repeats are kept. A construct of one word goes in twice, and since picks are uniform over
    // the entries it is drawn more often than a word listed once.
    return out;
  }();
  return words;
}

// The byte ranges of a text's tokens, each with the spacing after it; the text whole when it
// does not tokenize.
std::vector<std::string> token_pieces(const std::string& text) {
  std::vector<std::string> out;
  auto tokens = tokenize(text);
  if (!tokens) return {text};
  // Each piece runs from its token to the start of the next, so the last token only closes the
  // piece before it. For "MATCH (n)" with tokens at 0, 6, 7 and 8 and a last one at 9, the pieces
  // are "MATCH ", "(", "n" and ")".
  for (size_t i = 0; i + 1 < tokens->size(); ++i) {
    out.push_back(text.substr((*tokens)[i].offset, (*tokens)[i + 1].offset - (*tokens)[i].offset));
  }
  // The result must not be empty, because the mutation test takes a random number modulo its size.
  if (out.empty()) out.push_back(text);
  return out;
}

// No separator is needed, since each piece from token_pieces carries the spacing that followed it.
std::string joined_pieces(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& piece : pieces) out += piece;
  return out;
}

// Supplies a small catalog, with a person and a city table and a text index, and a probe over it.
// SetUp runs for each test, so no test sees the parameters or counts of another.
class GqlRobustnessTest : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    using engine::Kind;
    // The columns match the names in the test texts. Here age is an Int and in city it is a Real,
    // so a node that may be either has two types for one property. The born column is stored as an
    // Int and has TIMESTAMP as its declared type, which sets it apart from age.
    person_ = table("person",
                    {{"name", Kind{Kind::Text}},
                     {"age", Kind{Kind::Int}},
                     {"score", Kind{Kind::Real}},
                     {"born", Kind{Kind::Int}},
                     {"bio", Kind{Kind::Text}}},
                    {{"born", "TIMESTAMP"}});
    city_ = table("city", {{"age", Kind{Kind::Real}}});
    // The index over bio gives the texts with bm25 and to_tsvector something to plan against.
    engine::IndexRequest r;
    r.collection = person_;
    r.name = "text_bio";
    r.field = "bio";
    r.kind = engine::Kind{engine::Kind::Text};
    r.family = engine::IndexFamily::Text;
    r.per_index_tree = false;
    auto id = engine::create_index(db(), r);
    ASSERT_TRUE(id) << id.error().display();
    // The corpus is written for the index just created, and both are committed together before the
    // build step starts.
    auto corpus = engine::write_empty_text_corpus(db(), *id);
    ASSERT_TRUE(corpus) << corpus.error().display();
    commit();
    auto built = engine::build_index_step(db(), *id, 256);
    ASSERT_TRUE(built) << built.error().display();
    commit();
    // Comes last on purpose. A fatal failure above makes GoogleTest skip the test body, so the
    // tests can use probe_ without asking whether it holds a value.
    probe_.emplace(&db(), person_, city_);
  }

  engine::CollectionId person_;
  engine::CollectionId city_;
  // Optional because the database and the two collection ids exist only once SetUp has run.
  std::optional<FrontEndProbe> probe_;
};

TEST_F(GqlRobustnessTest, RandomTokenStreams) {
  testing::run_on_small_stack([&] {
    // With a fixed seed a failing case comes back on the next run. The draws are made one case
    // after another, so a larger case count repeats the same cases first and adds new ones after
    // them.
    std::mt19937_64 random(0x9e110001);
    const std::vector<std::string>& words = gql_vocabulary();
    auto stream = [&](size_t length) {
      std::string text;
      for (size_t i = 0; i < length; ++i) {
        text += words[random() % words.size()];
        // About one word in four is joined to the next without a space, so pieces can merge into
        // other tokens: "<" and "=" into "<=", or "1" and "2" into "12".
        text += (random() % 4 == 0) ? "" : " ";
      }
      return text;
    };
    for (size_t index = 0; index < gql_robustness_cases(); ++index) {
      std::string body;
      // The shapes take turns, so 1500 cases give 375 of each.
      switch (index % 4) {
        case 0:  // a stream alone
          // The length is 0 to 39 words, so an empty body is among the cases.
          body = stream(random() % 40);
          break;
        case 1:  // a pattern-shaped stream
          // Either stream can be empty, which leaves a MATCH without a pattern or a RETURN without
          // items.
          body = "MATCH " + stream(random() % 20) + " RETURN " + stream(random() % 6);
          break;
        case 2:  // a stream in an element and in a WHERE
          // The valid text around the two gaps brings the parser into an element's WHERE and a
          // clause's WHERE before the noise begins, which a stream alone seldom reaches.
          body = "MATCH (n IS person WHERE " + stream(random() % 12) + ")-[e]->(m) WHERE " +
                 stream(random() % 20) + " RETURN n";
          break;
        default:  // a stream among the RETURN items
          body = "MATCH (n)-[e]->(m) RETURN " + stream(random() % 25);
      }
      std::string text = in_graph_table(body);
      // Takes off the parenthesis that in_graph_table put last, in about one case of eight.
      if (random() % 8 == 0) text.pop_back();  // unclosed
      // Drawn separately from the line above, so the extra words may follow a closed table, where
      // outer clauses stand, or run on inside one that was left open.
      if (random() % 8 == 0) text += " " + stream(random() % 8);
      probe_->check(text);
      if (::testing::Test::HasFatalFailure()) return;
    }
  });
}

TEST_F(GqlRobustnessTest, MutationsOfValidBodies) {
  // Holds complete statements of both kinds, so the code below need not know which ones were
  // wrapped.
  std::vector<std::string> corpus;
  for (const std::string& body : valid_bodies()) corpus.push_back(in_graph_table(body));
  for (const std::string& statement : valid_statements()) corpus.push_back(statement);
  testing::run_on_small_stack([&] {
    for (const std::string& text : corpus) {
      // The unchanged texts must parse. Otherwise the mutations would start from texts that are
      // already wrong and would test little beyond the first error.
      auto answer = parse(text);
      ASSERT_TRUE(answer) << text << "\n" << answer.error().display();
      probe_->check(text);
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Read before the mutations begin, as they add to the same count. Equality shows that each
    // corpus text went on to the graph checks and did not stop as some other statement.
    EXPECT_EQ(probe_->graph_selects(), corpus.size());
    // Besides the punctuation there are a zero byte, a control byte and pieces of UTF-8: \xc3 and
    // \xe2 open a sequence, \xa0 and \x80 continue one, and \xff occurs in none. A single one of
    // them put into ASCII text is malformed.
    const char kBytes[] = {'\0', '\x7f', '\xff', '\xc3', '\xa0', '\xe2', '\x80', '"', '\'', '$',
                           '(',  ')',    '[',    ']',    '{',    '}',    '-',    '>', '<',  '|',
                           '/',  '*',    ' ',    '\n',   ':',    '.',    'e',    '0', '@',  '#',
                           '\\', '`',    '&',    '!',    '%',    '?',    ','};
    std::mt19937_64 random(0x9e110002);
    for (size_t index = 0; index < gql_robustness_cases(); ++index) {
      const std::string& base = corpus[random() % corpus.size()];
      std::vector<std::string> pieces = token_pieces(base);
      // Safe to take modulo the size, as token_pieces answers at least one piece.
      const size_t at = random() % pieces.size();
      std::string text;
      switch (random() % 6) {
        case 0:  // a token deleted
          pieces.erase(pieces.begin() + static_cast<long>(at));
          text = joined_pieces(pieces);
          break;
        case 1:  // a token duplicated
          // The inserted value is an element of the same vector. The standard requires insert to
          // cope with that, even when it has to move the elements.
          pieces.insert(pieces.begin() + static_cast<long>(at), pieces[at]);
          text = joined_pieces(pieces);
          break;
        case 2:  // two tokens swapped
          // The second index may equal the first; the text then stays as it was and is simply
          // checked once more.
          std::swap(pieces[at], pieces[random() % pieces.size()]);
          text = joined_pieces(pieces);
          break;
        case 3:  // a byte inserted
          text = base;
          // The position may equal the size, which appends the byte. The form of insert with a
          // count and a char also takes the zero byte, which a C string would end at.
          text.insert(random() % (text.size() + 1), 1, kBytes[random() % sizeof kBytes]);
          break;
        case 4:  // a byte replaced
          text = base;
          // The new byte can be the same as the old one, which leaves a valid text.
          text[random() % text.size()] = kBytes[random() % sizeof kBytes];
          break;
        default:  // the text cut anywhere
          // The length runs from 0 to the whole text, so both the empty text and the uncut one can
          // come up.
          text = base.substr(0, random() % (base.size() + 1));
      }
      probe_->check(text);
      if (::testing::Test::HasFatalFailure()) return;
    }
  });
  // These two keep the test from passing on nothing: the probe accepts errors as answers, so a
  // resolver or planner that refused each text would otherwise go unnoticed.
  EXPECT_GT(probe_->resolved(), 0u);
  EXPECT_GT(probe_->planned(), 0u);
}

// Writes the head once and then the piece the given number of times: head "n.age", piece " + 1"
// and 2 give "n.age + 1 + 1". An empty head gives a run of prefixes.
std::string repeated(std::string_view head, std::string_view piece, size_t times) {
  std::string out(head);
  for (size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

// Expects a body whose first chain is a single part with at least one RETURN item; std::get throws
// if that chain is a UNION. The reference leads into select and is good only while the parsed
// answer lives.
const AstExpr& return_expr(const GraphTableSelect& select) {
  return std::get<GqlUnion::Single>(select.body.unions.front().value).part.ret.items.front().expr;
}

// Each chain kind at height 255, the deepest the parser reads: as a RETURN item it parses,
// copies, prints, resolves and types on the small stack. NOT and unary minus count a nesting
// level each, as do parentheses and calls, so their trees reach 255 through an operator chain
// below the nesting limit; a 255-deep tree of NOTs and of minus signs is built directly.
TEST_F(GqlRobustnessTest, DeepTreesParsePrintResolveAndType) {
  // The type is written as resolve_one gives it, which is the SQL name of the type or, on failure,
  // an error text. A wrong case therefore shows its error in the comparison.
  struct Case {
    std::string expr;
    const char* type;  // of the resolved RETURN item
  };
  // Heights count operators from a leaf at 0. In the first row `n.age = 1` is already 1, and 254
  // ORs make 255. The NOT row adds 20 + 234 + 1, the minus row 20 + 235. Parentheses and calls
  // take a nesting level but add no height, so the last two rows are 20 + 235. Twenty levels keep
  // clear of the nesting limit of 32.
  const std::vector<Case> cases = {
      {repeated("n.age = 1", " OR n.age = 1", 254), "BOOLEAN"},
      {repeated("n.age = 1", " AND n.age = 1", 254), "BOOLEAN"},
      {repeated("n.age", " + 1", 255), "BIGINT"},
      {repeated("n.name", " || 'a'", 255), "TEXT"},
      {repeated("n.age", "::TEXT", 255), "TEXT"},
      {repeated("n.age", " IS NULL", 255), "BOOLEAN"},
      {repeated("", "NOT ", 20) + "(" + repeated("n.age = 1", " OR n.age = 1", 234) + ")",
       "BOOLEAN"},
      {repeated("", "- ", 20) + "(" + repeated("n.age", " + 1", 235) + ")", "BIGINT"},
      {repeated("", "(", 20) + repeated("n.age", " + 1)", 20) + repeated("", " + 1", 235),
       "BIGINT"},
      {repeated("", "ABS(", 20) + repeated("n.age", " + 1)", 20) + repeated("", " * 2", 235),
       "BIGINT"},
  };
  testing::run_on_small_stack([&] {
    for (const Case& c : cases) {
      const std::string text = in_graph_table("MATCH (n IS person) RETURN " + c.expr + " AS v");
      auto answer = parse(text);
      ASSERT_TRUE(answer) << c.expr.substr(0, 60) << "\n" << answer.error().display();
      const GraphTableSelect& select =
          *std::get<static_cast<size_t>(Statement::Tag::GraphSelect)>(answer->value);
      const AstExpr& expr = return_expr(select);
      // Pins the depth itself. A chain that the parser shaped differently would otherwise pass
      // while testing a shallower tree.
      EXPECT_EQ(expr.height, 255u) << c.expr.substr(0, 60);
      probe_->check(text);
      if (::testing::Test::HasFatalFailure()) return;
      // Done after check, which works on its own parse of the text, so this resolves the tree from
      // the parse above in the standard scope. The mode and the place are those that probe_part
      // uses for a RETURN item.
      EXPECT_EQ(probe_->resolve_one(expr, Mode::NoAggregate, ExprPlace::ResultColumn), c.type)
          << c.expr.substr(0, 60);
    }
    // Trees no text reads as deep: 255 NOTs and 255 minus signs over a property.
    AstExpr nots = AstExpr(AstExpr::IsNull{AstExpr(AstExpr::Property{"n", "age"}), false});
    // The IS NULL node underneath already has height 1 and gives NOT a BOOLEAN to work on, so 254
    // wrappings bring the tree to 255. Moving the tree into each new node avoids copying it 254
    // times.
    for (int i = 0; i < 254; ++i) nots = AstExpr(AstExpr::Not{std::move(nots)});
    AstExpr negs = AstExpr(AstExpr::Property{"n", "age"});
    // A property has height 0, so here it takes 255 wrappings.
    for (int i = 0; i < 255; ++i) negs = AstExpr(AstExpr::Neg{std::move(negs)});
    for (const AstExpr* tree : {&nots, &negs}) {
      EXPECT_EQ(tree->height, 255u);
      // There is no text to give to check, so copying, comparing, printing and resolving are
      // called here one by one, on the small stack.
      AstExpr copy = *tree;
      EXPECT_TRUE(ast_expr_eq(copy, *tree));
      // Each operator prints at least one character and the property adds more, so a text this
      // short would have lost some of them.
      EXPECT_GT(expr_text(copy).size(), 255u);
      EXPECT_EQ(probe_->resolve_one(copy, Mode::NoAggregate, ExprPlace::Plain),
                tree == &nots ? "BOOLEAN" : "BIGINT");
    }
  });
}

// Chains of 100,000 operators fail at the operator past the cap, the 257th of a chain whose
// every operator adds a level; deep prefixes fail at the nesting limit.
TEST_F(GqlRobustnessTest, LongChainsFailAtTheCap) {
  // Compared as part of the whole message, so a change of its wording in the parser has to be made
  // here too.
  const std::string chain_error = "an expression chains more than 256 operators";
  struct Case {
    std::string head;
    std::string piece;
  };
  // A piece may start with a space or, like "::TEXT", directly with its operator. The offset
  // computed below allows for both.
  const Case chains[] = {
      {"1", " + 1"},   {"n.a", " - 1"},       {"a", " OR a"},    {"a", " AND a"},
      {"s", " || s"},  {"n.age", "::TEXT"},   {"x", " IS NULL"}, {"2", " * 2"},
      {"v", " <-> v"}, {"x", " IS NOT NULL"},
  };
  testing::run_on_small_stack([&] {
    for (const Case& c : chains) {
      const std::string expr = repeated(c.head, c.piece, 100000);
      const std::string text = in_graph_table("MATCH (n) RETURN " + expr);
      auto answer = parse(text);
      ASSERT_FALSE(answer) << c.piece;
      // Skips the head and 256 whole pieces to reach the 257th, and one byte more where a piece
      // starts with a space. For "1" and " + 1" that is 29 + 17 + 1 + 256 * 4 + 1, so byte 1072.
      const size_t at = kGraphPrefix.size() + std::string_view("MATCH (n) RETURN ").size() +
                        c.head.size() + 256 * c.piece.size() + (c.piece.front() == ' ' ? 1 : 0);
      EXPECT_EQ(answer.error().display(),
                "syntax error at byte " + std::to_string(at) + ": " + chain_error)
          << c.piece;
      // The same failing text goes through the probe too, which parses it twice more and checks
      // the offset against the size.
      probe_->check(text);
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Each of these takes a nesting level without needing its operand first. The brackets are
    // never closed in the text, which does not matter, as the limit is passed long before the end.
    for (const char* prefix : {"NOT ", "- ", "(", "ABS(", "[", "CASE WHEN "}) {
      const std::string text =
          in_graph_table("MATCH (n) WHERE " + repeated("", prefix, 100000) + "x RETURN n");
      auto answer = parse(text);
      ASSERT_FALSE(answer) << prefix;
      // Only the wording is compared, not the byte, since the prefixes differ in length and in
      // where their level is counted.
      EXPECT_NE(answer.error().display().find("statement nests deeper than 32"), std::string::npos)
          << prefix << ": " << answer.error().display();
      probe_->check(text);
      if (::testing::Test::HasFatalFailure()) return;
    }
  });
}

// Nested EXISTS bodies whose WHERE chains are `chains` AND operators, outermost first, each
// body's chain over the EXISTS nested in it: the text, and for each height from 1 the byte of
// the operator (an AND or an EXISTS) whose node reaches it.
struct NestedExists {
  // A bare expression, without the MATCH and RETURN around it; the offsets below count from its
  // start.
  std::string text;
  // Entry h - 1 belongs to height h, so the size of the vector is the height of the whole
  // expression. The offsets need not rise, as an EXISTS stands before the body it is higher than.
  std::vector<size_t> operator_at;
};

// Builds from the innermost body outwards and needs at least one chain length. For {1, 2} the
// inner text is "TRUE AND TRUE AND TRUE" with operators at 5 and 14. The head of 25 bytes moves
// them to 30 and 39, the EXISTS is at 0, and the outer AND is at 50, which gives {30, 39, 0, 50}.
NestedExists nested_exists(std::span<const size_t> chains) {
  NestedExists out;
  if (chains.size() == 1) {
    out.text = "TRUE";
  } else {
    const std::string_view head = "EXISTS { MATCH (m) WHERE ";
    NestedExists inner = nested_exists(chains.subspan(1));
    out.text = std::string(head) + inner.text + " }";
    // The inner operators come first because they have the lower heights, and they move by the
    // length of the head now standing before them. The EXISTS follows, one higher than the top of
    // its body.
    for (size_t at : inner.operator_at) out.operator_at.push_back(head.size() + at);
    out.operator_at.push_back(0);
  }
  for (size_t i = 0; i < chains.front(); ++i) {
    // Taken before the piece is appended, so the present size is where the piece will start and
    // the 1 steps over its space.
    out.operator_at.push_back(out.text.size() + 1);
    out.text += " AND TRUE";
  }
  return out;
}

// An EXISTS is one operator over its body's deepest expression, so the cap counts through
// nested bodies: chains that with their EXISTS levels reach 255 or 256 parse, print, resolve
// and type on the small stack; one more fails at the operator that passes 256, an AND or an
// EXISTS.
TEST_F(GqlRobustnessTest, NestedExistsBodiesCountTowardTheCap) {
  const std::string_view head = "MATCH (n IS person) RETURN ";
  // The byte at which the RETURN item starts in the full text. Adding it turns an offset from
  // nested_exists into one that the parser would report.
  const size_t item_at = kGraphPrefix.size() + head.size();
  struct Case {
    std::vector<size_t> chains;  // outermost first
    // The sum of the chains plus one for each EXISTS, which is one fewer than the chains: {80, 80,
    // 80, 12} is 252 + 3 = 255, and {128, 128, 128} is 384 + 2 = 386.
    uint32_t height;
  };
  // The operator that passes the cap sits in different places. With {100, 100, 55} it is the last
  // AND of the outermost chain, with {0, 256} the EXISTS, and with {128, 128, 128} the last AND of
  // the middle body, where 128 + 1 + 128 comes to 257.
  const std::vector<Case> cases = {
      {{80, 80, 80, 12}, 255},
      {{0, 0, 0, 252}, 255},
      {{252, 0, 0, 0}, 255},
      {{0, 254}, 255},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 235}, 255},
      {{100, 100, 54}, 256},
      {{80, 80, 80, 13}, 256},
      {{0, 0, 0, 253}, 256},
      {{0, 255}, 256},
      {{100, 100, 55}, 257},
      {{0, 0, 255}, 257},
      {{0, 256}, 257},
      {{128, 128, 128}, 386},
      {{0, 0, 0, 0, 0, 255}, 260},
  };
  testing::run_on_small_stack([&] {
    for (const Case& c : cases) {
      const NestedExists nest = nested_exists(c.chains);
      const std::string text = in_graph_table(std::string(head) + nest.text + " AS v");
      // Checks the test's own arithmetic, the height written in the case against the operators
      // built, before the parser is asked. It also makes sure that the index used for a failing
      // case exists.
      ASSERT_EQ(nest.operator_at.size(), c.height);
      auto answer = parse(text);
      // The cap itself is still allowed, so 256 parses and 257 does not.
      if (c.height <= kMaxOperatorChain) {
        ASSERT_TRUE(answer) << c.height << "\n" << answer.error().display();
        const GraphTableSelect& select =
            *std::get<static_cast<size_t>(Statement::Tag::GraphSelect)>(answer->value);
        const AstExpr& expr = return_expr(select);
        EXPECT_EQ(expr.height, c.height);
        // Resolving goes through plan_exists once for each level of nesting, so this also tests
        // the probe's recursion into the bodies on the small stack.
        EXPECT_EQ(probe_->resolve_one(expr, Mode::NoAggregate, ExprPlace::ResultColumn), "BOOLEAN");
      } else {
        ASSERT_FALSE(answer) << c.height;
        // The vector counts from 0, so the entry at kMaxOperatorChain is the operator that reaches
        // one more than the cap. For the heights 260 and 386 the error is still expected there and
        // not at the outermost operator.
        EXPECT_EQ(answer.error().display(),
                  "syntax error at byte " +
                      std::to_string(item_at + nest.operator_at[kMaxOperatorChain]) +
                      ": an expression chains more than 256 operators")
            << c.height;
      }
      probe_->check(text);
      if (::testing::Test::HasFatalFailure()) return;
    }
  });
}

}  // namespace gql_robustness_test
}  // namespace zorvial::lang
