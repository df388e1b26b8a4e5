// The GQL syntax tree's out-of-line members: the name tables of the expression pack, the
// special members of the recursive nodes, heights, debug forms and equality.
#include "lang/src/syntax/sql/gql_ast.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace zorvial::lang {

namespace {

// The position in the table is the function's code, so reordering a table changes its codes. The
// match is exact and case-sensitive, hence the parameter name, and a miss gives kNoGqlFunction. A
// table must not grow until an index reaches that value, or a real function would read as a miss.
template <size_t N>
uint8_t gql_name_code(const std::array<const char*, N>& names, std::string_view upper) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] == upper) return static_cast<uint8_t>(i);
  return kNoGqlFunction;
}

// "A, B, ... Y and Z".
template <size_t N>
std::string gql_joined_names(const std::array<const char*, N>& names) {
  std::string out;
  for (size_t i = 0; i < N; ++i) {
    // The last separator is " and ", the earlier ones are commas. With three names, i = 1 adds ",
    // " and i = 2 adds " and ", giving "A, B and C"; a single name gets no separator.
    if (i > 0) out += i + 1 == N ? " and " : ", ";
    out += names[i];
  }
  return out;
}

void gql_debug_name(DebugFmt& f, const std::optional<std::string>& name) {
  f.optional(name, [](DebugFmt& in, const std::string& s) { in.quoted(s); });
}

void gql_debug_expr_opt(DebugFmt& f, const std::optional<AstExpr>& expr) {
  f.optional(expr, [](DebugFmt& in, const AstExpr& e) { e.debug(in); });
}

// The boxed counterpart of gql_debug_expr_opt: optional children inside an AstExpr sit in a Box
// because the type contains itself, while patterns hold the optional expression directly.
void gql_debug_box_opt(DebugFmt& f, const std::optional<Box<AstExpr>>& expr) {
  f.optional(expr, [](DebugFmt& in, const Box<AstExpr>& e) { e->debug(in); });
}

void gql_debug_exprs(DebugFmt& f, const std::vector<AstExpr>& items) {
  f.list(items, [](DebugFmt& in, const AstExpr& e) { e.debug(in); });
}

void gql_debug_binary(DebugFmt& f, std::string_view name, const Box<AstExpr>& left,
                      const Box<AstExpr>& right) {
  f.begin_struct(name);
  f.field("left", [&](DebugFmt& in) { left->debug(in); });
  f.field("right", [&](DebugFmt& in) { right->debug(in); });
  f.end_struct();
}

void gql_debug_literal(DebugFmt& f, const ValueExpr& value) {
  // A whole number shows its exact value, which the float may not hold.
  if (const auto* num = value.get_if<ValueExpr::Num>(); num != nullptr && num->integer) {
    // The signed form is tried first and the unsigned one picks up values above the signed range,
    // such as 9223372036854775808. A number with no exact value, or one that neither conversion
    // accepts, is printed from the float under the name Whole, so the output shows that digits may
    // be lost. For instance, 9007199254740993 has no exact double.
    if (num->exact) {
      if (auto v = num->exact->as_i64()) {
        f.tuple("Int", [&](DebugFmt& in) { in.number(*v); });
        return;
      }
      if (auto v = num->exact->as_u64()) {
        f.tuple("Int", [&](DebugFmt& in) { in.number(*v); });
        return;
      }
    }
    f.tuple("Whole", [&](DebugFmt& in) { in.real(num->value); });
    return;
  }
  value.debug(f);
}

}  // namespace

// ---- Name tables.

uint8_t GqlScalarFn::from_name(std::string_view upper) {
  return gql_name_code(kGqlScalarNames, upper);
}
// `at` checks the range and throws std::out_of_range for a code past the table, so a result of
// from_name has to be compared with kNoGqlFunction before it comes here.
std::string_view GqlScalarFn::name(uint8_t code) { return kGqlScalarNames.at(code); }
uint8_t PathFn::from_name(std::string_view upper) { return gql_name_code(kGqlPathNames, upper); }
std::string_view PathFn::name(uint8_t code) { return kGqlPathNames.at(code); }
uint8_t GqlAggregateFn::from_name(std::string_view upper) {
  return gql_name_code(kGqlAggregateNames, upper);
}
std::string_view GqlAggregateFn::name(uint8_t code) { return kGqlAggregateNames.at(code); }

std::vector<std::string_view> gql_scalar_function_names() {
  // The braces select the vector's iterator-pair constructor, giving one view per table entry in
  // code order. The views refer to the table's strings and own nothing.
  return {kGqlScalarNames.begin(), kGqlScalarNames.end()};
}
std::string aggregate_function_names() { return gql_joined_names(kGqlAggregateNames); }
std::string path_function_names() { return gql_joined_names(kGqlPathNames); }

// Nothing is returned when the count fits; otherwise the result is the text of the arity that was
// expected, ready for an error message. The code indexes kGqlScalarFunctions here and
// kGqlScalarNames in GqlScalarFn, so the two tables have to keep the same order.
std::optional<std::string> gql_scalar_arity_misfit(uint8_t fn, size_t count) {
  const Arity arity = function_entry(kGqlScalarFunctions.at(fn)).gql_arity;
  if (arity.admits(count)) return std::nullopt;
  return arity_text(arity);
}

std::string_view gql_cast_type_name(GqlCastType type) {
  // Unlike the function names above, this lookup has no range check: the enumerators have to match
  // the table in order and number.
  return kGqlCastNames[static_cast<size_t>(type)];
}

std::string_view arith_op_text(ArithOp op) {
  // The order follows the enumerators of ArithOp, whose value is the index. A new operator needs
  // its text at the same position, since nothing checks the bound.
  static constexpr std::string_view kOps[] = {"+", "-", "*", "/", "%", "^"};
  return kOps[static_cast<size_t>(op)];
}

std::string_view vector_op_text(VectorOp op) {
  static constexpr std::string_view kOps[] = {"<=>", "<->", "<#>"};
  return kOps[static_cast<size_t>(op)];
}

std::string_view selector_or_mode_text(SelectorOrMode value) {
  // Modes and selectors share one enumeration, so an index from 0 to 2 is a mode and one from 3 to
  // 5 a selector. PathPattern::debug prints the same value as a bare number.
  static constexpr std::string_view kWords[] = {"WALK", "TRAIL",        "ACYCLIC",
                                                "ANY",  "ANY SHORTEST", "ANY CHEAPEST"};
  return kWords[static_cast<size_t>(value)];
}

// ---- AstExpr.

AstExpr::AstExpr(const AstExpr&) = default;
// The special members are defaulted here because AstExpr and GqlStatement contain each other,
// through Exists one way and through Let, Filter and others the other way, so both types have to
// be complete first. The noexcept moves let a std::vector of expressions move its elements when it
// grows rather than copy whole trees.
AstExpr::AstExpr(AstExpr&&) noexcept = default;
AstExpr& AstExpr::operator=(const AstExpr&) = default;
AstExpr& AstExpr::operator=(AstExpr&&) noexcept = default;
AstExpr::~AstExpr() = default;

// Comparing the statement vectors needs the complete GqlStatement, so this cannot be defaulted
// where Exists is declared ahead of it.
bool AstExpr::Exists::operator==(const Exists& other) const {
  return statements == other.statements;
}

// Structural equality over the whole tree: the variants must hold the same alternative and equal
// contents. The stored `height` is not compared, as it follows from the value.
bool AstExpr::operator==(const AstExpr& other) const { return value == other.value; }

bool ast_expr_eq(const AstExpr& a, const AstExpr& b) { return a == b; }

namespace {

// The greatest height of the expressions written in a statement list, a CALL's stage included
// (its RETURN items, keys and orders are expressions of the body too).
uint32_t gql_statements_height(const std::vector<GqlStatement>& statements);

// An absent expression counts like a leaf, so it never raises a maximum.
uint32_t gql_optional_height(const std::optional<AstExpr>& e) { return e ? e->height : 0u; }

// An edge contributes both its WHERE and its cost. A parenthesised group is searched recursively
// but adds no level of its own, since only expressions count towards the height.
uint32_t gql_elements_height(const std::vector<PatternElement>& elements) {
  uint32_t h = 0;
  for (const PatternElement& element : elements) {
    if (const auto* node = std::get_if<NodePattern>(&element.value)) {
      h = std::max(h, gql_optional_height(node->where_));
    } else if (const auto* edge = std::get_if<EdgePattern>(&element.value)) {
      h = std::max({h, gql_optional_height(edge->where_), gql_optional_height(edge->cost)});
    } else {
      h = std::max(h, gql_elements_height(std::get<PatternElement::Group>(element.value).elements));
    }
  }
  return h;
}

// OFFSET and LIMIT are left out because a RowCount holds just a literal or a parameter, never an
// expression. GROUP BY is optional and has to be tested before its keys are walked.
uint32_t gql_part_height(const GqlPart& part) {
  uint32_t h = gql_statements_height(part.statements);
  for (const ReturnItem& item : part.ret.items) h = std::max(h, item.expr.height);
  if (part.ret.group_by)
    for (const AstExpr& key : *part.ret.group_by) h = std::max(h, key.height);
  for (const OrderItem& item : part.ret.order_by) h = std::max(h, item.expr.height);
  return h;
}

// Works with gql_part_height in mutual recursion: a CALL leads to its body's part, and the part
// leads back to its statements. Expressions are not walked; their stored heights are read, so the
// cost depends on the number of clauses and not on the size of the expressions. An empty list
// gives 0.
uint32_t gql_statements_height(const std::vector<GqlStatement>& statements) {
  uint32_t h = 0;
  for (const GqlStatement& statement : statements) {
    if (const auto* match = statement.get_if<MatchClause>()) {
      for (const PathPattern& pattern : match->patterns)
        h = std::max(h, gql_elements_height(pattern.elements));
      h = std::max(h, gql_optional_height(match->where_));
    } else if (const auto* let = statement.get_if<GqlStatement::Let>()) {
      for (const LetBinding& binding : let->bindings) h = std::max(h, binding.value.height);
    } else if (const auto* filter = statement.get_if<GqlStatement::Filter>()) {
      h = std::max(h, filter->condition.height);
    } else if (const auto* loop = statement.get_if<GqlStatement::For>()) {
      h = std::max(h, loop->list.height);
    } else if (const auto* call = statement.get_if<GqlStatement::Call>()) {
      // The body counts without an extra level, unlike the body of an Exists, which adds one in
      // computed_height.
      h = std::max(h, gql_part_height(*call->body));
    }
  }
  return h;
}

}  // namespace

// Derives the height of this node from the `height` already stored in its children, so trees have
// to be built from the bottom up: a child whose height is stale makes the parent's wrong too.
// Operators add a level, while call-like and list-like nodes pass on the greatest height below
// them. In `a + b * c` the product has height 1 and the sum 1 + max(0, 1) = 2; COALESCE over that
// sum stays at 2.
uint32_t AstExpr::computed_height() const {
  auto deepest = [](const std::vector<AstExpr>& items) {
    uint32_t h = 0;
    for (const AstExpr& e : items) h = std::max(h, e.height);
    return h;
  };
  // A missing CASE operand, ELSE or aggregate argument counts as 0.
  auto opt = [](const std::optional<Box<AstExpr>>& e) { return e ? (*e)->height : 0u; };
  return std::visit(
      [&](const auto& alt) -> uint32_t {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, Compare> || std::is_same_v<T, And> ||
                      std::is_same_v<T, Or> || std::is_same_v<T, Arith> ||
                      std::is_same_v<T, Concat>) {
          return 1 + std::max(alt.left->height, alt.right->height);
        } else if constexpr (std::is_same_v<T, Not> || std::is_same_v<T, Neg> ||
                             std::is_same_v<T, IsNull> || std::is_same_v<T, Cast>) {
          return 1 + alt.operand->height;
        } else if constexpr (std::is_same_v<T, InList>) {
          // The operand and the deepest item compete for one level: `x IN (1, 2 + 3)` gives 1 +
          // max(0, 1) = 2, and the number of items plays no part.
          return 1 + std::max(alt.operand->height, deepest(alt.items));
        } else if constexpr (std::is_same_v<T, In>) {
          return 1 + std::max(alt.operand->height, alt.right->height);
        } else if constexpr (std::is_same_v<T, Case>) {
          // CASE adds no level, so a CASE whose single condition is `a = 1` and whose results are
          // literals has height 1, taken from the comparison. The operand and ELSE seed the
          // maximum before the branches are walked.
          uint32_t h = std::max(opt(alt.operand), opt(alt.otherwise));
          for (const CaseBranch& b : alt.branches)
            h = std::max({h, b.when->height, b.then->height});
          return h;
        } else if constexpr (std::is_same_v<T, Coalesce> || std::is_same_v<T, ScalarCall>) {
          return deepest(alt.args);
        } else if constexpr (std::is_same_v<T, List>) {
          return deepest(alt.items);
        } else if constexpr (std::is_same_v<T, NullIf>) {
          return std::max(alt.first->height, alt.second->height);
        } else if constexpr (std::is_same_v<T, Aggregate>) {
          return opt(alt.argument);
        } else if constexpr (std::is_same_v<T, PathCall>) {
          return alt.argument->height;
        } else if constexpr (std::is_same_v<T, IndexCall>) {
          return std::visit(
              [](const auto& kind) -> uint32_t {
                using K = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<K, SearchCall::VectorDistance>) {
                  // The vector distance is written as an operator between two expressions and
                  // counts as one. The other index calls pass on the height of their property;
                  // their query, point and geometry values are not AstExpr nodes and do not
                  // contribute.
                  return 1 + std::max(kind.left->height, kind.right->height);
                } else {
                  return kind.property->height;
                }
              },
              alt.call->value);
        } else if constexpr (std::is_same_v<T, Exists>) {
          // One more than its body's deepest expression, so the cap counts through bodies.
          return 1 + gql_statements_height(alt.statements);
        } else {
          // Any alternative not named above lands here, so a new node with child expressions needs
          // its own branch, or its subtree would count as nothing.
          return 0;  // leaves
        }
      },
      value);
}

// Prints the tree by recursion, choosing the form at compile time for each alternative. The final
// branch is meant for Exists and reads `statements`, so a new alternative without that member
// fails to compile until it gets a branch.
void AstExpr::debug(DebugFmt& f) const {
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, Literal>) {
          // Goes through gql_debug_literal and not ValueExpr::debug, so that whole numbers keep
          // all their digits.
          f.tuple("Literal", [&](DebugFmt& in) { gql_debug_literal(in, alt.value); });
        } else if constexpr (std::is_same_v<T, Param>) {
          f.tuple("Param", [&](DebugFmt& in) { in.number(alt.index); });
        } else if constexpr (std::is_same_v<T, Name>) {
          f.tuple("Name", [&](DebugFmt& in) { in.quoted(alt.name); });
        } else if constexpr (std::is_same_v<T, Property>) {
          f.begin_struct("Property");
          f.field("variable", [&](DebugFmt& in) { in.quoted(alt.variable); });
          f.field("property", [&](DebugFmt& in) { in.quoted(alt.property); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Compare>) {
          f.begin_struct("Compare");
          f.field("op", [&](DebugFmt& in) { debug_compare_op(in, alt.op); });
          f.field("left", [&](DebugFmt& in) { alt.left->debug(in); });
          f.field("right", [&](DebugFmt& in) { alt.right->debug(in); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Not>) {
          f.tuple("Not", [&](DebugFmt& in) { alt.operand->debug(in); });
        } else if constexpr (std::is_same_v<T, And>) {
          // And, Or and Concat consist of two sides and nothing else, so they share a helper;
          // Compare and Arith print their operator first and are written out.
          gql_debug_binary(f, "And", alt.left, alt.right);
        } else if constexpr (std::is_same_v<T, Or>) {
          gql_debug_binary(f, "Or", alt.left, alt.right);
        } else if constexpr (std::is_same_v<T, Neg>) {
          f.tuple("Neg", [&](DebugFmt& in) { alt.operand->debug(in); });
        } else if constexpr (std::is_same_v<T, Arith>) {
          f.begin_struct("Arith");
          f.field("op", [&](DebugFmt& in) { in.text(arith_op_text(alt.op)); });
          f.field("left", [&](DebugFmt& in) { alt.left->debug(in); });
          f.field("right", [&](DebugFmt& in) { alt.right->debug(in); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Concat>) {
          gql_debug_binary(f, "Concat", alt.left, alt.right);
        } else if constexpr (std::is_same_v<T, IsNull>) {
          f.begin_struct("IsNull");
          f.field("operand", [&](DebugFmt& in) { alt.operand->debug(in); });
          f.field("negated", [&](DebugFmt& in) { in.boolean(alt.negated); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, InList>) {
          f.begin_struct("InList");
          f.field("operand", [&](DebugFmt& in) { alt.operand->debug(in); });
          f.field("negated", [&](DebugFmt& in) { in.boolean(alt.negated); });
          f.field("items", [&](DebugFmt& in) { gql_debug_exprs(in, alt.items); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, In>) {
          f.begin_struct("In");
          f.field("operand", [&](DebugFmt& in) { alt.operand->debug(in); });
          f.field("negated", [&](DebugFmt& in) { in.boolean(alt.negated); });
          f.field("right", [&](DebugFmt& in) { alt.right->debug(in); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Case>) {
          f.begin_struct("Case");
          // A searched CASE has no operand and a CASE may lack an ELSE; both fields are still
          // printed, as empty optionals, which keeps the shape of the output constant.
          f.field("operand", [&](DebugFmt& in) { gql_debug_box_opt(in, alt.operand); });
          f.field("branches", [&](DebugFmt& in) {
            in.list(alt.branches, [](DebugFmt& b, const CaseBranch& branch) {
              b.begin_struct("When");
              b.field("when", [&](DebugFmt& x) { branch.when->debug(x); });
              b.field("then", [&](DebugFmt& x) { branch.then->debug(x); });
              b.end_struct();
            });
          });
          f.field("otherwise", [&](DebugFmt& in) { gql_debug_box_opt(in, alt.otherwise); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Cast>) {
          f.begin_struct("Cast");
          f.field("operand", [&](DebugFmt& in) { alt.operand->debug(in); });
          f.field("target", [&](DebugFmt& in) { in.text(gql_cast_type_name(alt.target)); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Coalesce>) {
          f.tuple("Coalesce", [&](DebugFmt& in) { gql_debug_exprs(in, alt.args); });
        } else if constexpr (std::is_same_v<T, NullIf>) {
          f.begin_struct("NullIf");
          f.field("first", [&](DebugFmt& in) { alt.first->debug(in); });
          f.field("second", [&](DebugFmt& in) { alt.second->debug(in); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, ScalarCall>) {
          f.begin_struct("ScalarCall");
          // The stored code is turned back into its name, so the output does not change when the
          // tables are reordered. The lookup throws for a code outside the table.
          f.field("fn", [&](DebugFmt& in) { in.text(GqlScalarFn::name(alt.fn)); });
          f.field("args", [&](DebugFmt& in) { gql_debug_exprs(in, alt.args); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Aggregate>) {
          f.begin_struct("Aggregate");
          f.field("fn", [&](DebugFmt& in) { in.text(GqlAggregateFn::name(alt.fn)); });
          f.field("distinct", [&](DebugFmt& in) { in.boolean(alt.distinct); });
          f.field("argument", [&](DebugFmt& in) { gql_debug_box_opt(in, alt.argument); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, PathCall>) {
          f.begin_struct("PathCall");
          f.field("fn", [&](DebugFmt& in) { in.text(PathFn::name(alt.fn)); });
          f.field("argument", [&](DebugFmt& in) { alt.argument->debug(in); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, List>) {
          f.tuple("List", [&](DebugFmt& in) { gql_debug_exprs(in, alt.items); });
        } else if constexpr (std::is_same_v<T, IndexCall>) {
          f.tuple("IndexCall", [&](DebugFmt& in) { alt.call->debug(in); });
        } else {
          f.tuple("Exists", [&](DebugFmt& in) {
            in.list(alt.statements, [](DebugFmt& s, const GqlStatement& st) { st.debug(s); });
          });
        }
      },
      value);
}

// The second half of printing an IndexCall: AstExpr::debug wraps the output of this method.
// Properties and vector sides are expressions and lead back to AstExpr::debug, whereas queries,
// points and radii are values with a debug form of their own.
void SearchCall::debug(DebugFmt& f) const {
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, Bm25>) {
          f.begin_struct("Bm25");
          f.field("property", [&](DebugFmt& in) { alt.property->debug(in); });
          f.field("query", [&](DebugFmt& in) { alt.query.debug(in); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, TsMatch>) {
          f.begin_struct("TsMatch");
          f.field("property", [&](DebugFmt& in) { alt.property->debug(in); });
          f.field("query", [&](DebugFmt& in) { alt.query.debug(in); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Spatial>) {
          f.begin_struct("Spatial");
          f.field("op", [&](DebugFmt& in) { debug_spatial_op(in, alt.op); });
          f.field("property", [&](DebugFmt& in) { alt.property->debug(in); });
          f.field("argument", [&](DebugFmt& in) { alt.args.argument.debug(in); });
          // The radius is optional and the field is printed either way, so a call without one can
          // be told from a call with radius 0.
          f.field("radius", [&](DebugFmt& in) {
            in.optional(alt.args.radius, [](DebugFmt& r, const ValueExpr& v) { v.debug(r); });
          });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, StDistance>) {
          f.begin_struct("StDistance");
          f.field("property", [&](DebugFmt& in) { alt.property->debug(in); });
          f.field("point", [&](DebugFmt& in) { alt.point.debug(in); });
          f.end_struct();
        } else {
          f.begin_struct("VectorDistance");
          f.field("op", [&](DebugFmt& in) { in.text(vector_op_text(alt.op)); });
          f.field("left", [&](DebugFmt& in) { alt.left->debug(in); });
          f.field("right", [&](DebugFmt& in) { alt.right->debug(in); });
          f.end_struct();
        }
      },
      value);
}

// ---- Patterns.

void Quantifier::debug(DebugFmt& f) const {
  f.begin_struct("Quantifier");
  // The braces permit only a widening conversion, so a change of the field to a signed type would
  // fail to compile here rather than alter the value.
  f.field("lower", [&](DebugFmt& in) { in.number(uint64_t{lower}); });
  f.field("upper", [&](DebugFmt& in) {
    in.optional(upper, [](DebugFmt& u, uint32_t v) { u.number(uint64_t{v}); });
  });
  f.end_struct();
}

void LabelExpr::debug(DebugFmt& f) const {
  // A single label and an alternation are separate forms and stay distinct in the output, even for
  // an alternation with one term. The std::get below relies on there being no third form and
  // throws std::bad_variant_access otherwise.
  if (const auto* label = std::get_if<Label>(&value)) {
    f.tuple("Label", [&](DebugFmt& in) { in.quoted(label->name); });
    return;
  }
  f.tuple("Alternation", [&](DebugFmt& in) {
    in.list(std::get<Alternation>(value).terms,
            [](DebugFmt& t, const LabelTerm& term) { t.quoted(term.name); });
  });
}

void NodePattern::debug(DebugFmt& f) const {
  f.begin_struct("Node");
  f.field("variable", [&](DebugFmt& in) { gql_debug_name(in, variable); });
  f.field("labels", [&](DebugFmt& in) {
    in.optional(labels, [](DebugFmt& l, const LabelExpr& e) { e.debug(l); });
  });
  f.field("where", [&](DebugFmt& in) { gql_debug_expr_opt(in, where_); });
  f.end_struct();
}

void EdgePattern::debug(DebugFmt& f) const {
  // Indexed by the direction's enumerator, 0 for Right, 1 for Left and 2 for Any, with no bounds
  // check, so both lists have to change together.
  static constexpr std::string_view kDirections[] = {"Right", "Left", "Any"};
  f.begin_struct("Edge");
  f.field("direction", [&](DebugFmt& in) { in.text(kDirections[static_cast<size_t>(direction)]); });
  f.field("variable", [&](DebugFmt& in) { gql_debug_name(in, variable); });
  f.field("labels", [&](DebugFmt& in) {
    in.optional(labels, [](DebugFmt& l, const LabelExpr& e) { e.debug(l); });
  });
  f.field("where", [&](DebugFmt& in) { gql_debug_expr_opt(in, where_); });
  f.field("cost", [&](DebugFmt& in) { gql_debug_expr_opt(in, cost); });
  f.field("quantifier", [&](DebugFmt& in) {
    in.optional(quantifier, [](DebugFmt& q, const Quantifier& v) { v.debug(q); });
  });
  f.end_struct();
}

// A Group holds a vector of the very type that encloses it, so its comparison is written where
// PatternElement is complete. Two groups with equal elements but different quantifiers are
// unequal.
bool PatternElement::Group::operator==(const Group& other) const {
  return elements == other.elements && quantifier == other.quantifier;
}

void PatternElement::debug(DebugFmt& f) const {
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, Group>) {
          f.begin_struct("Group");
          f.field("elements", [&](DebugFmt& in) {
            in.list(alt.elements, [](DebugFmt& e, const PatternElement& el) { el.debug(e); });
          });
          f.field("quantifier", [&](DebugFmt& in) { alt.quantifier.debug(in); });
          f.end_struct();
        } else {
          // Nodes and edges print under their own names, Node and Edge, with no PatternElement
          // wrapper; only a group recurses into this method.
          alt.debug(f);
        }
      },
      value);
}

void PathPattern::debug(DebugFmt& f) const {
  f.begin_struct("PathPattern");
  f.field("variable", [&](DebugFmt& in) { gql_debug_name(in, variable); });
  // The value appears as a number and not as its words: by the order in selector_or_mode_text,
  // TRAIL prints 1 and ANY SHORTEST prints 4. Reordering the enumeration therefore changes the
  // debug output. The step through uint8_t makes the enumerator an integer before it is widened.
  f.field("selector_or_mode", [&](DebugFmt& in) {
    in.optional(selector_or_mode,
                [](DebugFmt& s, SelectorOrMode v) { s.number(uint64_t{static_cast<uint8_t>(v)}); });
  });
  f.field("elements", [&](DebugFmt& in) {
    in.list(elements, [](DebugFmt& e, const PatternElement& el) { el.debug(e); });
  });
  f.end_struct();
}

// ---- RETURN and statements.

void ReturnItem::debug(DebugFmt& f) const {
  f.begin_struct("Item");
  f.field("expr", [&](DebugFmt& in) { expr.debug(in); });
  f.field("alias", [&](DebugFmt& in) { gql_debug_name(in, alias); });
  f.end_struct();
}

void OrderItem::debug(DebugFmt& f) const {
  f.begin_struct("OrderItem");
  f.field("expr", [&](DebugFmt& in) { expr.debug(in); });
  f.field("descending", [&](DebugFmt& in) { in.boolean(descending); });
  f.end_struct();
}

void RowCount::debug(DebugFmt& f) const {
  // The wrapper name matters: a literal count of 5 and the parameter with index 5 would otherwise
  // print the same number.
  if (const auto* lit = std::get_if<Literal>(&value)) {
    f.tuple("Literal", [&](DebugFmt& in) { in.number(lit->value); });
  } else {
    f.tuple("Param", [&](DebugFmt& in) { in.number(std::get<Param>(value).index); });
  }
}

void ReturnClause::debug(DebugFmt& f) const {
  // Shared by OFFSET and LIMIT so that both show an absent count in the same way, distinct from a
  // written 0.
  auto count = [](DebugFmt& in, const std::optional<RowCount>& c) {
    in.optional(c, [](DebugFmt& x, const RowCount& v) { v.debug(x); });
  };
  f.begin_struct("Return");
  f.field("distinct", [&](DebugFmt& in) { in.boolean(distinct); });
  f.field("star", [&](DebugFmt& in) { in.boolean(star); });
  f.field("items", [&](DebugFmt& in) {
    in.list(items, [](DebugFmt& x, const ReturnItem& item) { item.debug(x); });
  });
  // An absent GROUP BY and an empty key list are different states and print differently. ORDER BY
  // has no such distinction: its empty list stands for none.
  f.field("group_by", [&](DebugFmt& in) {
    in.optional(group_by,
                [](DebugFmt& x, const std::vector<AstExpr>& g) { gql_debug_exprs(x, g); });
  });
  f.field("order_by", [&](DebugFmt& in) {
    in.list(order_by, [](DebugFmt& x, const OrderItem& item) { item.debug(x); });
  });
  f.field("offset", [&](DebugFmt& in) { count(in, offset); });
  f.field("limit", [&](DebugFmt& in) { count(in, limit); });
  f.end_struct();
}

void MatchClause::debug(DebugFmt& f) const {
  f.begin_struct("Match");
  f.field("patterns", [&](DebugFmt& in) {
    in.list(patterns, [](DebugFmt& x, const PathPattern& p) { p.debug(x); });
  });
  f.field("where", [&](DebugFmt& in) { gql_debug_expr_opt(in, where_); });
  f.field("optional", [&](DebugFmt& in) { in.boolean(optional); });
  f.end_struct();
}

void LetBinding::debug(DebugFmt& f) const {
  f.begin_struct("Binding");
  f.field("variable", [&](DebugFmt& in) { in.quoted(variable); });
  f.field("value", [&](DebugFmt& in) { value.debug(in); });
  f.end_struct();
}

GqlStatement::GqlStatement(const GqlStatement&) = default;
// Defaulted out of line for the same reason as in AstExpr: a Call's body is a GqlPart, which holds
// a vector of GqlStatement, so the types close a cycle and must all be complete here.
GqlStatement::GqlStatement(GqlStatement&&) noexcept = default;
GqlStatement& GqlStatement::operator=(const GqlStatement&) = default;
GqlStatement& GqlStatement::operator=(GqlStatement&&) noexcept = default;
GqlStatement::~GqlStatement() = default;

// Written out here because the body leads back to GqlStatement; calls that differ in their imports
// alone are unequal.
bool GqlStatement::Call::operator==(const Call& other) const {
  return imports == other.imports && body == other.body;
}

bool GqlStatement::operator==(const GqlStatement& other) const { return value == other.value; }

void GqlStatement::debug(DebugFmt& f) const {
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, Match>) {
          // A MATCH names itself in the output, so it gets no further wrapper, unlike LET and
          // FILTER, whose names are added here.
          alt.debug(f);
        } else if constexpr (std::is_same_v<T, Let>) {
          f.tuple("Let", [&](DebugFmt& in) {
            in.list(alt.bindings, [](DebugFmt& x, const LetBinding& b) { b.debug(x); });
          });
        } else if constexpr (std::is_same_v<T, Filter>) {
          f.tuple("Filter", [&](DebugFmt& in) { alt.condition.debug(in); });
        } else if constexpr (std::is_same_v<T, For>) {
          f.begin_struct("For");
          f.field("variable", [&](DebugFmt& in) { in.quoted(alt.variable); });
          f.field("list", [&](DebugFmt& in) { alt.list.debug(in); });
          f.end_struct();
        } else {
          f.begin_struct("Call");
          f.field("imports", [&](DebugFmt& in) {
            in.list(alt.imports, [](DebugFmt& x, const std::string& s) { x.quoted(s); });
          });
          // Recurses through GqlPart::debug, which prints the body's statements with this method
          // again, so nested calls appear nested in the output.
          f.field("body", [&](DebugFmt& in) { alt.body->debug(in); });
          f.end_struct();
        }
      },
      value);
}

void GqlPart::debug(DebugFmt& f) const {
  f.begin_struct("Part");
  f.field("statements", [&](DebugFmt& in) {
    in.list(statements, [](DebugFmt& x, const GqlStatement& s) { s.debug(x); });
  });
  f.field("ret", [&](DebugFmt& in) { ret.debug(in); });
  f.end_struct();
}

void GqlUnion::debug(DebugFmt& f) const {
  // A query part without UNION is kept and printed as Single, not as a chain of one.
  if (const auto* single = std::get_if<Single>(&value)) {
    f.tuple("Single", [&](DebugFmt& in) { single->part.debug(in); });
    return;
  }
  const auto& chain = std::get<Union>(value);
  f.begin_struct("Union");
  // One flag covers the whole chain, so a single Union cannot mix UNION with UNION ALL between its
  // parts.
  f.field("all", [&](DebugFmt& in) { in.boolean(chain.all); });
  f.field("parts", [&](DebugFmt& in) {
    in.list(chain.parts, [](DebugFmt& x, const GqlPart& p) { p.debug(x); });
  });
  f.end_struct();
}

void GqlQuery::debug(DebugFmt& f) const {
  f.tuple("GqlQuery", [&](DebugFmt& in) {
    in.list(unions, [](DebugFmt& x, const GqlUnion& u) { u.debug(x); });
  });
}

}  // namespace zorvial::lang
