/*
 * Interprets a resolved GQL expression against one row. eval_expr and eval_predicate build a
 * short-lived Evaluator over the caller's plan, row and environment, which dispatches on the
 * node's type and recurses into its operands. Slots are read through the row's override, stored
 * properties through the engine under the environment's meter. Language results pass through
 * to_eval and engine results through read, so both kinds of failure travel up as one EvalError.
 * The free functions after the class hold the comparison, IN, spatial and vector-operand rules;
 * they take values already evaluated and so need no row.
 */
#include "lang/src/gql/run/evaluate.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "core/engine/src/geometry/geojson_read.h"
#include "core/engine/src/geometry/geometry_predicates.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/geometry_error.h"
#include "lang/src/functions/gql/arithmetic.h"
#include "lang/src/functions/gql/casts.h"
#include "lang/src/functions/gql/graph_functions.h"
#include "lang/src/functions/gql/horizontal_aggregates.h"
#include "lang/src/functions/gql/scalar_functions.h"
#include "lang/src/gql/bind/expr_type.h"
#include "lang/src/gql/run/ef_search_flag.h"
#include "lang/src/gql/run/host_forms.h"
#include "lang/src/sql/bind/resolve_value.h"

namespace zorvial::lang {

using engine::GqlValue;
using engine::Truth;

namespace {

using EvalKind = engine::GqlValue::Kind;

constexpr const char* kEvalTypeMismatch = "42804";
constexpr uint8_t kCompareEq = 0;
// The one scalar function that is still called when an argument is Null; for the others the
// evaluator answers Null itself.
constexpr uint8_t kConcatFunction = 10;
constexpr size_t kInlineArguments = 3;
// Indexed by the operator number, so the order must match the switch in compare_values, which also
// takes its upper bound for the operator from this table's size.
constexpr std::array<const char*, 6> kCompareTexts = {"=", "<>", "<", "<=", ">", ">="};

QlError eval_mismatch(std::string message) {
  return QlError::sqlstate(std::move(message), kEvalTypeMismatch);
}

// Takes either error type that EvalError can be built from, a language error or an engine error,
// so call sites need not wrap it themselves.
template <class T>
std::unexpected<EvalError> eval_fail(T error) {
  return std::unexpected(EvalError(std::move(error)));
}

// A slot as the row context reads it: the folded element stands in for its slot.
const GqlValue& eval_read_slot(const RowView& row, uint16_t slot) {
  // The override is tested before the bounds check, so a folded element is found without its slot
  // being read from the row. The result is a reference into the row or the override and must not
  // outlive them.
  if (row.override_slot && row.override_slot->slot == slot) return *row.override_slot->value;
  ZV_ASSERT(slot < row.slots.size(), "an expression reads slot ", slot, " of a row of ",
            row.slots.size(), " slots");
  return row.slots[slot];
}

Truth truth_of_bool(bool value) { return value ? Truth::True : Truth::False; }

// Which kinds compare with which, and under which operators.
bool eval_is_number(EvalKind kind) { return kind == EvalKind::Int || kind == EvalKind::Float; }

// Expects kinds that are not Null, since compare_values answers Null before asking. Int and Float
// mix freely, so 1 < 1.5 is admitted.
bool eval_admits_comparison(uint8_t op, EvalKind left, EvalKind right) {
  if (eval_is_number(left) && eval_is_number(right)) return true;
  switch (left) {
    case EvalKind::Bool:
    case EvalKind::Text:
      return right == left;
    case EvalKind::Json:
    case EvalKind::Vector:
    case EvalKind::Geo:
    case EvalKind::Bytes:
    case EvalKind::Node:
    case EvalKind::Edge:
      // Operators 0 and 1 are = and <>. These kinds have equality here but no order, so two Json
      // values under < (operator 2) are refused.
      return right == left && op <= 1;
    default:
      return false;
  }
}

// The evaluator proper: one plan, one row, one environment.
class Evaluator {
 public:
  Evaluator(const GqlPlan& plan, const RowView& row, engine::EvalEnv& env)
      : plan_(plan), row_(row), env_(env) {}

  EvalResult<GqlValue> eval(const GqlExpr& expr) {
    // Overload resolution picks the handler, so a node type added to GqlExpr needs its own on
    // overload before this compiles.
    return std::visit([this](const auto& node) { return this->on(node); }, expr.node);
  }

  // NOT, AND, OR and the arms of a CASE without an operand come through here, which gives them one
  // rule for what counts as a condition.
  EvalResult<Truth> test(const GqlExpr& expr) {
    GqlValue value = ZV_TRY(eval(expr));
    switch (value.kind()) {
      case EvalKind::Null:
        return Truth::Unknown;
      case EvalKind::Bool:
        return truth_of_bool(value.as_bool());
      default:
        return eval_fail(eval_mismatch(
            kernel::str_cat("a condition is true, false or null, not ", value.kind_name())));
    }
  }

  // `subject` against each item by =, evaluated in order.
  EvalResult<GqlValue> in_list(const GqlValue& subject, std::span<const GqlExpr> items) {
    bool saw_null = false;
    for (const GqlExpr& item : items) {
      GqlValue value = ZV_TRY(eval(item));
      GqlValue equal = ZV_TRY(to_eval(compare_values(kCompareEq, subject, value)));
      if (equal.is_null()) {
        saw_null = true;
      } else if (equal.as_bool()) {
        return GqlValue::boolean(true);
      }
    }
    // A Null item leaves the answer open: 2 IN (1, NULL) is Null, 2 IN (1) is false, and 3 IN (1,
    // NULL, 3) is true because the match returned earlier.
    return saw_null ? GqlValue::null() : GqlValue::boolean(false);
  }

  EvalResult<GqlValue> index_form(const IndexForm& form) {
    return std::visit([this](const auto& f) { return this->form(f); }, form);
  }

 private:
  EvalResult<GqlValue> on(const GqlExpr::Literal& node) { return node.value; }

  EvalResult<GqlValue> on(const GqlExpr::Param& node) {
    // The index counts from zero while the statement's parameters count from one: index 0 is $1,
    // hence the + 1 in the message.
    ZV_ASSERT(node.index < env_.params.size(), "parameter $", node.index + 1, " is read and only ",
              env_.params.size(), " are bound");
    return env_.params[node.index];
  }

  EvalResult<GqlValue> on(const GqlExpr::Slot& node) { return eval_read_slot(row_, node.slot); }
  EvalResult<GqlValue> on(const GqlExpr::FoldedElement& node) {
    return eval_read_slot(row_, node.slot);
  }

  EvalResult<GqlValue> on(const GqlExpr::Property& node) {
    const GqlValue& element = eval_read_slot(row_, node.slot);
    // A slot that holds something other than a node, Null included, has no properties: the answer
    // is Null and the store is not read.
    if (element.kind() != EvalKind::Node) return GqlValue::null();
    return read(
        engine::read_node_property(env_.db, element.as_node().id, node.name, env_.work.meter()));
  }

  EvalResult<GqlValue> on(const GqlExpr::EdgeProperty& node) {
    const GqlValue& element = eval_read_slot(row_, node.slot);
    if (element.kind() != EvalKind::Edge) return GqlValue::null();
    return read(
        engine::read_edge_property(env_.db, element.as_edge(), node.name, env_.work.meter()));
  }

  EvalResult<GqlValue> on(const GqlExpr::Compare& node) {
    GqlValue left = ZV_TRY(eval(*node.left));
    GqlValue right = ZV_TRY(eval(*node.right));
    return to_eval(compare_values(node.op, left, right));
  }

  EvalResult<GqlValue> on(const GqlExpr::Not& node) {
    Truth truth = ZV_TRY(test(*node.operand));
    // Unknown has to be handled first: the equality test below would turn it into false, and NOT
    // NULL must stay Null.
    if (truth == Truth::Unknown) return GqlValue::null();
    return GqlValue::boolean(truth == Truth::False);
  }

  EvalResult<GqlValue> on(const GqlExpr::And& node) {
    Truth left = ZV_TRY(test(*node.left));
    // Only False settles the answer early. With an Unknown left side the right side must still
    // run, because NULL AND FALSE is false while NULL AND TRUE is Null.
    if (left == Truth::False) return GqlValue::boolean(false);
    Truth right = ZV_TRY(test(*node.right));
    if (right == Truth::False) return GqlValue::boolean(false);
    if (right == Truth::Unknown || left == Truth::Unknown) return GqlValue::null();
    return GqlValue::boolean(true);
  }

  EvalResult<GqlValue> on(const GqlExpr::Or& node) {
    Truth left = ZV_TRY(test(*node.left));
    // The mirror of AND: True settles the answer, and an Unknown left side still needs the right
    // one, because NULL OR TRUE is true while NULL OR FALSE is Null.
    if (left == Truth::True) return GqlValue::boolean(true);
    Truth right = ZV_TRY(test(*node.right));
    if (right == Truth::True) return GqlValue::boolean(true);
    if (right == Truth::Unknown || left == Truth::Unknown) return GqlValue::null();
    return GqlValue::boolean(false);
  }

  EvalResult<GqlValue> on(const GqlExpr::Neg& node) {
    GqlValue operand = ZV_TRY(eval(*node.operand));
    if (operand.is_null()) return GqlValue::null();
    return to_eval(eval_negate(operand));
  }

  EvalResult<GqlValue> on(const GqlExpr::Arith& node) {
    GqlValue left = ZV_TRY(eval(*node.left));
    GqlValue right = ZV_TRY(eval(*node.right));
    // Both operands have been evaluated by now, so an error on the right is raised even when the
    // left is Null. The arithmetic function itself is handed no Null.
    if (left.is_null() || right.is_null()) return GqlValue::null();
    return to_eval(eval_arithmetic(node.op, left, right));
  }

  EvalResult<GqlValue> on(const GqlExpr::Concat& node) {
    GqlValue left = ZV_TRY(eval(*node.left));
    GqlValue right = ZV_TRY(eval(*node.right));
    if (left.is_null() || right.is_null()) return GqlValue::null();
    return to_eval(eval_concat(left, right));
  }

  EvalResult<GqlValue> on(const GqlExpr::IsNull& node) {
    GqlValue operand = ZV_TRY(eval(*node.operand));
    return GqlValue::boolean(operand.is_null());
  }

  EvalResult<GqlValue> on(const GqlExpr::InList& node) {
    GqlValue subject = ZV_TRY(eval(*node.subject));
    // A Null subject ends the test before any item is evaluated, which also means in_list is not
    // called with a Null subject.
    if (subject.is_null()) return GqlValue::null();
    return in_list(subject, node.items);
  }

  EvalResult<GqlValue> on(const GqlExpr::InExpr& node) {
    GqlValue list = ZV_TRY(eval(*node.list));
    if (list.is_null()) return GqlValue::null();
    if (list.kind() != EvalKind::List)
      return eval_fail(eval_mismatch(kernel::str_cat(
          "IN takes a list here, not ", type_noun(engine::type_of_kind(list.kind())))));
    // This span points into list, which must stay alive until eval_in_values returns.
    std::span<const GqlValue> items = list.as_list().items();
    // Tested before the subject is evaluated, so a Null subject against an empty list gives false,
    // not Null, and an error in the subject does not surface.
    if (items.empty()) return GqlValue::boolean(false);
    GqlValue subject = ZV_TRY(eval(*node.subject));
    if (subject.is_null()) return GqlValue::null();
    return to_eval(eval_in_values(subject, items));
  }

  EvalResult<GqlValue> on(const GqlExpr::Case& node) {
    std::optional<GqlValue> operand;
    // The operand is evaluated once, ahead of the arms, and that value is compared with each
    // candidate in turn.
    if (node.operand) operand = ZV_TRY(eval(**node.operand));
    for (const auto& [when, then] : node.arms) {
      bool matches = false;
      if (operand) {
        GqlValue candidate = ZV_TRY(eval(when));
        GqlValue equal = ZV_TRY(to_eval(compare_values(kCompareEq, *operand, candidate)));
        // A Null comparison is no match, so CASE NULL WHEN NULL falls through to the next arm.
        // Kinds that do not compare raise an error and do not skip the arm.
        matches = equal.kind() == EvalKind::Bool && equal.as_bool();
      } else {
        matches = ZV_TRY(test(when)) == Truth::True;
      }
      // Only the chosen arm's result is evaluated, so an error in another arm's result is not
      // raised.
      if (matches) return eval(then);
    }
    if (node.otherwise) return eval(**node.otherwise);
    return GqlValue::null();
  }

  EvalResult<GqlValue> on(const GqlExpr::Cast& node) {
    GqlValue operand = ZV_TRY(eval(*node.operand));
    if (operand.is_null()) return GqlValue::null();
    return to_eval(cast_text(operand, node.target));
  }

  EvalResult<GqlValue> on(const GqlExpr::Coalesce& node) {
    for (const GqlExpr& item : node.args) {
      GqlValue value = ZV_TRY(eval(item));
      if (!value.is_null()) return value;
    }
    return GqlValue::null();
  }

  EvalResult<GqlValue> on(const GqlExpr::NullIf& node) {
    GqlValue left = ZV_TRY(eval(*node.left));
    GqlValue right = ZV_TRY(eval(*node.right));
    GqlValue equal = ZV_TRY(to_eval(compare_values(kCompareEq, left, right)));
    // When either side is Null the comparison is Null and left is returned: NULLIF(5, NULL) is 5,
    // and NULLIF(NULL, 5) is the Null on the left.
    if (equal.kind() == EvalKind::Bool && equal.as_bool()) return GqlValue::null();
    return left;
  }

  EvalResult<GqlValue> on(const GqlExpr::ScalarFn& node) {
    // Up to three arguments are held inline, beyond that in a growable array.
    std::array<GqlValue, kInlineArguments> inline_args;
    std::vector<GqlValue> spilled;
    const size_t count = node.args.size();
    if (count > kInlineArguments) spilled.resize(count);
    // The span covers exactly count values: two arguments use the first two inline places, four
    // use the vector. It points into these locals, so neither may be moved or resized before the
    // call returns.
    std::span<GqlValue> args = count > kInlineArguments
                                   ? std::span<GqlValue>(spilled)
                                   : std::span<GqlValue>(inline_args.data(), count);
    bool saw_null = false;
    for (size_t position = 0; position < count; ++position) {
      args[position] = ZV_TRY(eval(node.args[position]));
      saw_null = saw_null || args[position].is_null();
    }
    // Checked after the loop, not inside it, so that every argument is evaluated and a later one
    // can still raise its error.
    if (saw_null && node.function != kConcatFunction) return GqlValue::null();
    return to_eval(call_scalar_function(node.function, args));
  }

  EvalResult<GqlValue> on(const GqlExpr::GraphFn& node) {
    GqlValue arg = ZV_TRY(eval(*node.arg));
    if (arg.is_null()) return GqlValue::null();
    return eval_path_function(node.function, arg, env_);
  }

  EvalResult<GqlValue> on(const GqlExpr::ListLiteral& node) {
    std::vector<GqlValue> items;
    items.reserve(node.items.size());
    for (const GqlExpr& item : node.items) items.push_back(ZV_TRY(eval(item)));
    return to_eval(build_list_value(std::move(items)));
  }

  EvalResult<GqlValue> on(const GqlExpr::Index& node) { return index_form(*node.form); }

  EvalResult<GqlValue> on(const GqlExpr::HorizontalAggregate& node) {
    const GqlValue& folded = eval_read_slot(row_, node.folded_slot);
    return fold_horizontal(
        node.function, node.distinct, folded, [&](const GqlValue& item) -> EvalResult<GqlValue> {
          // Evaluates the argument once per item handed back by the fold, over a view in which the
          // item stands in for the folded slot. The other slots read as they do in the enclosing
          // row.
          return eval_expr(plan_, *node.arg, row_.with_override(node.folded_slot, item), env_);
        });
  }

  EvalResult<GqlValue> form(const TextForm& form) {
    const GqlValue& element = eval_read_slot(row_, form.node_slot);
    // Returning here comes before the query argument is read, so a row without a node in this slot
    // raises no error about that argument.
    if (element.kind() != EvalKind::Node) return GqlValue::null();
    TextMatch match = ZV_TRY(to_eval(eval_search_argument(form.query, env_.params)));
    const engine::EntityId id = element.as_node().id;
    for (const auto& [collection, index] : form.indexes) {
      // The element's own collection picks the index; the first entry for it answers and the loop
      // ends there.
      if (collection != id.collection) continue;
      // Moving the terms out inside a loop is sound only because both paths below return, so no
      // later pass can find them empty.
      engine::NodeTextQuery query{index, std::move(match.terms), match.mode};
      if (form.bm25) {
        double score = ZV_TRY(read(engine::node_bm25(env_.db, id, query, env_.work.meter())));
        return GqlValue::real(score);
      }
      bool matched = ZV_TRY(read(engine::node_text_match(env_.db, id, query, env_.work.meter())));
      return GqlValue::boolean(matched);
    }
    // Reached when no entry names the node's collection. It is an error, not a false answer or a
    // zero score.
    return eval_fail(
        eval_mismatch("a text form met a node of a collection its label does not name"));
  }

  EvalResult<GqlValue> form(const SpatialForm& form) {
    GqlValue value = ZV_TRY(eval(*form.operand));
    return to_eval(
        eval_spatial_form(form.function, value, form.geometry, form.distance, env_.params));
  }

  EvalResult<GqlValue> form(const DistanceForm& form) {
    GqlValue value = ZV_TRY(eval(*form.operand));
    return to_eval(
        eval_spatial_form(kSpatialDistance, value, form.geometry, std::nullopt, env_.params));
  }

  EvalResult<GqlValue> form(const VectorForm& form) {
    GqlValue left = ZV_TRY(eval(*form.left));
    GqlValue right = ZV_TRY(eval(*form.right));
    // Both sides are converted before the Null test, so a malformed right operand raises its error
    // even when the left is Null.
    std::optional<std::vector<float>> a = ZV_TRY(to_eval(as_vector_arg(left)));
    std::optional<std::vector<float>> b = ZV_TRY(to_eval(as_vector_arg(right)));
    if (!a || !b) return GqlValue::null();
    // Must precede the distance call, since the assertion on its result rests on equal lengths.
    if (a->size() != b->size())
      return eval_fail(QlError::sqlstate(
          kernel::str_cat("different vector dimensions ", a->size(), " and ", b->size()), "22000"));
    engine::VectorMetric metric = engine::VectorMetric::Cosine;
    if (form.op == 1) metric = engine::VectorMetric::SquaredL2;
    if (form.op == 2) metric = engine::VectorMetric::NegativeDot;
    auto distance = engine::vector_distance(*a, *b, metric);
    ZV_ASSERT(distance.has_value(), "vectors of one length have a distance");
    // The engine returns the squared distance for operator 1, so the root is taken here: [0,0] and
    // [3,4] give 25, answered as 5.
    double result = form.op == 1 ? std::sqrt(*distance) : *distance;
    // The two zeros compare equal, so the test catches both and the assignment drops the sign, as
    // when a negated dot product of 0 comes out as -0.0.
    if (result == 0.0) result = 0.0;  // -0.0 is answered as 0.0
    // Charges the length of one operand, so two vectors of 3 lanes cost 3. If the budget refuses,
    // the distance is dropped and the engine's error is returned.
    ZV_TRY(read(env_.work.charge(engine::BudgetResource::VectorLanes, a->size())));
    return GqlValue::real(result);
  }

  EvalResult<GqlValue> form(const EfSearchSet&) { return GqlValue::boolean(ef_search_in_force()); }

  // An engine read's answer as an evaluation result, its error carried unchanged.
  template <class T>
  static EvalResult<T> read(engine::QResult<T> result) {
    if (!result) return eval_fail(std::move(result).error());
    // A void result has no value to move out, so it needs its own branch; both are needed because
    // the template serves value reads and bare charges.
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*result);
    }
  }

  const GqlPlan& plan_;
  const RowView& row_;
  engine::EvalEnv& env_;
};

}  // namespace

EvalResult<GqlValue> eval_expr(const GqlPlan& plan, const GqlExpr& expr, const RowView& row,
                               engine::EvalEnv& env) {
  return Evaluator(plan, row, env).eval(expr);
}

EvalResult<Truth> eval_predicate(const GqlPlan& plan, const GqlExpr& expr, const RowView& row,
                                 engine::EvalEnv& env) {
  return Evaluator(plan, row, env).test(expr);
}

QlResult<GqlValue> compare_values(uint8_t op, const GqlValue& left, const GqlValue& right) {
  ZV_ASSERT(op < kCompareTexts.size(), "comparison operator ", op, " is one of 0 to 5");
  // Null comes before the kind check, so Null against a path or a list is Null and not a refusal.
  if (left.is_null() || right.is_null()) return GqlValue::null();
  if (!eval_admits_comparison(op, left.kind(), right.kind()))
    return std::unexpected(eval_mismatch(kernel::str_cat(
        left.kind_name(), " ", kCompareTexts[op], " ", right.kind_name(), " does not compare")));
  // One ordering serves all six operators. For 2 and 2.5 it is less, so <>, < and <= are true and
  // the other three false.
  const std::weak_ordering order = GqlValue::cmp(left, right);
  bool answer = false;
  switch (op) {
    case 0:
      answer = order == std::weak_ordering::equivalent;
      break;
    case 1:
      answer = order != std::weak_ordering::equivalent;
      break;
    case 2:
      answer = order == std::weak_ordering::less;
      break;
    case 3:
      // The inclusive operators are written as the negation of the opposite strict one: <= holds
      // for less and equivalent alike.
      answer = order != std::weak_ordering::greater;
      break;
    case 4:
      answer = order == std::weak_ordering::greater;
      break;
    default:
      answer = order != std::weak_ordering::less;
      break;
  }
  return GqlValue::boolean(answer);
}

// Follows the same rule as the evaluator's in_list, but over finished values; a change to how Null
// or a match is treated belongs in both.
QlResult<GqlValue> eval_in_values(const GqlValue& subject, std::span<const GqlValue> items) {
  bool saw_null = false;
  for (const GqlValue& item : items) {
    GqlValue equal = ZV_TRY(compare_values(kCompareEq, subject, item));
    if (equal.is_null()) {
      saw_null = true;
    } else if (equal.as_bool()) {
      return GqlValue::boolean(true);
    }
  }
  return saw_null ? GqlValue::null() : GqlValue::boolean(false);
}

QlResult<GqlValue> eval_spatial_form(uint8_t function, const GqlValue& value, const GeoArg& shape,
                                     const std::optional<ValueExpr>& radius,
                                     std::span<const GqlValue> params) {
  // A Null value answers before the written shape is read, so an invalid shape goes unreported for
  // such a row.
  if (value.is_null()) return GqlValue::null();
  if (value.kind() != EvalKind::Json && value.kind() != EvalKind::Geo)
    return std::unexpected(eval_mismatch(
        kernel::str_cat("a spatial function takes a geometry, not ", kernel::debug_string(value))));
  // Both kinds hold a GeoJSON document and go through the same reader. The reference points into
  // value.
  const engine::JsonValue& document =
      value.kind() == EvalKind::Geo ? value.as_geo() : value.as_json();
  auto geometry = engine::read_geojson(document);
  if (!geometry) return std::unexpected(from_geometry_reader(geometry.error()));
  engine::Geometry other = ZV_TRY(host_shape(shape, params));
  switch (function) {
    case 0: {
      ZV_ASSERT(radius.has_value(), "ST_DWITHIN carries its radius");
      std::optional<double> metres =
          ZV_TRY(number_argument(*radius, params, "ST_DWithin's radius"));
      // By now the value and the shape have both been read, so their errors win over a Null
      // radius.
      if (!metres) return GqlValue::null();
      return GqlValue::boolean(engine::geometry_dwithin(*geometry, other, *metres));
    }
    case 1:
      return GqlValue::boolean(engine::geometries_intersect(*geometry, other));
    case 2:
      // The row's value is the first operand: this asks whether it lies within the written shape,
      // and the next case whether it contains that shape.
      return GqlValue::boolean(engine::geometry_within(*geometry, other));
    case 3:
      return GqlValue::boolean(engine::geometry_contains(*geometry, other));
    case 4:
      return GqlValue::boolean(engine::geometry_boxes_overlap(*geometry, other));
    default:
      break;
  }
  // Cases 0 to 4 have returned, so only the distance function may arrive here.
  ZV_ASSERT(function == kSpatialDistance, "spatial function ", function, " is one of 0 to 5");
  return GqlValue::real(engine::geometry_distance_m(*geometry, other));
}

QlResult<TextMatch> eval_search_argument(const TsQuery& query, std::span<const GqlValue> params) {
  // A row test reads its query as a seed does.
  return host_text_query(query, params);
}

QlResult<std::optional<std::vector<float>>> as_vector_arg(const GqlValue& value) {
  switch (value.kind()) {
    case EvalKind::Null:
      return std::nullopt;
    case EvalKind::Text:
      return parse_vector_literal(value.as_text());
    case EvalKind::Vector: {
      std::span<const float> lanes = value.as_vector();
      return std::vector<float>(lanes.begin(), lanes.end());
    }
    case EvalKind::Json: {
      // Leaving the switch leads to the shared refusal at the end, so a Json object or number is
      // refused like any other kind that is not a vector.
      if (!value.as_json().is_array()) break;
      std::vector<float> lanes;
      for (const engine::JsonValue& item : value.as_json().as_array()) {
        std::optional<double> number = item.to_f64();
        if (!number) return std::unexpected(eval_mismatch("a vector holds a non-number"));
        // Narrowed to float, so a number with more precision than a float holds is rounded. An
        // empty array yields an empty vector, which is distinct from the no-value answer for Null.
        lanes.push_back(static_cast<float>(*number));
      }
      return lanes;
    }
    default:
      break;
  }
  return std::unexpected(eval_mismatch(
      kernel::str_cat("a vector distance takes a vector, not ", kernel::debug_string(value))));
}

engine::QueryError copy_query_error(const engine::QueryError& error) { return error; }

}  // namespace zorvial::lang
