/*
 * Deduces one type per statement parameter from the places where a resolved expression uses it.
 * Inference first types the nodes whose errors could go unnoticed, then walks the tree and gathers
 * constraint records, then merges those records into the statement's table. The table outlives a
 * single expression, so a later expression meets the types that earlier ones fixed. Each typed
 * record carries the text of its expression, which lets a conflict quote both places.
 */
#include "lang/src/gql/bind/param_types.h"

#include <type_traits>
#include <utility>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/gql/bind/expr_walks.h"
#include "lang/src/gql/bind/gql_expr_text.h"

namespace zorvial::lang {
namespace {

using Records = std::vector<std::pair<uint64_t, ParamConstraint>>;

// A parameter the spatial arguments name, typed by its place in the form.
void params_of_operand(const ValueExpr& operand, GqlType type, const std::string& place,
                       Records& records) {
  if (const auto* param = std::get_if<ValueExpr::Param>(&operand.value)) {
    // A parsed parameter counts from one and the table from zero, so `$3` is recorded under 2. An
    // operand that is not a parameter adds no record.
    records.push_back({param->index - 1, ParamConstraint::typed(std::move(type), place)});
  }
}

// Coordinates are typed as floats one by one, and all of them share the text of the whole spatial
// form as their place.
void params_of_geo(const GeoArg& geo, const std::string& place, Records& records) {
  std::visit(
      [&](const auto& g) {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, GeoArg::Point>) {
          params_of_operand(g.lon, GqlType::Kind::Float, place, records);
          params_of_operand(g.lat, GqlType::Kind::Float, place, records);
        } else if constexpr (std::is_same_v<G, GeoArg::Envelope>) {
          params_of_operand(g.minlon, GqlType::Kind::Float, place, records);
          params_of_operand(g.minlat, GqlType::Kind::Float, place, records);
          params_of_operand(g.maxlon, GqlType::Kind::Float, place, records);
          params_of_operand(g.maxlat, GqlType::Kind::Float, place, records);
        } else {
          // A parameter binds a JSON value, which holds neither a geometry nor bytes: a shape
          // given whole (GeoJSON, or a bare parameter) or encoded (WKT, WKB) arrives as its
          // text.
          if constexpr (std::is_same_v<G, GeoArg::GeoJson>) {
            params_of_operand(g.value, GqlType::Kind::Text, place, records);
          } else {
            params_of_operand(g.source, GqlType::Kind::Text, place, records);
          }
        }
      },
      geo.value);
}

// The first child that fails ends the walk; records appended before it stay in the vector.
QlResult<void> params_walk_children(const Scope& scope, const GqlExpr& expr, Records& records) {
  for (const GqlExpr* child : gql_expr_children(expr)) {
    auto walked = collect_param_types(scope, *child, records);
    if (!walked) return walked;
  }
  return {};
}

}  // namespace

// The computed type is dropped, as the call is made for its error alone. The other node kinds are
// passed over but their children are still visited, so a graph function deep inside an AND is
// checked too.
QlResult<void> check_expr_types(const Scope& scope, const GqlExpr& expr) {
  if (expr.is<GqlExpr::InExpr>() || expr.is<GqlExpr::GraphFn>() || expr.is<GqlExpr::Index>() ||
      expr.is<GqlExpr::HorizontalAggregate>()) {
    auto ty = type_of(scope, expr);
    if (!ty) return std::unexpected(std::move(ty.error()));
  }
  for (const GqlExpr* child : gql_expr_children(expr)) {
    auto checked = check_expr_types(scope, *child);
    if (!checked) return checked;
  }
  return {};
}

// Comparisons, IN and index forms can give a parameter a type. A parameter met anywhere else is
// recorded as untyped, which still marks it as used.
QlResult<void> collect_param_types(const Scope& scope, const GqlExpr& expr, Records& records) {
  if (const auto* param = expr.as<GqlExpr::Param>()) {
    records.push_back({param->index, ParamConstraint::untyped()});
    return {};
  }
  if (const auto* cmp = expr.as<GqlExpr::Compare>()) {
    const auto* left_param = cmp->left->as<GqlExpr::Param>();
    const auto* right_param = cmp->right->as<GqlExpr::Param>();
    // True when exactly one side is a parameter. With `$1 = $2` neither side can type the other,
    // so the ordinary child walk records both as untyped.
    if ((left_param != nullptr) != (right_param != nullptr)) {
      const GqlExpr& other = left_param ? *cmp->right : *cmp->left;
      const uint64_t index = left_param ? left_param->index : right_param->index;
      auto ty = comparable_type(scope, other);
      if (!ty) return std::unexpected(std::move(ty.error()));
      // An empty result means the other side offers no type to compare with, so the parameter is
      // only marked as read.
      if (*ty) {
        records.push_back(
            {index, ParamConstraint::typed(std::move(**ty), gql_expr_text(expr, scope.slots()))});
      } else {
        records.push_back({index, ParamConstraint::untyped()});
      }
      // The parameter has its record already, so the walk goes on into the other side alone.
      return collect_param_types(scope, other, records);
    }
    return params_walk_children(scope, expr, records);
  }
  if (const auto* in = expr.as<GqlExpr::InExpr>()) {
    if (const auto* param = in->list->as<GqlExpr::Param>()) {
      auto ty = comparable_type(scope, *in->subject);
      if (!ty) return std::unexpected(std::move(ty.error()));
      // `x IN $1` makes `$1` a list of the subject's type. When the subject has no known type the
      // parameter is still a list, with a default GqlType as its element.
      GqlType element = *ty ? std::move(**ty) : GqlType();
      records.push_back({param->index, ParamConstraint::typed(GqlType::list(std::move(element)),
                                                              gql_expr_text(expr, scope.slots()))});
      return collect_param_types(scope, *in->subject, records);
    }
    return params_walk_children(scope, expr, records);
  }
  if (const auto* index = expr.as<GqlExpr::Index>()) {
    // The text of the whole form is built once and serves as the place for every parameter typed
    // below.
    const std::string place = gql_expr_text(expr, scope.slots());
    if (const auto* text = std::get_if<TextForm>(index->form.get())) {
      params_of_operand(text->query.source, GqlType::Kind::Text, place, records);
    } else if (const auto* spatial = std::get_if<SpatialForm>(index->form.get())) {
      params_of_geo(spatial->geometry, place, records);
      // The shape's arguments alone fix types: a radius given as `$n` is read untyped, as it is
      // bound, by the host form, which refuses what is not a number with its own text.
      if (spatial->distance) {
        if (const auto* param = std::get_if<ValueExpr::Param>(&spatial->distance->value))
          records.push_back({param->index - 1, ParamConstraint::untyped()});
      }
    } else if (const auto* distance = std::get_if<DistanceForm>(index->form.get())) {
      params_of_geo(distance->geometry, place, records);
    } else if (const auto* vector = std::get_if<VectorForm>(index->form.get())) {
      for (const GqlExpr* side : {vector->left.get(), vector->right.get()}) {
        // A parameter standing directly as a vector operand becomes a vector of unspecified
        // dimension; one nested deeper is left to the child walk.
        if (const auto* param = side->as<GqlExpr::Param>()) {
          records.push_back(
              {param->index, ParamConstraint::typed(GqlType::vector(std::nullopt), place)});
        }
      }
    }
    // The resolved operands may hold parameters of their own. If this walk meets an already typed
    // one again, the extra untyped record does no harm, because unify_types ignores it.
    for (const GqlExpr* child : gql_expr_children(expr)) {
      auto walked = collect_param_types(scope, *child, records);
      if (!walked) return walked;
    }
    return {};
  }
  return params_walk_children(scope, expr, records);
}

QlResult<void> unify_types(ParamTable& params, uint64_t index, ParamConstraint constraint) {
  // Resolution refuses higher numbers; one reaching here is a broken invariant, never a table
  // sized by a number the text wrote.
  if (index >= kMaxGqlParameter) kernel::panic("unify_types: parameter past the limit");
  // Entries skipped by the growth are Empty: a first constraint for index 4 makes five entries,
  // and 0 to 3 stay Empty until their parameters are seen.
  if (params.size() <= index) params.resize(index + 1);
  ParamConstraint& current = params[index];
  // Until a type is known, a later constraint replaces the entry, so Untyped gives way to Typed.
  // An Empty constraint changes nothing.
  if (current.state != ParamConstraint::State::Typed) {
    if (constraint.state != ParamConstraint::State::Empty) current = std::move(constraint);
    return {};
  }
  // A fixed type is not weakened by a later untyped read.
  if (constraint.state != ParamConstraint::State::Typed) return {};
  // Two lists are joined by their element types, and the joined element is wrapped in a list again
  // below; a list against a non-list is joined as it stands.
  const bool lists =
      current.type.kind() == GqlType::Kind::List && constraint.type.kind() == GqlType::Kind::List;
  auto joined = lists ? join_types(current.type.element(), constraint.type.element())
                      : join_types(current.type, constraint.type);
  if (!joined) {
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat("inconsistent types deduced for parameter $", index + 1, ": ",
                        current.type.sql_name(), " in `", current.place, "` versus ",
                        constraint.type.sql_name(), " in `", constraint.place,
                        "`; one parameter has one type in the whole statement, the outer SELECT "
                        "and every stage alike"),
        "42P08"));
  }
  // Only the type changes here. The place stays that of the expression that first fixed a type,
  // and a later conflict quotes it.
  current.type = lists ? GqlType::list(std::move(*joined)) : std::move(*joined);
  return {};
}

// All records are collected before the table is touched, so a failed check or walk leaves the
// table as it was. A failure while unifying leaves the records merged before it in place.
QlResult<void> infer_type(StageTypes& stage, const GqlExpr& expr) {
  auto checked = check_expr_types(stage.scope, expr);
  if (!checked) return checked;
  Records records;
  auto collected = collect_param_types(stage.scope, expr, records);
  if (!collected) return collected;
  for (auto& [index, constraint] : records) {
    auto unified = unify_types(stage.params, index, std::move(constraint));
    if (!unified) return unified;
  }
  return {};
}

}  // namespace zorvial::lang
