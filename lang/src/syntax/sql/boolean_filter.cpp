// The three boolean levels of a WHERE predicate (OR, AND, NOT with parentheses), the EXISTS
// semi-join form, the flattening of the top AND chain into conjuncts, and the debug form of the
// tree and its leaves.
#include "lang/src/syntax/sql/boolean_filter.h"

#include <algorithm>

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/expr_level.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// Shared by the two refusals in exists_predicate: a right-hand name that is not `_key`, and a
// `_key` qualified with the subquery's own table.
constexpr const char* kFilterOuterKeyText =
    "an EXISTS subquery correlated on a column other than the outer key: the semi-join atomic "
    "maps the subquery's values through the external-key mapping";

// A free-function form of ValueExpr::debug, because debug_list and debug_optional take a callable
// that writes one item.
void filter_debug_value(DebugFmt& f, const ValueExpr& v) { v.debug(f); }

// Serves Extract and Trunc, which have the same three members; the shape's name is what tells
// their output apart.
template <class Shape>
void filter_debug_unit_op_value(DebugFmt& f, const char* name, const Shape& shape) {
  f.begin_struct(name);
  f.field("unit", [&](DebugFmt& in) { debug_date_part(in, shape.unit); });
  f.field("op", [&](DebugFmt& in) { debug_compare_op(in, shape.op); });
  f.field("value", [&](DebugFmt& in) { shape.value.debug(in); });
  f.end_struct();
}

template <class Shape>
void filter_debug_unit_range(DebugFmt& f, const char* name, const Shape& shape) {
  f.begin_struct(name);
  f.field("unit", [&](DebugFmt& in) { debug_date_part(in, shape.unit); });
  f.field("lower", [&](DebugFmt& in) { shape.lower.debug(in); });
  f.field("upper", [&](DebugFmt& in) { shape.upper.debug(in); });
  f.end_struct();
}

template <class Shape>
void filter_debug_prefix(DebugFmt& f, const char* name, const Shape& shape) {
  f.begin_struct(name);
  f.field("value", [&](DebugFmt& in) { shape.value.debug(in); });
  f.field("written", [&](DebugFmt& in) { in.quoted(shape.written); });
  f.end_struct();
}

void filter_debug_column(DebugFmt& f, const std::string& column) {
  f.field("column", [&](DebugFmt& in) { in.quoted(column); });
}

void filter_debug_values(DebugFmt& f, const ValueList& values) {
  f.field("values", [&](DebugFmt& in) { debug_list(in, values, filter_debug_value); });
}

// The last part of a qualified table name (schema, NUL, name).
std::string_view filter_table_last_part(std::string_view table) {
  // For a schema `app` and a name `orders` the NUL is at index 3, so the view starts at 4 and
  // reads `orders`. A table without a NUL is returned whole. The result points into `table` and
  // must not outlive it.
  size_t nul = table.rfind('\0');
  return nul == std::string_view::npos ? table : table.substr(nul + 1);
}

}  // namespace

const char* compare_op_text(CompareOp op) {
  // Indexed by the enum's code, so the entries must stay in the order of CompareOp: Le is 3 and
  // gives `<=`. There is no range check.
  static const char* const kTexts[] = {"=", "<>", "<", "<=", ">", ">="};
  return kTexts[static_cast<size_t>(op)];
}

void debug_compare_op(DebugFmt& f, CompareOp op) {
  // Same indexing as in compare_op_text: reordering CompareOp means reordering both tables.
  static const char* const kNames[] = {"Eq", "Ne", "Lt", "Le", "Gt", "Ge"};
  f.text(kNames[static_cast<size_t>(op)]);
}

void TimeOperand::debug(DebugFmt& f) const {
  // The variant has two alternatives, so once the Lit test fails the std::get of Clock below
  // holds.
  if (const auto* lit = std::get_if<Lit>(&value)) {
    f.tuple("Lit", [&](DebugFmt& in) { lit->value.debug(in); });
    return;
  }
  const auto& clock = std::get<Clock>(value);
  f.begin_struct("Clock");
  f.field("date_only", [&](DebugFmt& in) { debug_bool(in, clock.date_only); });
  f.field("offset", [&](DebugFmt& in) { in.number(clock.offset); });
  f.end_struct();
}

void TimeShape::debug(DebugFmt& f) const {
  // The branches test the alternatives by type and the last else stands for ClockBetween. A new
  // alternative needs its own branch: one with `lower` and `upper` members would otherwise compile
  // and be printed as ClockBetween.
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, Extract>) {
          filter_debug_unit_op_value(f, "Extract", alt);
        } else if constexpr (std::is_same_v<T, ExtractBetween>) {
          filter_debug_unit_range(f, "ExtractBetween", alt);
        } else if constexpr (std::is_same_v<T, Trunc>) {
          filter_debug_unit_op_value(f, "Trunc", alt);
        } else if constexpr (std::is_same_v<T, TruncBetween>) {
          filter_debug_unit_range(f, "TruncBetween", alt);
        } else if constexpr (std::is_same_v<T, CastDate>) {
          f.begin_struct("CastDate");
          f.field("op", [&](DebugFmt& in) { debug_compare_op(in, alt.op); });
          f.field("value", [&](DebugFmt& in) { alt.value.debug(in); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Clock>) {
          f.begin_struct("Clock");
          f.field("op", [&](DebugFmt& in) { debug_compare_op(in, alt.op); });
          f.field("value", [&](DebugFmt& in) { alt.value.debug(in); });
          f.end_struct();
        } else {
          f.begin_struct("ClockBetween");
          f.field("lower", [&](DebugFmt& in) { alt.lower.debug(in); });
          f.field("upper", [&](DebugFmt& in) { alt.upper.debug(in); });
          f.end_struct();
        }
      },
      value);
}

void TextFnShape::debug(DebugFmt& f) const {
  // The last else stands for Prefix. LowerPrefix and Prefix have the same members, so the name
  // passed to the helper is the one thing that separates them in the output.
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, LowerEq>) {
          f.begin_struct("LowerEq");
          f.field("value", [&](DebugFmt& in) { alt.value.debug(in); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, JsonEq>) {
          f.begin_struct("JsonEq");
          f.field("member", [&](DebugFmt& in) { in.quoted(alt.member); });
          f.field("value", [&](DebugFmt& in) { alt.value.debug(in); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, LowerPrefix>) {
          filter_debug_prefix(f, "LowerPrefix", alt);
        } else {
          filter_debug_prefix(f, "Prefix", alt);
        }
      },
      value);
}

void Predicate::debug(DebugFmt& f) const {
  // Casts belong to the predicate and not to one variant, so they are written as a wrapper around
  // whichever form the leaf has.
  if (!column_casts.empty()) {
    f.begin_struct("Cast");
    f.field("types", [&](DebugFmt& in) {
      debug_list(in, column_casts, [](DebugFmt& item, const std::string& t) { item.quoted(t); });
    });
    f.field("leaf", [&](DebugFmt& in) {
      // A copy of the variant with an empty cast list: its debug call skips this branch and goes
      // to the visit, so the recursion ends after one step. Calling debug on this same predicate
      // again would not end.
      Predicate bare{value, {}};
      bare.debug(in);
    });
    f.end_struct();
    return;
  }
  // KeyCompare, KeyBetween and KeyInList write no column, since the variant itself says that the
  // external key is tested. The last else stands for TextFn.
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, Compare>) {
          f.begin_struct("Compare");
          filter_debug_column(f, alt.column);
          f.field("op", [&](DebugFmt& in) { debug_compare_op(in, alt.op); });
          f.field("value", [&](DebugFmt& in) { alt.value.debug(in); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Between>) {
          f.begin_struct("Between");
          filter_debug_column(f, alt.column);
          f.field("lower", [&](DebugFmt& in) { alt.lower.debug(in); });
          f.field("upper", [&](DebugFmt& in) { alt.upper.debug(in); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, IsNull>) {
          f.begin_struct("IsNull");
          filter_debug_column(f, alt.column);
          f.field("negated", [&](DebugFmt& in) { debug_bool(in, alt.negated); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, IsMissing>) {
          f.begin_struct("IsMissing");
          filter_debug_column(f, alt.column);
          f.end_struct();
        } else if constexpr (std::is_same_v<T, KeyCompare>) {
          f.begin_struct("KeyCompare");
          f.field("op", [&](DebugFmt& in) { debug_compare_op(in, alt.op); });
          f.field("value", [&](DebugFmt& in) { alt.value.debug(in); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, KeyBetween>) {
          f.begin_struct("KeyBetween");
          f.field("lower", [&](DebugFmt& in) { alt.lower.debug(in); });
          f.field("upper", [&](DebugFmt& in) { alt.upper.debug(in); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Text>) {
          f.begin_struct("Text");
          filter_debug_column(f, alt.column);
          f.field("query", [&](DebugFmt& in) { alt.query.debug(in); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Spatial>) {
          f.begin_struct("Spatial");
          f.field("predicate", [&](DebugFmt& in) { debug_spatial_op(in, alt.predicate); });
          filter_debug_column(f, alt.column);
          // The argument is read through its Box, so a Spatial leaf must hold a filled box by the
          // time it is printed.
          f.field("argument", [&](DebugFmt& in) { alt.argument->debug(in); });
          f.field("metres",
                  [&](DebugFmt& in) { debug_optional(in, alt.metres, filter_debug_value); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, InList>) {
          f.begin_struct("InList");
          filter_debug_column(f, alt.column);
          filter_debug_values(f, alt.values);
          f.end_struct();
        } else if constexpr (std::is_same_v<T, KeyInList>) {
          f.begin_struct("KeyInList");
          filter_debug_values(f, alt.values);
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Semi>) {
          f.begin_struct("Semi");
          f.field("table", [&](DebugFmt& in) { in.quoted(alt.table); });
          filter_debug_column(f, alt.column);
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Constant>) {
          f.tuple("Constant", [&](DebugFmt& in) { debug_bool(in, alt.value); });
        } else if constexpr (std::is_same_v<T, Time>) {
          f.begin_struct("Time");
          filter_debug_column(f, alt.column);
          f.field("shape", [&](DebugFmt& in) { alt.shape.debug(in); });
          f.end_struct();
        } else {
          f.begin_struct("TextFn");
          filter_debug_column(f, alt.column);
          f.field("shape", [&](DebugFmt& in) { alt.shape.debug(in); });
          f.end_struct();
        }
      },
      value);
}

// The special members are defined here, where BooleanFilter is complete, because its alternatives
// hold BooleanFilter again through Box and std::vector. A copy is deep: the whole subtree is
// duplicated.
BooleanFilter::BooleanFilter(const BooleanFilter&) = default;
// noexcept lets std::vector move the nodes when a member list grows; without it the vector would
// copy each subtree.
BooleanFilter::BooleanFilter(BooleanFilter&&) noexcept = default;
BooleanFilter& BooleanFilter::operator=(const BooleanFilter&) = default;
BooleanFilter& BooleanFilter::operator=(BooleanFilter&&) noexcept = default;
BooleanFilter::~BooleanFilter() = default;

// Compares the alternative first and then its content, down the whole tree. Member order counts,
// so `a AND b` is not equal to `b AND a`.
bool BooleanFilter::operator==(const BooleanFilter& other) const { return value == other.value; }

// And and Or differ in their tag alone, so both use write_members, which calls this method again
// for each member.
void BooleanFilter::debug(DebugFmt& f) const {
  auto write_members = [](DebugFmt& in, const std::vector<BooleanFilter>& members) {
    debug_list(in, members, [](DebugFmt& item, const BooleanFilter& m) { m.debug(item); });
  };
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, Leaf>) {
          f.tuple("Leaf", [&](DebugFmt& in) { alt.predicate.debug(in); });
        } else if constexpr (std::is_same_v<T, Not>) {
          f.tuple("Not", [&](DebugFmt& in) { alt.operand->debug(in); });
        } else if constexpr (std::is_same_v<T, And>) {
          f.tuple("And", [&](DebugFmt& in) { write_members(in, alt.members); });
        } else {
          f.tuple("Or", [&](DebugFmt& in) { write_members(in, alt.members); });
        }
      },
      value);
}

void BooleanFilter::flatten_into(BooleanFilter filter, std::vector<BooleanFilter>& out) {
  // `a AND (b AND c)` is parsed as And[a, And[b, c]] and comes out as a, b, c. An And below an Or
  // or a Not is left in place, because its members are not conjuncts of the whole filter.
  if (auto* conjunction = std::get_if<And>(&filter.value)) {
    // The usual chain holds no inner AND: its member list becomes the conjuncts as it is.
    const bool flat = std::none_of(
        conjunction->members.begin(), conjunction->members.end(),
        [](const BooleanFilter& member) { return std::holds_alternative<And>(member.value); });
    // `out` must be empty for the shortcut, since the assignment replaces its content. With And[a,
    // And[b, c]] the inner And is flat, but `a` is already in `out` and would be lost.
    if (flat && out.empty()) {
      out = std::move(conjunction->members);
      return;
    }
    // Members are moved in written order, each one appending behind what is already there. In
    // And[And[a, b], c] the inner list may still take the shortcut, because `out` is empty at that
    // point.
    for (BooleanFilter& member : conjunction->members) flatten_into(std::move(member), out);
    return;
  }
  out.push_back(std::move(filter));
}

// The entry to the predicate grammar for callers that want a value; predicate_or_into does the
// reading and is also what a parenthesised group uses.
QlResult<BooleanFilter> Parser::predicate_or() {
  // Built in the result, which is returned as it stands.
  QlResult<BooleanFilter> result(std::in_place, BooleanFilter::And{});
  QlResult<void> read = predicate_or_into(*result);
  // A failed read may leave a half-built tree in `result`; it is dropped here and the error alone
  // goes out.
  if (!read) return std::unexpected(std::move(read.error()));
  return result;
}

// Each level reads its operands straight into their places: the first into `out`, which a
// lone operand keeps, the others into the member list, which a second operand opens. A slot
// starts as an empty And, the cheapest node to build, built where it is stored.
QlResult<void> Parser::predicate_or_into(BooleanFilter& out) {
  // AND is read one level further down and so binds tighter: `a OR b AND c` gives Or[a, And[b,
  // c]].
  ZV_TRY(predicate_and_into(out));
  // With no OR after the first operand, `out` already holds the answer, which is how an Or with a
  // single member is avoided.
  if (!peek().is_keyword("OR")) return {};
  std::vector<BooleanFilter> operands;
  operands.reserve(4);
  // From here until the emplace at the end `out` is a moved-from node. An error in between returns
  // with it in that state, so a caller must not use `out` after a failure.
  operands.push_back(std::move(out));
  while (peek().is_keyword("OR")) {
    advance();
    // The reference to the new slot stays valid while the operand is read, because the nested
    // calls fill lists of their own and `operands` grows again in the next turn at the earliest.
    ZV_TRY(predicate_and_into(operands.emplace_back(BooleanFilter::And{})));
  }
  out.value.emplace<BooleanFilter::Or>(std::move(operands));
  return {};
}

QlResult<void> Parser::predicate_and_into(BooleanFilter& out) {
  {
    // The inner block ends this guard before the AND loop starts, so the guards of sibling
    // operands do not overlap. A long chain of ANDs therefore nests no deeper than its deepest
    // operand.
    ExprLevel level(*this);
    if (!level.ok()) return std::unexpected(level.error());
    ZV_TRY(predicate_not_into(out));
  }
  if (!peek().is_keyword("AND")) return {};
  std::vector<BooleanFilter> operands;
  // Just a starting capacity; a longer chain grows the list by moving its nodes.
  operands.reserve(16);
  operands.push_back(std::move(out));
  while (peek().is_keyword("AND")) {
    advance();
    // Opened anew in each turn and released at its end, for the same reason as the guard of the
    // first operand.
    ExprLevel level(*this);
    if (!level.ok()) return std::unexpected(level.error());
    // The operand is read at the NOT level, so `NOT a AND b` gives And[Not(a), b] and not a
    // negated conjunction.
    ZV_TRY(predicate_not_into(operands.emplace_back(BooleanFilter::And{})));
  }
  out.value.emplace<BooleanFilter::And>(std::move(operands));
  return {};
}

QlResult<void> Parser::predicate_not_into(BooleanFilter& out) {
  if (peek().is_keyword("NOT")) {
    advance();
    // Held until the operand has been read, so a run of NOTs adds one guard per NOT and stops with
    // an error once the guard refuses.
    ExprLevel level(*this);
    if (!level.ok()) return std::unexpected(level.error());
    // The Not is put in place first, with a placeholder in its box, and the operand is then read
    // straight into that box. Double negation is kept: `NOT NOT a` gives Not(Not(a)).
    auto& negation = out.value.emplace<BooleanFilter::Not>(
        Box<BooleanFilter>(std::in_place, BooleanFilter::And{}));
    return predicate_not_into(*negation.operand);
  }
  // An opening parenthesis at this point is taken as a group, before any leaf is tried. The group
  // restarts at the OR level and adds no node, so `(a OR b) AND c` gives And[Or[a, b], c].
  if (at(TokenKind::LParen)) {
    advance();
    ZV_TRY(predicate_or_into(out));
    if (!eat(TokenKind::RParen)) {
      return std::unexpected(syntax_here(
          str_cat("expected `)` to close a WHERE group, found `", peek().to_text(), "`")));
    }
    return {};
  }
  // NOT EXISTS needs no rule of its own: the NOT branch above reads the word and comes back here
  // for the operand.
  if (peek().is_keyword("EXISTS")) {
    QlResult<BooleanFilter> semi = exists_predicate();
    if (!semi) return std::unexpected(std::move(semi.error()));
    out = std::move(*semi);
    return {};
  }
  ExprLevel level(*this);
  if (!level.ok()) return std::unexpected(level.error());
  uint8_t negate = 0;
  // Constant{false} merely fills the leaf until predicate_leaf_into writes the real test into it.
  auto& leaf = out.value.emplace<BooleanFilter::Leaf>(Predicate{Predicate::Constant{false}, {}});
  ZV_TRY(predicate_leaf_into(leaf.predicate, negate));
  // A nonzero `negate` asks for a Not around the leaf, which is built here because a Predicate
  // cannot hold a tree node.
  if (negate != 0) {
    // The leaf is first moved into a box and `out` is then overwritten with the Not. The reference
    // `leaf` must not be used after this move.
    BooleanFilter negation(BooleanFilter::Not{Box<BooleanFilter>(std::move(out))});
    out = std::move(negation);
  }
  return {};
}

// EXISTS (SELECT <item> FROM table WHERE column = [qualifier.]_key): the outer rows whose key
// occurs among the values of `column`. A qualifier naming the subquery's own table tests each
// inner row against its own key, which no semi-join answers, so it is refused.
QlResult<BooleanFilter> Parser::exists_predicate() {
  // Skips EXISTS itself, which the caller has only peeked at.
  advance();
  if (!eat(TokenKind::LParen)) {
    return std::unexpected(
        syntax_here(str_cat("expected `(` after EXISTS, found `", peek().to_text(), "`")));
  }
  ZV_TRY(expect_keyword("SELECT"));
  // The selected item is read and dropped, because EXISTS asks whether a row is there and not what
  // it holds. One number, `*` or one name is accepted.
  if (at(TokenKind::Number) || at(TokenKind::Star)) {
    advance();
  } else {
    ZV_TRY(name());
  }
  ZV_TRY(expect_keyword("FROM"));
  std::string table = ZV_TRY(table_name());
  ZV_TRY(expect_keyword("WHERE"));
  // The subquery's column has to stand on the left. Written the other way round, as `_key =
  // customer`, `column` becomes `_key` and the test on `outer` below refuses it.
  std::string column = ZV_TRY(name());
  if (!eat(TokenKind::Eq)) {
    return std::unexpected(QlError::unsupported(
        "an EXISTS subquery whose correlation is not a key equality: the semi-join atomic is a "
        "membership set of the outer ids one column names"));
  }
  std::optional<std::string> qualifier;
  // Taken before name() consumes the tokens, because the comparison with `_key` below needs the
  // bare last part and the qualifier would be gone by then.
  if (peek().is_name() && peek_nth(1).kind == TokenKind::Dot) qualifier = peek().text;
  std::string outer = ZV_TRY(name());
  if (outer != "_key") return std::unexpected(QlError::unsupported(kFilterOuterKeyText));
  // With FROM orders, `orders._key` is refused, while `customers._key` and a bare `_key` are taken
  // as the outer row's key. The comparison uses the last part because `table` may carry its
  // schema.
  if (qualifier && *qualifier == filter_table_last_part(table)) {
    return std::unexpected(QlError::unsupported(kFilterOuterKeyText));
  }
  // The correlation must be the whole WHERE of the subquery: a further `AND ...` ends here as a
  // syntax error.
  if (!eat(TokenKind::RParen)) {
    return std::unexpected(syntax_here(
        str_cat("expected `)` to close an EXISTS subquery, found `", peek().to_text(), "`")));
  }
  return BooleanFilter(
      BooleanFilter::Leaf{Predicate{Predicate::Semi{std::move(table), std::move(column)}, {}}});
}

}  // namespace zorvial::lang
