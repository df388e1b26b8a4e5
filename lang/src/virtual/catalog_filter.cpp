#include "lang/src/virtual/catalog_filter.h"

#include <string>
#include <utility>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/sql/bind/folded_value.h"
#include "lang/src/sql/bind/resolve_value.h"
#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/virtual/catalog_columns.h"
#include "lang/src/virtual/catalog_value_order.h"
#include "lang/src/virtual/catalog_value_text.h"

namespace zorvial::lang {

namespace {

Truth truth_of(bool value) { return value ? Truth::True : Truth::False; }

Truth negation(Truth truth) {
  switch (truth) {
    case Truth::True:
      return Truth::False;
    case Truth::False:
      return Truth::True;
    case Truth::Unknown:
      break;
  }
  return Truth::Unknown;
}

// The truth of `row_value {op} value`: unknown when the two are incomparable.
Truth comparison_truth(const RowValue& row_value, CompareOp op, const RowValue& value) {
  const CatalogOrdering order = compare_catalog_values(row_value, value);
  if (order == CatalogOrdering::Incomparable) return Truth::Unknown;
  switch (op) {
    case CompareOp::Eq:
      return truth_of(order == CatalogOrdering::Equal);
    case CompareOp::Ne:
      return truth_of(order != CatalogOrdering::Equal);
    case CompareOp::Lt:
      return truth_of(order == CatalogOrdering::Less);
    case CompareOp::Le:
      return truth_of(order != CatalogOrdering::Greater);
    case CompareOp::Gt:
      return truth_of(order == CatalogOrdering::Greater);
    case CompareOp::Ge:
      return truth_of(order != CatalogOrdering::Less);
  }
  kernel::panic("a CompareOp is one of its six operators");
}

// AND over truths met in order: false as soon as one is false.
Truth truth_and(Truth sofar, Truth next) {
  if (sofar == Truth::False || next == Truth::False) return Truth::False;
  if (sofar == Truth::Unknown || next == Truth::Unknown) return Truth::Unknown;
  return Truth::True;
}

// OR over truths met in order: true as soon as one is true.
Truth truth_or(Truth sofar, Truth next) {
  if (sofar == Truth::True || next == Truth::True) return Truth::True;
  if (sofar == Truth::Unknown || next == Truth::Unknown) return Truth::Unknown;
  return Truth::False;
}

const RowValue& value_at(const std::vector<RowValue>& row, size_t column) {
  if (column >= row.size()) kernel::panic("a catalog filter's column is a position of the row");
  return row[column];
}

QlError refused_predicate(const CatalogRelation& relation, const BooleanFilter& node) {
  return QlError::unsupported(kernel::str_cat(
      "a predicate over `", catalog_view_name(relation),
      "` is a comparison, IN, BETWEEN or IS NULL on one of its own columns: the rows are a "
      "bounded list built at prepare and there is no index over them, so a text search, a "
      "geometry, a traversal or a semi-join has nothing here to answer it. Refused rather than "
      "answered by a scan with a different meaning: ",
      debug_text(node)));
}

QlResult<CatalogFilter> compile_leaf(CompileContext& context, const CatalogRelation& relation,
                                     const BooleanFilter& node, const Predicate& predicate) {
  // A cast of the column would change what the comparison means; none has a meaning here.
  if (!predicate.column_casts.empty()) return std::unexpected(refused_predicate(relation, node));
  if (const auto* compare = predicate.get_if<Predicate::Compare>()) {
    const size_t column = ZV_TRY(resolve_catalog_column(relation, compare->column));
    RowValue value = ZV_TRY(read_catalog_value(context, compare->value));
    return CatalogFilter{CatalogFilter::Compare{column, compare->op, std::move(value)}};
  }
  if (const auto* between = predicate.get_if<Predicate::Between>()) {
    const size_t column = ZV_TRY(resolve_catalog_column(relation, between->column));
    RowValue lower = ZV_TRY(read_catalog_value(context, between->lower));
    RowValue upper = ZV_TRY(read_catalog_value(context, between->upper));
    return CatalogFilter{CatalogFilter::Between{column, std::move(lower), std::move(upper)}};
  }
  if (const auto* is_null = predicate.get_if<Predicate::IsNull>()) {
    const size_t column = ZV_TRY(resolve_catalog_column(relation, is_null->column));
    CatalogFilter test{CatalogFilter::IsNull{column}};
    if (!is_null->negated) return test;
    return CatalogFilter{CatalogFilter::Not{Box<CatalogFilter>(std::move(test))}};
  }
  if (const auto* in_list = predicate.get_if<Predicate::InList>()) {
    const size_t column = ZV_TRY(resolve_catalog_column(relation, in_list->column));
    CatalogFilter::InList list{column, {}};
    for (const ValueExpr& value : in_list->values)
      list.values.push_back(ZV_TRY(read_catalog_value(context, value)));
    return CatalogFilter{std::move(list)};
  }
  if (const auto* constant = predicate.get_if<Predicate::Constant>())
    return CatalogFilter{CatalogFilter::Constant{constant->value}};
  return std::unexpected(refused_predicate(relation, node));
}

QlResult<std::vector<CatalogFilter>> compile_members(CompileContext& context,
                                                     const CatalogRelation& relation,
                                                     const std::vector<BooleanFilter>& members) {
  std::vector<CatalogFilter> compiled;
  compiled.reserve(members.size());
  for (const BooleanFilter& member : members)
    compiled.push_back(ZV_TRY(compile_catalog_filter(context, relation, member)));
  return compiled;
}

std::string joined_texts(const std::vector<CatalogFilter>& members, const CatalogRelation& relation,
                         std::string_view separator) {
  std::string text;
  for (const CatalogFilter& member : members) {
    if (!text.empty()) text.append(separator);
    text.append(render_catalog_filter(member, relation));
  }
  return text;
}

const std::string& column_name(const CatalogRelation& relation, size_t column) {
  if (column >= relation.columns.size())
    kernel::panic("a catalog filter's column is a position of its relation");
  return relation.columns[column].name;
}

}  // namespace

Truth CatalogFilter::truth(const std::vector<RowValue>& row) const {
  if (const auto* compare = std::get_if<Compare>(&value))
    return comparison_truth(value_at(row, compare->column), compare->op, compare->value);
  if (const auto* in_list = std::get_if<InList>(&value)) {
    Truth found = Truth::False;
    for (const RowValue& listed : in_list->values) {
      found =
          truth_or(found, comparison_truth(value_at(row, in_list->column), CompareOp::Eq, listed));
      if (found == Truth::True) break;
    }
    return found;
  }
  if (const auto* between = std::get_if<Between>(&value)) {
    const RowValue& row_value = value_at(row, between->column);
    const Truth above = comparison_truth(row_value, CompareOp::Ge, between->lower);
    if (above == Truth::False) return Truth::False;
    return truth_and(above, comparison_truth(row_value, CompareOp::Le, between->upper));
  }
  if (const auto* is_null = std::get_if<IsNull>(&value))
    return truth_of(value_at(row, is_null->column).is_null());
  if (const auto* constant = std::get_if<Constant>(&value)) return truth_of(constant->value);
  if (const auto* negated = std::get_if<Not>(&value)) return negation(negated->operand->truth(row));
  if (const auto* conjunction = std::get_if<And>(&value)) {
    Truth all = Truth::True;
    for (const CatalogFilter& member : conjunction->members) {
      all = truth_and(all, member.truth(row));
      if (all == Truth::False) break;
    }
    return all;
  }
  Truth any = Truth::False;
  for (const CatalogFilter& member : std::get<Or>(value).members) {
    any = truth_or(any, member.truth(row));
    if (any == Truth::True) break;
  }
  return any;
}

QlResult<RowValue> read_catalog_value(CompileContext& context, const ValueExpr& value) {
  note_folded_value(context, value, "a filter over a catalog view, which is applied at prepare");
  note_folded_value(context, value, "a value read into the plan");
  return row_value_of_json(ZV_TRY(resolve_value(context.bind, value)));
}

QlResult<CatalogFilter> compile_catalog_filter(CompileContext& context,
                                               const CatalogRelation& relation,
                                               const BooleanFilter& tree) {
  if (const auto* leaf = tree.get_if<BooleanFilter::Leaf>())
    return compile_leaf(context, relation, tree, leaf->predicate);
  if (const auto* negated = tree.get_if<BooleanFilter::Not>()) {
    CatalogFilter operand = ZV_TRY(compile_catalog_filter(context, relation, *negated->operand));
    return CatalogFilter{CatalogFilter::Not{Box<CatalogFilter>(std::move(operand))}};
  }
  if (const auto* conjunction = tree.get_if<BooleanFilter::And>())
    return CatalogFilter{
        CatalogFilter::And{ZV_TRY(compile_members(context, relation, conjunction->members))}};
  const auto& disjunction = std::get<BooleanFilter::Or>(tree.value);
  return CatalogFilter{
      CatalogFilter::Or{ZV_TRY(compile_members(context, relation, disjunction.members))}};
}

std::string render_catalog_filter(const CatalogFilter& filter, const CatalogRelation& relation) {
  if (const auto* compare = std::get_if<CatalogFilter::Compare>(&filter.value))
    return kernel::str_cat(column_name(relation, compare->column), " ",
                           compare_op_text(compare->op), " ", render_catalog_value(compare->value));
  if (const auto* in_list = std::get_if<CatalogFilter::InList>(&filter.value)) {
    std::string values;
    for (const RowValue& value : in_list->values) {
      if (!values.empty()) values.append(", ");
      values.append(render_catalog_value(value));
    }
    return kernel::str_cat(column_name(relation, in_list->column), " IN (", values, ")");
  }
  if (const auto* between = std::get_if<CatalogFilter::Between>(&filter.value))
    return kernel::str_cat(column_name(relation, between->column), " BETWEEN ",
                           render_catalog_value(between->lower), " AND ",
                           render_catalog_value(between->upper));
  if (const auto* is_null = std::get_if<CatalogFilter::IsNull>(&filter.value))
    return kernel::str_cat(column_name(relation, is_null->column), " IS NULL");
  if (const auto* constant = std::get_if<CatalogFilter::Constant>(&filter.value))
    return constant->value ? "true" : "false";
  if (const auto* negated = std::get_if<CatalogFilter::Not>(&filter.value))
    return kernel::str_cat("NOT (", render_catalog_filter(*negated->operand, relation), ")");
  if (const auto* conjunction = std::get_if<CatalogFilter::And>(&filter.value))
    return joined_texts(conjunction->members, relation, " AND ");
  return kernel::str_cat(
      "(", joined_texts(std::get<CatalogFilter::Or>(filter.value).members, relation, " OR "), ")");
}

}  // namespace zorvial::lang
