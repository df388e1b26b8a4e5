// Aggregate calls, GROUP BY and HAVING.
#include "lang/src/syntax/sql/aggregate.h"

#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {

namespace {

// Given by aggregate_call when DISTINCT follows the opening bracket.
constexpr const char* kCountDistinctReason =
    "QL_CONTRACT §4.7: an aggregate over DISTINCT values needs a per-group distinct set, which is "
    "a second unbounded structure inside each group; the bounded atomic here is one accumulator "
    "per group.";

// Given by group_by_key when a comma follows the first key.
constexpr const char* kGroupByTwoKeysReason =
    "QL_CONTRACT §4.7: GROUP BY takes ONE key. A composite key has no atomic: the streaming shape "
    "is the statement that ONE index's own order delivers the groups contiguously, and two "
    "columns are not one index's order.";

// An empty result means that the word names no aggregate. It is not an error, and aggregate_call
// passes it on as "no call here".
std::optional<AggregateFn> aggregate_fn_named(const Token& word) {
  if (word.is_keyword("COUNT")) return AggregateFn::Count;
  if (word.is_keyword("SUM")) return AggregateFn::Sum;
  if (word.is_keyword("MIN")) return AggregateFn::Min;
  if (word.is_keyword("MAX")) return AggregateFn::Max;
  if (word.is_keyword("AVG")) return AggregateFn::Avg;
  return std::nullopt;
}

// The HAVING comparison code of a token: its place in =, <>, <, <=, >, >=.
std::optional<uint8_t> aggregate_having_op(TokenKind kind) {
  // These numbers are what HavingComparison::op stores, so changing one changes the meaning of the
  // parsed clause for its readers.
  switch (kind) {
    case TokenKind::Eq:
      return 0;
    case TokenKind::NotEq:
      return 1;
    case TokenKind::Lt:
      return 2;
    case TokenKind::LtEq:
      return 3;
    case TokenKind::Gt:
      return 4;
    case TokenKind::GtEq:
      return 5;
    default:
      return std::nullopt;
  }
}

}  // namespace

const char* aggregate_fn_lower_name(AggregateFn function) {
  switch (function) {
    case AggregateFn::Count:
      return "count";
    case AggregateFn::Sum:
      return "sum";
    case AggregateFn::Min:
      return "min";
    case AggregateFn::Max:
      return "max";
    case AggregateFn::Avg:
      return "avg";
  }
  // Reached only by a value outside the enum. With no default in the switch, a compiler can still
  // warn about an enumerator that has no case.
  return "";
}

void debug_aggregate_fn(DebugFmt& f, AggregateFn function) {
  // Indexed by the enum's code, so the order must match AggregateFn.
  static constexpr const char* kNames[] = {"Count", "Sum", "Min", "Max", "Avg"};
  f.text(kNames[static_cast<size_t>(function)]);
}

void AggregateArg::debug(DebugFmt& f) const {
  if (const Column* column = std::get_if<Column>(&value)) {
    f.tuple("Column", [&](DebugFmt& g) { g.quoted(column->name); });
  } else {
    f.text("Star");
  }
}

void AggregateCall::debug(DebugFmt& f) const {
  f.begin_struct("AggregateCall");
  f.field("function", [&](DebugFmt& g) { debug_aggregate_fn(g, function); });
  f.field("argument", [&](DebugFmt& g) { argument.debug(g); });
  f.end_struct();
}

// A plain key prints as a tuple, a divided one as a struct with its divisor, so `ts` and `ts / 1`
// remain distinct in the debug form.
void GroupByKey::debug(DebugFmt& f) const {
  if (const Column* column = std::get_if<Column>(&value)) {
    f.tuple("Column", [&](DebugFmt& g) { g.quoted(column->column); });
    return;
  }
  const Divided& divided = std::get<Divided>(value);
  f.begin_struct("Divided");
  f.field("column", [&](DebugFmt& g) { g.quoted(divided.column); });
  f.field("divisor", [&](DebugFmt& g) { g.number(divided.divisor); });
  f.end_struct();
}

void HavingComparison::debug(DebugFmt& f) const {
  f.begin_struct("HavingComparison");
  f.field("argument", [&](DebugFmt& g) { argument.debug(g); });
  f.field("value", [&](DebugFmt& g) { value.debug(g); });
  f.field("function", [&](DebugFmt& g) { debug_aggregate_fn(g, function); });
  // The operator appears as its code, for example 4 for `>`.
  f.field("op", [&](DebugFmt& g) { g.number(uint64_t{op}); });
  f.end_struct();
}

// Has three outcomes: a call, an error, or an empty optional when the cursor is not at an
// aggregate. In the empty case no token has been consumed, so the caller can try another reading
// from the same place.
QlResult<std::optional<AggregateCall>> Parser::aggregate_call() {
  // The bracket is what makes the word a function. A bare `count` with no bracket after it is left
  // alone and can still be a column name.
  if (peek_nth(1).kind != TokenKind::LParen) return std::nullopt;
  std::optional<AggregateFn> function = aggregate_fn_named(peek());
  if (!function) return std::nullopt;
  // Steps over the function word and then the opening bracket, both already checked by peeking.
  // From here on the text is committed to being an aggregate, and a mismatch is an error.
  advance();
  advance();
  // Tested before the argument is read, and for whichever function was named.
  if (at_keyword("DISTINCT"))
    return std::unexpected(QlError::refused("COUNT DISTINCT", kCountDistinctReason, 0));
  // `count(*)` yields Count with a Star argument, while `sum(*)` is turned down with the
  // function's lower-case name in the message.
  if (at(TokenKind::Star)) {
    if (*function != AggregateFn::Count)
      return std::unexpected(QlError::unsupported(
          kernel::str_cat(aggregate_fn_lower_name(*function),
                          "(*) is not a function: only count(*) counts rows without reading a "
                          "column")));
    advance();
    if (auto closed = expect(TokenKind::RParen); !closed)
      return std::unexpected(std::move(closed.error()));
    return AggregateCall{*function, AggregateArg{AggregateArg::Star{}}};
  }
  // Asked before the name is read, so that a specific refusal takes precedence over a general
  // error about the column name.
  if (auto refusal = refuse_at_cursor()) return std::unexpected(std::move(*refusal));
  auto column = column_name_view(true);
  if (!column) return std::unexpected(std::move(column.error()));
  if (auto closed = expect(TokenKind::RParen); !closed)
    return std::unexpected(std::move(closed.error()));
  return AggregateCall{*function, AggregateArg{AggregateArg::Column{std::string(*column)}}};
}

// Reads one key and then checks what follows it, without consuming that token. The caller finds
// the next clause word, the semicolon or the end still at the cursor.
QlResult<GroupByKey> Parser::group_by_key() {
  if (auto refusal = refuse_at_cursor()) return std::unexpected(std::move(*refusal));
  auto column = column_name_view(true);
  if (!column) return std::unexpected(std::move(column.error()));
  GroupByKey key{GroupByKey::Column{std::string(*column)}};
  if (eat(TokenKind::Slash)) {
    const Token& divisor = next_token();
    // The test on the value rejects 0, so the stored divisor keeps its lower bound of 1.
    if (!divisor.is_whole_number() || divisor.number.value < 1.0)
      return std::unexpected(QlError::unsupported(kernel::str_cat(
          "GROUP BY ", *column,
          " / n takes a positive whole divisor -- only then is the expression monotone in the "
          "index's own order, which is what lets it stream; found `",
          divisor.to_text(), "`")));
    // The exact value, saturating at the largest i64 (a literal past 64 bits has none).
    const uint64_t exact = divisor.number.exact.value_or(UINT64_MAX);
    // Comparing as unsigned before the cast keeps a large literal from turning negative. 60 stays
    // 60, while 9223372036854775808 and a literal with no exact value both become
    // 9223372036854775807.
    const int64_t value =
        exact > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(exact);
    key = GroupByKey{GroupByKey::Divided{std::string(*column), value}};
  }
  const Token& after = peek();
  if (after.kind == TokenKind::Comma)
    return std::unexpected(QlError::refused("GROUP BY <two keys>", kGroupByTwoKeysReason, 1));
  if (after.kind == TokenKind::Semicolon || after.kind == TokenKind::End) return key;
  // These are the clauses that may follow the key. Anything else means the expression goes on, as
  // in `a + b`, and is turned down below, with refuse_here asked first for a more specific reason.
  for (std::string_view clause : {"ORDER", "LIMIT", "UNION", "HAVING", "OFFSET"})
    if (after.is_keyword(clause)) return key;
  if (auto refusal = refuse_here()) return std::unexpected(std::move(*refusal));
  return std::unexpected(QlError::unsupported(
      kernel::str_cat("GROUP BY ", *column,
                      ": the only grouping expression this slice accepts is `col` or `col / n`")));
}

// Collects comparisons joined by AND, so a successful result has at least one element. `count(*) >
// 100 AND sum(x) <= 5` gives Count over Star with op 4 and value 100, then Sum over column x with
// op 3 and value 5.
QlResult<std::vector<HavingComparison>> Parser::having_clause() {
  std::vector<HavingComparison> comparisons;
  while (true) {
    // Taken before the aggregate is read, so an error about the operator points at the start of
    // the comparison and not at the operator itself.
    const uint64_t start = offset();
    auto call = aggregate_call();
    if (!call) return std::unexpected(std::move(call.error()));
    // The outer result held no error but the optional is empty: the text is something like `a >
    // 1`, with no aggregate on the left.
    if (!*call)
      return std::unexpected(QlError::unsupported(
          "HAVING is a predicate on a group's ACCUMULATOR value: write `HAVING count(*) > 100`, "
          "not a row predicate (that is WHERE)"));
    const Token& op_token = next_token();
    std::optional<uint8_t> op = aggregate_having_op(op_token.kind);
    if (!op)
      return std::unexpected(QlError::syntax(
          kernel::str_cat("HAVING compares an accumulator, found `", op_token.to_text(), "`"),
          start));
    auto value = value_operand();
    if (!value) return std::unexpected(std::move(value.error()));
    comparisons.push_back(
        HavingComparison{std::move((*call)->argument), std::move(*value), (*call)->function, *op});
    // OR needs its own test, because a missing AND ends the clause successfully and would leave
    // the OR for the caller to trip over.
    if (at_keyword("OR"))
      return std::unexpected(QlError::unsupported(
          "OR inside HAVING: a HAVING predicate is applied to a finished group, and a union of "
          "group predicates has no accumulator atomic (QL_CONTRACT §4.7)"));
    if (!eat_keyword("AND")) return comparisons;
  }
}

}  // namespace zorvial::lang
