/*
 * Decides whether a SELECT folds rows and compiles one that does into an AggregatePlan, stopping
 * at the first refusal. One FoldCompiler holds the state of a single statement: the plan being
 * filled, the chosen group column and an entry for each accumulator. Its steps depend on their
 * order: filters and catalog lookups need the collection, select items are compared with the
 * resolved group key, and HAVING and ORDER BY search the accumulators gathered before them. The
 * free functions at the end do the checks and lookups that work from their arguments alone.
 */
#include "lang/src/sql/plan/select/compile_aggregate.h"

#include <string>
#include <utility>

#include "core/kernel/src/base/str.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/bind/folded_value.h"
#include "lang/src/sql/bind/resolve_value.h"
#include "lang/src/sql/plan/where/bind_predicate.h"
#include "lang/src/syntax/print/sql_text.h"

namespace zorvial::lang {

namespace {

using Source = AggregatePlan::OutputSource;

constexpr const char* kDistinctTwoColumnsReason =
    "QL_CONTRACT §4.7: DISTINCT is a group with no accumulators, and GROUP BY takes ONE key; a "
    "composite key has no atomic.";
constexpr const char* kGroupByExpressionReason =
    "QL_CONTRACT §4.7: `GROUP BY col / n` is accepted only when it can be computed INDEX-SIDE "
    "from the posting -- an Int scalar index on the column, whose own order the truncating "
    "division is monotone in. Without one, write `GROUP BY col` with a range filter instead; an "
    "expression folded over rows would be a scan wearing a group key's clothes.";

// The result type is QlResult<void>, so the compiler's steps can return it directly; functions
// whose result carries a value build their own std::unexpected.
QlResult<void> fold_refusal(std::string message) {
  return std::unexpected(QlError::unsupported(std::move(message)));
}

// ORDER BY and LIMIT play no part in the choice. HAVING alone is enough to fold, and with no group
// column it then filters the single Whole group.
bool folds(const SelectStatement& select) {
  if (select.distinct || select.group_by || !select.having.empty()) return true;
  for (const SelectColumn& column : select.columns)
    if (std::holds_alternative<SelectItem::Aggregate>(column.item.value)) return true;
  return false;
}

// Null stands for `*`. The pointer borrows from `argument` and is valid only as long as it.
const std::string* argument_column(const AggregateArg& argument) {
  const auto* column = std::get_if<AggregateArg::Column>(&argument.value);
  return column != nullptr ? &column->name : nullptr;
}

// The group column and what is known of it while the select list is read.
struct GroupColumn {
  std::string name;
  // Empty for a plain GROUP BY column and for DISTINCT; resolve_group_key picks the key's form by
  // it.
  std::optional<int64_t> divisor;  // GROUP BY col / n
};

// Holds references to the context and the statement, so both must outlive it. `entries` and
// `plan.accumulators` grow together, in select_item and having_term, so one position means the
// same accumulator in both; a push to only one of them would make HAVING and ORDER BY point at the
// wrong accumulator.
struct FoldCompiler {
  CompileContext& context;
  const SelectStatement& select;
  AggregatePlan plan;
  std::vector<AggregateEntry> entries;
  std::optional<GroupColumn> group;

  QlResult<void> bind_filters() {
    plan.filters.reserve(select.filters.size());
    for (const BooleanFilter& conjunct : select.filters)
      plan.filters.push_back(ZV_TRY(bind_predicate(context, plan.collection, conjunct)));
    // Set after the loop because the driver is chosen from the complete list of bound filters.
    plan.driver = key_filter_driver(plan.filters);
    return {};
  }

  // Reads only the statement, never the catalog. When it succeeds with `group` still empty, the
  // statement has neither GROUP BY nor DISTINCT and the plan keeps its default key, Whole.
  QlResult<void> choose_group_column() {
    if (select.group_by && select.distinct)
      return fold_refusal(
          "SELECT DISTINCT with GROUP BY: DISTINCT is a group with no accumulators, so writing "
          "both names the group twice");
    if (select.group_by) {
      if (const auto* column = std::get_if<GroupByKey::Column>(&select.group_by->value)) {
        group = GroupColumn{column->column, std::nullopt};
      } else {
        const auto& divided = std::get<GroupByKey::Divided>(select.group_by->value);
        group = GroupColumn{divided.column, divided.divisor};
      }
      return {};
    }
    if (!select.distinct) return {};
    // Without this check an empty list would skip the loop and leave `only` null where it is
    // dereferenced below.
    if (select.columns.empty()) return fold_refusal("SELECT DISTINCT names no column");
    const std::string* only = nullptr;
    // Items are judged left to right, so the first offending one picks the message: `DISTINCT a,
    // count(*)` fails as not being one column, `DISTINCT a, b` as a composite key. Names are not
    // compared, so `DISTINCT a, a` is refused as two columns too.
    for (const SelectColumn& column : select.columns) {
      const auto* named = std::get_if<SelectItem::Column>(&column.item.value);
      if (named == nullptr)
        return fold_refusal("SELECT DISTINCT takes one column: it is a group with no accumulators");
      if (only != nullptr)
        return std::unexpected(
            QlError::refused("DISTINCT <two columns>", kDistinctTwoColumnsReason, 1));
      only = &named->name;
    }
    // From here on `DISTINCT a` is compiled just as `GROUP BY a` is; an alias on the column is
    // applied later, in select_item.
    group = GroupColumn{*only, std::nullopt};
    return {};
  }

  QlResult<void> resolve_group_key() {
    if (!group) return {};
    // The kind is used only by the divided form, but the lookup runs for a plain column too, and
    // its error ends the compile before an index is looked for.
    const engine::Kind kind = ZV_TRY(column_kind(context, plan.collection, group->name));
    const std::optional<engine::IndexId> index =
        ZV_TRY(scalar_index_on(context, plan.collection, group->name));
    // A quotient is taken from index keys, so a missing index is a refusal here, not a fall back
    // to rows. Truncation keeps index order: with n = 10, the values -9 to 9 all give 0 and 10 to
    // 19 give 1, so equal quotients stay next to each other. The result is rendered as Integer
    // even over a date/time column, because a divided instant is no longer an instant.
    if (group->divisor) {
      if (kind.code != engine::Kind::Int || !index)
        return std::unexpected(
            QlError::refused("GROUP BY <expression>", kGroupByExpressionReason, 0));
      plan.group_key.value = GroupKeySource::Divided{*index, *group->divisor};
      plan.rendering = engine::GroupKeyRendering::Integer;
      return {};
    }
    // For a plain column the index is optional: without one the keys are read from rows, and the
    // plan names the column instead of an index.
    if (index)
      plan.group_key.value = GroupKeySource::Indexed{*index};
    else
      plan.group_key.value = GroupKeySource::RowColumn{group->name};
    plan.rendering = ZV_TRY(text_form_of(group->name));
    return {};
  }

  // How a value of `column` is answered: a declared date/time column as its text, any other as
  // it is stored.
  QlResult<engine::GroupKeyRendering> text_form_of(const std::string& column) {
    const std::optional<std::string> temporal =
        ZV_TRY(temporal_column_type(context, plan.collection, column));
    if (!temporal) return engine::GroupKeyRendering::Integer;
    // Only the exact type DATE is rendered as a date; any other declared type that reaches this
    // point is rendered as a timestamp.
    if (is_date_type(*temporal)) return engine::GroupKeyRendering::Date;
    return engine::GroupKeyRendering::Timestamp;
  }

  // The one place that appends to the two output lists, which keeps them parallel. Add outputs
  // through it, not by pushing to either list.
  void add_output(std::string name, Source source) {
    plan.output_names.push_back(std::move(name));
    plan.output_sources.push_back(std::move(source));
  }

  // Turns one select item into one output or a refusal. It reads `group` and `plan.group_key`, so
  // resolve_group_key must have run before it.
  QlResult<void> select_item(const SelectColumn& column) {
    if (std::holds_alternative<SelectItem::Star>(column.item.value))
      return fold_refusal("SELECT * with an aggregate: a folded answer has no row to expand");
    if (std::holds_alternative<SelectItem::Id>(column.item.value) ||
        std::holds_alternative<SelectItem::Key>(column.item.value))
      return fold_refusal(
          "an entity id or external key with an aggregate: a group is not a row and has "
          "neither");
    if (const auto* named = std::get_if<SelectItem::Column>(&column.item.value)) {
      // With no group column, a bare column could differ between the rows of the single group, so
      // `SELECT a, count(*)` without GROUP BY stops here.
      if (!group)
        return fold_refusal(kernel::str_cat(
            "`", named->name,
            "` is neither an aggregate nor a GROUP BY key: a statement that folds rows can only "
            "report what is the same for every row of a group"));
      if (named->name != group->name)
        return fold_refusal(kernel::str_cat("`", named->name, "` is not the GROUP BY key `",
                                            group->name,
                                            "`: a statement that folds rows can only report the "
                                            "key it grouped by"));
      add_output(column.alias.value_or(named->name), Source{Source::GroupKey{}});
      return {};
    }
    if (const auto* divided = std::get_if<SelectItem::Divided>(&column.item.value)) {
      const std::string text =
          kernel::str_cat("`", divided->column, " / ", std::to_string(divided->divisor), "`");
      if (!select.group_by)
        return fold_refusal(kernel::str_cat(text, " is neither an aggregate nor a GROUP BY key"));
      const auto* key = std::get_if<GroupKeySource::Divided>(&plan.group_key.value);
      // The null test must come first: a Divided key is stored only when `group` has a value, so
      // `group->name` can be read after it. Column and divisor must both match: under `GROUP BY a
      // / 10`, `a / 10` is accepted and `a / 20` is refused.
      if (key == nullptr || group->name != divided->column || key->divisor != divided->divisor)
        return fold_refusal(kernel::str_cat(text,
                                            " is not the GROUP BY key: a statement that folds "
                                            "rows can only report the key it grouped by"));
      add_output(column.alias.value_or(divided->column), Source{Source::GroupKey{}});
      return {};
    }
    if (const auto* ranked = std::get_if<SelectItem::OrderValue>(&column.item.value))
      return fold_refusal(kernel::str_cat(ranked->label,
                                          " with an aggregate: the only expressions a folded "
                                          "answer reports are its group key and its "
                                          "accumulators"));
    if (const auto* function = std::get_if<SelectItem::Function>(&column.item.value))
      return fold_refusal(kernel::str_cat(
          "`", render_row_expr(function->expression),
          "` in a folded answer: QL_CONTRACT §4.1 and §4.2 make a function over projected "
          "values a ROW function, and a folded answer returns groups, not rows. Group by the "
          "value the function computes (`GROUP BY col`), or select the function without "
          "folding"));
    // Relies on the branches above having returned for the other kinds of item. A new SelectItem
    // alternative needs its own branch, or std::get throws std::bad_variant_access here.
    const auto& aggregate = std::get<SelectItem::Aggregate>(column.item.value);
    AccumulatorSpec spec = ZV_TRY(
        check_aggregate_input(context, plan.collection, aggregate.function, aggregate.argument));
    // Taken before the push, so it is the index of the accumulator being added. Select items are
    // not merged: `sum(x), sum(x)` makes accumulators 0 and 1, each with its own output.
    const uint64_t position = plan.accumulators.size();
    plan.accumulators.push_back(std::move(spec));
    entries.push_back(AggregateEntry{aggregate.argument, aggregate.function, column.alias});
    // A min or max is one of the column's values, answered in the column's own text form.
    const std::string* argument = argument_column(aggregate.argument);
    const engine::GroupKeyRendering rendering =
        argument != nullptr &&
                (aggregate.function == AggregateFn::Min || aggregate.function == AggregateFn::Max)
            ? ZV_TRY(text_form_of(*argument))
            : engine::GroupKeyRendering::Integer;
    // Without an alias the output is called by the function's name alone, so `min(x)` is named
    // `min`, the same name find_aggregate_alias accepts for it.
    add_output(column.alias.value_or(aggregate_fn_lower_name(aggregate.function)),
               Source{Source::Accumulator{position, rendering}});
    return {};
  }

  // Reuses an accumulator with the same function and argument, else appends one that no output
  // reports. After `SELECT sum(x)`, `HAVING sum(x) > 10` uses position 0, while `HAVING max(y) <
  // 5` adds position 1.
  QlResult<void> having_term(const HavingComparison& comparison) {
    std::optional<uint64_t> position;
    for (uint64_t i = 0; i < entries.size() && !position; ++i)
      if (entries[i].function == comparison.function && entries[i].argument == comparison.argument)
        position = i;
    if (!position) {
      AccumulatorSpec spec = ZV_TRY(check_aggregate_input(
          context, plan.collection, comparison.function, comparison.argument));
      position = plan.accumulators.size();
      plan.accumulators.push_back(std::move(spec));
      // Having no alias, this entry can be found by its function name, so ORDER BY can also name
      // an accumulator that only HAVING uses.
      entries.push_back(AggregateEntry{comparison.argument, comparison.function, std::nullopt});
    }
    const std::string* column = argument_column(comparison.argument);
    // Only min and max can yield text: count gives a number whatever the column, and
    // check_aggregate_input has already refused sum and avg over a column that is not numeric.
    if (column != nullptr &&
        (comparison.function == AggregateFn::Min || comparison.function == AggregateFn::Max)) {
      const engine::Kind kind = ZV_TRY(column_kind(context, plan.collection, *column));
      if (kind.code == engine::Kind::Text)
        return fold_refusal(kernel::str_cat("HAVING ", aggregate_fn_lower_name(comparison.function),
                                            "(", *column,
                                            ") compares numbers, and this accumulator's value is "
                                            "text"));
    }
    note_folded_value(context, comparison.value, "a number read into the plan");
    const double operand = ZV_TRY(bind_number(context.bind, comparison.value));
    // The cast carries the parser's operator over by its numeric value, so both enums must list
    // their operators in the same order; reordering one would change comparisons without a compile
    // error.
    plan.having.push_back(HavingTerm{*position, static_cast<CompareOp>(comparison.op), operand});
    return {};
  }

  // The groups are ordered by an accumulator's number; a min or max over a TEXT column has
  // none, and its groups would come back in key order instead.
  QlResult<void> check_orderable(std::string_view alias, const AggregateEntry& entry) {
    const std::string* column = argument_column(entry.argument);
    // Count, sum and avg finish as numbers, and `*` has no column to look up, so these pass
    // without a catalog read.
    if (column == nullptr ||
        (entry.function != AggregateFn::Min && entry.function != AggregateFn::Max))
      return {};
    const engine::Kind kind = ZV_TRY(column_kind(context, plan.collection, *column));
    if (kind.code != engine::Kind::Text) return {};
    return fold_refusal(kernel::str_cat("ORDER BY `", alias,
                                        "`: the groups are ordered by an "
                                        "accumulator's number, and ",
                                        aggregate_fn_lower_name(entry.function), "(", *column,
                                        ") is text"));
  }

  // Whether `name` names the group key: the group column itself or an output reporting it.
  bool names_group_key(std::string_view name) const {
    // With `SELECT a AS k ... GROUP BY a`, both `a` and `k` name the key: the first through this
    // test, the second through the outputs.
    if (group && group->name == name) return true;
    return find_group_key_output(plan.output_names, plan.output_sources, name);
  }

  QlResult<void> order_groups() {
    if (!select.order_by) return {};
    const auto* column = std::get_if<OrderKey::Column>(&select.order_by->value);
    if (column == nullptr)
      return fold_refusal(
          "ORDER BY on a folded answer takes the group key or an aggregate alias; a distance, a "
          "vector or a BM25 ranking ranks ROWS");
    // The key is tried before the aliases, so a name that fits both means the key: in `SELECT a AS
    // count, count(*) ... GROUP BY a ORDER BY count` the groups are ordered by `a`.
    if (names_group_key(column->column)) {
      if (column->descending)
        return fold_refusal(
            "ORDER BY <group key> DESC: the groups arrive in the driving index's own ASCENDING "
            "order, and reversing them would mean holding every group to turn it round -- which "
            "is the hashed shape's sort, and it sorts by an accumulator, not by the key");
      // Ascending key order is what an empty `group_order` already means, so nothing is stored.
      return {};
    }
    // For `SELECT a, sum(x) AS t ... ORDER BY t DESC` this finds position 0, since `a` is not an
    // accumulator, and stores it with `descending` set.
    if (std::optional<uint64_t> position = find_aggregate_alias(entries, column->column)) {
      ZV_TRY(check_orderable(column->column, entries[*position]));
      plan.group_order = GroupOrderByAccumulator{column->descending, *position};
      return {};
    }
    return fold_refusal(kernel::str_cat("ORDER BY `", column->column,
                                        "`: a folded answer is ordered by its group key or by one "
                                        "of its own aggregate aliases"));
  }

  // Call it once per compiler: the last step moves the plan out.
  QlResult<AggregatePlan> run() {
    if (!select.table)
      return std::unexpected(QlError::unsupported(
          "an aggregate over FROM ALL: the aggregate atomic folds the candidates of ONE "
          "collection's plan"));
    plan.collection = ZV_TRY(require_table(context, *select.table));
    ZV_TRY(bind_filters());
    ZV_TRY(choose_group_column());
    ZV_TRY(resolve_group_key());
    for (const SelectColumn& column : select.columns) ZV_TRY(select_item(column));
    // Must stay ahead of the HAVING loop. HAVING may append accumulators that no output reports,
    // and with those counted an empty select list would pass.
    if (select.group_by && plan.accumulators.empty() && !reports_group_key())
      return std::unexpected(
          QlError::unsupported("GROUP BY with an empty select list reports nothing"));
    for (const HavingComparison& comparison : select.having) ZV_TRY(having_term(comparison));
    ZV_TRY(order_groups());
    plan.limit = select.limit;
    // `plan` is a member, not a local, so without std::move the return would copy it.
    return std::move(plan);
  }

  bool reports_group_key() const {
    for (const Source& source : plan.output_sources)
      if (std::holds_alternative<Source::GroupKey>(source.value)) return true;
    return false;
  }
};

}  // namespace

QlResult<std::optional<AggregatePlan>> compile_aggregate(CompileContext& context,
                                                         const SelectStatement& select) {
  // An empty optional is a success that means "does not fold"; it is returned before any catalog
  // read.
  if (!folds(select)) return std::optional<AggregatePlan>();
  FoldCompiler compiler{context, select, {}, {}, {}};
  return std::optional<AggregatePlan>(ZV_TRY(compiler.run()));
}

QlResult<AccumulatorSpec> check_aggregate_input(CompileContext& context,
                                                engine::CollectionId collection,
                                                AggregateFn function,
                                                const AggregateArg& argument) {
  const std::string* column = argument_column(argument);
  // Only count accepts `*`, and it becomes CountStar with no input. `count(col)` goes on below as
  // a different accumulator that reads the column.
  if (column == nullptr) {
    if (function == AggregateFn::Count)
      return AccumulatorSpec{engine::AccumulatorKind::CountStar, AccumulatorSpec::None{}};
    return std::unexpected(QlError::unsupported(
        kernel::str_cat(aggregate_fn_lower_name(function), "(*) is not a function")));
  }
  const engine::Kind kind = ZV_TRY(column_kind(context, collection, *column));
  // A date or time is stored as Int microseconds, yet a sum or mean of instants names no
  // instant: it is refused as over any other column that holds no number.
  const bool numeric = (kind.code == engine::Kind::Int || kind.code == engine::Kind::Real) &&
                       !ZV_TRY(temporal_column_type(context, collection, *column));
  // Count, min and max accept a column of any kind, dates and text included.
  if ((function == AggregateFn::Sum || function == AggregateFn::Avg) && !numeric)
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        aggregate_fn_lower_name(function), "(", *column, "): sum and avg take a numeric column")));
  // Count 1, Sum 2, Min 3, Max 4, Avg 5: the parser's codes one above.
  const auto kind_code = static_cast<engine::AccumulatorKind>(static_cast<uint8_t>(function) + 1);
  const std::optional<engine::IndexId> index =
      ZV_TRY(scalar_index_on(context, collection, *column));
  if (index) return AccumulatorSpec{kind_code, AccumulatorSpec::Index{*index}};
  return AccumulatorSpec{kind_code, AccumulatorSpec::Column{*column}};
}

// Finding nothing is not an error, and callers differ in what they do then: a plain group key and
// an accumulator fall back to reading rows, while `col / n` is refused. An index that is not yet
// Ready counts as absent.
QlResult<std::optional<engine::IndexId>> scalar_index_on(CompileContext& context,
                                                         engine::CollectionId collection,
                                                         std::string_view column) {
  const std::vector<engine::IndexDescriptor>* indexes = ZV_TRY(indexes_of(context, collection));
  for (const engine::IndexDescriptor& descriptor : *indexes)
    if (descriptor.family == engine::IndexFamily::Scalar &&
        descriptor.state == engine::IndexState::Ready && descriptor.field == column &&
        !descriptor.expression)
      return std::optional<engine::IndexId>(descriptor.id);
  return std::optional<engine::IndexId>();
}

// An accumulator output with the same name does not end the search; a later group key output can
// still match.
bool find_group_key_output(const std::vector<std::string>& names,
                           const std::vector<AggregatePlan::OutputSource>& sources,
                           std::string_view name) {
  for (size_t i = 0; i < names.size() && i < sources.size(); ++i)
    if (names[i] == name && std::holds_alternative<Source::GroupKey>(sources[i].value)) return true;
  return false;
}

std::optional<uint64_t> find_aggregate_alias(const std::vector<AggregateEntry>& entries,
                                             std::string_view name) {
  for (uint64_t i = 0; i < entries.size(); ++i) {
    const AggregateEntry& entry = entries[i];
    // An alias replaces the function name: `sum(x) AS total` answers to `total` and no longer to
    // `sum`. When several entries fit, the first wins, so with `min(x), min(y)` the name `min`
    // means position 0.
    if (entry.alias ? *entry.alias == name : name == aggregate_fn_lower_name(entry.function))
      return i;
  }
  return std::nullopt;
}

bool is_date_type(std::string_view declared) { return declared == "DATE"; }

}  // namespace zorvial::lang
