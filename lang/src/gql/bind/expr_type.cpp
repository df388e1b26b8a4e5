/*
 * Types resolved expressions from the bottom up: type_of visits the variant and recurses only into
 * the operands whose type matters, while leaf types come from the scope's slot table or, for
 * properties, from the catalog. Types of several operands are folded with join_types, and each
 * caller decides what a failed join means: CASE and COALESCE become TEXT, NULLIF keeps its first
 * operand's type, a list literal reports 42804. An error from a nested call is passed up
 * unchanged. is_nullable works on a type already computed, so type_of comes first.
 */
#include "lang/src/gql/bind/expr_type.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/gql/bind/expr_walks.h"
#include "lang/src/gql/bind/gql_expr_text.h"

namespace zorvial::lang {
namespace {

using K = GqlType::Kind;

// Looks one level deep: a list of lists of nodes does not count. The kind is tested first, so that
// element() is asked only of a list.
bool typing_is_element_list(const GqlType& ty) {
  return ty.kind() == K::List && (ty.element().kind() == K::Node || ty.element().kind() == K::Edge);
}

// The type of a declared column: DATE and TIMESTAMP[TZ] by the declared SQL text, the rest by
// the column's kind.
GqlType typing_column_type(const engine::CollectionLayout& layout,
                           const engine::LayoutField& field) {
  // Has to run before the switch, which has no case giving Date or Timestamp and would type such a
  // column by its kind alone. The texts are compared exactly; any other declared text falls
  // through to the kind.
  for (const engine::DeclaredType& declared : layout.declared_types) {
    if (declared.field != field.name) continue;
    if (declared.type == "DATE") return K::Date;
    if (declared.type == "TIMESTAMP" || declared.type == "TIMESTAMPTZ") return K::Timestamp;
  }
  switch (field.kind.code) {
    case engine::Kind::Text:
      return K::Text;
    case engine::Kind::Int:
      return K::Int;
    case engine::Kind::Real:
      return K::Float;
    case engine::Kind::Bool:
      return K::Bool;
    case engine::Kind::Json:
      return K::Json;
    case engine::Kind::Geo:
    case engine::Kind::Point:
      return K::Geo;
    case engine::Kind::Vector:
      return GqlType::vector(static_cast<uint32_t>(field.kind.dimension));
  }
  // A kind without a case above is typed as TEXT instead of failing.
  return K::Text;
}

// Folds the types from left to right, beginning with `start`, which is also the result for no
// expressions. The first pair that does not join ends the fold with TEXT, so later expressions are
// not typed and an error in them is not raised: BIGINT, DOUBLE PRECISION gives DOUBLE PRECISION,
// while BIGINT, TEXT, x gives TEXT without looking at x.
QlResult<GqlType> typing_join_or_text(const Scope& scope, std::span<const GqlExpr* const> exprs,
                                      GqlType start) {
  GqlType acc = std::move(start);
  for (const GqlExpr* expr : exprs) {
    auto ty = type_of(scope, *expr);
    if (!ty) return ty;
    auto joined = join_types(std::move(acc), std::move(*ty));
    if (!joined) return GqlType(K::Text);
    acc = std::move(*joined);
  }
  return acc;
}

// What the path function `function` takes, as the registry names its argument's kind.
const char* typing_requirement(uint8_t function) {
  // Keeps the table index in range; a code past the table gets a general noun for the message.
  if (function >= kGqlPathFunctions.size()) return "a path";
  return value_kind_noun(function_entry(kGqlPathFunctions[function]).arguments[0]);
}

// The argument is typed first even for function 0, whose result does not depend on it, so an error
// inside the argument still surfaces.
QlResult<GqlType> typing_aggregate(const Scope& scope, const GqlExpr::HorizontalAggregate& agg) {
  auto arg = type_of(scope, *agg.arg);
  if (!arg) return arg;
  const K kind = arg->kind();
  const bool element = kind == K::Node || kind == K::Edge || kind == K::Path;
  // Functions 1 to 4 need plain values, so a node, edge or path is refused here, before the switch
  // could hand back an element type. Function 0 and those from 5 up accept elements.
  if (element && agg.function >= 1 && agg.function <= 4) {
    const std::string text = gql_expr_text(*agg.arg, scope.slots());
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat(kGqlAggregateNames[agg.function], "(", text, "): `", text, "` is ",
                        type_noun(*arg), ", not a value; aggregate one of its properties"),
        "42804"));
  }
  switch (agg.function) {
    case 0:
      return GqlType(K::Int);
    case 1:
      // Only a BIGINT argument keeps BIGINT; every other kind, Unknown included, gives DOUBLE
      // PRECISION.
      return GqlType(kind == K::Int ? K::Int : K::Float);
    case 2:
      return GqlType(K::Float);
    case 3:
    case 4:
      // The result is one of the inputs, so it has the argument's type.
      return std::move(*arg);
    default:
      // Collects the inputs, so the argument's type, an element type included, becomes the list's
      // element type.
      return GqlType::list(std::move(*arg));
  }
}

}  // namespace

std::string type_noun(const GqlType& type) {
  switch (type.kind()) {
    case K::Node:
      return "a node";
    case K::Edge:
      return "an edge";
    case K::Path:
      return "a path";
    case K::List:
      return "a list";
    default:
      return kernel::str_cat("a value of type ", type.sql_name());
  }
}

// Takes both types by value and moves them into the error when they do not join, so that a caller
// can name the pair in its message. Testing Unknown first makes it neutral in a fold: it never
// widens or blocks the other side.
std::expected<GqlType, std::pair<GqlType, GqlType>> join_types(GqlType a, GqlType b) {
  if (a.kind() == K::Unknown) return b;
  if (b.kind() == K::Unknown) return a;
  if (a == b) return a;
  if ((a.kind() == K::Int && b.kind() == K::Float) ||
      (a.kind() == K::Float && b.kind() == K::Int)) {
    return GqlType(K::Float);
  }
  if (a.kind() == K::Node && b.kind() == K::Node) {
    // An empty label list means any node, so it has to absorb the other side. Without this test
    // the union of {} and {3} would come out as {3} and narrow the type.
    if (a.labels().empty() || b.labels().empty()) return GqlType::node({});
    std::vector<engine::CollectionId> labels = a.labels();
    for (engine::CollectionId label : b.labels()) {
      // Keeps the first side's order and appends only new labels: {1, 2} with {2, 3} gives {1, 2,
      // 3}.
      if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    }
    return GqlType::node(std::move(labels));
  }
  if (a.kind() == K::Edge && b.kind() == K::Edge) {
    // The same rule as for nodes: an empty list stands for any edge type and must survive the
    // join.
    if (a.edge_types().empty() || b.edge_types().empty()) return GqlType::edge({});
    std::vector<engine::EdgeTypeId> types = a.edge_types();
    for (engine::EdgeTypeId type : b.edge_types()) {
      if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    }
    return GqlType::edge(std::move(types));
  }
  // Lists are not joined element by element, so two unequal list types end here, just as BIGINT
  // with TEXT does.
  return std::unexpected(std::pair{std::move(a), std::move(b)});
}

QlResult<std::optional<GqlType>> property_type(const Scope& scope, uint16_t slot,
                                               std::string_view name) {
  // Answered before the slot is looked at, so it holds for edges and unlabelled nodes too, and
  // needs no catalog.
  if (name == "_key") return GqlType(K::Text);
  const GqlType& ty = scope.slot(slot).ty;
  const GqlType* node = nullptr;
  if (ty.kind() == K::Node) node = &ty;
  // A slot holding a list of nodes is typed through its element, so a property read over such a
  // slot finds the same columns.
  if (ty.kind() == K::List && ty.element().kind() == K::Node) node = &ty.element();
  // With no labels there is no collection to ask. This is reported as no type, not as an error.
  if (!node || node->labels().empty() || !scope.catalog()) return std::nullopt;
  std::optional<GqlType> found;
  // All labels must agree exactly; the types are not joined. If two labels both declare `age` as
  // BIGINT the result is BIGINT, but if the second declares it DOUBLE PRECISION, or lacks the
  // column, there is no declared type.
  for (engine::CollectionId label : node->labels()) {
    auto layout = engine::collection_layout(*scope.catalog(), label);
    if (!layout) return std::unexpected(sql_error_from_engine(std::move(layout.error())));
    const engine::LayoutField* column = nullptr;
    for (const engine::LayoutField& field : layout->fields) {
      if (field.name == name) {
        column = &field;
        break;
      }
    }
    if (!column) return std::nullopt;
    GqlType column_type = typing_column_type(*layout, *column);
    if (found && !(*found == column_type)) return std::nullopt;
    found = std::move(column_type);
  }
  return found;
}

QlResult<std::optional<GqlType>> comparable_type(const Scope& scope, const GqlExpr& expr) {
  // TEXT is left out on purpose of this test: a slot of type TEXT yields none, and the property
  // branch below adds TEXT for itself.
  auto scalar = [](const GqlType& ty) {
    return ty.kind() == K::Bool || ty.kind() == K::Int || ty.kind() == K::Float;
  };
  if (const auto* s = expr.as<GqlExpr::Slot>()) {
    const GqlType& ty = scope.slot(s->slot).ty;
    if (scalar(ty)) return ty;
    return std::nullopt;
  }
  if (const auto* p = expr.as<GqlExpr::Property>()) {
    auto ty = property_type(scope, p->slot, p->name);
    // Two layers are unpacked here: a false `ty` is a catalog failure and is passed on, while an
    // empty `*ty` only means that the property has no declared type.
    if (!ty) return ty;
    if (*ty && (scalar(**ty) || (*ty)->kind() == K::Text)) return ty;
    return std::nullopt;
  }
  return std::nullopt;
}

// Rejects no operand: TEXT or Unknown simply leads to DOUBLE PRECISION. An empty span gives
// BIGINT.
QlResult<GqlType> arithmetic_type(const Scope& scope, std::span<const GqlExpr* const> operands) {
  for (const GqlExpr* operand : operands) {
    auto ty = type_of(scope, *operand);
    if (!ty) return ty;
    if (ty->kind() != K::Int) return GqlType(K::Float);
  }
  return GqlType(K::Int);
}

QlResult<GqlType> graph_function_type(uint8_t function, const GqlType& argument) {
  const K kind = argument.kind();
  // Starts true only for an Unknown argument; each case then adds the kinds it accepts and sets
  // the result, and the refusal is made once after the switch. A code matching no case therefore
  // refuses every known kind.
  bool fits = kind == K::Unknown;
  GqlType result;
  switch (static_cast<GraphFnCode>(function)) {
    case GraphFnCode::PathLength:
      fits = fits || kind == K::Path;
      result = K::Int;
      break;
    case GraphFnCode::PathFirst:
    case GraphFnCode::PathLast:
      fits = fits || kind == K::Path;
      // The path's type is not consulted for labels, so its end nodes are typed as any node. The
      // lists of nodes and edges below follow the same rule.
      result = GqlType::node({});
      break;
    case GraphFnCode::Nodes:
      fits = fits || kind == K::Path;
      result = GqlType::list(GqlType::node({}));
      break;
    case GraphFnCode::Edges:
      fits = fits || kind == K::Path;
      result = GqlType::list(GqlType::edge({}));
      break;
    case GraphFnCode::IsAcyclic:
    case GraphFnCode::IsTrail:
      fits = fits || kind == K::Path;
      result = K::Bool;
      break;
    case GraphFnCode::ElementId:
      fits = fits || kind == K::Node || kind == K::Edge;
      result = K::Text;
      break;
    case GraphFnCode::SourceNodeId:
    case GraphFnCode::DestinationNodeId:
      fits = fits || kind == K::Edge;
      result = K::Text;
      break;
    case GraphFnCode::Labels:
    case GraphFnCode::PropertyNames:
      fits = fits || kind == K::Node || kind == K::Edge;
      result = GqlType::list(K::Text);
      break;
    case GraphFnCode::ArrayLength:
      fits = fits || kind == K::List;
      result = K::Int;
      break;
  }
  if (!fits) {
    // The code is checked against the size of the name table before indexing it, so an
    // out-of-range code still produces a message.
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat(function < 13 ? kGqlPathNames[function] : "?", " takes ",
                        typing_requirement(function), ", not ", type_noun(argument)),
        "42804"));
  }
  return result;
}

QlError list_literal_mix_error(const Scope& scope, const GqlExpr& literal, const GqlType& joined,
                               const GqlType& item) {
  return QlError::sqlstate(
      kernel::str_cat("list literal ", gql_expr_text(literal, scope.slots()), " mixes ",
                      joined.sql_name(), " and ", item.sql_name(),
                      ": a list holds values of one kind (integers among floats are floats); "
                      "cast one side"),
      "42804");
}

QlResult<GqlType> type_of(const Scope& scope, const GqlExpr& expr) {
  using E = GqlExpr;
  return std::visit(
      [&](const auto& v) -> QlResult<GqlType> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, E::Literal>) {
          // The items of a list value are not inspected, so its element type stays Unknown.
          if (v.value.kind() == engine::GqlValue::Kind::List) return GqlType::list(K::Unknown);
          return engine::type_of_kind(v.value.kind());
        } else if constexpr (std::is_same_v<V, E::Param> || std::is_same_v<V, E::EdgeProperty> ||
                             std::is_same_v<V, E::Concat>) {
          // A parameter counts as TEXT here. Callers for which that would be wrong, such as IN and
          // the list literal below, test for a parameter before they call type_of.
          return GqlType(K::Text);
        } else if constexpr (std::is_same_v<V, E::Slot>) {
          return scope.slot(v.slot).ty;
        } else if constexpr (std::is_same_v<V, E::FoldedElement>) {
          // The slot's type may be the whole list while this expression stands for one element of
          // it, hence the unwrapping.
          const GqlType& ty = scope.slot(v.slot).ty;
          return ty.kind() == K::List ? ty.element() : ty;
        } else if constexpr (std::is_same_v<V, E::Property>) {
          auto ty = property_type(scope, v.slot, v.name);
          if (!ty) return std::unexpected(std::move(ty.error()));
          // A property without one declared type is read as TEXT.
          return *ty ? std::move(**ty) : GqlType(K::Text);
        } else if constexpr (std::is_same_v<V, E::Compare> || std::is_same_v<V, E::Not> ||
                             std::is_same_v<V, E::And> || std::is_same_v<V, E::Or> ||
                             std::is_same_v<V, E::IsNull> || std::is_same_v<V, E::InList>) {
          // The operands are not typed, so a type error inside them is not raised by this call.
          return GqlType(K::Bool);
        } else if constexpr (std::is_same_v<V, E::InExpr>) {
          // Must precede the list check: type_of gives a parameter TEXT, which the check would
          // refuse. The subject on the left is not typed.
          if (v.list->template is<E::Param>()) return GqlType(K::Bool);
          auto right = type_of(scope, *v.list);
          if (!right) return right;
          if (right->kind() != K::List && right->kind() != K::Unknown) {
            return std::unexpected(QlError::sqlstate(
                kernel::str_cat(gql_expr_text(expr, scope.slots()), ": `",
                                gql_expr_text(*v.list, scope.slots()), "` is ", type_noun(*right),
                                ", not a list; a list of values is written `IN (a, b)`"),
                "42804"));
          }
          return GqlType(K::Bool);
        } else if constexpr (std::is_same_v<V, E::Neg>) {
          auto ty = type_of(scope, *v.operand);
          if (!ty) return ty;
          return GqlType(ty->kind() == K::Int ? K::Int : K::Float);
        } else if constexpr (std::is_same_v<V, E::Arith>) {
          // Operator 5 gives DOUBLE PRECISION even over two BIGINT operands, which are not typed
          // in that case.
          if (v.op == 5) return GqlType(K::Float);
          const GqlExpr* operands[] = {v.left.get(), v.right.get()};
          return arithmetic_type(scope, operands);
        } else if constexpr (std::is_same_v<V, E::Case>) {
          // Only the THEN and ELSE results decide the type; the operand and the WHEN expressions
          // are not typed. A missing ELSE adds nothing.
          std::vector<const GqlExpr*> results;
          for (const auto& arm : v.arms) results.push_back(&arm.second);
          if (v.otherwise) results.push_back(v.otherwise->get());
          return typing_join_or_text(scope, results, GqlType());
        } else if constexpr (std::is_same_v<V, E::Cast>) {
          // Indexed by the cast's target code, so the order is fixed: 1 gives Int, 5 gives Date. A
          // code from 7 up gives TEXT.
          constexpr K targets[] = {K::Text, K::Int,  K::Float,    K::Bool,
                                   K::Json, K::Date, K::Timestamp};
          return GqlType(v.target < 7 ? targets[v.target] : K::Text);
        } else if constexpr (std::is_same_v<V, E::Coalesce>) {
          std::vector<const GqlExpr*> args;
          for (const GqlExpr& arg : v.args) args.push_back(&arg);
          return typing_join_or_text(scope, args, GqlType());
        } else if constexpr (std::is_same_v<V, E::NullIf>) {
          auto first = type_of(scope, *v.left);
          if (!first) return first;
          auto second = type_of(scope, *v.right);
          if (!second) return second;
          // Copied because join_types consumes both arguments. NULLIF of BIGINT and DOUBLE
          // PRECISION is DOUBLE PRECISION; of BIGINT and TEXT, which do not join, it stays BIGINT.
          GqlType kept = *first;
          auto joined = join_types(std::move(*first), std::move(*second));
          return joined ? std::move(*joined) : std::move(kept);
        } else if constexpr (std::is_same_v<V, E::ScalarFn>) {
          // Apart from ABS, the function code alone settles the type and the arguments are not
          // typed.
          switch (v.function) {
            case 0: {  // ABS
              const GqlExpr* operands[] = {&v.args.front()};
              return arithmetic_type(scope, operands);
            }
            case 1:
            case 2:
            case 3:
            case 4:
              return GqlType(K::Float);
            case 8:
              return GqlType(K::Int);
            default:
              return GqlType(K::Text);
          }
        } else if constexpr (std::is_same_v<V, E::GraphFn>) {
          auto arg = type_of(scope, *v.arg);
          if (!arg) return arg;
          return graph_function_type(v.function, *arg);
        } else if constexpr (std::is_same_v<V, E::ListLiteral>) {
          GqlType acc;
          for (const GqlExpr& item : v.items) {
            // Parameters are skipped because they would count as TEXT: in a list of 1 and a
            // parameter that would be reported as a mix of BIGINT and TEXT.
            if (item.is<E::Param>()) continue;
            auto ty = type_of(scope, item);
            if (!ty) return ty;
            // join_types consumes `acc`, and the message needs the type of the items before the
            // failing one: 1, 2.5, 'x' is reported as mixing DOUBLE PRECISION and TEXT.
            GqlType before = acc;
            auto joined = join_types(std::move(acc), std::move(*ty));
            if (!joined) {
              return std::unexpected(
                  list_literal_mix_error(scope, expr, before, joined.error().second));
            }
            acc = std::move(*joined);
          }
          return GqlType::list(std::move(acc));
        } else if constexpr (std::is_same_v<V, E::Index>) {
          // Forms that are tests give BOOLEAN, those that yield a score or a distance DOUBLE
          // PRECISION. A form added without its own branch would be typed as DOUBLE PRECISION.
          return std::visit(
              [](const auto& f) -> GqlType {
                using F = std::decay_t<decltype(f)>;
                if constexpr (std::is_same_v<F, TextForm>) {
                  return f.bm25 ? K::Float : K::Bool;
                } else if constexpr (std::is_same_v<F, SpatialForm> ||
                                     std::is_same_v<F, EfSearchSet>) {
                  return K::Bool;
                } else {
                  return K::Float;
                }
              },
              *v.form);
        } else {
          // HorizontalAggregate is the alternative this last branch expects; a new variant needs
          // its own branch above.
          return typing_aggregate(scope, v);
        }
      },
      expr.node);
}

bool is_nullable(const Scope& scope, const GqlExpr& expr, const GqlType& type) {
  const K kind = type.kind();
  // An element, or a list of elements, can be NULL only through a slot it reads, so one nullable
  // slot is enough. An expression that reads no slot is not nullable.
  if (kind == K::Node || kind == K::Edge || kind == K::Path || typing_is_element_list(type)) {
    std::vector<uint16_t> read;
    expr_collect(expr, read);
    for (uint16_t slot : read) {
      if (scope.slot(slot).nullable) return true;
    }
    return false;
  }
  if (const auto* s = expr.as<GqlExpr::Slot>()) return scope.slot(s->slot).nullable;
  if (const auto* agg = expr.as<GqlExpr::HorizontalAggregate>()) {
    // Functions 0 and 5 are NULL only if the folded list itself may be; the other aggregates are
    // taken as nullable whatever their input.
    if (agg->function == 0 || agg->function == 5) return scope.slot(agg->folded_slot).nullable;
    return true;
  }
  // The cautious answer for everything else, literals included: true means that NULL is not ruled
  // out, not that it occurs.
  return true;
}

}  // namespace zorvial::lang
