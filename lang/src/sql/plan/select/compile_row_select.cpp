/*
 * Turns a one-table SELECT into a SelectPlan in one pass, with RowPlanBuilder holding the plan
 * while it grows. Filters are bound first and handed to compile_row_order, which treats plain
 * columns itself and passes ranking orders on to compile_ranking_order. The select items then
 * append to the plan: `columns` and `outputs` run in parallel, and an output refers by position to
 * an entry of `projection` or `row_exprs`. Notices and notes gather in the shared CompileContext
 * along the way, and the notes are taken over by the plan at the very end.
 */
#include "lang/src/sql/plan/select/compile_row_select.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/bind/compile_row_expr.h"
#include "lang/src/sql/plan/select/from_all_reason.h"
#include "lang/src/sql/plan/select/ranking_order.h"
#include "lang/src/sql/plan/where/bind_predicate.h"
#include "lang/src/syntax/print/sql_text.h"

namespace zorvial::lang {

namespace {

// Tested as a plain prefix, so a field named exactly `__z7` is hidden from `*` as well, while
// `__z6a` is not.
constexpr std::string_view kReservedFieldPrefix = "__z7";

constexpr std::string_view kConstantFalseNotice =
    "a constant FALSE predicate: the statement returns no rows, so it compiles to LIMIT 0 -- no "
    "driver is stepped and no row is read";

// The value of a top-level conjunct that is a bare constant leaf.
std::optional<bool> constant_conjunct_value(const BooleanFilter& conjunct) {
  // Looks at the root of the conjunct only: a constant buried in a larger boolean tree yields
  // nullopt and is left for bind_predicate.
  const auto* leaf = conjunct.get_if<BooleanFilter::Leaf>();
  if (leaf == nullptr) return std::nullopt;
  const auto* constant = leaf->predicate.get_if<Predicate::Constant>();
  if (constant == nullptr) return std::nullopt;
  // The result has three states, so a caller must tell "not a constant" (nullopt) from a constant
  // that is false.
  return constant->value;
}

// The plan being assembled, with the verbs of the select items.
struct RowPlanBuilder {
  CompileContext& context;
  engine::CollectionId collection;
  SelectPlan plan;

  // Both lists grow together, so entry i of `columns` names what entry i of `outputs` reports;
  // pushing to one alone would shift the names.
  void output(std::string name, OutputSource source) {
    plan.columns.push_back(std::move(name));
    plan.outputs.push_back(std::move(source));
  }

  // The position of `field` among the projected fields, added when not yet there.
  size_t projected(std::string_view field) {
    // A field selected twice is read once: `SELECT a, b, a` gives the projection [a, b] and the
    // output positions 0, 1, 0. Outputs keep these positions, so entries must not be removed or
    // reordered later.
    auto found = std::find(plan.projection.begin(), plan.projection.end(), field);
    if (found != plan.projection.end()) return static_cast<size_t>(found - plan.projection.begin());
    plan.projection.emplace_back(field);
    return plan.projection.size() - 1;
  }

  // The kind returned by the first call is dropped; the call is there for its error, which ends
  // the item before the plan has gained anything.
  QlResult<void> column(const std::string& name, const std::optional<std::string>& alias) {
    ZV_TRY(column_kind(context, collection, name));
    const std::optional<std::string> temporal =
        ZV_TRY(temporal_column_type(context, collection, name));
    const size_t position = projected(name);
    // A column is reported as stored unless it has a temporal type name and that name maps to a
    // TemporalType.
    const std::optional<TemporalType> type =
        temporal ? temporal_type_named(*temporal) : std::nullopt;
    if (!type) {
      output(alias.value_or(name), OutputSource{OutputSource::Field{position}});
      return {};
    }
    // The field stays in the projection, and the row expression reads it from there by position;
    // the output then points at the expression instead of the field.
    plan.row_exprs.push_back(iso_text_of_column(static_cast<uint32_t>(position), *type));
    context.row_function_notes.push_back(kernel::str_cat(name, " -> ISO-8601 text (declared ",
                                                         *temporal, ", stored Int microseconds)"));
    output(alias.value_or(name), OutputSource{OutputSource::RowExpr{plan.row_exprs.size() - 1}});
    return {};
  }

  QlResult<void> function(const RowExpr& expression, const std::optional<std::string>& alias) {
    // The expression is compiled against the plan's own projection, so its column positions and
    // those of bare columns index the same list.
    CompiledRowExpr compiled =
        ZV_TRY(compile_row_expr(context, collection, expression, plan.projection));
    // An identity cast of a date/time column leaves the column itself, which answers the same
    // ISO text as the bare column.
    if (const auto* column = compiled.get_if<CompiledRowExpr::Column>();
        column != nullptr && column->temporal)
      compiled = iso_text_of_column(column->position, *column->temporal);
    // The rendered text serves twice: the note copies it first, then it becomes the output name
    // when there is no alias. The note must come first, because the second use moves the string.
    std::string text = render_row_expr(expression);
    context.row_function_notes.push_back(kernel::str_cat(
        text,
        " -> evaluated over this row's projected values, after the index-side stage (cost is "
        "proportional to the rows RETURNED)"));
    plan.row_exprs.push_back(std::move(compiled));
    output(alias.value_or(std::move(text)),
           OutputSource{OutputSource::RowExpr{plan.row_exprs.size() - 1}});
    return {};
  }
};

// Whether a ranking item is the statement's own ORDER BY term: the same kind, column, metric
// and operand, whatever the direction.
bool is_statement_order_term(const SelectItem::OrderValue& item, const OrderKey& order) {
  if (!item.expression) return false;
  // A plain column order has no ranking value to report, so no item can match it.
  if (std::holds_alternative<OrderKey::Column>(order.value)) return false;
  // The item is turned into an order key by the same route an ORDER BY term would take, ascending;
  // an expression that cannot form a key is simply not the order term.
  QlResult<OrderKey> key = order_key_of(*item.expression, false);
  if (!key) return false;
  // Direction is cleared on a copy so that an item matches its term under DESC too. The visitor
  // needs a `descending` member in every alternative of the order value.
  OrderKey written = order;
  std::visit([](auto& term) { term.descending = false; }, written.value);
  return *key == written;
}

QlError not_the_ranking_value(std::string_view text, bool has_order) {
  return QlError::unsupported(kernel::str_cat(
      text, has_order ? " in a select list: the only expression a row can report here is this "
                        "statement's own ranking value, and it is not this statement's ORDER BY"
                      : " in a select list: the only expression a row can report here is this "
                        "statement's own ranking value, and this statement has no ORDER BY"));
}

// The filters matter to ranking orders alone, where a BM25 order compares itself with them; the
// orders by `_id` and by a plain column ignore them.
QlResult<OrderPlan> compile_row_order(CompileContext& context, engine::CollectionId collection,
                                      const std::optional<OrderKey>& order,
                                      std::span<const BoundPredicate> filters) {
  if (!order) return OrderPlan{OrderPlan::None{}};
  const auto* column = std::get_if<OrderKey::Column>(&order->value);
  if (column == nullptr) return compile_ranking_order(context, collection, *order, filters);
  // The two built-in names are settled before the index lookup, so neither reaches find_index.
  if (column->column == "_id") {
    if (column->descending)
      return std::unexpected(
          QlError::unsupported("ORDER BY _id DESC: the order by _id ascends; the primary "
                               "tree is walked forwards"));
    return OrderPlan{OrderPlan::EntityId{}};
  }
  // The key lives in the primary tree, which is ordered by _id; no index can be made on it.
  if (column->column == "_key")
    return std::unexpected(QlError::unsupported(
        "ORDER BY _key: the key takes no index, so nothing orders rows by it; ORDER BY _id "
        "walks them in the order they were written, and a key declared as a column (`k TEXT "
        "PRIMARY KEY`) is stored as a field too, whose index ORDER BY k reads"));
  // Any other column must have a scalar index to be ordered by; a failed lookup ends the compile,
  // and there is no fallback to sorting the rows.
  const engine::IndexId index = ZV_TRY(find_index(
      context, collection, column->column, engine::IndexFamily::Scalar, {}, "a scalar index"));
  return OrderPlan{OrderPlan::Scalar{index, column->descending}};
}

}  // namespace

std::vector<std::string> visible_field_names(const engine::CollectionLayout& layout) {
  std::vector<std::string> names;
  // The original field order is kept, which fixes the column order of `SELECT *`.
  for (const engine::LayoutField& field : layout.fields)
    if (!std::string_view(field.name).starts_with(kReservedFieldPrefix))
      names.push_back(field.name);
  return names;
}

// The statement is taken by value because the steps below edit it: constant filters are erased and
// the limit may be overwritten.
QlResult<SelectPlan> compile_row_select(CompileContext& context, SelectStatement select) {
  if (select.distinct || select.group_by || !select.having.empty())
    kernel::panic("compile_row_select: a SELECT that folds rows reached the row compiler");

  // 1. Constant conjuncts.
  bool constant_false = false;
  // The predicate both removes and records. For the conjuncts TRUE, `a = 1` and FALSE, only `a =
  // 1` stays and constant_false is set; a TRUE leaves no trace, and a later constant cannot reset
  // the flag.
  std::erase_if(select.filters, [&](const BooleanFilter& conjunct) {
    const std::optional<bool> constant = constant_conjunct_value(conjunct);
    if (constant && !*constant) constant_false = true;
    return constant.has_value();
  });
  // Replaces any LIMIT the statement wrote, and has to happen before the limit is copied into the
  // plan.
  if (constant_false) {
    context.notices.emplace_back(kConstantFalseNotice);
    select.limit = 0;
  }

  // 2. and 3. The table.
  if (!select.table) return std::unexpected(QlError::refused("FROM ALL", kFromAllReason, 0));
  const engine::CollectionId collection = ZV_TRY(require_table(context, *select.table));

  RowPlanBuilder builder{context, collection, {}};
  // An alias of the builder's plan, so writes through `plan` and through the builder's methods
  // land in the same object.
  SelectPlan& plan = builder.plan;
  plan.limit = select.limit;
  plan.collection = collection;

  // 4. WHERE, before ORDER BY.
  for (const BooleanFilter& conjunct : select.filters)
    plan.filters.push_back(ZV_TRY(bind_predicate(context, collection, conjunct)));
  // Chosen from the complete list of bound filters, hence after the loop.
  plan.driver = key_filter_driver(plan.filters);

  // 5. ORDER BY.
  plan.order = ZV_TRY(compile_row_order(context, collection, select.order_by, plan.filters));

  // 6. The select items.
  bool selects_key = false;
  for (const SelectColumn& column : select.columns) {
    const std::optional<std::string>& alias = column.alias;
    const auto& item = column.item.value;
    if (std::holds_alternative<SelectItem::Star>(item)) {
      // Each visible field goes through column(), so date and time fields come out as ISO text
      // here just as when they are named, and fields already projected are shared.
      const engine::CollectionLayout* layout = ZV_TRY(layout_of(context, collection));
      for (const std::string& field : visible_field_names(*layout))
        ZV_TRY(builder.column(field, std::nullopt));
    } else if (std::holds_alternative<SelectItem::Id>(item)) {
      builder.output(alias.value_or("_id"), OutputSource{OutputSource::Id{}});
    } else if (std::holds_alternative<SelectItem::Key>(item)) {
      // Neither `_id` nor `_key` takes a projection entry; the flag makes the cost notice appear
      // once, however many times the key is selected.
      builder.output(alias.value_or("_key"), OutputSource{OutputSource::Key{}});
      selects_key = true;
    } else if (const auto* named = std::get_if<SelectItem::Column>(&item)) {
      ZV_TRY(builder.column(named->name, alias));
    } else if (const auto* ranking = std::get_if<SelectItem::OrderValue>(&item)) {
      // The item is compared with the ORDER BY as written, not with the compiled plan.order; on a
      // match the output just points at the row's score, and nothing is computed a second time.
      const bool has_order = select.order_by.has_value();
      if (!has_order || !is_statement_order_term(*ranking, *select.order_by))
        return std::unexpected(not_the_ranking_value(ranking->label, has_order));
      builder.output(alias.value_or("score"), OutputSource{OutputSource::Score{}});
    } else if (const auto* divided = std::get_if<SelectItem::Divided>(&item)) {
      return std::unexpected(
          not_the_ranking_value(kernel::str_cat("`", divided->column, " / ", divided->divisor, "`"),
                                select.order_by.has_value()));
    } else if (const auto* function = std::get_if<SelectItem::Function>(&item)) {
      ZV_TRY(builder.function(function->expression, alias));
    } else {
      // Aggregates are the remaining kind of item, and the routing keeps them away from here.
      kernel::panic("compile_row_select: an aggregate item reached the row compiler");
    }
  }

  // 7. The key notice.
  if (selects_key)
    context.notices.push_back(
        "selecting `_key` costs one row read by id per returned row: a page cannot project the "
        "reserved field the external key lives in, so the key is fetched after the walk. `_id` "
        "is free");

  // 8. The notes move into the plan.
  plan.range_rewrites = std::exchange(context.explain_notes, {});
  // Taken after the last item because column() and function() append to this list until then.
  plan.row_functions = std::exchange(context.row_function_notes, {});
  // A member is not moved implicitly on return, so without std::move the whole plan would be
  // copied.
  return std::move(builder.plan);
}

}  // namespace zorvial::lang
