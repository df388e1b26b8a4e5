// The parser's cursor: matching, refusal detection, names, the nesting guard, the
// statement entry and the dispatcher.
#include "lang/src/syntax/sql/parser.h"

#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/refuse/refuse.h"
#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/src/syntax/sql/word_set.h"

namespace zorvial::lang {

namespace {

constexpr const char* kThreePartName =
    "a three-part name: a file is one database, so a name is `table` or `schema.table`";

}  // namespace

// Built at load time (the table is constant-initialized), so a probe pays no guard.
const WordSet kSqlRefusalWords = [] {
  // The order matters: refuse_word uses the index it finds as a row number of SQL_TABLE, so the
  // rows go in first and in table order, and words without a row of their own follow.
  std::vector<std::string_view> words;
  for (const refuse::RefusalRow& row : refuse::SQL_TABLE) words.push_back(row.construct);
  for (std::string_view first : {"ALL", "SIMILAR", "GROUPING", "AT"}) words.push_back(first);
  return WordSet(words);
}();

bool Parser::eat(const Token& token) {
  if (peek() == token) {
    advance();
    return true;
  }
  return false;
}

// A refusal wins over the plain syntax error, so a construct the tables know is answered with its
// reason instead of "expected ..., found ...". Consumes nothing.
QlError Parser::expected_error(std::string_view expected) const {
  if (auto refusal = refuse_here()) return std::move(*refusal);
  return syntax_here(kernel::str_cat("expected `", expected, "`, found `", peek().to_text(), "`"));
}

QlResult<void> Parser::expect(const Token& token) {
  if (eat(token)) return {};
  return std::unexpected(expected_error(token.to_text()));
}

QlError Parser::expected_kind_error(TokenKind kind) const {
  return expected_error(token_kind_text(kind));
}

QlResult<void> Parser::expect_failure(TokenKind kind) const {
  return std::unexpected(expected_kind_error(kind));
}

QlResult<void> Parser::expect_keyword_failure(std::string_view upper) const {
  return std::unexpected(expected_error(upper));
}

std::optional<QlError> Parser::refuse_here() const {
  if (auto refusal = refuse_at_cursor()) return refusal;
  return refuse_operator();
}

// In GQL mode the first branch always returns, so the SQL table is never consulted there. The
// two-word forms are tested before the single-word row, since the first word alone would otherwise
// decide.
std::optional<QlError> Parser::refuse_word(std::string_view word) const {
  const Token& next = peek_nth(1);
  if (gql_mode) {
    if (word == "ALL" && next.is_keyword("SHORTEST")) return refuse::gql("ALL SHORTEST");
    if (word == "OPTIONAL" && next.kind == TokenKind::LBrace)
      return refuse::gql_row("OPTIONAL block");
    if (word == "OPTIONAL" && next.is_keyword("CALL")) return refuse::gql("OPTIONAL CALL");
    // Only a to z are changed, so the lookup does not depend on the locale and other bytes stay as
    // they are.
    std::string upper(word);
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return refuse::gql_row(upper);
  }
  const std::optional<uint32_t> index = kSqlRefusalWords.find_upper(word);
  if (!index) return std::nullopt;
  if (word == "ALL" && next.is_keyword("SHORTEST")) return refuse::sql("ALL SHORTEST");
  if (word == "SIMILAR" && next.is_keyword("TO")) return refuse::sql("SIMILAR TO");
  if (word == "GROUPING" && next.is_keyword("SETS")) return refuse::sql("GROUPING SETS");
  if (word == "AT" && next.is_keyword("TIME") && peek_nth(2).is_keyword("ZONE"))
    return refuse::sql("AT TIME ZONE");
  // Such an index belongs to one of the appended lead words. An ALL without SHORTEST after it ends
  // here with no refusal, and indexing the table with it would read past the rows.
  if (*index >= refuse::kSqlRowCount) return std::nullopt;
  const refuse::RefusalRow& row = refuse::SQL_TABLE[*index];
  return QlError::refused(std::string(word), row.reason, row.tier);
}

std::optional<QlError> Parser::refuse_word_at_cursor() const {
  // The UpperText temporary lives until the whole return expression is done, so the view into it
  // holds throughout refuse_word.
  return refuse_word(UpperText(peek().text).view());
}

// Each pass reads one part and goes on only after a dot. `a.b` returns `b` and drops `a`; `a.b.c`
// fails on the third pass, before `c` is read.
QlResult<std::string_view> Parser::name_text() {
  // Errors in the second part are still reported at the start of the whole name.
  const uint64_t first = offset();
  for (int part = 0;; ++part) {
    if (part == 2) return std::unexpected(QlError::unsupported(kThreePartName));
    if (auto refusal = refuse_at_cursor()) return std::unexpected(std::move(*refusal));
    const Token& t = peek();
    if (!t.is_name())
      return std::unexpected(
          QlError::syntax(kernel::str_cat("expected a name, found `", t.to_text(), "`"), first));
    // An unquoted word never holds NUL: the lexer takes no NUL byte into one.
    if (t.kind == TokenKind::QuotedIdent && t.text.find('\0') != std::string::npos)
      return std::unexpected(QlError::syntax("a name cannot contain NUL", first));
    advance();
    if (!eat(TokenKind::Dot)) return std::string_view(t.text);
  }
}

// Copies the view, so the result outlives the tokens, which `parse` clears when it returns.
QlResult<std::string> Parser::name() {
  QlResult<std::string_view> text = name_text();
  if (!text) return std::unexpected(std::move(text.error()));
  return QlResult<std::string>(std::in_place, *text);
}

// Reads parts as name_text does but keeps both, because the schema is part of the internal name.
QlResult<std::string> Parser::table_name() {
  const uint64_t first = offset();
  std::string parts[2];
  // After the loop this is the index of the last part, not the number of parts: 0 for `t`, 1 for
  // `s.t`. Hence the `<=` in the check below.
  int count = 0;
  for (;; ++count) {
    if (count == 2) return std::unexpected(QlError::unsupported(kThreePartName));
    if (auto refusal = refuse_at_cursor()) return std::unexpected(std::move(*refusal));
    if (!peek().is_name())
      return std::unexpected(QlError::syntax(
          kernel::str_cat("expected a name, found `", peek().to_text(), "`"), first));
    parts[count] = peek().text;
    advance();
    if (!eat(TokenKind::Dot)) break;
  }
  // qualify_name separates schema and table with a NUL, so a NUL inside a part would make the
  // joined name ambiguous.
  for (int i = 0; i <= count; ++i)
    if (parts[i].find('\0') != std::string::npos)
      return std::unexpected(QlError::syntax("a name cannot contain NUL", first));
  if (count == 0) return std::move(parts[0]);
  return qualify_name(std::move(parts[0]), std::move(parts[1]));
}

QlError Parser::depth_error() const {
  return syntax_here(kernel::str_cat("statement nests deeper than ", kMaxDepth));
}

// Only looks ahead; the cursor stays on SELECT. For `SELECT a, (SELECT b FROM t) FROM GRAPH_TABLE
// (...)` the inner FROM is passed over at depth 1, and the FROM nine tokens after SELECT gives
// {true, 9}.
std::pair<bool, size_t> Parser::select_reads_graph_table() const {
  int brackets = 0;
  for (size_t n = 1;; ++n) {
    const Token& t = peek_nth(n);
    switch (t.kind) {
      case TokenKind::LParen:
      case TokenKind::LBrace:
      case TokenKind::LBracket:
        ++brackets;
        break;
      case TokenKind::RParen:
      case TokenKind::RBrace:
      case TokenKind::RBracket:
        // A closing bracket at depth 0 belongs to something around this SELECT, so the SELECT ends
        // here without a FROM.
        if (brackets == 0) return {false, n};
        --brackets;
        break;
      case TokenKind::Semicolon:
      case TokenKind::End:
        // Also what ends the loop: peek_nth keeps answering the last token, End, however large n
        // grows.
        return {false, n};
      default:
        if (brackets == 0 && t.is_keyword("FROM"))
          return {peek_nth(n + 1).is_keyword("GRAPH_TABLE"), n};
    }
  }
}

QlResult<Statement> Parser::parse_statement() {
  const Token& first = peek();
  if (first.kind != TokenKind::Ident)
    return std::unexpected(
        syntax_here(kernel::str_cat("expected a statement, found `", first.to_text(), "`")));
  if (first.is_keyword("SELECT")) {
    // When this answers nothing the cursor is back on SELECT, where parse_any_select expects it.
    if (std::optional<Statement> system = parse_system_select()) return std::move(*system);
    return parse_any_select(false);
  }
  // Needs a name of its own, because `word` is a view into it for the rest of the function.
  const UpperText upper(first.text);
  const std::string_view word = upper.view();
  if (word == "CREATE") return parse_create();
  if (word == "ALTER") return parse_alter();
  if (word == "DROP") return parse_drop();
  if (word == "INSERT") return parse_insert();
  if (word == "UPDATE") return parse_update();
  if (word == "DELETE") return parse_delete();
  if (word == "SHOW") return parse_show();
  if (word == "SET" || word == "RESET") return parse_set();
  if (word == "EXPLAIN") {
    // EXPLAIN and the transaction words are consumed here; the other productions start with the
    // cursor on their own first word.
    advance();
    return parse_explain();
  }
  static constexpr std::string_view kTransactionWords[] = {"BEGIN", "START",    "COMMIT",
                                                           "END",   "ROLLBACK", "ABORT"};
  for (std::string_view transaction_word : kTransactionWords) {
    if (word == transaction_word) {
      advance();
      return parse_transaction_word(transaction_word);
    }
  }
  // Asked last, so a refusal row can never shadow a word that begins a supported statement.
  if (auto refusal = refuse_word(word)) return std::unexpected(std::move(*refusal));
  return std::unexpected(syntax_here(kernel::str_cat("`", word, "` does not begin a statement")));
}

namespace {

// The token vector a thread's parses share: each parse borrows it and gives it back, so the
// steady state allocates no token storage. A vector grown past kParserSpareTokens by a huge
// text is released instead of kept.
constexpr size_t kParserSpareTokens = 2048;
thread_local std::vector<Token> parser_spare_tokens;

// Holds a reference, so it must be declared after the Parser and thus be destroyed before it.
// Clearing keeps the capacity, which is what the next parse reuses, and it runs on failed parses
// too.
struct ParserTokenLoan {
  Parser& parser;
  ~ParserTokenLoan() {
    if (parser.tokens.capacity() <= kParserSpareTokens) {
      parser.tokens.clear();
      parser_spare_tokens = std::move(parser.tokens);
    }
  }
};

}  // namespace

QlResult<Statement> parse(std::string_view text) {
  uint64_t highest_param = 0;
  return parse(text, highest_param);
}

QlResult<Statement> parse(std::string_view text, uint64_t& highest_param) {
  ParseFacts facts;
  QlResult<Statement> statement = parse(text, facts);
  // Copied whether or not the parse succeeded.
  highest_param = facts.highest_param;
  return statement;
}

QlResult<Statement> parse(std::string_view text, ParseFacts& parse_facts) {
  Parser p(std::move(parser_spare_tokens));
  ParserTokenLoan loan{p};
  LexFacts facts;
  QlResult<void> lexed = tokenize_into(text, p.tokens, facts);
  // A successful scan ends with End, which is no token of the text.
  const size_t scanned = p.tokens.size() - (lexed ? 1 : 0);
  // A scan that fails midway still leaves its earlier tokens, so the first one is noted even then.
  // Empty text scans to End alone and leaves first_scanned false.
  if (scanned > 0) {
    const Token& first = p.tokens.front();
    parse_facts.first_scanned = true;
    parse_facts.first_offset = first.offset;
    if (first.kind == TokenKind::Ident) parse_facts.first_word = first.text.view();
  }
  // The constructor set `last` before the tokens were there. Without this second call `last` would
  // stay 0 and advance would never move the cursor.
  p.mark_last();
  p.graph_table_word = facts.graph_table_word;
  parse_facts.highest_param = facts.highest_param;
  // Every road returns `statement` itself, so it is built in the caller's place, never moved.
  QlResult<Statement> statement =
      lexed ? p.parse_statement() : QlResult<Statement>(std::unexpected(std::move(lexed.error())));
  if (!statement) return statement;
  // One `;` is optional; a second one, as in `COMMIT;;`, counts as text after the statement.
  p.eat(TokenKind::Semicolon);
  if (!p.at_end()) {
    // The leftover may be a refused clause rather than a second statement, so the refusal tables
    // are asked before the general message is given.
    if (auto refusal = p.refuse_here()) {
      statement = std::unexpected(std::move(*refusal));
    } else {
      statement = std::unexpected(
          p.syntax_here("one statement per call; the text continues after the first"));
    }
  }
  return statement;
}

}  // namespace zorvial::lang
