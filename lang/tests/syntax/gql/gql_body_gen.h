// A generator of random GQL bodies as parsed trees: every statement kind, path patterns with
// path variables, selectors and path modes, quantified edges and groups, label alternations,
// element WHERE and COST, every expression variant, the index-backed calls, and the outer
// SELECT around GRAPH_TABLE. It builds only trees the grammar accepts and whose canonical print
// reads back: variables, aliases and imports are lower-case non-keyword identifiers; a negated
// number is a literal, never a Neg; the nesting of the printed text stays within the parser's
// limit (every printed operator is parenthesized, so a level of the tree is up to two levels of
// the parser's nesting counter).
//
// The robustness test may reuse it for valid texts to mutate.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/gql_ast.h"
#include "lang/src/syntax/sql/graph_table.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang::gql_body_gen {

// Draws trees from a seeded engine. Each builder method consumes numbers from rng_, so a seed
// repeats a tree only while the order of draws stays the same; adding or moving one pick changes
// everything drawn after it. Draws written inside braces run left to right by the language's
// rules, which fixes their order too. A budget is passed down by value and lowered as the text
// nests deeper, while a depth limits how many operators are stacked.
class GqlBodyGen {
 public:
  explicit GqlBodyGen(uint64_t seed) : rng_(seed) {}

  // The nesting the top of a body starts with: the parser allows 32 levels.
  static constexpr int kBodyBudget = 28;

  GqlQuery query() {
    GqlQuery q;
    // weighted returns an index, so {6, 3, 1} gives one, two or three chains with chances of about
    // 6, 3 and 1 in 10. The count is drawn in the loop's initializer; in the condition it would be
    // drawn anew on every pass.
    for (int i = 0, n = 1 + weighted({6, 3, 1}); i < n; ++i) q.unions.push_back(union_chain());
    return q;
  }

  // A whole SELECT over GRAPH_TABLE; `with_outer` adds an outer select that is not bare.
  GraphTableSelect select(bool with_outer) {
    GraphTableSelect s;
    static const char* const kGraphs[] = {"g", "MyGraph", "social"};
    s.graph = kGraphs[pick(3)];
    s.body = query();
    // An alias is drawn only together with an outer select, so a bare select leaves here with
    // neither.
    if (!with_outer) return s;
    static const char* const kAliases[] = {"rel", "tbl", "r2"};
    if (pick(3) != 0) s.alias = kAliases[pick(3)];
    OuterSelect o;
    o.distinct = pick(4) == 0;
    if (pick(3) == 0) {
      o.star = true;
    } else {
      for (int i = 0, n = 1 + pick(3); i < n; ++i) o.items.push_back(return_item(kBodyBudget));
    }
    if (pick(2)) o.filter = expr(kBodyBudget, 3);
    if (pick(4) == 0) o.group_by = expr_list(1 + pick(2), kBodyBudget);
    if (pick(5) == 0) o.having = expr(kBodyBudget, 2);
    o.order_by = order_items(kBodyBudget);
    if (pick(3) == 0) o.offset = row_count();
    if (pick(2)) o.limit = row_count();
    // The draws above can all come out empty. A LIMIT is then forced, so that the outer select
    // still has something that sets it apart from the bare form.
    if (!o.distinct && o.star && !o.filter && !o.group_by && !o.having && o.order_by.empty() &&
        !o.offset && !o.limit)
      o.limit = row_count();
    s.outer = std::move(o);
    return s;
  }

  // An expression whose print nests at most `budget` levels, at most `depth` operators deep.
  AstExpr expr(int budget, int depth) {
    // The budget is what ends the recursion. Depth alone would not, because expr_list starts its
    // items at depth 3 again. An operator takes 2 levels, so with fewer than 3 left only a leaf is
    // drawn: a budget of 4 allows one operator, whose operands get 2 and become leaves.
    if (budget < 3 || depth <= 0 || pick(5) == 0) return leaf();
    const int b = budget - 2;
    const int d = depth - 1;
    auto sub = [&] { return expr(b, d); };
    // The numbers 23 to 25 have no case of their own and end as leaves, while index calls own
    // three numbers, 18 to 20.
    switch (pick(26)) {
      case 0:
        return AstExpr(AstExpr::Compare{static_cast<CompareOp>(pick(6)), sub(), sub()});
      case 1:
        return AstExpr(AstExpr::Not{sub()});
      case 2:
        return AstExpr(AstExpr::And{sub(), sub()});
      case 3:
        return AstExpr(AstExpr::Or{sub(), sub()});
      case 4: {
        AstExpr operand = sub();
        // A minus before a number is read as a negative literal.
        if (is_number_literal(operand)) operand = AstExpr(AstExpr::Name{variable()});
        return AstExpr(AstExpr::Neg{std::move(operand)});
      }
      case 5:
        return AstExpr(AstExpr::Arith{static_cast<ArithOp>(pick(6)), sub(), sub()});
      case 6:
        return AstExpr(AstExpr::Concat{sub(), sub()});
      case 7:
        return AstExpr(AstExpr::IsNull{sub(), pick(2) == 1});
      case 8: {
        AstExpr::InList in{sub(), pick(2) == 1, {}};
        in.items = expr_list(1 + pick(3), b);
        return AstExpr(std::move(in));
      }
      case 9:
        return AstExpr(AstExpr::In{sub(), pick(2) == 1, in_right(b, d)});
      case 10: {
        AstExpr::Case c;
        if (pick(2)) c.operand = Box<AstExpr>(sub());
        for (int i = 0, n = 1 + pick(2); i < n; ++i) c.branches.push_back({sub(), sub()});
        if (pick(2)) c.otherwise = Box<AstExpr>(sub());
        return AstExpr(std::move(c));
      }
      case 11:
        return AstExpr(AstExpr::Cast{sub(), static_cast<GqlCastType>(pick(7))});
      case 12:
        return AstExpr(AstExpr::Coalesce{expr_list(1 + pick(3), b)});
      case 13:
        return AstExpr(AstExpr::NullIf{sub(), sub()});
      case 14: {
        const auto fn = static_cast<uint8_t>(pick(GqlScalarFn::kCount));
        // The number of arguments follows the function: two for Power, two or three for Substring,
        // one to three for Concat and one for the others.
        const size_t n = fn == GqlScalarFn::Power       ? 2
                         : fn == GqlScalarFn::Substring ? 2 + pick(2)
                         : fn == GqlScalarFn::Concat    ? 1 + pick(3)
                                                        : 1;
        return AstExpr(AstExpr::ScalarCall{fn, expr_list(n, b)});
      }
      case 15: {
        const auto fn = static_cast<uint8_t>(pick(GqlAggregateFn::kCount));
        AstExpr::Aggregate agg{fn, false, std::nullopt};
        // Count leaves here without an argument one time in three. DISTINCT is likewise drawn for
        // Count alone; the other aggregates get an argument and no DISTINCT.
        if (fn == GqlAggregateFn::Count && pick(3) == 0) return AstExpr(std::move(agg));
        agg.distinct = fn == GqlAggregateFn::Count && pick(2) == 1;
        agg.argument = Box<AstExpr>(sub());
        return AstExpr(std::move(agg));
      }
      case 16:
        return AstExpr(AstExpr::PathCall{static_cast<uint8_t>(pick(PathFn::kCount)), sub()});
      case 17:
        // Unlike the IN list above, which has one to three items, a list value may be empty:
        // pick(4) gives 0 to 3.
        return AstExpr(AstExpr::List{expr_list(pick(4), b)});
      case 18:
      case 19:
      case 20:
        // With 6 levels left the operands of an index call still get 4, enough for one more
        // operator if the depth allows it.
        if (budget < 6) return leaf();
        return AstExpr(AstExpr::IndexCall{index_call(b, d)});
      case 21:
        // At most two EXISTS may be open at a time, which keeps subqueries from multiplying. With
        // 8 levels left, exists receives 6 and gives its statements 4.
        if (budget < 8 || exists_depth_ >= 2) return leaf();
        return exists(b);
      case 22:
        return AstExpr(AstExpr::Param{param_index()});
      default:
        return leaf();
    }
  }

  // An index call in the forms whose print reads back. The print of a geometry keeps neither
  // its `::geography` cast nor an ST_SetSRID around it, so ST_DWithin, ST_Intersects and
  // ST_Distance (which need the cast) are left to `geography_call`, and ST_Within and
  // ST_Contains take shapes that carry their SRID.
  SearchCall index_call(int budget, int depth) {
    // Three of the five numbers have a case; the other two draw a vector distance, the only form
    // here whose operands recurse through expr. The rest use fields, parameters and literals,
    // which need no budget.
    switch (pick(5)) {
      case 0:
        return SearchCall{SearchCall::Bm25{field(), query_operand()}};
      case 1:
        return SearchCall{SearchCall::TsMatch{field(), TsQuery{query_operand(), true, false}}};
      case 2: {
        const SpatialOp op = pick(2) ? SpatialOp::Within : SpatialOp::Contains;
        // The print writes no ST_SetSRID, so only shapes that carry their SRID read back.
        GeoArg shape = pick(2) ? GeoArg{GeoArg::Envelope{geo_operand(), geo_operand(),
                                                         geo_operand(), geo_operand()}}
                               : GeoArg{GeoArg::GeoJson{ValueExpr(ValueExpr::Param{1})}};
        return SearchCall{SearchCall::Spatial{op, field(), SpatialArgs{std::move(shape), {}}}};
      }
      default:
        return SearchCall{SearchCall::VectorDistance{static_cast<VectorOp>(pick(3)),
                                                     expr(budget, depth), expr(budget, depth)}};
    }
  }

  // ST_DWithin, ST_Intersects or ST_Distance: read only with a geography cast.
  SearchCall geography_call() {
    switch (pick(3)) {
      case 0:
        // DWithin is the one Spatial call here that fills the second member of SpatialArgs;
        // Within, Contains and Intersects leave it empty.
        return SearchCall{SearchCall::Spatial{SpatialOp::DWithin, field(),
                                              SpatialArgs{geo_arg(), geo_operand()}}};
      case 1:
        return SearchCall{
            SearchCall::Spatial{SpatialOp::Intersects, field(), SpatialArgs{geo_arg(), {}}}};
      default:
        return SearchCall{SearchCall::StDistance{field(), geo_arg()}};
    }
  }

  // Returns a number from 0 to n - 1; n must be above 0. The C++ standard fixes the output of
  // mt19937_64 but not that of its distributions, so taking the remainder makes a seed mean the
  // same draws with any standard library. The slight bias of a remainder does not matter for
  // ranges this small.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }

  // A geometry argument of any form.
  GeoArg geo_arg() {
    switch (pick(5)) {
      case 0:
      case 1:
        return GeoArg{PointArg{geo_operand(), geo_operand()}};
      case 2:
        return GeoArg{GeoArg::Envelope{geo_operand(), geo_operand(), geo_operand(), geo_operand()}};
      case 3:
        return GeoArg{GeoArg::GeoJson{
            pick(2) ? ValueExpr(ValueExpr::Param{param_index()})
                    : ValueExpr(ValueExpr::Str{"{\"type\":\"Point\",\"coordinates\":[1,2]}"})}};
      default:
        return GeoArg{GeoArg::Encoded{pick(2) ? ValueExpr(ValueExpr::Str{"POINT(1 2)"})
                                              : ValueExpr(ValueExpr::Param{param_index()}),
                                      pick(2) ? EncodedFormat::Wkt : EncodedFormat::Wkb}};
    }
  }

 private:
  // An index in [0, weights.size()) drawn with the given weights.
  int weighted(std::initializer_list<int> weights) {
    int total = 0;
    for (int w : weights) total += w;
    // With {6, 3, 1} the total is 10. A draw of 7 is not below 6, so it becomes 1, which is below
    // 3, and index 1 is returned. An entry of weight 0 is never chosen, because r is never
    // negative; statement uses this to switch a choice off.
    int r = pick(total);
    int i = 0;
    for (int w : weights) {
      if (r < w) return i;
      r -= w;
      ++i;
    }
    // Not reached, since r starts below the sum of the weights. At least one weight must be
    // positive, as pick cannot divide by a total of 0.
    return 0;
  }

  static bool is_number_literal(const AstExpr& e) {
    // Literals of text, NULL or a boolean give false, and so does an expression that is no literal
    // at all; those can stand under a Neg.
    const auto* lit = e.get_if<AstExpr::Literal>();
    return lit && lit->value.get_if<ValueExpr::Num>();
  }

  std::string variable() {
    // Names come from a fixed pool with no record of what is bound, so an expression may use a
    // variable that no pattern introduces. The trees are meant to be parsed and printed, not
    // resolved.
    static const char* const kNames[] = {
        "a", "b", "c",   "n",   "m",  "p",   "q",        "x",     "y",         "z",
        "e", "f", "src", "dst", "v2", "w_x", "friend_1", "total", "nodes_seen"};
    // The argument of pick is the length of the array, here and in the pools below. A name added
    // to an array is drawn only once this number grows with it, and a number above the length
    // would read past the end.
    return kNames[pick(19)];
  }
  std::string label() {
    static const char* const kLabels[] = {"Person", "KNOWS", "city", "Place_2", "Has", "X"};
    return kLabels[pick(6)];
  }
  std::string property_name() {
    // Both "name" and "Name" are present, so a print or parse that folded the case of a property
    // would not give the same tree back.
    static const char* const kProps[] = {"name", "Name", "AGE", "w", "cost", "bio", "x1", "Loc"};
    return kProps[pick(8)];
  }
  std::string alias() {
    static const char* const kAliases[] = {"col", "s", "t1", "cnt", "out_v", "a", "n"};
    return kAliases[pick(7)];
  }
  uint64_t param_index() {
    // 65535 is the largest 16-bit value and 4294967296 is 2^32, so an index cut to 32 bits
    // anywhere on the way would come back as 0.
    static const uint64_t kIndexes[] = {1, 2, 3, 9, 10, 99, 65535, 4294967296};
    return kIndexes[pick(8)];
  }

  ValueExpr number(const std::string& text) {
    // Runs the text through the lexer, so the literal is built from a token as it is for parsed
    // text. The text must begin with a number the lexer accepts, because the first token is used
    // directly.
    auto tokens = tokenize(text);
    return number_literal((*tokens)[0]);
  }

  ValueExpr number_value() {
    // The long values sit on the edges of the number types. 9007199254740992 is 2^53, and a double
    // would round the next one, ending in 993, back to it. 9223372036854775807 is the largest
    // signed 64-bit value and 18446744073709551615 the largest unsigned one. 5e-324 and
    // 1.7976931348623157e308 are the smallest positive and the largest finite double.
    static const char* const kNumbers[] = {"0",
                                           "7",
                                           "42",
                                           "9007199254740991",
                                           "9007199254740992",
                                           "9007199254740993",
                                           "9223372036854775807",
                                           "9223372036854775808",
                                           "9223372036854775809",
                                           "18446744073709551615",
                                           "18446744073709551616",
                                           "100000000000000000000",
                                           "2.5",
                                           "2.0",
                                           "1e16",
                                           "1e-5",
                                           "2.5e-7",
                                           "0.0001",
                                           "123.25",
                                           "1e300",
                                           "5e-324",
                                           "0.1",
                                           "1.7976931348623157e308"};
    ValueExpr v = number(kNumbers[pick(23)]);
    // The sign goes into the literal and not into a Neg around it, the form in which a minus
    // before a number is read. Negating 9223372036854775808 gives the smallest signed 64-bit
    // value.
    if (pick(3) == 0) v = ValueExpr(negate_number(*v.get_if<ValueExpr::Num>()));
    return v;
  }

  std::string text_value() {
    // Texts that go wrong when quoting is careless: single quotes, which SQL doubles inside a
    // string, a backslash, comment openers that must stay plain text, and an accented letter that
    // takes two bytes in UTF-8.
    static const char* const kTexts[] = {"",
                                         "a",
                                         "it's",
                                         "''",
                                         "x y",
                                         "\"q\"",
                                         "back\\slash",
                                         "caf\xc3\xa9",
                                         "--not a comment",
                                         "/* nor this */"};
    return kTexts[pick(10)];
  }

  AstExpr leaf() {
    // No case calls expr, so a leaf ends the recursion. Numbers, names and properties each own two
    // of the nine draws, and the other three kinds one each.
    switch (pick(9)) {
      case 0:
      case 1:
        return AstExpr(AstExpr::Literal{number_value()});
      case 2:
        return AstExpr(AstExpr::Literal{ValueExpr(ValueExpr::Str{text_value()})});
      case 3:
        return AstExpr(AstExpr::Literal{pick(3) == 0 ? ValueExpr(ValueExpr::Null{})
                                                     : ValueExpr(ValueExpr::Bool{pick(2) == 1})});
      case 4:
        return AstExpr(AstExpr::Param{param_index()});
      case 5:
      case 6:
        return AstExpr(AstExpr::Name{variable()});
      default:
        return AstExpr(AstExpr::Property{variable(), property_name()});
    }
  }

  // The right side of `x IN e` as the grammar reads it: an operand of the concatenation level.
  // Never an operator application: its canonical print is parenthesized, and `x IN (...)` reads
  // back as an IN list of one item.
  AstExpr in_right(int budget, int depth) {
    // Only the outermost node is restricted: operators may still occur inside the list, the
    // COALESCE or the cast.
    switch (pick(6)) {
      case 0:
        return AstExpr(AstExpr::Param{param_index()});
      case 1:
        return AstExpr(AstExpr::Property{variable(), property_name()});
      case 2:
        return AstExpr(AstExpr::List{expr_list(pick(3), budget)});
      case 3:
        return AstExpr(AstExpr::Name{variable()});
      case 4:
        return AstExpr(AstExpr::Coalesce{expr_list(1 + pick(2), budget)});
      default:
        return AstExpr(AstExpr::Cast{expr(budget, depth), static_cast<GqlCastType>(pick(7))});
    }
  }

  std::vector<AstExpr> expr_list(size_t n, int budget) {
    std::vector<AstExpr> items;
    // Items start at depth 3 whatever the depth of the caller, so a call from inside expr must
    // pass the lowered budget. An n of 0 gives an empty list.
    for (size_t i = 0; i < n; ++i) items.push_back(expr(budget, 3));
    return items;
  }

  // The field of an index call: a property reference (a bare name or variable.property).
  Box<AstExpr> field() {
    if (pick(3) == 0) return Box<AstExpr>(AstExpr(AstExpr::Name{variable()}));
    return Box<AstExpr>(AstExpr(AstExpr::Property{variable(), property_name()}));
  }

  // A query operand: text, a parameter, a whole number, NULL or a boolean.
  ValueExpr query_operand() {
    switch (pick(6)) {
      case 0:
      case 1:
        return ValueExpr(ValueExpr::Str{text_value()});
      case 2:
        return ValueExpr(ValueExpr::Param{param_index()});
      case 3:
        return number("17");
      case 4:
        return ValueExpr(ValueExpr::Null{});
      default:
        return ValueExpr(ValueExpr::Bool{pick(2) == 1});
    }
  }

  // A geometry operand: a number whose plain decimal reads back as itself (a fraction, or a
  // whole number below 2^53) or a parameter.
  ValueExpr geo_operand() {
    // The largest entry, 4503599627370496, is 2^52 and so stays below the 2^53 limit.
    static const char* const kNumbers[] = {"13.4", "52.5", "0", "180", "0.125", "4503599627370496"};
    if (pick(4) == 0) return ValueExpr(ValueExpr::Param{param_index()});
    ValueExpr v = number(kNumbers[pick(6)]);
    if (pick(3) == 0) v = ValueExpr(negate_number(*v.get_if<ValueExpr::Num>()));
    return v;
  }

  AstExpr exists(int budget) {
    // Raised before the statements are drawn and lowered after them, so that expr, reached again
    // through a WHERE or a RETURN, sees how many EXISTS enclose it.
    ++exists_depth_;
    AstExpr::Exists e;
    for (int i = 0, n = 1 + weighted({5, 2, 1}); i < n; ++i)
      e.statements.push_back(statement(budget - 2));
    --exists_depth_;
    return AstExpr(std::move(e));
  }

  // ---- Patterns.

  std::optional<LabelExpr> labels() {
    if (pick(2)) return std::nullopt;
    // Counts one, two or three labels with weights 4, 2 and 1. A single label takes the Label
    // form, so an Alternation built here has at least two terms.
    const int n = 1 + weighted({4, 2, 1});
    if (n == 1) return LabelExpr{LabelExpr::Label{label()}};
    LabelExpr::Alternation alt;
    for (int i = 0; i < n; ++i) alt.terms.push_back(LabelTerm{label()});
    return LabelExpr{std::move(alt)};
  }

  NodePattern node(int budget) {
    NodePattern nd;
    if (pick(4) != 0) nd.variable = variable();
    nd.labels = labels();
    if (pick(5) == 0) nd.where_ = expr(budget - 1, 2);
    return nd;
  }

  Quantifier quantifier() {
    static const uint32_t kBounds[] = {0, 1, 2, 3, 5, 4294967295u};
    // pick(5) leaves out the last bound, 4294967295, the largest 32-bit value, so that it occurs
    // only as an upper bound.
    const uint32_t lower = kBounds[pick(5)];
    Quantifier q{lower, std::nullopt};
    if (pick(3) != 0) {
      uint32_t upper = kBounds[pick(6)];
      // Keeps the range in order: a lower bound of 5 with a drawn upper bound of 2 becomes 5 to 5.
      // One time in three no upper bound is set at all.
      if (upper < lower) upper = lower;
      q.upper = upper;
    }
    return q;
  }

  // A group passes false for quantifiable, so an edge inside a quantified group carries no
  // quantifier of its own; path passes true.
  EdgePattern edge(int budget, bool quantifiable) {
    EdgePattern ed;
    ed.direction = static_cast<EdgeDirection>(pick(3));
    if (pick(3) == 0) return ed;  // every field absent: the abbreviated form
    if (pick(3) != 0) ed.variable = variable();
    ed.labels = labels();
    if (pick(5) == 0) ed.where_ = expr(budget - 1, 2);
    if (pick(5) == 0) ed.cost = expr(budget - 1, 2);
    if (quantifiable && pick(3) == 0) ed.quantifier = quantifier();
    return ed;
  }

  PatternElement group(int budget) {
    PatternElement::Group g;
    // A group starts and ends with a node and has an edge between neighbours, which makes three or
    // five elements. It holds no further group, so groups do not nest.
    g.elements.push_back(PatternElement{node(budget)});
    for (int i = 0, n = 1 + pick(2); i < n; ++i) {
      g.elements.push_back(PatternElement{edge(budget, false)});
      g.elements.push_back(PatternElement{node(budget)});
    }
    g.quantifier = quantifier();
    return PatternElement{std::move(g)};
  }

  PathPattern path(int budget) {
    PathPattern pp;
    if (pick(4) == 0) pp.variable = variable();
    if (pick(3) == 0) pp.selector_or_mode = static_cast<SelectorOrMode>(pick(6));
    pp.elements.push_back(pick(6) == 0 ? group(budget) : PatternElement{node(budget)});
    // Adds zero to three steps to the first element. A step is either a lone group or an edge
    // followed by a node or group, so an edge has an element on both sides and a path does not end
    // in an edge.
    for (int i = 0, n = weighted({2, 4, 2, 1}); i < n; ++i) {
      if (pick(8) == 0) {
        pp.elements.push_back(group(budget));  // a group right after a node or a group
        continue;
      }
      pp.elements.push_back(PatternElement{edge(budget, true)});
      pp.elements.push_back(pick(6) == 0 ? group(budget) : PatternElement{node(budget)});
    }
    return pp;
  }

  // ---- Statements.

  GqlStatement statement(int budget) {
    // The weight of the fifth choice, CALL, drops to 0 when two calls are already open or the
    // budget is 12 or less, so the default case is reached only when a call is allowed. From the
    // top budget of 28, the first call's body gets 26 and a call inside it gets 24.
    switch (weighted({5, 2, 2, 1, (call_depth_ < 2 && budget > 12) ? 1 : 0})) {
      case 0: {
        MatchClause m;
        m.optional = pick(4) == 0;
        for (int i = 0, n = 1 + weighted({5, 2, 1}); i < n; ++i) m.patterns.push_back(path(budget));
        if (pick(3) == 0) m.where_ = expr(budget, 3);
        return GqlStatement(std::move(m));
      }
      case 1: {
        GqlStatement::Let let;
        for (int i = 0, n = 1 + weighted({4, 2, 1}); i < n; ++i)
          let.bindings.push_back(LetBinding{variable(), expr(budget, 3)});
        return GqlStatement(std::move(let));
      }
      case 2:
        return GqlStatement(GqlStatement::Filter{expr(budget, 3)});
      case 3:
        return GqlStatement(GqlStatement::For{variable(), expr(budget, 2)});
      default: {
        ++call_depth_;
        GqlStatement::Call call;
        // The import list may be empty, which happens in two draws of five.
        for (int i = 0, n = weighted({2, 2, 1}); i < n; ++i) call.imports.push_back(variable());
        call.body = Box<GqlPart>(part(budget - 2));
        --call_depth_;
        return GqlStatement(std::move(call));
      }
    }
  }

  ReturnItem return_item(int budget) {
    ReturnItem item{expr(budget, 3), std::nullopt};
    if (pick(2)) item.alias = alias();
    return item;
  }

  std::vector<OrderItem> order_items(int budget) {
    std::vector<OrderItem> items;
    // The weights {3, 2, 1} leave the list empty in half of the draws, which means no ORDER BY.
    for (int i = 0, n = weighted({3, 2, 1}); i < n; ++i)
      items.push_back(OrderItem{expr(budget, 2), pick(2) == 1});
    return items;
  }

  RowCount row_count() {
    // Includes 0, a count that asks for no rows but differs from an absent one, and 2^53 - 1,
    // which a double still holds exactly.
    static const uint64_t kCounts[] = {0, 1, 10, 9007199254740991u};
    if (pick(3) == 0) return RowCount{RowCount::Param{param_index()}};
    return RowCount{RowCount::Literal{kCounts[pick(4)]}};
  }

  ReturnClause return_clause(int budget) {
    ReturnClause r;
    r.distinct = pick(4) == 0;
    // Star and items exclude each other, and without a star there is at least one item, so the
    // clause is not left without output.
    if (pick(6) == 0) {
      r.star = true;
    } else {
      for (int i = 0, n = 1 + weighted({4, 2, 1}); i < n; ++i)
        r.items.push_back(return_item(budget));
    }
    if (pick(5) == 0) r.group_by = expr_list(1 + pick(2), budget);
    r.order_by = order_items(budget);
    if (pick(4) == 0) r.offset = row_count();
    if (pick(3) == 0) r.limit = row_count();
    return r;
  }

  GqlPart part(int budget) {
    GqlPart p;
    // A part may have no statements, one draw in eleven, and then consists of its RETURN alone.
    for (int i = 0, n = weighted({1, 4, 3, 2, 1}); i < n; ++i)
      p.statements.push_back(statement(budget));
    p.ret = return_clause(budget);
    return p;
  }

  GqlUnion union_chain() {
    const int n = weighted({6, 0, 2, 1});
    if (n == 0) return GqlUnion{GqlUnion::Single{part(kBodyBudget)}};
    GqlUnion::Union u;
    // One flag covers the whole union, so ALL and plain unions do not mix within a chain. Each
    // part starts from the full budget, because parts stand side by side and do not nest in one
    // another.
    u.all = pick(2) == 1;
    for (int i = 0; i < n + 1; ++i) u.parts.push_back(part(kBodyBudget));
    return GqlUnion{std::move(u)};
  }

  std::mt19937_64 rng_;
  // These two counters track how many EXISTS and CALL bodies are being built. Both are back to 0
  // when a top-level call returns, so one tree does not limit the next.
  int exists_depth_ = 0;
  int call_depth_ = 0;
};

}  // namespace zorvial::lang::gql_body_gen
