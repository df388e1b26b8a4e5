// The canonical GQL printer of the parsed tree.
#include "lang/src/syntax/print/gql_print.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "lang/src/syntax/lexer/token.h"

namespace zorvial::lang {

namespace {

// An empty list appends nothing, so the caller's own brackets close up, as in [] for a list
// without items.
void print_joined_exprs(const std::vector<AstExpr>& items, std::string& out) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    write_expr(items[i], out);
  }
}

// The parentheses are unconditional, so the tree's grouping shows without any precedence table: a
// sum whose right side is a product prints as (a + (b * c)).
void print_binary(const AstExpr& left, std::string_view op, const AstExpr& right,
                  std::string& out) {
  out += '(';
  write_expr(left, out);
  out += ' ';
  out += op;
  out += ' ';
  write_expr(right, out);
  out += ')';
}

// Doubling the inner quote keeps the end of the text unambiguous: it's becomes 'it''s'. No other
// character is changed, so line breaks and backslashes appear as they are.
void print_quoted_text(std::string_view text, std::string& out) {
  out += '\'';
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

// A float without the integer flag: shortest digits, exponent form at 1e16 and above or below
// 1e-4, else plain with at least one digit after the point.
void print_float(double value, std::string& out) {
  // Infinities and NaN have no digits or exponent to split below, so number_text writes them.
  if (!std::isfinite(value)) {
    out += number_text(value);
    return;
  }
  const double magnitude = std::fabs(value);
  // Zero is smaller than 1e-4 but has no use for an exponent, so it is exempted and takes the
  // plain form.
  if (magnitude >= 1e16 || (magnitude < 1e-4 && magnitude != 0)) {
    // The shortest scientific form of a double needs at most 24 characters, so the buffer cannot
    // run out and ec is left unread.
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<size_t>(end - buffer));
    const size_t e = text.find('e');
    out += text.substr(0, e);
    out += 'e';
    // to_chars writes a sign and at least two exponent digits. The plus and the leading zeros are
    // dropped here, so 1e+16 becomes 1e16 and 1e-05 becomes 1e-5; the loop stops at one digit so
    // that the exponent is never empty.
    std::string_view exponent = text.substr(e + 1);
    bool negative = false;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
      negative = exponent[0] == '-';
      exponent.remove_prefix(1);
    }
    while (exponent.size() > 1 && exponent[0] == '0') exponent.remove_prefix(1);
    if (negative) out += '-';
    out += exponent;
    return;
  }
  std::string text = number_text(value);
  // The added ".0" keeps a whole-valued float distinct from an integer: 3 becomes 3.0.
  if (text.find('.') == std::string::npos) text += ".0";
  out += text;
}

// The shortest digits that read back as `value`, in plain decimal notation, never an exponent:
// 1e23 is "100000000000000000000000", not the float's exact expansion
// "99999999999999991611392".
std::string print_plain_shortest(double value) {
  // Zero and the non-finite values return early, so the code below can count on a nonzero leading
  // digit and a real exponent.
  if (!std::isfinite(value) || value == 0) return number_text(value);
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<size_t>(end - buffer));
  const size_t e = text.find('e');
  std::string digits;
  // Keeps the significant digits alone: -1.25e+02 gives "125". The point is placed again from the
  // exponent and the sign from the value.
  for (char c : text.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  // The copy into a string supplies the terminating null that atoi needs and a string_view lacks.
  // atoi accepts the plus sign, so "+02" reads as 2.
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  std::string out = value < 0 ? "-" : "";
  // A negative exponent means that the value is below one, with one zero fewer after the point
  // than the exponent's size: 2.5e-03 has digits "25" and exponent -3, so two zeros go in and the
  // result is 0.0025.
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  // Number of digits before the decimal point: exponent 2 means three of them.
  const auto whole = static_cast<size_t>(exponent) + 1;
  // All digits lie before the point, and zeros fill the missing places: 1.2e+03 has digits "12"
  // and whole 4, which gives 1200. Otherwise the digits are cut at whole, so "12345" with whole 3
  // gives 123.45.
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
  } else {
    out += digits.substr(0, whole);
    out += '.';
    out += digits.substr(whole);
  }
  return out;
}

}  // namespace

// Starts a fresh buffer for callers that want one expression by itself; the recursive writers
// share the buffer they are given instead of joining returned strings.
std::string expr_text(const AstExpr& expr) {
  std::string out;
  write_expr(expr, out);
  return out;
}

// Appends without clearing, so text already in the buffer stays in front. A chain is either a
// single part or several parts joined by a set operator, and a query without chains appends
// nothing.
void print_gql_union(const GqlQuery& query, std::string& out) {
  for (size_t i = 0; i < query.unions.size(); ++i) {
    if (i > 0) out += " NEXT ";
    const GqlUnion& chain = query.unions[i];
    if (const auto* single = std::get_if<GqlUnion::Single>(&chain.value)) {
      write_gql_part(single->part, out);
      continue;
    }
    const auto& u = std::get<GqlUnion::Union>(chain.value);
    for (size_t p = 0; p < u.parts.size(); ++p) {
      // The flag belongs to the chain, not to a pair of parts, so every joint within one chain
      // prints the same operator.
      if (p > 0) out += u.all ? " UNION ALL " : " UNION ";
      write_gql_part(u.parts[p], out);
    }
  }
}

// The blank after each statement is what separates it from the next one and from RETURN. A part
// without statements therefore begins directly with RETURN.
void write_gql_part(const GqlPart& part, std::string& out) {
  for (const GqlStatement& statement : part.statements) {
    write_statement(statement, out);
    out += ' ';
  }
  write_return_clause(part.ret, out);
}

// Dispatches on the statement's alternative at compile time. The last branch is a plain else for
// LET, so a new alternative without its own branch lands there and compiles only if it has
// matching bindings.
void write_statement(const GqlStatement& statement, std::string& out) {
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, GqlStatement::Match>) {
          if (alt.optional) out += "OPTIONAL ";
          out += "MATCH ";
          for (size_t i = 0; i < alt.patterns.size(); ++i) {
            if (i > 0) out += ", ";
            write_path_pattern(alt.patterns[i], out);
          }
          // This condition covers the whole MATCH and so follows the last pattern; a condition on
          // one node or edge is printed inside that element's brackets.
          if (alt.where_) {
            out += " WHERE ";
            write_expr(*alt.where_, out);
          }
        } else if constexpr (std::is_same_v<T, GqlStatement::Call>) {
          out += "CALL (";
          for (size_t i = 0; i < alt.imports.size(); ++i) {
            if (i > 0) out += ", ";
            out += alt.imports[i];
          }
          out += ") { ";
          // The body is a complete part with its own RETURN, so this recursion also handles a CALL
          // nested in a CALL.
          write_gql_part(*alt.body, out);
          out += " }";
        } else if constexpr (std::is_same_v<T, GqlStatement::Filter>) {
          out += "FILTER ";
          write_expr(alt.condition, out);
        } else if constexpr (std::is_same_v<T, GqlStatement::For>) {
          out += "FOR ";
          out += alt.variable;
          out += " IN ";
          write_expr(alt.list, out);
        } else {
          out += "LET ";
          for (size_t i = 0; i < alt.bindings.size(); ++i) {
            if (i > 0) out += ", ";
            out += alt.bindings[i].variable;
            out += " = ";
            write_expr(alt.bindings[i].value, out);
          }
        }
      },
      statement.value);
}

// The order is fixed: the path variable, then the selector or mode, then the elements. Each
// optional piece brings its own trailing separator, so a bare pattern starts with its first
// element.
void write_path_pattern(const PathPattern& pattern, std::string& out) {
  if (pattern.variable) {
    out += *pattern.variable;
    out += " = ";
  }
  if (pattern.selector_or_mode) {
    out += selector_or_mode_text(*pattern.selector_or_mode);
    out += ' ';
  }
  write_pattern_elements(pattern.elements, out);
}

// Elements follow each other with no separator, since their brackets already delimit them:
// (a)-[e]->(b).
void write_pattern_elements(const std::vector<PatternElement>& elements, std::string& out) {
  for (const PatternElement& element : elements) {
    std::visit(
        [&](const auto& alt) {
          using T = std::decay_t<decltype(alt)>;
          if constexpr (std::is_same_v<T, NodePattern>) {
            write_node_pattern(alt, out);
          } else if constexpr (std::is_same_v<T, EdgePattern>) {
            write_edge_pattern(alt, out);
          } else {
            // A parenthesized group holds its own element list, so the function calls itself and
            // groups may nest. Its quantifier is not optional and is written unconditionally,
            // unlike that of an edge.
            out += '(';
            write_pattern_elements(alt.elements, out);
            out += ')';
            write_quantifier(alt.quantifier, out);
          }
        },
        element.value);
  }
}

// The parentheses are written even around an empty filler, so a node without variable, labels or
// condition prints as ().
void write_node_pattern(const NodePattern& node, std::string& out) {
  out += '(';
  write_element_filler(node.variable, node.labels, node.where_, out);
  out += ')';
}

// The arrow head is split over the two brackets: Left puts it in the opening one, Right in the
// closing one, and any other direction leaves both plain, as in -[e]-.
void write_edge_pattern(const EdgePattern& edge, std::string& out) {
  out += edge.direction == EdgeDirection::Left ? "<-[" : "-[";
  // Remembers the buffer length just after the opening bracket. If the filler adds nothing the
  // length is unchanged and COST needs no blank before it: -[COST 1]-> against -[e COST 1]->.
  const size_t inside = out.size();
  write_element_filler(edge.variable, edge.labels, edge.where_, out);
  if (edge.cost) {
    if (out.size() != inside) out += ' ';
    out += "COST ";
    write_expr(*edge.cost, out);
  }
  out += edge.direction == EdgeDirection::Right ? "]->" : "]-";
  // The quantifier belongs to the whole edge, so it comes after the closing bracket and arrow:
  // -[e]->{1,3}.
  if (edge.quantifier) write_quantifier(*edge.quantifier, out);
}

void write_element_filler(const std::optional<std::string>& variable,
                          const std::optional<LabelExpr>& labels,
                          const std::optional<AstExpr>& condition, std::string& out) {
  if (variable) out += *variable;
  if (labels) {
    out += ':';
    write_label_expr(*labels, out);
  }
  if (condition) {
    // The blank is needed only after a variable or label: (n WHERE ...) but (WHERE ...).
    if (variable || labels) out += ' ';
    out += "WHERE ";
    write_expr(*condition, out);
  }
}

// A label expression is either one name or a flat list of alternatives, so no parentheses are
// needed: two terms A and B print as A|B.
void write_label_expr(const LabelExpr& labels, std::string& out) {
  if (const auto* label = std::get_if<LabelExpr::Label>(&labels.value)) {
    out += label->name;
    return;
  }
  const auto& terms = std::get<LabelExpr::Alternation>(labels.value).terms;
  for (size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) out += '|';
    out += terms[i].name;
  }
}

// The comma is written in every case. A missing upper bound leaves its place empty, so at least
// one prints as {1,}, while exactly two prints as {2,2}.
void write_quantifier(const Quantifier& quantifier, std::string& out) {
  out += '{';
  out += std::to_string(quantifier.lower);
  out += ',';
  if (quantifier.upper) out += std::to_string(*quantifier.upper);
  out += '}';
}

// A RETURN clause carries no HAVING, so an empty optional is passed to the tail writer that it
// shares with other callers.
void write_return_clause(const ReturnClause& ret, std::string& out) {
  out += "RETURN ";
  write_distinct_list(ret.distinct, ret.star, ret.items, out);
  write_group_order(ret.group_by, std::nullopt, ret.order_by, ret.offset, ret.limit, out);
}

// No comma is written between the star and the first item, so the caller passes an empty item list
// together with a star.
void write_distinct_list(bool distinct, bool star, const std::vector<ReturnItem>& items,
                         std::string& out) {
  if (distinct) out += "DISTINCT ";
  if (star) out += '*';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    write_expr(items[i].expr, out);
    if (items[i].alias) {
      out += " AS ";
      out += *items[i].alias;
    }
  }
}

void write_group_order(const std::optional<std::vector<AstExpr>>& group_by,
                       const std::optional<AstExpr>& having, const std::vector<OrderItem>& order_by,
                       const std::optional<RowCount>& offset, const std::optional<RowCount>& limit,
                       std::string& out) {
  // Presence decides here and not length, because the list is optional; ORDER BY below is a plain
  // list and is left out when empty.
  if (group_by) {
    out += " GROUP BY ";
    print_joined_exprs(*group_by, out);
  }
  if (having) {
    out += " HAVING ";
    write_expr(*having, out);
  }
  if (!order_by.empty()) {
    out += " ORDER BY ";
    for (size_t i = 0; i < order_by.size(); ++i) {
      if (i > 0) out += ", ";
      write_expr(order_by[i].expr, out);
      // Ascending order is the default and prints no keyword.
      if (order_by[i].descending) out += " DESC";
    }
  }
  if (offset) {
    out += " OFFSET ";
    write_row_count(*offset, out);
  }
  if (limit) {
    out += " LIMIT ";
    write_row_count(*limit, out);
  }
}

// A count is either a fixed number or a parameter, whose index is printed as stored: index 2 gives
// $2.
void write_row_count(const RowCount& count, std::string& out) {
  if (const auto* lit = std::get_if<RowCount::Literal>(&count.value)) {
    out += std::to_string(lit->value);
  } else {
    out += '$';
    out += std::to_string(std::get<RowCount::Param>(count.value).index);
  }
}

// Tries the literal kinds in turn and hands whatever is left, such as a parameter, to
// operand_text.
void write_literal(const ValueExpr& value, std::string& out) {
  if (value.get_if<ValueExpr::Null>()) {
    out += "NULL";
  } else if (const auto* b = value.get_if<ValueExpr::Bool>()) {
    out += b->value ? "TRUE" : "FALSE";
  } else if (const auto* s = value.get_if<ValueExpr::Str>()) {
    print_quoted_text(s->text, out);
  } else if (const auto* num = value.get_if<ValueExpr::Num>()) {
    if (num->integer) {
      // The exact integer comes first because a double is exact only up to 2 to the 53rd:
      // 9007199254740993 would come out as 9007199254740992.
      if (num->exact) {
        if (std::optional<int64_t> v = num->exact->as_i64()) {
          out += std::to_string(*v);
          return;
        }
        // Reached when the value does not fit the signed type, as with 18446744073709551615.
        if (std::optional<uint64_t> v = num->exact->as_u64()) {
          out += std::to_string(*v);
          return;
        }
      }
      // Used for an integer-flagged number that has no exact form or fits neither 64-bit type. The
      // plain digits carry no exponent, so it still reads as an integer.
      out += print_plain_shortest(num->value);
    } else {
      print_float(num->value, out);
    }
  } else {
    operand_text(value, out);
  }
}

// Differs from write_literal in two ways: booleans are lower case, and a number ignores the
// integer flag, so 5.0 prints as 5 here and as 5.0 there.
void operand_text(const ValueExpr& value, std::string& out) {
  if (value.get_if<ValueExpr::Null>()) {
    out += "NULL";
  } else if (const auto* b = value.get_if<ValueExpr::Bool>()) {
    out += b->value ? "true" : "false";
  } else if (const auto* num = value.get_if<ValueExpr::Num>()) {
    out += print_plain_shortest(num->value);
  } else if (const auto* s = value.get_if<ValueExpr::Str>()) {
    print_quoted_text(s->text, out);
  } else if (const auto* p = value.get_if<ValueExpr::Param>()) {
    out += '$';
    out += std::to_string(p->index);
  } else {
    // Any remaining kind of value falls back to its debug form, so the printer has text for every
    // input.
    out += debug_text(value);
  }
}

// Coordinates are printed with longitude before latitude, and an envelope gives its minimum corner
// before its maximum one. The order matters because the printed constructors take their arguments
// by position.
void geo_arg_text(const GeoArg& arg, std::string& out) {
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, GeoArg::Point>) {
          out += "ST_MAKEPOINT(";
          operand_text(alt.lon, out);
          out += ", ";
          operand_text(alt.lat, out);
          out += ')';
        } else if constexpr (std::is_same_v<T, GeoArg::Envelope>) {
          out += "ST_MAKEENVELOPE(";
          operand_text(alt.minlon, out);
          out += ", ";
          operand_text(alt.minlat, out);
          out += ", ";
          operand_text(alt.maxlon, out);
          out += ", ";
          operand_text(alt.maxlat, out);
          out += ", 4326)";
        } else if constexpr (std::is_same_v<T, GeoArg::GeoJson>) {
          out += "ST_GEOMFROMGEOJSON(";
          operand_text(alt.value, out);
          out += ')';
        } else {
          // Only two encodings are told apart: anything other than Wkb prints as the text
          // constructor.
          out += alt.format == EncodedFormat::Wkb ? "ST_GEOMFROMWKB(" : "ST_GEOMFROMTEXT(";
          operand_text(alt.source, out);
          out += ')';
        }
      },
      arg.value);
}

// Prints a search call in its SQL form. The searched property is a full expression and goes back
// through write_expr, while query texts, radii and coordinates are operands and take the SQL
// spelling of operand_text.
void write_index_call(const SearchCall& call, std::string& out) {
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, SearchCall::TsMatch>) {
          out += "to_tsvector('simple', ";
          write_expr(*alt.property, out);
          out += ") @@ to_tsquery('simple', ";
          operand_text(alt.query.source, out);
          out += ')';
        } else if constexpr (std::is_same_v<T, SearchCall::Bm25>) {
          out += "bm25(";
          write_expr(*alt.property, out);
          out += ", ";
          operand_text(alt.query, out);
          out += ')';
        } else if constexpr (std::is_same_v<T, SearchCall::Spatial>) {
          // The operator's enum value is the index, so kSpatialOpNames has to keep the order of
          // the enum.
          out += kSpatialOpNames[static_cast<size_t>(alt.op)];
          out += '(';
          write_expr(*alt.property, out);
          out += ", ";
          geo_arg_text(alt.args.argument, out);
          // The radius is an optional third argument; without it the call closes after the
          // geometry.
          if (alt.args.radius) {
            out += ", ";
            operand_text(*alt.args.radius, out);
          }
          out += ')';
        } else if constexpr (std::is_same_v<T, SearchCall::StDistance>) {
          out += "ST_DISTANCE(";
          write_expr(*alt.property, out);
          out += ", ";
          geo_arg_text(alt.point, out);
          out += ')';
        } else {
          // The remaining alternative is a vector operator between two expressions, printed infix
          // like any other binary operator.
          print_binary(*alt.left, vector_op_text(alt.op), *alt.right, out);
        }
      },
      call.value);
}

// The centre of the recursion: operands, list items, conditions and statement bodies all come back
// here, so the call depth grows with the nesting of the tree. The tree is only read.
void write_expr(const AstExpr& expr, std::string& out) {
  // Indexed by the comparison's enum value, so the order of the texts must follow that of the
  // enum.
  static constexpr std::string_view kCompareOps[] = {"=", "<>", "<", "<=", ">", ">="};
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        using E = AstExpr;
        if constexpr (std::is_same_v<T, E::Literal>) {
          write_literal(alt.value, out);
        } else if constexpr (std::is_same_v<T, E::Param>) {
          out += '$';
          out += std::to_string(alt.index);
        } else if constexpr (std::is_same_v<T, E::Name>) {
          out += alt.name;
        } else if constexpr (std::is_same_v<T, E::Property>) {
          out += alt.variable;
          out += '.';
          out += alt.property;
        } else if constexpr (std::is_same_v<T, E::Compare>) {
          print_binary(*alt.left, kCompareOps[static_cast<size_t>(alt.op)], *alt.right, out);
        } else if constexpr (std::is_same_v<T, E::Not>) {
          // The outer parentheses show how far NOT reaches: (NOT (a = b)) negates the comparison
          // as a whole.
          out += "(NOT ";
          write_expr(*alt.operand, out);
          out += ')';
        } else if constexpr (std::is_same_v<T, E::And>) {
          print_binary(*alt.left, "AND", *alt.right, out);
        } else if constexpr (std::is_same_v<T, E::Or>) {
          print_binary(*alt.left, "OR", *alt.right, out);
        } else if constexpr (std::is_same_v<T, E::Neg>) {
          out += "(-";
          write_expr(*alt.operand, out);
          out += ')';
        } else if constexpr (std::is_same_v<T, E::Arith>) {
          print_binary(*alt.left, arith_op_text(alt.op), *alt.right, out);
        } else if constexpr (std::is_same_v<T, E::Concat>) {
          print_binary(*alt.left, "||", *alt.right, out);
        } else if constexpr (std::is_same_v<T, E::IsNull>) {
          out += '(';
          write_expr(*alt.operand, out);
          out += alt.negated ? " IS NOT NULL)" : " IS NULL)";
        } else if constexpr (std::is_same_v<T, E::InList>) {
          out += '(';
          write_expr(*alt.operand, out);
          out += alt.negated ? " NOT IN (" : " IN (";
          print_joined_exprs(alt.items, out);
          // The first parenthesis closes the list and the second the whole test: (x IN (1, 2)).
          out += "))";
        } else if constexpr (std::is_same_v<T, E::In>) {
          // Here the right side is a single expression and gets no parentheses of its own, so a
          // parameter prints as (x IN $1).
          out += '(';
          write_expr(*alt.operand, out);
          out += alt.negated ? " NOT IN " : " IN ";
          write_expr(*alt.right, out);
          out += ')';
        } else if constexpr (std::is_same_v<T, E::Case>) {
          out += "CASE";
          // With an operand the branches hold values to compare it with; without one they hold
          // conditions. END closes the form, so no outer parentheses are added.
          if (alt.operand) {
            out += ' ';
            // The first dereference opens the optional and the second follows the pointer to the
            // child expression.
            write_expr(**alt.operand, out);
          }
          for (const E::CaseBranch& branch : alt.branches) {
            out += " WHEN ";
            write_expr(*branch.when, out);
            out += " THEN ";
            write_expr(*branch.then, out);
          }
          if (alt.otherwise) {
            out += " ELSE ";
            write_expr(**alt.otherwise, out);
          }
          out += " END";
        } else if constexpr (std::is_same_v<T, E::Cast>) {
          out += "CAST(";
          write_expr(*alt.operand, out);
          out += " AS ";
          out += gql_cast_type_name(alt.target);
          out += ')';
        } else if constexpr (std::is_same_v<T, E::Coalesce>) {
          out += "COALESCE(";
          print_joined_exprs(alt.args, out);
          out += ')';
        } else if constexpr (std::is_same_v<T, E::NullIf>) {
          out += "NULLIF(";
          write_expr(*alt.first, out);
          out += ", ";
          write_expr(*alt.second, out);
          out += ')';
        } else if constexpr (std::is_same_v<T, E::ScalarCall>) {
          out += GqlScalarFn::name(alt.fn);
          out += '(';
          print_joined_exprs(alt.args, out);
          out += ')';
        } else if constexpr (std::is_same_v<T, E::Aggregate>) {
          out += GqlAggregateFn::name(alt.fn);
          out += '(';
          // DISTINCT stands inside the call, before the argument, because it applies to the
          // aggregated values.
          if (alt.distinct) out += "DISTINCT ";
          // A missing argument means that whole rows are aggregated, printed as the star form.
          if (alt.argument) {
            write_expr(**alt.argument, out);
            out += ')';
          } else {
            out += "*)";
          }
        } else if constexpr (std::is_same_v<T, E::PathCall>) {
          out += PathFn::name(alt.fn);
          out += '(';
          write_expr(*alt.argument, out);
          out += ')';
        } else if constexpr (std::is_same_v<T, E::List>) {
          out += '[';
          print_joined_exprs(alt.items, out);
          out += ']';
        } else if constexpr (std::is_same_v<T, E::IndexCall>) {
          write_index_call(*alt.call, out);
        } else {
          // The last alternative is EXISTS, which holds statements but no RETURN, so
          // write_gql_part does not fit. Each statement brings a leading blank, which gives EXISTS
          // { MATCH (a) }.
          out += "EXISTS {";
          for (const GqlStatement& statement : alt.statements) {
            out += ' ';
            write_statement(statement, out);
          }
          out += " }";
        }
      },
      expr.value);
}

}  // namespace zorvial::lang
