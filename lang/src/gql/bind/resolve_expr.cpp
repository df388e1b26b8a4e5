/*
 * Turns a parsed GQL expression into a GqlExpr whose names are slot numbers, and refuses what the
 * stage cannot evaluate. The recursive resolver dispatches on the parsed node and goes through
 * stricter wrappers where a graph element may not stand. ResolveCtx carries the state between the
 * levels: the scope, the grouping keys, the aggregate mode and the highest parameter read. The
 * entry point for a stage builds a fresh context, resolves the whole tree, tests the result
 * against its place and only then infers types. Errors are returned at the first failure, so the
 * order of resolution decides which one the user sees.
 */
#include "lang/src/gql/bind/resolve_expr.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/gql/bind/expr_analyses.h"
#include "lang/src/syntax/print/gql_print.h"

namespace zorvial::lang {
namespace {

using K = GqlType::Kind;
using Resolved = QlResult<GqlExpr>;

// The noun includes its article because the messages insert it directly after "is". The return
// after the switch covers a value outside the enumerators.
const char* resolve_kind_noun(ElementKind kind) {
  switch (kind) {
    case ElementKind::Node:
      return "a node";
    case ElementKind::Edge:
      return "an edge";
    case ElementKind::Path:
      return "a path";
  }
  return "an element";
}

// 42804 is the SQLSTATE for a datatype mismatch.
QlError resolve_42804(std::string message) {
  return QlError::sqlstate(std::move(message), "42804");
}

// On success the returned GqlExpr is an empty placeholder; the results are the two boxes. They are
// filled only after both sides resolve, and the left side goes first, so its error is the one
// reported when both are wrong.
Resolved resolve_binary_values(ResolveCtx& ctx, const AstExpr& left, const AstExpr& right,
                               Box<GqlExpr>& out_left, Box<GqlExpr>& out_right) {
  auto l = expect_value(ctx, left);
  if (!l) return l;
  auto r = expect_value(ctx, right);
  if (!r) return r;
  out_left = Box<GqlExpr>(std::move(*l));
  out_right = Box<GqlExpr>(std::move(*r));
  return GqlExpr{};
}

Resolved resolve_literal(const ValueExpr& value) {
  if (const auto* b = std::get_if<ValueExpr::Bool>(&value.value)) {
    return gql_literal(engine::GqlValue::boolean(b->value));
  }
  if (const auto* s = std::get_if<ValueExpr::Str>(&value.value)) {
    return gql_literal(engine::GqlValue::text(s->text));
  }
  if (const auto* num = std::get_if<ValueExpr::Num>(&value.value)) {
    // A digits-only literal whose exact value fits i64 is that integer; beyond i64 a float.
    if (num->integer && num->exact) {
      // 9223372036854775807 becomes an integer literal, while 9223372036854775808 has no i64 value
      // and falls through to the double below.
      if (std::optional<int64_t> exact = num->exact->as_i64()) {
        return gql_literal(engine::GqlValue::integer(*exact));
      }
    }
    return gql_literal(engine::GqlValue::real(num->value));
  }
  // A literal that is neither a boolean, a string nor a number resolves to NULL.
  return gql_literal(engine::GqlValue::null());
}

Resolved resolve_property(ResolveCtx& ctx, const AstExpr::Property& property) {
  auto slot = resolve_variable(ctx, property.variable);
  if (!slot) return std::unexpected(std::move(slot.error()));
  // The type is asked for with the whole context, so the answer can depend on the aggregate being
  // resolved. A variable that still reads as a list here has no single element to take a property
  // from.
  const GqlType ty = slot_type(ctx, *slot);
  const std::string& v = property.variable;
  const std::string& p = property.property;
  if (ty.kind() == K::List) {
    return std::unexpected(resolve_42804(kernel::str_cat(
        "`", v, "` is a list: `", v, ".", p,
        "` reads each element's property only inside a horizontal aggregate over `", v,
        "` in a LET, a FILTER or a MATCH's WHERE, such as `ARRAY_AGG(", v, ".", p, ")`")));
  }
  if (ty.kind() == K::Path) {
    return std::unexpected(resolve_42804(
        kernel::str_cat("`", v, "` is a path, which has no properties; read them from `NODES(", v,
                        ")` or `EDGES(", v, ")`")));
  }
  if (ty.kind() == K::Edge) return GqlExpr{GqlExpr::EdgeProperty{p, *slot}};
  // Every type other than list, path and edge ends here, so this node does not by itself prove
  // that the slot holds a graph node.
  return GqlExpr{GqlExpr::Property{p, *slot}};
}

Resolved resolve_aggregate(ResolveCtx& ctx, const AstExpr& expr,
                           const AstExpr::Aggregate& aggregate) {
  // While an argument is being resolved the mode is InAggregate, so this test also refuses an
  // aggregate nested in another one.
  if (ctx.mode != ResolveCtx::Mode::Horizontal) {
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        expr_text(expr),
        ": an aggregate folds the rows of the working table in a RETURN item or the RETURN's "
        "ORDER BY (vertical), or, in a LET, a FILTER or a MATCH's WHERE, the list one list "
        "variable holds, per row (horizontal: `LET total = SUM(e.cost)`); it stands nowhere "
        "else -- not in an inline element predicate, a COST, a FOR list, a GROUP BY key or "
        "inside another aggregate")));
  }
  // `COUNT(*)` arrives without an argument and so names no list to fold.
  if (!aggregate.argument) {
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        expr_text(expr),
        " counts rows, a vertical aggregate that stands in a RETURN; a horizontal COUNT names "
        "the list it counts, `COUNT(e)`")));
  }
  const AstExpr& argument = **aggregate.argument;
  // The argument's variables are scanned before it is resolved, because the folded slot has to be
  // known by the time resolution reaches it.
  std::vector<std::string> names;
  collect_variable_names(argument, names);
  std::vector<uint16_t> lists;
  std::vector<std::string> list_names;
  for (const std::string& name : names) {
    std::optional<uint16_t> slot = ctx.scope.find_visible(name);
    // A name that is not visible is skipped without an error here, and so is one that holds no
    // list; resolving the argument later looks the names up properly.
    if (!slot || ctx.scope.slot(*slot).ty.kind() != K::List) continue;
    // A list counts once however often the argument names it, so `SUM(e.a + e.b)` folds the single
    // list `e`. The names are collected in step with the slots for the message about two lists.
    if (std::find(lists.begin(), lists.end(), *slot) != lists.end()) continue;
    lists.push_back(*slot);
    list_names.push_back(name);
  }
  if (lists.empty()) {
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        expr_text(expr),
        " stands in a LET, a FILTER or a MATCH's WHERE, where an aggregate is horizontal: it "
        "folds the list one list variable of its argument holds, and `",
        expr_text(argument),
        "` names no list variable. A vertical aggregate over the working table's rows stands "
        "in a RETURN")));
  }
  if (lists.size() >= 2) {
    return std::unexpected(QlError::unsupported(
        kernel::str_cat(expr_text(expr), ": a horizontal aggregate folds one list, and `",
                        expr_text(argument), "` names the lists `", list_names[0], "` and `",
                        list_names[1], "`; fold each in its own aggregate")));
  }
  const uint16_t folded = lists.front();
  // From here until the mode is reset, a bare reference to the folded slot resolves to a
  // FoldedElement instead of the list itself.
  ctx.mode = ResolveCtx::Mode::InAggregate;
  ctx.folded_slot = folded;
  ctx.folded.push_back(folded);
  auto resolved = resolve(ctx, argument);
  // The context is restored before the result is examined, so a failed argument leaves no
  // aggregate state behind. Horizontal is the right mode to return to, since no other passes the
  // test at the top.
  ctx.folded.pop_back();
  ctx.mode = ResolveCtx::Mode::Horizontal;
  if (!resolved) return resolved;
  return GqlExpr{
      GqlExpr::HorizontalAggregate{std::move(*resolved), folded, aggregate.fn, aggregate.distinct}};
}

// An EXISTS is not resolved in place: it must match an entry already planned in the scope, and the
// expression becomes a read of that entry's slot.
Resolved resolve_exists(ResolveCtx& ctx, const AstExpr& expr) {
  const std::vector<ExistsSlot>& planned = ctx.scope.exists_slots();
  // The search runs from the newest entry back, so of two equal expressions the one planned last
  // is used. Entries without an expression are skipped.
  for (auto entry = planned.rbegin(); entry != planned.rend(); ++entry) {
    if (entry->expr && ast_expr_eq(*entry->expr, expr)) return gql_slot(entry->slot);
  }
  // No planned entry matched, so the expression fails either way; grouping keys only select the
  // message that fits a grouped RETURN.
  if (ctx.grouping_keys) {
    return std::unexpected(QlError::unsupported(
        "EXISTS { ... } in a grouped RETURN: a row there is a group, and an EXISTS runs per row "
        "of the working table; compute it in a LET before the RETURN (`LET has = EXISTS { ... "
        "}`) and group by it or aggregate it"));
  }
  return std::unexpected(QlError::unsupported(
      "EXISTS { ... } runs per row of a stage's working table: write it in a MATCH's WHERE, an "
      "element's WHERE, a FILTER, a LET, a FOR or a stage's RETURN; the outer SELECT reads the "
      "relation's columns only, so compute it in the body and return it"));
}

// Counts parameter `number` (from 1) among the statement's parameters. A plan keeps one entry
// per parameter up to the highest read, so a number past kMaxGqlParameter is refused rather
// than sized.
QlResult<void> resolve_note_parameter(ResolveCtx& ctx, uint64_t number) {
  // The limit itself is accepted. Its zero-based index is one less, which keeps it below the bound
  // at which unify_types panics.
  if (number > kMaxGqlParameter) {
    return std::unexpected(QlError::parameter(
        kernel::str_cat("$", number, " is past $", kMaxGqlParameter,
                        ", the highest parameter number a GQL statement reads")));
  }
  // This is a running maximum, so reading `$5` and then `$2` leaves 5.
  ctx.highest_parameter() = std::max(ctx.highest_parameter(), number);
  return {};
}

// A parameter written inside an index form's arguments counts among the statement's
// parameters, as one resolved elsewhere does.
QlResult<void> resolve_note_written(ResolveCtx& ctx, const ValueExpr& operand) {
  if (const auto* param = std::get_if<ValueExpr::Param>(&operand.value)) {
    return resolve_note_parameter(ctx, param->index);
  }
  return {};
}

// The operands are visited in argument order and the first number past the limit ends the visit. A
// new geometry form with more than one operand needs its own branch, since the last one reads only
// `source`.
QlResult<void> resolve_note_written_geo(ResolveCtx& ctx, const GeoArg& geo) {
  return std::visit(
      [&](const auto& g) -> QlResult<void> {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, GeoArg::Point>) {
          ZV_TRY(resolve_note_written(ctx, g.lon));
          return resolve_note_written(ctx, g.lat);
        } else if constexpr (std::is_same_v<G, GeoArg::Envelope>) {
          for (const ValueExpr* operand : {&g.minlon, &g.minlat, &g.maxlon, &g.maxlat}) {
            ZV_TRY(resolve_note_written(ctx, *operand));
          }
          return {};
        } else if constexpr (std::is_same_v<G, GeoArg::GeoJson>) {
          return resolve_note_written(ctx, g.value);
        } else {
          return resolve_note_written(ctx, g.source);
        }
      },
      geo.value);
}

// Checks that the field is a property of a labelled node and then picks a ready text index for
// each of the node's labels. The query stays as written; only its parameter is counted.
Resolved resolve_text_form(ResolveCtx& ctx, const AstExpr& field, TsQuery query, bool bm25) {
  // The field must be a plain property read, because the index is looked up by field name; a
  // computed text such as a concatenation is refused.
  const auto* property = field.get_if<AstExpr::Property>();
  if (!property) {
    return std::unexpected(QlError::unsupported(
        "a text form reads a node's field: `to_tsvector('simple', n.field) @@ ...` or "
        "`bm25(n.field, ...)`"));
  }
  auto slot = resolve_variable(ctx, property->variable);
  if (!slot) return std::unexpected(std::move(slot.error()));
  // The type is taken from the scope's own record and not through slot_type, so a list variable is
  // refused here even inside an aggregate that folds it.
  const GqlType& ty = ctx.scope.slot(*slot).ty;
  if (ty.kind() != K::Node) {
    return std::unexpected(resolve_42804(
        kernel::str_cat("`", property->variable,
                        "` is not a node: a text form reads a node's field through its text "
                        "index")));
  }
  // Without labels the loop below would choose no index at all and still build a form, so this
  // case has to be refused first.
  if (ty.labels().empty()) {
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "`", property->variable,
        "` has no label: a text index belongs to one collection, so a text form reads a "
        "labelled node, `(",
        property->variable, " IS <label>)`")));
  }
  // The parameter is counted before the query is moved into the form, after which `query` must not
  // be read.
  if (auto noted = resolve_note_written(ctx, query.source); !noted) {
    return std::unexpected(std::move(noted.error()));
  }
  TextForm form{*slot, property->property, {}, std::move(query), bm25};
  // Each label is a collection with its own indexes, so a node with two labels ends up with two
  // pairs, in label order.
  for (engine::CollectionId label : ty.labels()) {
    if (!ctx.catalog()) kernel::panic("resolve_text_form: a scope without a catalog");
    auto indexes = engine::collection_indexes(*ctx.catalog(), label);
    if (!indexes) return std::unexpected(sql_error_from_engine(std::move(indexes.error())));
    const engine::IndexDescriptor* chosen = nullptr;
    for (const engine::IndexDescriptor& index : *indexes) {
      // The index must be a text index on exactly this field. One built over an expression or not
      // yet ready is passed over, and the first match in the returned order wins.
      if (index.family == engine::IndexFamily::Text && index.field == property->property &&
          !index.expression && index.state == engine::IndexState::Ready) {
        chosen = &index;
        break;
      }
    }
    // One label without an index refuses the whole form: if `n` may be in A or B and only A has an
    // index, the error names B's table. The layout is read just to get that name.
    if (!chosen) {
      auto layout = engine::collection_layout(*ctx.catalog(), label);
      if (!layout) return std::unexpected(sql_error_from_engine(std::move(layout.error())));
      const std::string& table = layout->name;
      const std::string& f = property->property;
      return std::unexpected(QlError::unsupported(kernel::str_cat(
          bm25 ? "bm25" : "a text match", " of `", property->variable, ".", f,
          "` needs a READY text index on ", table, ".", f, ": CREATE INDEX ON ", table,
          " USING gin (to_tsvector('simple', ", f,
          ")). There is no analyzer outside a text index, so the row is never re-tokenized to "
          "answer it (GQL profile Q27)")));
    }
    form.indexes.emplace_back(label, chosen->id);
  }
  return GqlExpr{GqlExpr::Index{IndexForm(std::move(form))}};
}

}  // namespace

// Builds the message for an element that would leave the query as a column, with advice suited to
// its kind. The verb comes from the caller, so that the sentence reads `n` is a node, which SQL
// cannot represent.
QlError element_kind_error(ElementKind kind, std::string_view name, std::string_view verb) {
  std::string advice;
  switch (kind) {
    case ElementKind::Node:
      advice = kernel::str_cat("`", name, "._key` or `ELEMENT_ID(", name, ")`");
      break;
    case ElementKind::Edge:
      advice = kernel::str_cat("a property of it or `ELEMENT_ID(", name, ")`");
      break;
    case ElementKind::Path:
      advice = "values computed from it";
      break;
  }
  return resolve_42804(kernel::str_cat("`", name, "` ", verb, " ", resolve_kind_noun(kind),
                                       ", which SQL cannot represent; return ", advice));
}

// Answers whether an expression stands for a node or an edge, and with what text a message should
// name it. An empty result means that it is not an element, which includes a path variable.
std::optional<std::pair<std::string, ElementKind>> describe_element(const ResolveCtx& ctx,
                                                                    const GqlExpr& expr) {
  std::optional<uint16_t> slot;
  if (const auto* s = expr.as<GqlExpr::Slot>()) slot = s->slot;
  // A folded element counts as well, so an aggregate's argument follows the same identity rules as
  // an ordinary variable.
  if (const auto* f = expr.as<GqlExpr::FoldedElement>()) slot = f->slot;
  if (slot) {
    const GqlType ty = slot_type(ctx, *slot);
    if (ty.kind() != K::Node && ty.kind() != K::Edge) return std::nullopt;
    const Slot& record = ctx.scope.slot(*slot);
    std::string text =
        record.name ? kernel::str_cat("`", *record.name, "`") : "an anonymous element";
    return std::pair{std::move(text), ty.kind() == K::Node ? ElementKind::Node : ElementKind::Edge};
  }
  if (const auto* fn = expr.as<GqlExpr::GraphFn>()) {
    // Of the graph functions, just these two are treated as giving a node; a call to another one
    // is not an element.
    if (fn->function != static_cast<uint8_t>(GraphFnCode::PathFirst) &&
        fn->function != static_cast<uint8_t>(GraphFnCode::PathLast)) {
      return std::nullopt;
    }
    std::string argument = "a path";
    // The message names the path variable when the argument is a named slot, and otherwise says "a
    // path".
    if (const auto* s = fn->arg->as<GqlExpr::Slot>()) {
      if (ctx.scope.slot(s->slot).name) argument = *ctx.scope.slot(s->slot).name;
    }
    return std::pair{kernel::str_cat(kGqlPathNames[fn->function], "(", argument, ")"),
                     ElementKind::Node};
  }
  return std::nullopt;
}

// Passes anything that is not a node or an edge; it does not test whether the value suits the noun
// in the message.
QlResult<void> expect_not_element(const ResolveCtx& ctx, const GqlExpr& expr, const char* noun) {
  if (auto element = describe_element(ctx, expr)) {
    return std::unexpected(resolve_42804(
        kernel::str_cat(element->first, " is ", resolve_kind_noun(element->second), ", not ", noun,
                        "; compare it by identity (`=`, `<>`) or use one of its properties")));
  }
  return {};
}

// Comparisons without an element pass untouched. With one, both sides must be elements of the same
// kind and the operator must be `=` or `<>`.
QlResult<void> check_comparison(const ResolveCtx& ctx, uint8_t op, const GqlExpr& left,
                                const GqlExpr& right) {
  auto l = describe_element(ctx, left);
  auto r = describe_element(ctx, right);
  if (!l && !r) return {};
  // Exactly one side is an element here. This refuses `n = 5` and equally `n = NULL`, since a NULL
  // literal is not an element.
  if (!l || !r) {
    const auto& element = l ? *l : *r;
    const char* noun = resolve_kind_noun(element.second);
    const char* bare = element.second == ElementKind::Node ? "node" : "edge";
    return std::unexpected(resolve_42804(kernel::str_cat(
        element.first, " is ", noun, " and is compared by identity with another ", bare,
        " only; compare one of its properties, such as its `_key`, with a value")));
  }
  if (l->second != r->second) {
    return std::unexpected(resolve_42804(
        kernel::str_cat(l->first, " and ", r->first,
                        " are a node and an edge: identity compares two elements of one kind")));
  }
  // Codes 0 and 1 are `=` and `<>`, the two that test identity; `n < m` falls through to the
  // error.
  if (op == 0 || op == 1) return {};
  return std::unexpected(resolve_42804(kernel::str_cat(
      l->first, " ", compare_op_text(static_cast<CompareOp>(op)), " ", r->first,
      ": elements are compared by identity, with `=` or `<>`; order them by a property")));
}

// Used where a node or an edge has no meaning, such as arithmetic and function arguments. Lists
// and paths still pass.
QlResult<GqlExpr> expect_value(ResolveCtx& ctx, const AstExpr& expr) {
  auto resolved = resolve(ctx, expr);
  if (!resolved) return resolved;
  auto checked = expect_not_element(ctx, *resolved, "a value");
  if (!checked) return std::unexpected(std::move(checked.error()));
  return resolved;
}

// Refuses a bare node or edge as a condition, as in `WHERE n`. It does not demand a boolean, so a
// number passes this check.
QlResult<GqlExpr> expect_condition(ResolveCtx& ctx, const AstExpr& expr) {
  auto resolved = resolve(ctx, expr);
  if (!resolved) return resolved;
  auto checked = expect_not_element(ctx, *resolved, "a condition");
  if (!checked) return std::unexpected(std::move(checked.error()));
  return resolved;
}

// Arguments keep their order, and the first failure discards those already resolved.
QlResult<std::vector<GqlExpr>> resolve_args(ResolveCtx& ctx, const std::vector<AstExpr>& args) {
  std::vector<GqlExpr> out;
  out.reserve(args.size());
  for (const AstExpr& arg : args) {
    auto resolved = expect_value(ctx, arg);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    out.push_back(std::move(*resolved));
  }
  return out;
}

QlResult<GqlExpr> resolve_index_form(ResolveCtx& ctx, const SearchCall& call) {
  using S = SearchCall;
  return std::visit(
      [&](const auto& c) -> Resolved {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, S::Bm25>) {
          // Both kinds of text search share one resolver: here the bare query is wrapped in a
          // TsQuery, and the last flag records which form was written.
          return resolve_text_form(ctx, *c.property, TsQuery{c.query, false, false}, true);
        } else if constexpr (std::is_same_v<C, S::TsMatch>) {
          return resolve_text_form(ctx, *c.property, c.query, false);
        } else if constexpr (std::is_same_v<C, S::Spatial>) {
          // The operand goes through plain `resolve`, so its type is not judged here;
          // check_expr_types types the finished index node later.
          auto operand = resolve(ctx, *c.property);
          if (!operand) return operand;
          // The geometry is stored as parsed and is not resolved into the tree, so its parameters
          // have to be counted separately. Otherwise a `$4` used only here would be missing from
          // the highest parameter number. The radius needs the same treatment.
          if (auto noted = resolve_note_written_geo(ctx, c.args.argument); !noted) {
            return std::unexpected(std::move(noted.error()));
          }
          if (c.args.radius) {
            if (auto noted = resolve_note_written(ctx, *c.args.radius); !noted) {
              return std::unexpected(std::move(noted.error()));
            }
          }
          return GqlExpr{GqlExpr::Index{IndexForm(SpatialForm{
              static_cast<uint8_t>(c.op), std::move(*operand), c.args.argument, c.args.radius})}};
        } else if constexpr (std::is_same_v<C, S::StDistance>) {
          auto operand = resolve(ctx, *c.property);
          if (!operand) return operand;
          if (auto noted = resolve_note_written_geo(ctx, c.point); !noted) {
            return std::unexpected(std::move(noted.error()));
          }
          return GqlExpr{GqlExpr::Index{IndexForm(DistanceForm{std::move(*operand), c.point})}};
        } else {
          auto left = resolve(ctx, *c.left);
          if (!left) return left;
          auto right = resolve(ctx, *c.right);
          if (!right) return right;
          // Both vector operands are resolved expressions, so their parameters were counted on the
          // way and need no extra step.
          return GqlExpr{GqlExpr::Index{IndexForm(
              VectorForm{static_cast<uint8_t>(c.op), std::move(*left), std::move(*right)})}};
        }
      },
      call.value);
}

QlResult<GqlExpr> resolve(ResolveCtx& ctx, const AstExpr& expr) {
  // Grouping keys are compared before the node is taken apart, so the largest matching expression
  // wins. With `GROUP BY a + b`, the item `(a + b) * 2` fails to match as a whole, and then its
  // left part becomes a read of the key's slot.
  if (ctx.grouping_keys) {
    for (const GroupingKey& key : *ctx.grouping_keys) {
      if (key.expr && ast_expr_eq(*key.expr, expr)) return gql_slot(key.slot);
    }
  }
  using A = AstExpr;
  using E = GqlExpr;
  return std::visit(
      [&](const auto& v) -> Resolved {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, A::Literal>) {
          return resolve_literal(v.value);
        } else if constexpr (std::is_same_v<V, A::Param>) {
          // Zero must be refused before the subtraction below, where the unsigned index would wrap
          // around to its largest value.
          if (v.index == 0) {
            return std::unexpected(QlError::parameter("parameters are numbered from $1"));
          }
          if (auto noted = resolve_note_parameter(ctx, v.index); !noted) {
            return std::unexpected(std::move(noted.error()));
          }
          return E{E::Param{v.index - 1}};
        } else if constexpr (std::is_same_v<V, A::Name>) {
          auto slot = resolve_variable(ctx, v.name);
          if (!slot) return std::unexpected(std::move(slot.error()));
          // Inside an aggregate the folded variable means the current element: in `SUM(x)` over
          // the list `x`, the inner `x` becomes a FoldedElement, while other variables stay plain
          // slots.
          if (ctx.mode == ResolveCtx::Mode::InAggregate && *slot == ctx.folded_slot) {
            return E{E::FoldedElement{*slot}};
          }
          return gql_slot(*slot);
        } else if constexpr (std::is_same_v<V, A::Property>) {
          return resolve_property(ctx, v);
        } else if constexpr (std::is_same_v<V, A::Compare>) {
          // Plain `resolve` is used on both sides because `n = m` on two nodes is valid;
          // check_comparison then decides which pairs of operands may meet.
          auto left = resolve(ctx, *v.left);
          if (!left) return left;
          auto right = resolve(ctx, *v.right);
          if (!right) return right;
          const auto op = static_cast<uint8_t>(v.op);
          auto checked = check_comparison(ctx, op, *left, *right);
          if (!checked) return std::unexpected(std::move(checked.error()));
          return E{E::Compare{op, std::move(*left), std::move(*right)}};
        } else if constexpr (std::is_same_v<V, A::Not>) {
          // NOT, AND and OR take their operands as conditions, so a bare node or edge is refused
          // at the operand itself.
          auto operand = expect_condition(ctx, *v.operand);
          if (!operand) return operand;
          return gql_not(std::move(*operand));
        } else if constexpr (std::is_same_v<V, A::And> || std::is_same_v<V, A::Or>) {
          auto left = expect_condition(ctx, *v.left);
          if (!left) return left;
          auto right = expect_condition(ctx, *v.right);
          if (!right) return right;
          if constexpr (std::is_same_v<V, A::And>) {
            return gql_and(std::move(*left), std::move(*right));
          } else {
            return E{E::Or{std::move(*left), std::move(*right)}};
          }
        } else if constexpr (std::is_same_v<V, A::Neg>) {
          auto operand = expect_value(ctx, *v.operand);
          if (!operand) return operand;
          return E{E::Neg{std::move(*operand)}};
        } else if constexpr (std::is_same_v<V, A::Arith>) {
          // The boxes start out empty and resolve_binary_values fills them; `done` is read for its
          // error only. Concat and NullIf below work the same way.
          E::Arith out{static_cast<uint8_t>(v.op), {}, {}};
          auto done = resolve_binary_values(ctx, *v.left, *v.right, out.left, out.right);
          if (!done) return done;
          return E{std::move(out)};
        } else if constexpr (std::is_same_v<V, A::Concat>) {
          E::Concat out;
          auto done = resolve_binary_values(ctx, *v.left, *v.right, out.left, out.right);
          if (!done) return done;
          return E{std::move(out)};
        } else if constexpr (std::is_same_v<V, A::NullIf>) {
          E::NullIf out;
          auto done = resolve_binary_values(ctx, *v.first, *v.second, out.left, out.right);
          if (!done) return done;
          return E{std::move(out)};
        } else if constexpr (std::is_same_v<V, A::IsNull>) {
          // An element is allowed here, so `n IS NULL` resolves. The resolved tree has no negated
          // node, so `IS NOT NULL` becomes a NOT around the test, as do NOT IN and its list form
          // below.
          auto operand = resolve(ctx, *v.operand);
          if (!operand) return operand;
          E test{E::IsNull{std::move(*operand)}};
          return v.negated ? gql_not(std::move(test)) : std::move(test);
        } else if constexpr (std::is_same_v<V, A::In>) {
          // Neither side is checked for elements here. InExpr is among the nodes that
          // check_expr_types types, so a wrong right side can surface there.
          auto subject = resolve(ctx, *v.operand);
          if (!subject) return subject;
          auto list = resolve(ctx, *v.right);
          if (!list) return list;
          E test{E::InExpr{std::move(*subject), std::move(*list)}};
          return v.negated ? gql_not(std::move(test)) : std::move(test);
        } else if constexpr (std::is_same_v<V, A::InList>) {
          auto subject = resolve(ctx, *v.operand);
          if (!subject) return subject;
          std::vector<GqlExpr> items;
          for (const AstExpr& item : v.items) {
            auto resolved = resolve(ctx, item);
            if (!resolved) return resolved;
            // An item is compared with the subject as if by `=`, code 0. A node may therefore be
            // tested against a list of nodes, but not against a mixed list.
            auto checked = check_comparison(ctx, 0, *subject, *resolved);
            if (!checked) return std::unexpected(std::move(checked.error()));
            items.push_back(std::move(*resolved));
          }
          E test{E::InList{std::move(*subject), std::move(items)}};
          return v.negated ? gql_not(std::move(test)) : std::move(test);
        } else if constexpr (std::is_same_v<V, A::Case>) {
          E::Case out;
          if (v.operand) {
            auto operand = resolve(ctx, **v.operand);
            if (!operand) return operand;
            out.operand = Box<GqlExpr>(std::move(*operand));
          }
          for (const A::CaseBranch& branch : v.branches) {
            // The error is only a placeholder to initialize the variable; both branches below
            // assign `when` before it is used.
            Resolved when = std::unexpected(QlError::engine(""));
            // With an operand, as in `CASE x WHEN 1`, each WHEN is a value matched by equality and
            // is checked like one. Without an operand, each WHEN is a condition of its own.
            if (out.operand) {
              when = resolve(ctx, *branch.when);
              if (!when) return when;
              auto checked = check_comparison(ctx, 0, **out.operand, *when);
              if (!checked) return std::unexpected(std::move(checked.error()));
            } else {
              when = expect_condition(ctx, *branch.when);
              if (!when) return when;
            }
            // THEN and ELSE give the value of the whole CASE, so a node or an edge is refused in
            // both.
            auto then = expect_value(ctx, *branch.then);
            if (!then) return then;
            out.arms.emplace_back(std::move(*when), std::move(*then));
          }
          if (v.otherwise) {
            auto otherwise = expect_value(ctx, **v.otherwise);
            if (!otherwise) return otherwise;
            out.otherwise = Box<GqlExpr>(std::move(*otherwise));
          }
          return E{std::move(out)};
        } else if constexpr (std::is_same_v<V, A::Cast>) {
          auto operand = expect_value(ctx, *v.operand);
          if (!operand) return operand;
          return E{E::Cast{std::move(*operand), static_cast<uint8_t>(v.target)}};
        } else if constexpr (std::is_same_v<V, A::Coalesce>) {
          auto args = resolve_args(ctx, v.args);
          if (!args) return std::unexpected(std::move(args.error()));
          return E{E::Coalesce{std::move(*args)}};
        } else if constexpr (std::is_same_v<V, A::ScalarCall>) {
          auto args = resolve_args(ctx, v.args);
          if (!args) return std::unexpected(std::move(args.error()));
          return E{E::ScalarFn{v.fn, std::move(*args)}};
        } else if constexpr (std::is_same_v<V, A::PathCall>) {
          // The argument may be a path or an element, so it is not held to being a value; GraphFn
          // nodes are typed in check_expr_types.
          auto arg = resolve(ctx, *v.argument);
          if (!arg) return arg;
          return E{E::GraphFn{v.fn, std::move(*arg)}};
        } else if constexpr (std::is_same_v<V, A::List>) {
          // Items are not checked, so a list literal may hold nodes or edges.
          std::vector<GqlExpr> items;
          for (const AstExpr& item : v.items) {
            auto resolved = resolve(ctx, item);
            if (!resolved) return resolved;
            items.push_back(std::move(*resolved));
          }
          return E{E::ListLiteral{std::move(items)}};
        } else if constexpr (std::is_same_v<V, A::IndexCall>) {
          return resolve_index_form(ctx, *v.call);
        } else if constexpr (std::is_same_v<V, A::Aggregate>) {
          // The whole expression is passed along with the aggregate because the error messages
          // quote it as written.
          return resolve_aggregate(ctx, expr, v);
        } else {
          // The one remaining kind of parsed node is EXISTS. A new alternative without its own
          // branch would end up here and be looked up as one.
          return resolve_exists(ctx, expr);
        }
      },
      expr.value);
}

// Resolves one expression of a stage from start to finish and merges its parameter types into the
// statement's table.
QlResult<GqlExpr> resolve_expr(StageTypes& stage, const AstExpr& expr, ResolveCtx::Mode mode,
                               std::optional<std::span<const GroupingKey>> keys, ExprPlace place,
                               std::string_view column) {
  // The context is new for each call, so no aggregate or grouping state carries over from another
  // expression; what lasts is in the stage.
  ResolveCtx ctx(stage.scope);
  ctx.grouping_keys = keys;
  ctx.mode = mode;
  // A condition is refused as a bare element at its root. Other places accept an element here, and
  // a result column is tested separately below.
  Resolved resolved =
      place == ExprPlace::Condition ? expect_condition(ctx, expr) : resolve(ctx, expr);
  if (!resolved) return resolved;
  if (place == ExprPlace::ResultColumn) {
    // The test is on a bare slot, which includes one that a grouping key was replaced by. Reading
    // a property of a node gives a Property node instead, so `n.name` passes as a column.
    if (const auto* s = resolved->as<GqlExpr::Slot>()) {
      const K kind = stage.scope.slot(s->slot).ty.kind();
      if (kind == K::Node)
        return std::unexpected(element_kind_error(ElementKind::Node, column, "is"));
      if (kind == K::Edge)
        return std::unexpected(element_kind_error(ElementKind::Edge, column, "is"));
      if (kind == K::Path)
        return std::unexpected(element_kind_error(ElementKind::Path, column, "is"));
    }
  }
  // Typing needs the finished tree with its slots, so it comes last. An expression refused earlier
  // therefore adds no constraints to the parameter table.
  auto inferred = infer_type(stage, *resolved);
  if (!inferred) return std::unexpected(std::move(inferred.error()));
  return resolved;
}

}  // namespace zorvial::lang
