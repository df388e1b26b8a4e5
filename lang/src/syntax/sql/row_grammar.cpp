// The row-expression grammar: the additive level (+, -, || at one precedence, left
// associative), the primaries (literals, columns, parenthesised expressions, the function table,
// INTERVAL, time anchors) and the `::` casts. The additive level counts one nesting level and
// the primaries call it back for every argument, so the two form one recursive grammar under
// the nesting limit; the operator chains are held under kMaxOperatorChain by node height.
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/expr_level.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/row_expr.h"
#include "lang/src/syntax/sql/select.h"
#include "lang/src/syntax/sql/text_init.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

QlError row_chain_error(uint64_t offset) {
  return QlError::syntax(
      str_cat("an expression chains more than ", kMaxOperatorChain, " operators"), offset);
}

std::string row_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool row_is_fractional_literal(const RowExpr& expr) {
  const auto* lit = expr.get_if<RowExpr::Lit>();
  if (lit == nullptr) return false;
  const auto* num = lit->value.get_if<ValueExpr::Num>();
  return num != nullptr && (!std::isfinite(num->value) || std::trunc(num->value) != num->value);
}

// The words of the function table and the time words, in the order of ROW_FUNCTION_NAMES (the
// select list's classification of an item reads that list; the two agree word for word).
enum class RowWord : uint8_t {
  Extract,
  DateTrunc,
  Now,
  CurrentDate,
  CurrentTimestamp,
  Interval,
  Age,
  ToChar,
  ToTimestamp,
  ToDate,
  Lower,
  Upper,
  Length,
  CharLength,
  Concat,
  Substring,
  Substr,
  Left,
  Right,
  Trim,
  Btrim,
  SplitPart,
  Replace,
  Position,
  Strpos,
  StartsWith,
  StAsBinary,
  StAsEwkb,
  StAsText,
  StAsEwkt,
  StAsGeoJson,
  StX,
  StY,
  StSrid,
};

static_assert(std::size(ROW_FUNCTION_NAMES) == static_cast<size_t>(RowWord::StSrid) + 1);

// INTERVAL, CURRENT_DATE and CURRENT_TIMESTAMP: the words of the table that take no `(`.
bool stands_without_call(uint32_t index) {
  const auto entry = static_cast<RowWord>(index);
  return entry == RowWord::Interval || entry == RowWord::CurrentDate ||
         entry == RowWord::CurrentTimestamp;
}

// The function table's words, built at compile time, sorted by length and then first letter,
// with an index of the run each (length, first letter) starts: a word in any case is found by
// comparing it with the zero to two words of its run, as little-endian keys of eight bytes.
//
// A word's key holds its bytes in lower case; its mask has 0x20 at each letter. A text's bytes
// ORed with the mask equal the key exactly when each letter is that letter in either case and
// every other byte (`_`) is that byte. A word of n bytes is compared in ceil(n / 8) keys: the
// first n < 8 bytes as one short key, else eight bytes at 0, 8, ..., and the last eight bytes
// at n - 8 (overlapping the one before).
class RowWordTable {
 public:
  static constexpr size_t kLengths = 18;  // the longest word, CURRENT_TIMESTAMP, has 17 letters
  static constexpr size_t kMaxKeys = 3;

  struct Entry {
    uint64_t key[kMaxKeys] = {};
    uint64_t mask[kMaxKeys] = {};
    uint8_t index = 0;  // in ROW_FUNCTION_NAMES
  };
  struct Run {
    uint8_t begin = 0;
    uint8_t end = 0;
  };

  consteval RowWordTable() {
    constexpr size_t count = std::size(ROW_FUNCTION_NAMES);
    uint8_t order[count] = {};
    for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint8_t>(i);
    // Insertion sort by (length, first letter); equal words keep the table's order.
    for (size_t i = 1; i < count; ++i) {
      for (size_t j = i; j > 0 && sort_key(order[j]) < sort_key(order[j - 1]); --j) {
        const uint8_t swapped = order[j];
        order[j] = order[j - 1];
        order[j - 1] = swapped;
      }
    }
    for (size_t place = 0; place < count; ++place) {
      const std::string_view word = ROW_FUNCTION_NAMES[order[place]];
      if (word.size() < 3 || word.size() >= kLengths || word[0] < 'A' || word[0] > 'Z')
        throw "row function word outside the table's shape";
      Entry& entry = entries_[place];
      entry.index = order[place];
      size_t k = 0;
      for_each_key(word.size(), [&](size_t at, size_t len) {
        for (size_t b = 0; b < len; ++b) {
          const char c = word[at + b];
          if (c >= 'A' && c <= 'Z') {
            entry.key[k] |= uint64_t{static_cast<unsigned char>(c | 0x20)} << (8 * b);
            entry.mask[k] |= uint64_t{0x20} << (8 * b);
          } else if (c == '_') {
            entry.key[k] |= uint64_t{'_'} << (8 * b);
          } else {
            throw "row function word outside the table's shape";
          }
        }
        ++k;
      });
      Run& run = runs_[word.size()][word[0] - 'A'];
      if (run.end == 0) run.begin = static_cast<uint8_t>(place);
      run.end = static_cast<uint8_t>(place + 1);
    }
  }

  // The index in ROW_FUNCTION_NAMES of `text` in any ASCII letter case, or nothing.
  // A plain word rather than an optional one: GCC assembles an optional in memory a byte at a
  // time and reads it back whole, which stalls the read until the writes are done.
  [[gnu::always_inline]] uint32_t find(std::string_view text) const {
    const size_t n = text.size();
    if (n - 3 >= kLengths - 3) return Parser::kNoRowWord;  // also n < 3, through the wrap
    const unsigned letter = (static_cast<unsigned char>(text[0]) | 0x20u) - 'a';
    if (letter >= 26) return Parser::kNoRowWord;
    const Run run = runs_[n][letter];
    for (size_t place = run.begin; place < run.end; ++place) {
      const Entry& entry = entries_[place];
      if (matches(entry, text.data(), n)) return entry.index;
    }
    return Parser::kNoRowWord;
  }

 private:
  static consteval size_t sort_key(uint8_t index) {
    const std::string_view word = ROW_FUNCTION_NAMES[index];
    return word.size() * 256 + static_cast<unsigned char>(word[0]);
  }

  // Calls `visit(at, len)` for each key of a word of `n` bytes, in order.
  template <class Visit>
  static constexpr void for_each_key(size_t n, Visit&& visit) {
    if (n <= 8) {
      visit(0, n);
      return;
    }
    size_t at = 0;
    for (; at + 8 < n; at += 8) visit(at, 8);
    visit(n - 8, 8);
  }

  [[gnu::always_inline]] static bool matches(const Entry& entry, const char* p, size_t n) {
    // A key is `keyword_load` of its bytes: the first n < 8 as one word, else eight at a time.
    if (n <= 8) return (keyword_load(p, n) | entry.mask[0]) == entry.key[0];
    if ((keyword_load(p, 8) | entry.mask[0]) != entry.key[0]) return false;
    if (n > 16 && (keyword_load(p + 8, 8) | entry.mask[1]) != entry.key[1]) return false;
    const size_t last = n > 16 ? 2 : 1;
    return (keyword_load(p + n - 8, 8) | entry.mask[last]) == entry.key[last];
  }

  Entry entries_[std::size(ROW_FUNCTION_NAMES)] = {};
  Run runs_[kLengths][26] = {};
};

constexpr RowWordTable kRowWordTable;

// The string function of a word read with a plain argument list; nothing for the others.
std::optional<StrFunc> row_list_function(RowWord word) {
  switch (word) {
    case RowWord::Lower:
      return StrFunc::Lower;
    case RowWord::Upper:
      return StrFunc::Upper;
    case RowWord::Length:
    case RowWord::CharLength:
      return StrFunc::Length;
    case RowWord::Concat:
      return StrFunc::Concat;
    case RowWord::Left:
      return StrFunc::Left;
    case RowWord::Right:
      return StrFunc::Right;
    case RowWord::SplitPart:
      return StrFunc::SplitPart;
    case RowWord::Replace:
      return StrFunc::Replace;
    case RowWord::StartsWith:
      return StrFunc::StartsWith;
    default:
      return std::nullopt;
  }
}

// The geometry accessor of a word; nothing for the others.
std::optional<GeoFunc::Kind> row_geo_kind(RowWord word) {
  switch (word) {
    case RowWord::StX:
      return GeoFunc::Kind::X;
    case RowWord::StY:
      return GeoFunc::Kind::Y;
    case RowWord::StSrid:
      return GeoFunc::Kind::Srid;
    case RowWord::StAsText:
      return GeoFunc::Kind::AsText;
    case RowWord::StAsEwkt:
      return GeoFunc::Kind::AsEwkt;
    case RowWord::StAsBinary:
      return GeoFunc::Kind::AsBinary;
    case RowWord::StAsEwkb:
      return GeoFunc::Kind::AsEwkb;
    case RowWord::StAsGeoJson:
      return GeoFunc::Kind::AsGeoJson;
    default:
      return std::nullopt;
  }
}

// `out` made the node `alternative`, with its height.
template <class T>
void row_set(RowExpr& out, T&& alternative) {
  out.value = std::forward<T>(alternative);
  out.height = out.computed_height();
}

// A column reference, read into `out`, and the casts after it.
QlResult<void> row_column_reference_into(Parser& p, RowExpr& out) {
  QlResult<std::string_view> column = p.column_name_view(false);
  if (!column) return std::unexpected(std::move(column.error()));
  out.value.emplace<RowExpr::Column>(TextInit{*column});
  out.height = 0;
  if (p.at(TokenKind::DoubleColon)) return p.row_casts_into(out);
  return {};
}

}  // namespace

std::optional<uint32_t> row_function_word(std::string_view text) {
  const uint32_t index = kRowWordTable.find(text);
  if (index == Parser::kNoRowWord) return std::nullopt;
  return index;
}

uint32_t Parser::row_word_lookup(const Token& word) const {
  row_word_answer = kRowWordTable.find(word.text);
  row_word_token = &word;
  return row_word_answer;
}

QlResult<ByteOrder> byte_order_option(std::string_view function,
                                      const std::optional<Token>& option) {
  if (!option) return ByteOrder::Little;
  if (option->kind == TokenKind::StringLit && option->text.size() == 3) {
    std::string order = row_lower_ascii(option->text);
    if (order == "ndr") return ByteOrder::Little;
    if (order == "xdr") return ByteOrder::Big;
  }
  return std::unexpected(QlError::unsupported(
      str_cat(function, "(g, ", option->to_text(), "): the byte order is 'NDR' or 'XDR'")));
}

QlResult<RowExpr> Parser::row_expression() {
  // Built in the result, which is returned as it stands.
  QlResult<RowExpr> result(std::in_place, RowExpr::Now{});
  QlResult<void> read = row_expression_into(*result);
  if (!read) return std::unexpected(std::move(read.error()));
  return result;
}

// Both operands share one allocation: the left one moves into it once, the right one is read
// straight into its place. A sub-expression's slot starts as a Now, built where it is stored.
QlResult<void> Parser::row_expression_into(RowExpr& out) {
  ExprLevel level(*this);
  if (!level.ok()) return std::unexpected(level.error());
  ZV_TRY(row_primary_into(out));
  while (at(TokenKind::Plus) || at(TokenKind::Minus) || at(TokenKind::Concat)) {
    TokenKind op = peek().kind;
    uint64_t op_offset = offset();
    if (out.height + 1 > kMaxOperatorChain) return std::unexpected(row_chain_error(op_offset));
    advance();
    Box<RowPair> pair(std::in_place, std::move(out), RowExpr::Now{});
    RowExpr& right = pair->right;
    ZV_TRY(row_primary_into(right));
    if (right.height + 1 > kMaxOperatorChain) return std::unexpected(row_chain_error(op_offset));
    const uint32_t height = 1 + std::max(pair->left.height, right.height);
    if (op == TokenKind::Plus) {
      out.value.emplace<RowExpr::Add>(std::move(pair));
    } else if (op == TokenKind::Minus) {
      out.value.emplace<RowExpr::Sub>(std::move(pair));
    } else {
      out.value.emplace<RowExpr::Concat>(std::move(pair));
    }
    out.height = height;
  }
  return {};
}

QlResult<ValueExpr> Parser::row_literal() {
  if (at(TokenKind::Minus)) {
    // One level per minus sign, so a long run of signs fails at the limit.
    ExprLevel level(*this);
    if (!level.ok()) return std::unexpected(level.error());
    advance();
    ValueExpr operand = ZV_TRY(row_literal());
    const auto* num = operand.get_if<ValueExpr::Num>();
    if (num == nullptr) {
      return std::unexpected(QlError::unsupported(
          str_cat("unary minus applies to a number, not to ", debug_text(operand))));
    }
    return ValueExpr(negate_number(*num));
  }
  const Token& token = peek();
  switch (token.kind) {
    case TokenKind::StringLit: {
      ValueExpr text(ValueExpr::Str{token.text.str()});
      advance();
      return text;
    }
    case TokenKind::Number: {
      ValueExpr number = number_literal(token);
      advance();
      return number;
    }
    case TokenKind::Param: {
      ValueExpr param(ValueExpr::Param{token.index});
      advance();
      return param;
    }
    default:
      return std::unexpected(
          syntax_here(str_cat("expected a literal, found `", token.to_text(), "`")));
  }
}

QlResult<void> Parser::row_casts_into(RowExpr& expr) {
  while (at(TokenKind::DoubleColon)) {
    uint64_t cast_offset = offset();
    advance();
    if (!at(TokenKind::Ident))
      return std::unexpected(QlError::syntax("expected a type after `::`", cast_offset));
    std::optional<std::string> word = peek_keyword();
    advance();
    if (expr.height + 1 > kMaxOperatorChain) return std::unexpected(row_chain_error(cast_offset));
    Box<RowExpr> arg(std::move(expr));
    if (*word == "DATE") {
      row_set(expr, RowExpr::CastDate{std::move(arg)});
      continue;
    }
    if (*word == "TEXT" || *word == "VARCHAR") {
      row_set(expr, RowExpr::CastText{std::move(arg)});
      continue;
    }
    if (*word == "INT" || *word == "INTEGER" || *word == "BIGINT" || *word == "INT4" ||
        *word == "INT8" || *word == "SMALLINT") {
      if (row_is_fractional_literal(*arg)) {
        return std::unexpected(
            QlError::unsupported(str_cat("cast `::", *word, "` has no Tier-1 meaning here")));
      }
    } else if (*word == "DOUBLE") {
      ZV_TRY(expect_keyword("PRECISION"));
      *word = "DOUBLE PRECISION";
    } else if (*word != "REAL" && *word != "FLOAT4" && *word != "FLOAT8" && *word != "BOOL" &&
               *word != "BOOLEAN" && *word != "JSON" && *word != "JSONB" && *word != "BYTEA" &&
               *word != "GEOMETRY" && *word != "GEOGRAPHY" && *word != "TIMESTAMP" &&
               *word != "TIMESTAMPTZ") {
      return std::unexpected(QlError::unsupported(
          str_cat("cast `::", *word, "` has no Tier-1 meaning in a row expression")));
    }
    row_set(expr, RowExpr::Cast{std::move(*word), std::move(arg)});
  }
  return {};
}

QlResult<void> Parser::row_argument_list_into(RowArgs& args) {
  ZV_TRY(expect(TokenKind::LParen));
  if (eat(TokenKind::RParen)) return {};
  args.reserve(4);  // room for the common calls (at most three arguments) in one allocation
  while (true) {
    RowExpr& argument = args.emplace_back(RowExpr::Now{});
    // The common argument, a column alone, is read as the additive level would read it (one
    // level deeper, a word outside the function table and the literals, no operator after it),
    // without passing through the levels.
    const Token& word = peek();
    const TokenKind next = peek_nth(1).kind;
    if (word.kind == TokenKind::Ident && (next == TokenKind::Comma || next == TokenKind::RParen) &&
        depth < kMaxDepth && row_word_at(word) == kNoRowWord && !word.is_keyword("NULL") &&
        !word.is_keyword("TRUE") && !word.is_keyword("FALSE")) {
      ZV_TRY(row_column_reference_into(*this, argument));
    } else {
      ZV_TRY(row_expression_into(argument));
    }
    if (!at(TokenKind::Comma)) break;
    advance();
  }
  return expect(TokenKind::RParen);
}

QlResult<void> Parser::row_primary_into(RowExpr& out) {
  const Token& token = peek();
  // A word, the common primary, is tested first: one well-predicted branch where the switch's
  // jump through its table is often mispredicted.
  if (token.kind != TokenKind::Ident) [[unlikely]] {
    switch (token.kind) {
      case TokenKind::LParen:
        advance();
        ZV_TRY(row_expression_into(out));
        ZV_TRY(expect(TokenKind::RParen));
        return row_casts_into(out);
      case TokenKind::StringLit:
      case TokenKind::Number:
      case TokenKind::Param: {
        ValueExpr& literal = out.value.emplace<RowExpr::Lit>(ValueExpr::Null{}).value;
        out.height = 0;
        if (token.kind == TokenKind::StringLit) {
          literal.value.emplace<ValueExpr::Str>(token.text.str());
        } else if (token.kind == TokenKind::Number) {
          number_literal_into(token, literal);
        } else {
          literal.value.emplace<ValueExpr::Param>(token.index);
        }
        advance();
        if (at(TokenKind::DoubleColon)) return row_casts_into(out);
        return {};
      }
      case TokenKind::Minus: {
        QlResult<ValueExpr> literal = row_literal();
        if (!literal) return std::unexpected(std::move(literal.error()));
        out.value.emplace<RowExpr::Lit>(std::move(*literal));
        out.height = 0;
        if (at(TokenKind::DoubleColon)) return row_casts_into(out);
        return {};
      }
      case TokenKind::QuotedIdent:
        return row_column_reference_into(*this, out);
      default:
        return std::unexpected(
            syntax_here(str_cat("expected a value, found `", token.to_text(), "`")));
    }
  }
  // A word outside the function table is no function, INTERVAL or time anchor; a function word
  // not followed by `(` is a column name (`age + 1`), while INTERVAL, CURRENT_DATE and
  // CURRENT_TIMESTAMP stand without one.
  const uint32_t index = row_word_at(token);
  if (index != kNoRowWord &&
      (peek_nth(1).kind == TokenKind::LParen || stands_without_call(index))) {
    const auto entry = static_cast<RowWord>(index);
    if (entry == RowWord::Interval) {
      int64_t micros = ZV_TRY(interval_literal());
      row_set(out, RowExpr::Interval{micros});
      return {};
    }
    if (entry == RowWord::Now || entry == RowWord::CurrentDate ||
        entry == RowWord::CurrentTimestamp) {
      std::optional<TimeAnchor> anchor = ZV_TRY(time_anchor());
      if (anchor) {
        if (anchor->date_only) {
          row_set(out, RowExpr::CurrentDate{});
        } else {
          row_set(out, RowExpr::Now{});
        }
        if (anchor->offset != 0) {
          RowExpr base(std::move(out));
          row_set(out, RowExpr::Add{std::move(base), RowExpr(RowExpr::Interval{anchor->offset})});
        }
        return row_casts_into(out);
      }
    }
    QlResult<bool> function = row_function_into(out, static_cast<uint32_t>(entry));
    if (!function) return std::unexpected(std::move(function.error()));
    if (*function) {
      if (at(TokenKind::DoubleColon)) return row_casts_into(out);
      return {};
    }
  }

  bool call = peek_nth(1).kind == TokenKind::LParen;
  if (!call) {
    // NULL, TRUE and FALSE are literals; only the quoted "NULL" is a column.
    if (token.is_keyword("NULL")) {
      advance();
      row_set(out, RowExpr::Lit{ValueExpr::Null{}});
      return row_casts_into(out);
    }
    if (token.is_keyword("TRUE") || token.is_keyword("FALSE")) {
      const bool value = token.is_keyword("TRUE");
      advance();
      row_set(out, RowExpr::Lit{ValueExpr::Bool{value}});
      return row_casts_into(out);
    }
    // `name` offers the word to the refusal tables first.
    return row_column_reference_into(*this, out);
  }
  const UpperText upper(token.text);
  if (auto refusal = refuse_word(upper.view())) return std::unexpected(*refusal);
  // A distance in metres has two homes, and the refusal names them.
  const std::string_view elsewhere =
      upper.view() == "ST_DISTANCE"
          ? "; ORDER BY ST_Distance(geom, ST_MakePoint(lon, lat)::geography) ranks rows by metres, "
            "and a GRAPH_TABLE RETURN answers the metres as a value (`SELECT * FROM GRAPH_TABLE "
            "(base MATCH (n:t) RETURN ST_Distance(n.geom, ST_MakePoint(lon, lat)::geography) AS "
            "metres)`)"
          : "";
  return std::unexpected(QlError::unsupported(
      str_cat("function `", upper.view(), "` is not in QL_CONTRACT §4.1 or §4.2", elsewhere)));
}

// The function-table entry `word` (its index in ROW_FUNCTION_NAMES) names, read with its
// arguments into `out`; false, consuming nothing, for the time words the table holds.
QlResult<bool> Parser::row_function_into(RowExpr& out, uint32_t word) {
  const auto entry = static_cast<RowWord>(word);
  if (std::optional<StrFunc> func = row_list_function(entry)) {
    advance();
    auto& call = out.value.emplace<RowExpr::Str>(*func, RowArgs());
    ZV_TRY(row_argument_list_into(call.args));
    out.height = out.computed_height();
    return true;
  }
  if (std::optional<GeoFunc::Kind> kind = row_geo_kind(entry)) {
    std::string lower = row_lower_ascii(peek().text);
    advance();
    RowExpr geo = ZV_TRY(row_geo_function(GeoFunc{*kind}, lower));
    out = std::move(geo);
    return true;
  }
  if (entry == RowWord::Trim || entry == RowWord::Btrim) {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    for (const char* direction : {"BOTH", "LEADING", "TRAILING"}) {
      if (at_keyword(direction)) {
        return std::unexpected(QlError::unsupported(
            str_cat("trim(", direction,
                    " ... FROM s): QL_CONTRACT §4.1 names `trim`, which is btrim -- whitespace off "
                    "both ends")));
      }
    }
    auto& call = out.value.emplace<RowExpr::Str>(StrFunc::Trim, RowArgs());
    call.args.reserve(1);
    ZV_TRY(row_expression_into(call.args.emplace_back(RowExpr::Now{})));
    ZV_TRY(expect(TokenKind::RParen));
    out.height = out.computed_height();
    return true;
  }
  if (entry == RowWord::Substring || entry == RowWord::Substr) {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    auto& call = out.value.emplace<RowExpr::Str>(StrFunc::Substring, RowArgs());
    RowArgs& args = call.args;
    args.reserve(3);
    ZV_TRY(row_expression_into(args.emplace_back(RowExpr::Now{})));
    if (eat_keyword("FROM")) {
      ZV_TRY(row_expression_into(args.emplace_back(RowExpr::Now{})));
      if (eat_keyword("FOR")) ZV_TRY(row_expression_into(args.emplace_back(RowExpr::Now{})));
    } else {
      ZV_TRY(expect(TokenKind::Comma));
      ZV_TRY(row_expression_into(args.emplace_back(RowExpr::Now{})));
      if (eat(TokenKind::Comma)) ZV_TRY(row_expression_into(args.emplace_back(RowExpr::Now{})));
    }
    ZV_TRY(expect(TokenKind::RParen));
    out.height = out.computed_height();
    return true;
  }
  if (entry == RowWord::Position || entry == RowWord::Strpos) {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    RowExpr first = ZV_TRY(row_expression());
    if (entry == RowWord::Position) {
      ZV_TRY(expect_keyword("IN"));
    } else {
      ZV_TRY(expect(TokenKind::Comma));
    }
    RowExpr second = ZV_TRY(row_expression());
    ZV_TRY(expect(TokenKind::RParen));
    // Both store the searched string first: position(a IN b) and strpos(b, a) are [b, a].
    RowArgs args;
    if (entry == RowWord::Position) {
      args.push_back(std::move(second));
      args.push_back(std::move(first));
    } else {
      args.push_back(std::move(first));
      args.push_back(std::move(second));
    }
    row_set(out, RowExpr::Str{StrFunc::Position, std::move(args)});
    return true;
  }
  if (entry == RowWord::Extract) {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    DatePart unit = ZV_TRY(extract_field());
    ZV_TRY(expect_keyword("FROM"));
    RowExpr arg = ZV_TRY(row_expression());
    ZV_TRY(expect(TokenKind::RParen));
    row_set(out, RowExpr::Extract{unit, Box<RowExpr>(std::move(arg))});
    return true;
  }
  if (entry == RowWord::DateTrunc) {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    if (!at(TokenKind::StringLit)) {
      return std::unexpected(
          syntax_here(str_cat("date_trunc takes a quoted unit, found `", peek().to_text(), "`")));
    }
    const Token& unit_token = next_token();
    std::optional<DatePart> unit = date_part_named(unit_token.text);
    if (!unit || *unit == DatePart::Dow || *unit == DatePart::Epoch) {
      return std::unexpected(date_trunc_unit_refused(unit_token.text));
    }
    ZV_TRY(expect(TokenKind::Comma));
    RowExpr arg = ZV_TRY(row_expression());
    ZV_TRY(expect(TokenKind::RParen));
    row_set(out, RowExpr::Trunc{*unit, Box<RowExpr>(std::move(arg))});
    return true;
  }
  if (entry == RowWord::Age) {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    RowExpr left = ZV_TRY(row_expression());
    std::optional<Box<RowExpr>> right;
    if (eat(TokenKind::Comma)) right = Box<RowExpr>(ZV_TRY(row_expression()));
    ZV_TRY(expect(TokenKind::RParen));
    row_set(out, RowExpr::Age{Box<RowExpr>(std::move(left)), std::move(right)});
    return true;
  }
  if (entry == RowWord::ToChar) {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    RowExpr arg = ZV_TRY(row_expression());
    ZV_TRY(expect(TokenKind::Comma));
    if (!at(TokenKind::StringLit)) {
      return std::unexpected(
          syntax_here(str_cat("to_char takes a quoted template, found `", peek().to_text(), "`")));
    }
    std::string format = next_token().text.str();
    ZV_TRY(expect(TokenKind::RParen));
    row_set(out, RowExpr::ToChar{Box<RowExpr>(std::move(arg)), std::move(format)});
    return true;
  }
  if (entry == RowWord::ToTimestamp) {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    RowExpr arg = ZV_TRY(row_expression());
    ZV_TRY(expect(TokenKind::RParen));
    row_set(out, RowExpr::ToTimestamp{Box<RowExpr>(std::move(arg))});
    return true;
  }
  if (entry == RowWord::ToDate) {
    advance();
    ZV_TRY(expect(TokenKind::LParen));
    RowExpr arg = ZV_TRY(row_expression());
    if (eat(TokenKind::Comma)) {
      const Token& format = next_token();
      if (format.kind != TokenKind::StringLit || format.text != "YYYY-MM-DD") {
        return std::unexpected(QlError::unsupported(
            str_cat("to_date(t, ", format.to_text(),
                    "): the literal grammar QL_CONTRACT §4.2 accepts is ISO-8601, so the only "
                    "template is 'YYYY-MM-DD'")));
      }
    }
    ZV_TRY(expect(TokenKind::RParen));
    row_set(out, RowExpr::ToDate{Box<RowExpr>(std::move(arg))});
    return true;
  }
  return false;
}

// A geometry accessor after its word: ( g [, option] ), the option one token.
QlResult<RowExpr> Parser::row_geo_function(GeoFunc func, const std::string& lower_word) {
  ZV_TRY(expect(TokenKind::LParen));
  RowExpr arg = ZV_TRY(row_expression());
  std::optional<Token> option;
  if (eat(TokenKind::Comma)) option = next_token();
  ZV_TRY(expect(TokenKind::RParen));
  switch (func.kind) {
    case GeoFunc::Kind::AsBinary:
    case GeoFunc::Kind::AsEwkb:
      func.order = ZV_TRY(byte_order_option(lower_word, option));
      break;
    case GeoFunc::Kind::AsGeoJson:
      if (option) {
        if (!option->is_whole_number() || option->number.value > 15) {
          return std::unexpected(QlError::unsupported(
              str_cat("st_asgeojson(g, ", option->to_text(),
                      "): maxdecimaldigits is a whole number from 0 to 15; the options argument "
                      "is not carried")));
        }
        func.digits = static_cast<uint8_t>(option->number.value);
      }
      break;
    default:
      if (option) {
        return std::unexpected(QlError::unsupported(
            str_cat(lower_word, "(g, ", option->to_text(), ") takes one argument")));
      }
  }
  return RowExpr(RowExpr::Geo{func, Box<RowExpr>(std::move(arg))});
}

}  // namespace zorvial::lang
