/*
 * Plans a RETURN clause as a run of steps: an optional Aggregate with its condition, then Project,
 * Distinct, Sort and Page. plan_stages builds one StagePlanning object and runs it once; its
 * methods share the column list, the resolved expressions and the grouping keys, so the order in
 * run() matters. Sort keys that the projected row cannot answer become hidden columns behind the
 * returned ones. Expressions before the projection resolve against the input scope, or the grouped
 * scope once there is grouping; sort keys over returned columns resolve against the output scope.
 * The result carries that new scope, the returned names and types, and the lineage of columns that
 * trace back to a node.
 */
#include "lang/src/gql/plan/stage_planner.h"

#include <algorithm>
#include <utility>

#include "core/kernel/src/base/str.h"
#include "lang/src/gql/bind/expr_analyses.h"
#include "lang/src/gql/bind/expr_type.h"
#include "lang/src/gql/bind/gql_expr_text.h"
#include "lang/src/gql/bind/resolve_expr.h"
#include "lang/src/syntax/print/gql_print.h"

namespace zorvial::lang {

namespace {

using engine::GqlType;
using TK = GqlType::Kind;

// One column of the RETURN under planning: returned ones first, then hidden sort columns.
struct StageColumn {
  // Points into the RETURN clause, or into star_items_ when the column comes from `*`.
  const AstExpr* expr = nullptr;
  // Set for each returned column and empty for hidden ones.
  std::optional<std::string> name;
  bool hidden = false;
};

// Where an ORDER BY key is evaluated: over the projected row, or from its hidden column.
struct StageSortKey {
  const OrderItem* item = nullptr;
  // The position in the column list; empty when the key reads returned columns only.
  std::optional<size_t> hidden_column;
};

// Gives the expression as written, for error messages; gql_expr_text works on resolved expressions
// instead.
std::string stage_ast_text(const AstExpr& expr) {
  std::string out;
  write_expr(expr, out);
  return out;
}

ExprId stage_add_expr(GqlPlan& plan, GqlExpr expr, const Scope& scope) {
  // The text is made first, as the next line moves the expression away. Both lists grow together,
  // so one id finds the expression and its text. `scope` has to be the one the expression was
  // resolved in, because its slots supply the names.
  plan.expr_texts.push_back(gql_expr_text(expr, scope.slots()));
  plan.exprs.push_back(std::move(expr));
  return static_cast<ExprId>(plan.exprs.size() - 1);
}

bool is_reference(const AstExpr& expr) {
  // A variable or a property brings its own column name, so a stage read by others can return it
  // without an alias.
  return expr.get_if<AstExpr::Name>() || expr.get_if<AstExpr::Property>();
}

// The PostgreSQL name of an unnamed select item, or "?column?".
std::string postgres_column_name(const AstExpr& expr) {
  // Indexed by the numeric value of the cast's target, so the order has to follow that enum.
  static constexpr const char* kCastNames[] = {"text",  "int8", "float8",     "bool",
                                               "jsonb", "date", "timestamptz"};
  auto lower = [](std::string text) {
    for (char& c : text) {
      // Only ASCII letters change, independent of the locale.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  if (expr.get_if<AstExpr::Case>()) return "case";
  if (const auto* cast = expr.get_if<AstExpr::Cast>()) {
    return kCastNames[static_cast<size_t>(cast->target)];
  }
  if (expr.get_if<AstExpr::Coalesce>()) return "coalesce";
  if (expr.get_if<AstExpr::NullIf>()) return "nullif";
  if (const auto* call = expr.get_if<AstExpr::ScalarCall>()) {
    return lower(kGqlScalarNames[call->fn]);
  }
  if (const auto* call = expr.get_if<AstExpr::PathCall>()) {
    return lower(kGqlPathNames[call->fn]);
  }
  if (const auto* call = expr.get_if<AstExpr::Aggregate>()) {
    return lower(kGqlAggregateNames[call->fn]);
  }
  return "?column?";
}

std::optional<std::string> item_name(const ReturnItem& item, bool postgres_names) {
  // The alias wins, then the variable's or property's own name: `n.age` is named `age`, and `n.age
  // + 1` is named `?column?`. A name comes back on each path, which is what lets later code read a
  // returned column's name without a check.
  if (item.alias) return *item.alias;
  if (const auto* name = item.expr.get_if<AstExpr::Name>()) return name->name;
  if (const auto* property = item.expr.get_if<AstExpr::Property>()) return property->property;
  if (postgres_names) return postgres_column_name(item.expr);
  return std::string("?column?");
}

// A column type SQL can carry: no element, no list of elements, no list of lists.
QlResult<void> check_sql_column(const GqlType& type, const std::string& name) {
  auto element_kind = [](TK kind) -> std::optional<ElementKind> {
    if (kind == TK::Node) return ElementKind::Node;
    if (kind == TK::Edge) return ElementKind::Edge;
    if (kind == TK::Path) return ElementKind::Path;
    return std::nullopt;
  };
  // Both the type and, for a list, its element type are tested; the last argument makes the
  // message say the column "is" or "holds" an element.
  if (auto kind = element_kind(type.kind())) {
    return std::unexpected(element_kind_error(*kind, name, "is"));
  }
  if (type.kind() == TK::List) {
    if (auto kind = element_kind(type.element().kind())) {
      return std::unexpected(element_kind_error(*kind, name, "holds"));
    }
    if (type.element().kind() == TK::List) {
      return std::unexpected(QlError::unsupported(kernel::str_cat(
          "`", name,
          "` is a list of lists, which a PostgreSQL array (rectangular) does not carry; unnest "
          "it with FOR in a stage before")));
    }
  }
  return {};
}

bool is_element_type(const GqlType& type) {
  return type.kind() == TK::Node || type.kind() == TK::Edge || type.kind() == TK::Path;
}

QlResult<void> check_sort_type(const GqlType& type, const std::string& key_text) {
  // A node, edge or path is refused here although it could be returned, and the message offers
  // `._key` or ELEMENT_ID as a key instead.
  if (is_element_type(type)) {
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "ORDER BY ", key_text, ": `", key_text, "` is ", type_noun(type),
        ", which has no meaningful order; order by one of its properties, such as `", key_text,
        "._key`, or by `ELEMENT_ID(", key_text, ")`")));
  }
  if (type.kind() == TK::List) {
    return std::unexpected(QlError::unsupported(
        kernel::str_cat("ORDER BY ", key_text, ": `", key_text,
                        "` is a list, which has no order; order by a scalar")));
  }
  return {};
}

engine::AggregateItem::Function accumulator_function(const AstExpr::Aggregate& call) {
  using F = engine::AggregateItem::Function;
  switch (call.fn) {
    case GqlAggregateFn::Count:
      // `COUNT(x)` and `COUNT(*)` are different accumulators: the first has an argument to look
      // at, the second counts rows.
      return call.argument ? F::Count : F::CountAll;
    case GqlAggregateFn::Sum:
      return F::Sum;
    case GqlAggregateFn::Avg:
      return F::Avg;
    case GqlAggregateFn::Min:
      return F::Min;
    case GqlAggregateFn::Max:
      return F::Max;
    default:
      return F::ArrayAgg;
  }
}

// The result type of an aggregate over its argument's type, with the refusals of an aggregate
// over an element or (SUM, AVG) a list.
QlResult<GqlType> aggregate_result_type(const AstExpr::Aggregate& call, const GqlType& argument,
                                        const std::string& argument_text) {
  const char* name = kGqlAggregateNames[call.fn];
  const bool folds_numbers = call.fn == GqlAggregateFn::Sum || call.fn == GqlAggregateFn::Avg;
  // Only SUM and AVG refuse a list; for the other functions a list argument passes on to the
  // checks below.
  if (folds_numbers && argument.kind() == TK::List) {
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat(name, "(", argument_text, "): `", argument_text,
                        "` is a list, and an aggregate in a RETURN folds rows, never a list's "
                        "elements; fold the list per row in a LET first (`LET total = ",
                        name, "(", argument_text, ")`)"),
        "42804"));
  }
  // COUNT and ARRAY_AGG accept nodes, edges and paths, since neither has to add up or compare
  // them.
  const bool needs_value = call.fn != GqlAggregateFn::Count && call.fn != GqlAggregateFn::ArrayAgg;
  if (needs_value && is_element_type(argument)) {
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat(name, "(", argument_text, "): `", argument_text, "` is ",
                        type_noun(argument), ", not a value; aggregate one of its properties"),
        "42804"));
  }
  switch (call.fn) {
    case GqlAggregateFn::Count:
      return GqlType(TK::Int);
    case GqlAggregateFn::Sum:
      // The sum of integers stays an integer; any other argument type gives a float.
      return argument.kind() == TK::Int ? GqlType(TK::Int) : GqlType(TK::Float);
    case GqlAggregateFn::Avg:
      return GqlType(TK::Float);
    case GqlAggregateFn::Min:
    case GqlAggregateFn::Max:
      return argument;
    default:
      return GqlType::list(argument);
  }
}

// Turns an OFFSET or LIMIT count into plan form. For `LIMIT $2` it raises the scope's highest
// parameter to at least 2, requires an integer for index 1 and records index 1 among the plan's
// count parameters.
QlResult<PageCount> plan_page_count(const RowCount& count, const char* clause, GqlPlan& plan,
                                    Scope& scope, ParamTable& params) {
  if (const auto* literal = std::get_if<RowCount::Literal>(&count.value)) {
    return PageCount{PageCount::Literal{literal->value}};
  }
  const uint64_t number = std::get<RowCount::Param>(count.value).index;
  // Zero has to be refused before the subtractions below, where the unsigned `number - 1` would
  // wrap round to a huge index.
  if (number == 0) return std::unexpected(QlError::parameter("parameters are numbered from $1"));
  scope.highest_parameter() = std::max(scope.highest_parameter(), number);
  ZV_TRY(
      unify_types(params, number - 1,
                  ParamConstraint::typed(GqlType(TK::Int), kernel::str_cat(clause, " $", number))));
  // A parameter used twice, as in `OFFSET $1 LIMIT $1`, is recorded once.
  if (std::find(plan.count_params.begin(), plan.count_params.end(), number - 1) ==
      plan.count_params.end()) {
    plan.count_params.push_back(number - 1);
  }
  return PageCount{PageCount::Param{number - 1}};
}

// The RETURN planning of one call: its column list and what later steps read.
class StagePlanning {
 public:
  // Keeps references to the caller's plan, steps, scope, parameters and request, so these have to
  // outlive the object. `request.ret` is dereferenced here and must be set. The grouped scope
  // starts on the same catalog without the input's slots.
  StagePlanning(GqlPlan& plan, std::vector<PlanStep>& steps, Scope& scope, ParamTable& params,
                const StageRequest& request)
      : plan_(plan),
        steps_(steps),
        input_(scope),
        params_(params),
        request_(request),
        ret_(*request.ret),
        grouped_scope_(scope.catalog()) {}

  QlResult<StageOutput> run() {
    collect_items();
    ZV_TRY(name_columns());
    ZV_TRY(place_sort_keys());
    // Grouping is decided after the sort keys are placed, because a hidden column can bring in the
    // only aggregate: `RETURN 1 AS one ORDER BY count(*)` is grouped although no returned column
    // aggregates.
    grouped_ = ret_.group_by.has_value();
    for (const StageColumn& column : columns_) {
      if (expr_contains_aggregate(*column.expr)) grouped_ = true;
    }
    if (grouped_) ZV_TRY(plan_grouping());
    ZV_TRY(type_columns());
    // Comes after type_columns because it reads the resolved form of the first sort key, and
    // before append_sort, which stores the condition it finds.
    ZV_TRY(plan_early_stop());
    ZV_TRY(build_output_scope());
    append_project();
    ZV_TRY(append_sort());
    ZV_TRY(append_page());
    note_names_out_of_scope();
    // Moves the result out, so the object is good for one run.
    return std::move(output_);
  }

 private:
  // Where column expressions are resolved: once rows are grouped, only the slots of keys and
  // accumulators exist.
  Scope& current_scope() { return grouped_ ? grouped_scope_ : input_; }

  // None means that the stage does not group, which is different from an empty list of keys.
  std::optional<std::span<const GroupingKey>> current_keys() const {
    if (!grouped_) return std::nullopt;
    return std::span<const GroupingKey>(grouping_);
  }

  QlResult<GqlExpr> resolve_in(Scope& scope, const AstExpr& expr,
                               std::optional<std::span<const GroupingKey>> keys, ExprPlace place) {
    StageTypes types{scope, params_};
    return resolve_expr(types, expr, ResolveCtx::Mode::NoAggregate, keys, place, "");
  }

  void collect_items() {
    // Without `*` the items are used in place. With it, each visible named slot becomes an item,
    // in slot order; unnamed and hidden slots are left out.
    if (!ret_.star) {
      for (const ReturnItem& item : ret_.items) items_.push_back(&item);
      return;
    }
    for (size_t slot_index = 0; slot_index < input_.slot_count(); ++slot_index) {
      const Slot& slot = input_.slot(static_cast<uint16_t>(slot_index));
      if (!slot.name || input_.is_hidden(static_cast<uint16_t>(slot_index))) continue;
      star_items_.push_back(ReturnItem{AstExpr(AstExpr::Name{*slot.name}), std::nullopt});
    }
    // Pointers are taken in a second loop, after star_items_ has stopped growing, because a
    // reallocation would leave earlier ones dangling.
    for (const ReturnItem& item : star_items_) items_.push_back(&item);
  }

  QlResult<void> name_columns() {
    // Names matter when something reads the columns by name. The final result may repeat a name or
    // hold unnamed expressions, so it skips both checks.
    const bool checked = request_.reader != StageReader::Final;
    const std::string_view words = stage_reader_words(request_.reader);
    for (const ReturnItem* item : items_) {
      std::optional<std::string> name = item_name(*item, request_.postgres_names);
      if (checked) {
        if (!item->alias && !is_reference(item->expr)) {
          const std::string text = stage_ast_text(item->expr);
          return std::unexpected(QlError::unsupported(kernel::str_cat(
              "stage ", request_.stage, " returns `", text, "` without a name: a column ", words,
              " reads is named, `", text, " AS name`")));
        }
        // Compares with the columns accepted so far, so the second of two equal names is the one
        // reported.
        for (const StageColumn& earlier : columns_) {
          if (earlier.name == name) {
            return std::unexpected(QlError::unsupported(kernel::str_cat(
                "stage ", request_.stage, " returns two columns named `", *name, "`: ", words,
                " names each column once; alias one (`AS other_name`)")));
          }
        }
      }
      columns_.push_back(StageColumn{&item->expr, std::move(name), false});
    }
    // Taken before place_sort_keys appends hidden columns. From here on, positions below this
    // count are the returned columns.
    returned_count_ = columns_.size();
    return {};
  }

  QlResult<void> place_sort_keys() {
    for (const OrderItem& item : ret_.order_by) {
      // A key can be computed from the projected row if it has no aggregate or EXISTS and each
      // variable in it is a returned name. After `RETURN n.age AS a`, `ORDER BY a + 1` qualifies,
      // while `ORDER BY n.name` reads `n` and needs a hidden column. A key that names no variable
      // qualifies too.
      bool output_key = !expr_contains_aggregate(item.expr) && !expr_contains_exists(item.expr);
      if (output_key) {
        std::vector<std::string> names;
        collect_variable_names(item.expr, names);
        for (const std::string& name : names) {
          bool returned = false;
          for (size_t index = 0; index < returned_count_; ++index) {
            if (columns_[index].name == name) returned = true;
          }
          if (!returned) output_key = false;
        }
      }
      if (output_key) {
        sort_keys_.push_back(StageSortKey{&item, std::nullopt});
        continue;
      }
      // A hidden column would become part of the row that DISTINCT compares and so change which
      // rows count as equal.
      if (ret_.distinct) {
        return std::unexpected(QlError::unsupported(kernel::str_cat(
            "ORDER BY ", stage_ast_text(item.expr),
            ": under RETURN DISTINCT a sort key is a returned column, since DISTINCT compares "
            "whole returned rows (as SQL's SELECT DISTINCT)")));
      }
      // The size before the push is the position the new column is about to take.
      sort_keys_.push_back(StageSortKey{&item, columns_.size()});
      columns_.push_back(StageColumn{&item.expr, std::nullopt, true});
    }
    return {};
  }

  // A GROUP BY name that no variable of the stage binds but a returned column is called: that
  // column's expression (`RETURN t._key AS tag, count(*) GROUP BY tag`). A bound variable of
  // the name comes first.
  const AstExpr& grouping_key_of(const AstExpr& written) const {
    const auto* name = written.get_if<AstExpr::Name>();
    if (name == nullptr || input_.find_visible(name->name)) return written;
    // If several returned columns share the name, the first one is taken.
    for (size_t index = 0; index < returned_count_; ++index) {
      if (columns_[index].name == name->name) return *columns_[index].expr;
    }
    return written;
  }

  QlResult<void> plan_grouping() {
    // The grouped scope replaces the input scope for later steps, so it has to start with the
    // parameters already seen.
    grouped_scope_.highest_parameter() = input_.highest_parameter();
    std::vector<const AstExpr*> keys;
    // Without GROUP BY, the returned columns that hold no aggregate are the keys: `RETURN t,
    // count(*)` groups by `t`. Hidden sort columns are left out, so a sort key does not split the
    // groups.
    if (ret_.group_by) {
      for (const AstExpr& written : *ret_.group_by) {
        const AstExpr& key = grouping_key_of(written);
        if (expr_contains_aggregate(key)) {
          return std::unexpected(QlError::unsupported(kernel::str_cat(
              "GROUP BY ", stage_ast_text(written), ": a grouping key holds no aggregate")));
        }
        keys.push_back(&key);
      }
    } else {
      for (size_t index = 0; index < returned_count_; ++index) {
        if (!expr_contains_aggregate(*columns_[index].expr)) keys.push_back(columns_[index].expr);
      }
    }
    StageOp::Aggregate aggregate;
    for (size_t index = 0; index < keys.size(); ++index) {
      const AstExpr& key = *keys[index];
      // A key that equals an earlier one, as in `GROUP BY a, a`, would not change the groups and
      // gets no second slot.
      bool repeated = false;
      for (size_t earlier = 0; earlier < index; ++earlier) {
        if (ast_expr_eq(*keys[earlier], key)) repeated = true;
      }
      if (repeated) continue;
      // Keys are computed from rows before grouping, so they resolve in the input scope, while
      // their results get slots in the grouped scope.
      auto resolved = resolve_in(input_, key, std::nullopt, ExprPlace::Plain);
      if (!resolved) return std::unexpected(std::move(resolved.error()));
      auto type = ZV_TRY(type_of(input_, *resolved));
      const bool nullable = is_nullable(input_, *resolved, type);
      Slot slot{type, std::nullopt,
                SlotOrigin::of_stage(SlotOrigin::Kind::Grouping, request_.stage), nullable};
      // A key that is a plain variable keeps its name after grouping. Another key, such as
      // `n.age`, gets an unnamed slot and is found through grouping_.
      if (const auto* name = key.get_if<AstExpr::Name>()) {
        slot = declare_grouping_key(grouped_scope_, name->name, type, request_.stage);
        slot.nullable = nullable;
      }
      auto number = ZV_TRY(grouped_scope_.bind(std::move(slot)));
      const ExprId id = stage_add_expr(plan_, std::move(*resolved), input_);
      aggregate.keys.push_back(id);
      aggregate.key_texts.push_back(plan_.expr_texts[id]);
      grouping_.push_back(GroupingKey{&key, number});
    }
    // Without keys the whole input forms one group, even when there are no rows, which affects
    // nullability below.
    const bool has_keys = !aggregate.keys.empty();

    std::vector<const AstExpr*> calls;
    // Aggregates come from returned and hidden columns and from the extra condition, so a
    // condition can test an aggregate that the stage does not return.
    for (const StageColumn& column : columns_) collect_aggregates(*column.expr, calls);
    if (request_.extra_condition) collect_aggregates(*request_.extra_condition, calls);
    for (const AstExpr* call_expr : calls) {
      const auto* call = call_expr->get_if<AstExpr::Aggregate>();
      if (!call) kernel::panic("collect_aggregates collects aggregates");
      engine::AggregateItem accumulator;
      accumulator.function = accumulator_function(*call);
      accumulator.distinct = call->distinct;
      GqlType result(TK::Int);
      std::string call_text = "COUNT(*)";
      if (call->argument) {
        // The argument is evaluated per input row, hence the input scope and no grouping keys.
        auto resolved = resolve_in(input_, **call->argument, std::nullopt, ExprPlace::Plain);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        auto argument_type = ZV_TRY(type_of(input_, *resolved));
        auto call_type =
            ZV_TRY(aggregate_result_type(*call, argument_type, stage_ast_text(**call->argument)));
        result = std::move(call_type);
        // ARRAY_AGG is the one function that gets an element type, as its result is a list of the
        // argument's type.
        if (call->fn == GqlAggregateFn::ArrayAgg) accumulator.element = argument_type;
        const ExprId id = stage_add_expr(plan_, std::move(*resolved), input_);
        accumulator.argument = id;
        call_text = kernel::str_cat(kGqlAggregateNames[call->fn], "(",
                                    call->distinct ? "DISTINCT " : "", plan_.expr_texts[id], ")");
      }
      // COUNT gives a number even over no rows. ARRAY_AGG is null only when its group is empty,
      // which takes a grouping without keys. The others can be null in either case, for instance
      // when their inputs are null.
      const bool nullable = call->fn == GqlAggregateFn::Count      ? false
                            : call->fn == GqlAggregateFn::ArrayAgg ? !has_keys
                                                                   : true;
      auto number = ZV_TRY(grouped_scope_.bind(
          Slot{std::move(result), std::nullopt,
               SlotOrigin::of_stage(SlotOrigin::Kind::Grouping, request_.stage), nullable}));
      // The description uses the slot number, as in `#2 := COUNT(*)`, unless a returned column is
      // exactly this aggregate; `RETURN count(*) AS c` gives `c := COUNT(*)`.
      std::string name = kernel::str_cat("#", number);
      for (size_t index = 0; index < returned_count_; ++index) {
        if (ast_expr_eq(*columns_[index].expr, *call_expr)) {
          name = *columns_[index].name;
          break;
        }
      }
      aggregate.accumulators.push_back(accumulator);
      aggregate.descriptions.push_back(kernel::str_cat(name, " := ", call_text));
      // Keys were entered first and accumulators follow, in step with their slots, so later
      // resolution can replace an aggregate by the slot that holds its result.
      grouping_.push_back(GroupingKey{call_expr, number});
    }
    // Covers keys and accumulators together: one key and two accumulators make a width of 3.
    aggregate.width = static_cast<uint16_t>(grouped_scope_.slot_count());
    steps_.push_back(PlanStep{StageOp{std::move(aggregate)}});

    // The condition may read aggregates, so its filter stands after the Aggregate step and
    // resolves over the grouped row.
    if (request_.extra_condition) {
      auto condition = resolve_in(grouped_scope_, *request_.extra_condition,
                                  std::span<const GroupingKey>(grouping_), ExprPlace::Condition);
      if (!condition) return std::unexpected(std::move(condition.error()));
      const ExprId id = stage_add_expr(plan_, std::move(*condition), grouped_scope_);
      steps_.push_back(PlanStep{FilterStep{id, FilterPlacement::OuterHaving}});
    }
    return {};
  }

  QlResult<void> type_columns() {
    // These two readers receive the columns as SQL values; between stages, nodes, edges and paths
    // may pass. Hidden columns do not leave the stage and are not checked.
    const bool to_sql =
        request_.reader == StageReader::OuterSelect || request_.reader == StageReader::Final;
    for (size_t index = 0; index < columns_.size(); ++index) {
      auto resolved =
          resolve_in(current_scope(), *columns_[index].expr, current_keys(), ExprPlace::Plain);
      if (!resolved) return std::unexpected(std::move(resolved.error()));
      auto type = ZV_TRY(type_of(current_scope(), *resolved));
      if (to_sql && index < returned_count_) ZV_TRY(check_sql_column(type, *columns_[index].name));
      // column_types_ and resolved_ grow together and share their positions with columns_.
      column_types_.push_back(std::move(type));
      resolved_.push_back(std::move(*resolved));
    }
    return {};
  }

  // A stage fed in its first key's order stops its sort early.
  QlResult<void> plan_early_stop() {
    // Stopping early needs a limit to stop at and a first sort key to follow. Grouping and
    // DISTINCT are excluded because they stand between the seed's rows and the sort.
    if (grouped_ || ret_.distinct || !ret_.limit || sort_keys_.empty()) return {};
    if (!request_.seed_planner) return {};
    const StageSortKey& first = sort_keys_.front();
    std::optional<size_t> column = first.hidden_column;
    if (!column) {
      // A key without a hidden column must be a plain returned name here, as in `RETURN ... AS d
      // ORDER BY d`; an expression such as `d + 1` has no column of its own to hand to the seed
      // planner.
      const auto* name = first.item->expr.get_if<AstExpr::Name>();
      if (!name) return {};
      for (size_t index = 0; index < returned_count_ && !column; ++index) {
        if (columns_[index].name == name->name) column = index;
      }
      if (!column) return {};
    }
    // Only the first key is offered; rows that tie on it still need the sort for the remaining
    // keys. The call may rewrite the stage's seed, as plan_vector_seed does.
    auto condition = ZV_TRY(request_.seed_planner(resolved_[*column], first.item->descending));
    if (!condition) return {};
    // A literal condition does not depend on the execution, so no text is kept for it; the Sort
    // step still gets its id.
    const bool literal = condition->is<GqlExpr::Literal>();
    const ExprId id = stage_add_expr(plan_, std::move(*condition), input_);
    early_stop_ = id;
    if (!literal) early_stop_text_ = plan_.expr_texts[id];
    return {};
  }

  QlResult<void> build_output_scope() {
    // Starts from an empty scope, so later steps see only what the stage returns, but the
    // parameters seen so far carry over.
    output_.scope = Scope(input_.catalog());
    output_.scope.highest_parameter() = current_scope().highest_parameter();
    for (size_t index = 0; index < columns_.size(); ++index) {
      std::optional<std::string> name =
          columns_[index].hidden ? std::nullopt : columns_[index].name;
      // When the final result repeats a name, the first column keeps it in the scope and the later
      // one is bound unnamed. The names reported to the caller still show both.
      if (name && output_.scope.find_visible(*name)) name.reset();
      const bool nullable = is_nullable(current_scope(), resolved_[index], column_types_[index]);
      auto number = ZV_TRY(output_.scope.bind(
          Slot{column_types_[index], name,
               SlotOrigin::of_stage(SlotOrigin::Kind::Return, request_.stage), nullable}));
      output_.column_names.push_back(columns_[index].hidden ? std::nullopt : columns_[index].name);
      if (index < returned_count_) {
        output_.returned_names.push_back(*columns_[index].name);
        output_.returned_types.push_back(column_types_[index]);
      }
      // A column that is a node's property can be traced through the stage, which lets later
      // predicates and sort keys reach its seed. After grouping a row no longer stands for one
      // input row, so nothing is recorded.
      if (!grouped_) {
        if (auto traced = lineage_translate_operand(request_.lineage, resolved_[index])) {
          output_.lineage.push_back(
              LineageRecord{number, std::move(traced->first), traced->second});
        }
      }
    }
    return {};
  }

  void append_project() {
    ProjectStep project;
    // Hidden columns are projected too, in the order in which build_output_scope bound them, so a
    // column's position is also its slot.
    for (size_t index = 0; index < columns_.size(); ++index) {
      project.columns.push_back(stage_add_expr(plan_, resolved_[index], current_scope()));
    }
    // Read before the push, so it is the index of the Project step itself.
    output_.project_step = steps_.size();
    steps_.push_back(PlanStep{std::move(project)});
    // Distinct stands directly after the projection. place_sort_keys allows no hidden column under
    // DISTINCT, so whole rows are compared as returned.
    if (ret_.distinct) steps_.push_back(PlanStep{StageOp{StageOp::Distinct{}}});
  }

  QlResult<void> append_sort() {
    if (sort_keys_.empty()) return {};
    StageOp::Sort sort;
    for (const StageSortKey& key : sort_keys_) {
      // A placeholder, replaced in both branches below.
      GqlExpr expr = gql_slot(0);
      GqlType type;
      std::string text;
      // A hidden key was already computed by the projection, so the sort reads its slot. With two
      // returned columns, the first hidden one is slot 2. Its text comes from the written form
      // because that slot has no name.
      if (key.hidden_column) {
        expr = gql_slot(static_cast<uint16_t>(*key.hidden_column));
        type = column_types_[*key.hidden_column];
        text = stage_ast_text(key.item->expr);
      } else {
        // Resolving against the output scope makes a returned name win over an input variable of
        // the same name, and needs no grouping keys as aggregates went to hidden columns.
        auto resolved = resolve_in(output_.scope, key.item->expr, std::nullopt, ExprPlace::Plain);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        auto resolved_type = ZV_TRY(type_of(output_.scope, *resolved));
        type = std::move(resolved_type);
        expr = std::move(*resolved);
        text = gql_expr_text(expr, output_.scope.slots());
      }
      // Checked per key after its type is known, with the key's written text in the message.
      ZV_TRY(check_sort_type(type, stage_ast_text(key.item->expr)));
      const ExprId id = stage_add_expr(plan_, std::move(expr), output_.scope);
      sort.keys.push_back(StageOp::SortKey{id, key.item->descending});
      sort.key_texts.push_back(key.item->descending ? kernel::str_cat(text, " DESC") : text);
    }
    // Both stay empty when plan_early_stop found no condition, and the sort then reads its whole
    // input.
    sort.early_stop = early_stop_text_;
    sort.early_stop_condition = early_stop_;
    steps_.push_back(PlanStep{StageOp{std::move(sort)}});
    return {};
  }

  QlResult<void> append_page() {
    // The Page step is pushed after the Sort, so the counts apply to the ordered rows.
    if (!ret_.offset && !ret_.limit) return {};
    StageOp::Page page;
    if (ret_.offset) {
      auto count = ZV_TRY(plan_page_count(*ret_.offset, "OFFSET", plan_, output_.scope, params_));
      page.offset = count;
    }
    if (ret_.limit) {
      auto count = ZV_TRY(plan_page_count(*ret_.limit, "LIMIT", plan_, output_.scope, params_));
      page.limit = count;
    }
    // A parameter that first appears in a count is noted in the output scope only. With a highest
    // input parameter of 1, `LIMIT $3` raises the caller's scope to 3 as well.
    input_.highest_parameter() =
        std::max(input_.highest_parameter(), output_.scope.highest_parameter());
    steps_.push_back(PlanStep{StageOp{std::move(page)}});
    return {};
  }

  void note_names_out_of_scope() {
    // Names the stage could read but later steps cannot are remembered with this stage's number.
    // Names lost in earlier stages keep their own number, so they are passed on unchanged.
    const Scope& resolved_in = current_scope();
    for (size_t slot_index = 0; slot_index < resolved_in.slot_count(); ++slot_index) {
      const Slot& slot = resolved_in.slot(static_cast<uint16_t>(slot_index));
      if (!slot.name || resolved_in.is_hidden(static_cast<uint16_t>(slot_index))) continue;
      output_.scope.note_out_of_scope(*slot.name, request_.stage);
    }
    for (const OutOfScopeName& name : resolved_in.out_of_scope_names()) {
      output_.scope.note_out_of_scope(name.name, name.stage);
    }
  }

  GqlPlan& plan_;
  std::vector<PlanStep>& steps_;
  // The caller's scope, which append_page also updates.
  Scope& input_;
  ParamTable& params_;
  const StageRequest& request_;
  const ReturnClause& ret_;
  // Owns the items made from `*`; items_ and columns_ point into it, so it has to stay unchanged
  // once filled.
  std::vector<ReturnItem> star_items_;
  std::vector<const ReturnItem*> items_;
  std::vector<StageColumn> columns_;
  size_t returned_count_ = 0;
  std::vector<StageSortKey> sort_keys_;
  bool grouped_ = false;
  // Filled by plan_grouping and read only when grouped_ is set.
  Scope grouped_scope_;
  // Pairs each key or aggregate, as an expression of the query, with its slot in the grouped
  // scope.
  std::vector<GroupingKey> grouping_;
  std::vector<GqlType> column_types_;
  std::vector<GqlExpr> resolved_;
  // The id of the condition under which the sort may stop early; early_stop_text_ goes with it
  // only when that condition is not a literal.
  std::optional<ExprId> early_stop_;
  std::optional<std::string> early_stop_text_;
  StageOutput output_;
};

}  // namespace

std::string_view stage_reader_words(StageReader reader) {
  switch (reader) {
    case StageReader::NextStage:
      return "the next stage";
    case StageReader::OuterSelect:
      return "the outer SELECT";
    case StageReader::Final:
      // Empty because name_columns uses the words only for readers that need named columns, and
      // the final result is not one of them.
      return "";
    case StageReader::AfterCall:
      return "the statements after the CALL";
  }
  // Reached only by a value outside the enumerators above.
  return "";
}

QlResult<StageOutput> plan_stages(GqlPlan& plan, std::vector<PlanStep>& steps, Scope& scope,
                                  ParamTable& params, const StageRequest& request) {
  // A new object per call, so nothing carries over between stages except through the arguments.
  StagePlanning planning(plan, steps, scope, params, request);
  return planning.run();
}

}  // namespace zorvial::lang
