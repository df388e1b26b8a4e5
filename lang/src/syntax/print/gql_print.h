// The canonical GQL text of a parsed body: every operator application parenthesized, keywords
// upper case, edges in bracket form, quantifiers in brace form, labels after `:`, names as
// stored and unquoted. The text is for display (EXPLAIN, messages) and is never parsed again: a
// prepared statement keeps the parsed tree. Every writer appends to one buffer and never fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/gql_ast.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

// The body: its UNION chains joined by " NEXT ".
void print_gql_union(const GqlQuery& query, std::string& out);
void write_gql_part(const GqlPart& part, std::string& out);
void write_statement(const GqlStatement& statement, std::string& out);

void write_path_pattern(const PathPattern& pattern, std::string& out);
void write_pattern_elements(const std::vector<PatternElement>& elements, std::string& out);
void write_node_pattern(const NodePattern& node, std::string& out);
void write_edge_pattern(const EdgePattern& edge, std::string& out);
// Variable, `:` and labels, ` WHERE` and condition, each when present.
void write_element_filler(const std::optional<std::string>& variable,
                          const std::optional<LabelExpr>& labels,
                          const std::optional<AstExpr>& condition, std::string& out);
void write_label_expr(const LabelExpr& labels, std::string& out);
void write_quantifier(const Quantifier& quantifier, std::string& out);

void write_return_clause(const ReturnClause& ret, std::string& out);
// [DISTINCT ] then `*` or the items, each with " AS alias".
void write_distinct_list(bool distinct, bool star, const std::vector<ReturnItem>& items,
                         std::string& out);
// GROUP BY, HAVING (the outer SELECT's only), ORDER BY, OFFSET, LIMIT, each with a leading
// blank and only when present.
void write_group_order(const std::optional<std::vector<AstExpr>>& group_by,
                       const std::optional<AstExpr>& having, const std::vector<OrderItem>& order_by,
                       const std::optional<RowCount>& offset, const std::optional<RowCount>& limit,
                       std::string& out);
void write_row_count(const RowCount& count, std::string& out);

void write_expr(const AstExpr& expr, std::string& out);
// NULL, TRUE, FALSE, a quoted text with `'` doubled, or a number: an integer-flagged one from
// its exact integer, any other in the shortest digits, with an exponent at 1e16 and above or
// below 1e-4, else with at least one digit after the point.
void write_literal(const ValueExpr& value, std::string& out);
void write_index_call(const SearchCall& call, std::string& out);
// An operand of an index call: a literal or a parameter as SQL writes it.
void operand_text(const ValueExpr& value, std::string& out);
// A geometry argument in its SQL constructor form.
void geo_arg_text(const GeoArg& arg, std::string& out);

// The text of an expression.
std::string expr_text(const AstExpr& expr);

// The name of slot `slot` in `slots` (any list whose elements carry an optional `name`), or
// "#{slot}" for an unnamed slot. REQUIRES: slot < slots.size().
template <class SlotList>
std::string display_to_string(size_t slot, const SlotList& slots) {
  if (slot >= slots.size())
    kernel::panic(kernel::str_cat("display_to_string: slot ", slot, " is past the slot list of ",
                                  slots.size()));
  const auto& name = slots[slot].name;
  if (name) return *name;
  return kernel::str_cat("#", slot);
}

}  // namespace zorvial::lang
