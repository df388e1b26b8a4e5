// The parser: a cursor over one statement's token vector with the primitive
// operations every statement and expression grammar is written with, the statement entry
// `parse` and the dispatcher `parse_statement`.
//
// `Parser` is ONE class: each grammar adds its productions as member functions defined in
// its own .cpp file (the SELECT statement, the expression grammars, the later statements and
// the GQL parsers, which run on the same cursor while they read a GQL body written inside SQL).
//
// Conventions the productions keep:
//   - Keywords are not reserved: a keyword is an `Ident` whose ASCII upper-cased text equals it,
//     recognised only where a production asks for it; a `QuotedIdent` never is one.
//   - A failure is reported at the offset of the current token unless the production says
//     otherwise; a failed expectation first asks the refusal tables (`refuse_here`).
//   - Every recursive level counts one level on the one nesting counter (`enter`/`leave`); the
//     33rd level fails with "statement nests deeper than 32".
//   - The cursor never moves past the last token, `End`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/syntax/lexer/token.h"
#include "lang/src/syntax/sql/node_pool.h"
#include "lang/src/syntax/sql/word_set.h"

namespace zorvial::lang {

struct Statement;
// SELECT
struct SelectStatement;
struct SelectColumn;
struct SelectItem;
// aggregates, GROUP BY, HAVING
struct AggregateCall;
struct GroupByKey;
struct HavingComparison;
// ORDER BY and ranking
struct RankingExpr;
struct OrderKey;
struct PointArg;
// Value operands, geometry arguments, row expressions, text-search and spatial pieces, WHERE
// predicates.
struct ValueExpr;
struct GeoArg;
struct GeoFunc;
struct RowExpr;
using RowArgs = std::vector<RowExpr, NodeAllocator<RowExpr>>;  // as row_expr.h declares it
struct TimeAnchor;
struct IntervalValue;
enum class DatePart : uint8_t;
struct TsQuery;
enum class SpatialOp : uint8_t;
struct SpatialArgs;
struct BooleanFilter;
struct Predicate;
enum class CompareOp : uint8_t;
// CREATE statements, column types and rules.
struct ColumnType;
struct ColumnDef;
struct DefaultGenerator;
struct TableWith;
struct IndexKey;
// ALTER TABLE, DROP and the property graph statements.
struct AlterAction;
struct DropTableStatement;
struct EdgeEnd;
// The GQL syntax tree and SELECT over GRAPH_TABLE.
struct AstExpr;
struct GqlQuery;
struct GqlUnion;
struct GqlPart;
struct GqlStatement;
struct ReturnClause;
struct MatchClause;
struct PathPattern;
struct PatternElement;
struct NodePattern;
struct EdgePattern;
struct LabelExpr;
struct LabelTerm;
struct Quantifier;
enum class SelectorOrMode : uint8_t;
enum class EdgeDirection : uint8_t;
struct GraphTableSelect;
struct SearchCall;
struct SelectItems;
struct OrderItem;
struct RowCount;
enum class GqlCastType : uint8_t;

// The words that may begin a SQL refusal: every construct of `refuse::SQL_TABLE` (a word's index
// is its row's), then ALL, SIMILAR, GROUPING and AT, which begin the refusals read over two or
// three words.
extern const WordSet kSqlRefusalWords;

// The nesting limit: the 33rd level fails.
inline constexpr uint32_t kMaxDepth = 32;

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens_in) : tokens(std::move(tokens_in)) { mark_last(); }

  // ---- Fields, in order.
  std::vector<Token> tokens;  // the last one is End
  size_t pos = 0;             // the current token; never past the last
  // The index of the last token, so the cursor bounds a step by one compare rather than by the
  // vector's size (a division by the token's size); `mark_last` sets it once `tokens` is filled.
  size_t last = 0;
  uint32_t depth = 0;  // nesting counter of the recursive productions, limit 32
  // The current relation's alias while a SELECT over GRAPH_TABLE is parsed.
  std::optional<std::string> slot;
  uint8_t srid_mark = 0;  // 0 no explicit SRID, 1 SRID 4326 written or implied
  bool gql_mode = false;  // a GQL body or a GRAPH_TABLE's outer select is being parsed
  uint8_t cast_mark = 2;  // the spatial type of the last `::` cast: 2 none, 1 GEOMETRY, 0 GEOGRAPHY
  // False when the tokens hold no word GRAPH_TABLE (`parse` learns it from the scan), so that no
  // SELECT need search them for one (`select_reads_graph_table`).
  bool graph_table_word = true;
  // The last token whose row-function word was looked up, and the answer (kNoRowWord for none):
  // the select-list classifier and the row grammar both ask about the same function word. The
  // answer is one word, written and read whole, so that reading it back soon after the write
  // takes the written value from the store buffer.
  static constexpr uint32_t kNoRowWord = UINT32_MAX;
  mutable const Token* row_word_token = nullptr;
  mutable uint32_t row_word_answer = kNoRowWord;

  // ---- Cursor and lookahead (none fails).
  // The token at min(pos + n, last index); n = 0 is the current token.
  [[gnu::always_inline]] const Token& peek_nth(size_t n) const {
    const size_t i = pos + n;
    return tokens.data()[i < last ? i : last];
  }
  [[gnu::always_inline]] const Token& peek() const { return tokens.data()[pos]; }
  // Notes the index of the last token after `tokens` is filled or replaced.
  void mark_last() {
    last = tokens.empty() ? 0 : tokens.size() - 1;
    row_word_token = nullptr;
  }
  // The row-function table index of a word token (kNoRowWord for none), remembered for the last
  // token asked about.
  [[gnu::always_inline]] uint32_t row_word_at(const Token& word) const {
    if (row_word_token == &word) return row_word_answer;
    return row_word_lookup(word);
  }
  // `row_word_at` of a token not last asked about.
  uint32_t row_word_lookup(const Token& word) const;
  // `Token::keyword` of the current token / of the token `peek_nth(n)` gives.
  std::optional<std::string> peek_keyword() const { return peek().keyword(); }
  std::optional<std::string> peek_keyword_at(size_t n) const { return peek_nth(n).keyword(); }
  // Allocation-free keyword tests: the current token / the token n ahead is an `Ident` whose
  // upper-cased text is `upper`.
  // Inline everywhere, so each test against a written keyword is settled by its length first.
  [[gnu::always_inline]] bool at_keyword(std::string_view upper) const {
    return peek().is_keyword(upper);
  }
  [[gnu::always_inline]] bool keyword_at(size_t n, std::string_view upper) const {
    return peek_nth(n).is_keyword(upper);
  }
  [[gnu::always_inline]] bool at(TokenKind kind) const { return peek().kind == kind; }
  bool at_end() const { return peek().kind == TokenKind::End; }
  // The current token; advances by one (not past the last token). The token stays where it is
  // (the vector never changes while a statement is parsed), so reading a field copies nothing.
  const Token& next_token() {
    const Token& t = peek();
    advance();
    return t;
  }
  [[gnu::always_inline]] void advance() { pos += pos < last; }
  // The byte offset of the current token.
  uint64_t offset() const { return peek().offset; }

  // ---- Matching.
  // When the current token equals `token` (token equality: kind, and text, value or index),
  // advances and returns true; else false without moving.
  bool eat(const Token& token);
  [[gnu::always_inline]] bool eat(TokenKind kind) {  // a kind without payload
    if (peek().kind != kind) return false;
    advance();
    return true;
  }
  // When the current token is an Ident whose upper-cased text is `upper`, advances; else false.
  [[gnu::always_inline]] bool eat_keyword(std::string_view upper) {
    if (!peek().is_keyword(upper)) return false;
    advance();
    return true;
  }
  // `eat`, else the refusal `refuse_here` finds, else the syntax error "expected `{}`, found
  // `{}`" (the texts of the expected and the current token).
  QlResult<void> expect(const Token& token);
  // Inline with the failure out of line, so a met expectation costs a compare and a step.
  [[gnu::always_inline]] QlResult<void> expect(TokenKind kind) {
    if (eat(kind)) [[likely]]
      return {};
    return expect_failure(kind);
  }
  [[gnu::always_inline]] QlResult<void> expect_keyword(std::string_view upper) {
    if (eat_keyword(upper)) [[likely]]
      return {};
    return expect_keyword_failure(upper);
  }

  // ---- Refusal detection.
  // The refusal of the keyword at the cursor (`refuse_word`); else, outside GQL, the refusal of
  // `&&`, `@>`, `<+>`, `->`, `->>`, `#>`, `#>>` or `~` at the cursor; else nothing.
  std::optional<QlError> refuse_here() const;
  // The refusal of `word` (the upper-cased keyword at the cursor), looking at the two words
  // after it for ALL SHORTEST, SIMILAR TO, GROUPING SETS, AT TIME ZONE (and in GQL mode,
  // OPTIONAL { and OPTIONAL CALL); else the table row of the word, or nothing.
  std::optional<QlError> refuse_word(std::string_view word) const;
  // The refusal of the keyword at the cursor; nothing for a token that is not an Ident. Inline:
  // nearly every name asks it, and outside GQL one probe of the SQL refusal words answers
  // nothing for almost every word.
  [[gnu::always_inline]] std::optional<QlError> refuse_at_cursor() const {
    const Token& t = peek();
    if (t.kind != TokenKind::Ident) return std::nullopt;
    if (!gql_mode && !kSqlRefusalWords.find(t.text)) return std::nullopt;
    return refuse_word_at_cursor();
  }
  // `refuse_word` of the current token's text upper-cased: the rare road of `refuse_at_cursor`.
  std::optional<QlError> refuse_word_at_cursor() const;

  // ---- Names.
  // One name of one or two dotted parts (each an Ident, checked against the refusal tables, or
  // a QuotedIdent): the LAST part as written. A third part is unsupported; a part holding a NUL
  // byte is the syntax error "a name cannot contain NUL" at the name's first token.
  QlResult<std::string> name();
  // `name`, answering the last part as a view of its token's text (valid while the tokens are).
  QlResult<std::string_view> name_text();
  // `table` or `schema.table` as the internal qualified name (`qualify_name`: the bare name
  // for the schema public in any case, else schema, NUL, name).
  QlResult<std::string> table_name();

  // ---- Nesting guard.
  // Counts one level; past 32 the syntax error "statement nests deeper than 32" at the current
  // token (the level stays counted: `leave` releases it either way).
  QlResult<void> enter() {
    if (++depth > kMaxDepth) return std::unexpected(depth_error());
    return {};
  }
  // The error of a level past the limit, at the current token.
  QlError depth_error() const;
  void leave() {
    if (depth > 0) --depth;
  }
  // enter() in a scope whose end releases the level: `auto level = nest(); if (!level.ok())
  // return std::unexpected(level.error());`.
  class Level {
   public:
    explicit Level(Parser& p) : p_(&p), entered_(p.enter()) {}
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    ~Level() { p_->leave(); }
    bool ok() const { return entered_.has_value(); }
    QlError error() const { return entered_.error(); }

   private:
    Parser* p_;
    QlResult<void> entered_;
  };

  // ---- Errors at the cursor.
  QlError syntax_here(std::string message) const {
    return QlError::syntax(std::move(message), offset());
  }
  // "expected `{expected}`, found `{current}`" after offering `refuse_here`.
  QlError expected_error(std::string_view expected) const;
  // `expected_error` of the written form of `kind`.
  QlError expected_kind_error(TokenKind kind) const;
  // The failed results of `expect` and `expect_keyword`.
  [[gnu::noinline, gnu::cold]] QlResult<void> expect_failure(TokenKind kind) const;
  [[gnu::noinline, gnu::cold]] QlResult<void> expect_keyword_failure(std::string_view upper) const;

  // ---- Statement entry and dispatch.
  // The dispatcher by first word.
  QlResult<Statement> parse_statement();
  // From the token after SELECT, with a bracket depth: true when the first FROM at depth 0 is
  // followed by the keyword GRAPH_TABLE; with the number of tokens from SELECT to that FROM.
  std::pair<bool, size_t> select_reads_graph_table() const;

  // ---- SELECT over one table (select.cpp).
  QlResult<SelectStatement> parse_select();
  // `parse_select` into `select`, a default-built statement (left partly filled on failure).
  QlResult<void> parse_select_into(SelectStatement& select);
  // On SELECT: a SELECT over GRAPH_TABLE (GraphSelect), else one over a table (Select), or with
  // `explain` their EXPLAIN twins.
  QlResult<Statement> parse_any_select(bool explain);
  QlResult<SelectColumn> select_column();
  QlResult<SelectItem> select_item();
  // `select_column` / `select_item` into a default-built column / item.
  QlResult<void> select_column_into(SelectColumn& column);
  QlResult<void> select_item_into(SelectItem& item);
  bool select_item_is_row_expression() const;
  bool select_item_is_ranking() const;

  // ---- Aggregate calls, GROUP BY and HAVING (aggregate.cpp).
  // Nothing (and nothing consumed) unless COUNT, SUM, MIN, MAX or AVG and `(` stand at the
  // cursor.
  QlResult<std::optional<AggregateCall>> aggregate_call();
  QlResult<GroupByKey> group_by_key();
  QlResult<std::vector<HavingComparison>> having_clause();

  // ---- ORDER BY and ranking expressions (ranking.cpp).
  // A ranking expression at precedence level 0 (outermost) to 3 (the primary).
  QlResult<RankingExpr> ranking_expr(int level);
  // The `_into` forms read their node into `out` (any value before).
  QlResult<void> ranking_expr_into(int level, RankingExpr& out);
  QlResult<void> ranking_primary_into(RankingExpr& out);
  QlResult<void> ranking_word_into(RankingExpr& out);
  // The word at the cursor, the refusal tables already asked.
  QlResult<RankingExpr> ranking_word();
  // The point argument of ST_Distance: `, geometry`, geography on one side.
  QlResult<GeoArg> st_distance_point();
  QlResult<OrderKey> order_by_key();
  // The direction word after an ORDER BY key, in SQL and in GQL: true after DESC, false after
  // ASC or no word.
  bool order_descending();

  // ==== Value operands (value_expr.cpp), geometry arguments and casts (geo_arg.cpp).
  // A literal, parameter, NULL, TRUE, FALSE, negated number or scalar subquery by key, with
  // the `::type` suffixes after a literal.
  QlResult<ValueExpr> value_operand();
  // value_operand read into `out` (any value before).
  QlResult<void> value_operand_into(ValueExpr& out);
  // From the `(` of `(SELECT column FROM table WHERE _key = value)`.
  QlResult<void> scalar_subquery_into(ValueExpr& out);
  // `name` as a view of the name's last part, the text of the last token it consumed, read
  // without building a string. `screened`: the caller has already offered the current word to
  // the refusal tables (which then find nothing, as `name` would).
  // Inline for the common name, one unquoted word that no refusal table holds (outside GQL);
  // every other name takes `column_name_view_full`, which answers the same for that one.
  [[gnu::always_inline]] QlResult<std::string_view> column_name_view(bool screened) {
    const Token& first = peek();
    if (first.kind == TokenKind::Ident && peek_nth(1).kind != TokenKind::Dot &&
        (screened || (!gql_mode && !kSqlRefusalWords.find(first.text)))) [[likely]] {
      advance();
      return std::string_view(first.text);
    }
    return column_name_view_full(screened);
  }
  QlResult<std::string_view> column_name_view_full(bool screened);
  // Zero or more `::type` suffixes; sets cast_mark. `cast_value`: the literal they follow.
  QlResult<void> cast_suffix(const ValueExpr* cast_value = nullptr);
  // A geometry constructor, literal or parameter; sets srid_mark and cast_mark.
  QlResult<GeoArg> geometry_arg();

  // ==== Row expressions (row_grammar.cpp) and time anchors, INTERVAL (time_interval.cpp).
  // The additive level (+, -, ||), counting one nesting level.
  QlResult<RowExpr> row_expression();
  // The `_into` forms read their node into `out` (any value before).
  QlResult<void> row_expression_into(RowExpr& out);
  QlResult<void> row_primary_into(RowExpr& out);
  // A literal with any number of leading minus signs, one nesting level per sign.
  QlResult<ValueExpr> row_literal();
  // The `::` casts after `expr`, each wrapping it.
  QlResult<void> row_casts_into(RowExpr& expr);
  // `(` arguments `)`, appended to `args`.
  QlResult<void> row_argument_list_into(RowArgs& args);
  // The function of the table entry `word` (its index in ROW_FUNCTION_NAMES); false,
  // consuming nothing, for the time words (NOW, CURRENT_DATE, ...) the table also holds.
  QlResult<bool> row_function_into(RowExpr& out, uint32_t word);
  QlResult<RowExpr> row_geo_function(GeoFunc func, const std::string& lower_word);
  // Nothing, consuming nothing, unless CURRENT_TIMESTAMP, CURRENT_DATE or NOW is at the cursor.
  QlResult<std::optional<TimeAnchor>> time_anchor();
  // INTERVAL 'text' in microseconds.
  QlResult<int64_t> interval_literal();
  QlResult<IntervalValue> interval_value();
  QlResult<DatePart> extract_field();

  // ==== Text-search and spatial pieces (text_spatial.cpp).
  QlResult<void> text_search_config();
  QlResult<std::string> tsvector_column();
  QlResult<TsQuery> tsquery_arg();
  // REQUIRES: the current token is a word.
  QlResult<SpatialOp> spatial_op();
  // After the operator word, `(` and the column with its casts: the rest up to `)`.
  QlResult<SpatialArgs> spatial_args(SpatialOp op);

  // ==== WHERE predicates (boolean_filter.cpp, comparison.cpp).
  QlResult<BooleanFilter> predicate_or();
  // The `_into` forms read their node into `out`, which holds a placeholder leaf (any value
  // for the filter levels; for the leaf forms, a Predicate without casts).
  QlResult<void> predicate_or_into(BooleanFilter& out);
  QlResult<void> predicate_and_into(BooleanFilter& out);
  QlResult<void> predicate_not_into(BooleanFilter& out);
  QlResult<BooleanFilter> exists_predicate();
  // One leaf; sets `negate` to 1 for NOT IN.
  QlResult<void> predicate_leaf_into(Predicate& out, uint8_t& negate);
  QlResult<void> function_predicate_into(Predicate& out, std::string_view word);
  QlResult<void> column_predicate_into(Predicate& out, uint8_t& negate);
  // `column`: a view of the column's token text.
  QlResult<void> column_form_into(Predicate& out, std::string_view column, bool date_cast,
                                  uint8_t& negate);
  QlResult<Predicate> constant_predicate();
  // The bare word TRUE or FALSE as a whole leaf: its truth, consumed; nothing, consuming
  // nothing, for any other token or for the word followed by a comparison, `.` or `::`.
  std::optional<bool> boolean_word_predicate();
  QlResult<CompareOp> comparison_op(std::string_view left);
  QlResult<std::string> json_member_name();
  std::optional<QlError> refuse_operator() const;
  QlResult<void> in_predicate_into(Predicate& out, std::string_view column);
  QlResult<Predicate> search_predicate();
  QlResult<Predicate> tsvector_predicate();

  // ==== CREATE statements (create_table.cpp, create_index.cpp), column types and rules
  // (column_type.cpp).
  // From CREATE: the statement its next word names, or the refusal or syntax error of that word.
  QlResult<Statement> parse_create();
  // From TABLE / SCHEMA / the INDEX or UNIQUE after CREATE, to the first token after the
  // statement.
  QlResult<Statement> create_table();
  QlResult<Statement> create_schema();
  QlResult<Statement> create_index();
  // From the `(` after WITH to after its `)`.
  QlResult<TableWith> table_with();
  // `(` name { `,` name } `)`.
  QlResult<std::vector<std::string>> paren_name_list();
  // From after the `(` of a btree key list to its closing `)`, left unread.
  QlResult<IndexKey> index_key();
  // After a vector index's column: consumes VECTOR_COSINE_OPS, refuses another VECTOR_ class.
  QlResult<void> opclass();
  // From the type word to after the type's last token.
  QlResult<ColumnType> column_type();
  // From the column name to the first token that is not part of the definition.
  QlResult<ColumnDef> column_def();
  // From the token after DEFAULT.
  QlResult<DefaultGenerator> default_generator();

  // ==== Writes, constructor calls and the statements of a connection (constructor_call.cpp,
  // insert.cpp, update_delete.cpp, explain.cpp, transaction_words.cpp, show.cpp, set.cpp,
  // system_select.cpp).
  // A pgcrypto call (HMAC, CRYPT, DIGEST, ENCODE, DECODE, GEN_SALT, GEN_RANDOM_BYTES and `(`);
  // nothing, consuming nothing, at any other token.
  QlResult<std::optional<ValueExpr>> pgcrypto_call();
  // Whether a pgcrypto word and `(` stand at the token `peek_nth(n)` gives; consumes nothing.
  bool pgcrypto_call_at(size_t n) const;
  // Whether a geometry-constructor word and `(` stand at the cursor; consumes nothing.
  bool at_geometry_constructor() const;
  // A value INSERT or UPDATE writes: a pgcrypto call, a geometry constructor carrying SRID 4326,
  // or a value operand.
  QlResult<ValueExpr> write_value();
  // An item of a SELECT without FROM: a pgcrypto call, a string, a number or a parameter;
  // nothing, consuming nothing, at any other token.
  QlResult<std::optional<ValueExpr>> constant_item();
  QlResult<Statement> parse_insert();
  QlResult<Statement> parse_update();
  QlResult<Statement> parse_delete();
  // Just after WHERE: the value of exactly `_key = value` ending the statement (or followed by
  // RETURNING); otherwise nothing, with the cursor back where it was. Never fails.
  std::optional<ValueExpr> key_predicate();
  // The unsupported "{word} ... RETURNING" error when RETURNING stands at the cursor.
  std::optional<QlError> refuse_returning(std::string_view word) const;
  // Eats CASCADE (true) or else RESTRICT if present (false).
  bool cascade_mode();
  // Just after WHERE: one predicate flattened into its conjuncts.
  QlResult<std::vector<BooleanFilter>> where_filters();
  // After EXPLAIN: the explained statement's EXPLAIN variant.
  QlResult<Statement> parse_explain();
  // After BEGIN / START / COMMIT or END / ROLLBACK or ABORT (the word `first`, upper case).
  QlResult<Statement> parse_transaction_word(std::string_view first);
  QlResult<Statement> parse_show();
  // On SET or RESET.
  QlResult<Statement> parse_set();
  // On SELECT: the system-function SELECT, or nothing with the cursor where it was.
  std::optional<Statement> parse_system_select();
  // The text forms of every token up to the first `;` or End, joined by single spaces.
  std::string parse_words_until_end();

  // ==== ALTER TABLE and DROP (alter_table.cpp, drop.cpp), property graphs (property_graph.cpp).
  // REQUIRES: the cursor on ALTER. AlterTable, AddUnique, or CreatePropertyGraph with `alter`.
  QlResult<Statement> parse_alter();
  // The rest of ALTER TABLE, from the token after TABLE: AlterTable or AddUnique.
  QlResult<Statement> parse_alter_table();
  // The one action after the table name.
  QlResult<AlterAction> alter_action();
  // Consumes IF EXISTS (EXISTS expected after IF) and answers true; else nothing and false.
  QlResult<bool> if_exists();
  // REQUIRES: the cursor on DROP. DropTable, DropIndex, DropSchema or DropPropertyGraph.
  QlResult<Statement> parse_drop();
  // The rest of DROP TABLE, from the token after TABLE: [IF EXISTS] name [CASCADE | RESTRICT].
  QlResult<DropTableStatement> parse_drop_table();
  // REQUIRES: the cursor on PROPERTY (after CREATE, or after ALTER with `alter`).
  // CreatePropertyGraph, with `alter` set for ALTER PROPERTY GRAPH ... ADD.
  QlResult<Statement> parse_property_graph(bool alter);
  QlResult<Statement> parse_create_property_graph();
  // Refuses AS and KEY at the cursor; consumes nothing.
  QlResult<void> refuse_element_alias_or_key();
  // `word` (SOURCE or DESTINATION) KEY (column) REFERENCES table [(_key)].
  QlResult<EdgeEnd> edge_end(std::string_view word);
  // The clauses after an element's table: an edge entry's one LABEL, which it returns.
  QlResult<std::optional<std::string>> element_tail(bool edge);

  // ==== The GQL expression grammar (gql_expr_grammar.cpp): the operator levels from OR down
  // to unary minus over the GQL primaries, and the list pieces of a RETURN and of the SELECT
  // around a GRAPH_TABLE. Every node an operator level or a cast suffix builds is held under
  // kMaxOperatorChain by its height: the operator that would pass it fails with "an expression
  // chains more than 256 operators" at that operator.
  QlResult<AstExpr> or_expr();
  QlResult<AstExpr> and_expr();
  QlResult<AstExpr> not_expr();
  QlResult<AstExpr> in_expr();
  QlResult<AstExpr> concat_expr();
  // level 0 additive (+ -), 1 multiplicative (* / %), 2 power (^).
  QlResult<AstExpr> binary_level(int level);
  QlResult<AstExpr> neg_expr();
  // After `(`: expressions separated by `,`, then `)`.
  QlResult<std::vector<AstExpr>> paren_expr_list();
  // `*` alone, or items; an unquoted or quoted name after an item is its output name when
  // `bounded` and the cursor is not at `bound`, and after AS always.
  QlResult<SelectItems> select_item_list(bool bounded, size_t bound);
  // GROUP BY e, ...; nothing (not an empty list) without GROUP BY.
  QlResult<std::optional<std::vector<AstExpr>>> group_by();
  // ORDER BY e [ASC | DESC], ...; empty without ORDER BY.
  QlResult<std::vector<OrderItem>> order_by();
  // The count after LIMIT or OFFSET (`what`): a whole number below 2^53 or `$n`.
  QlResult<RowCount> limit_value(std::string_view what);
  // An identifier lower-cased (ASCII) or a quoted identifier as written; NUL refused.
  QlResult<std::string> gql_name(std::string_view what);
  // The refusal at the cursor, else "expected {what}, found `{token}`". Consumes nothing.
  QlError fail_expected(std::string_view what) const;
  // Both keywords consumed when both stand at the cursor; else nothing consumed.
  bool eat_keyword_pair(std::string_view first, std::string_view second);
  // The syntax error of an operator that would pass kMaxOperatorChain, at byte `at`.
  static QlError chain_error(uint64_t at);

  // ==== The GQL pieces of the SQL parser (gql_pieces.cpp).
  // By the upper-cased name at the cursor: BM25, the ST_ predicates, TO_TSVECTOR ... @@ and
  // ST_DISTANCE as a SearchCall; nothing, consuming nothing, for any other name.
  QlResult<std::optional<SearchCall>> gql_st_call(std::string_view upper);
  // After `::` or AS: the target type of a GQL cast.
  QlResult<GqlCastType> gql_cast_type();
  // After CASE: [operand] WHEN ... THEN ... [ELSE ...] END.
  QlResult<AstExpr> case_expr();

  // ==== The GQL primaries (lang/src/syntax/gql/gql_primary.cpp): literals, parameters, names
  // and properties, the pack's calls, CASE, lists, parentheses, EXISTS, and postfix casts.
  QlResult<AstExpr> parse_gql_primary();
  // The `::` suffixes after a primary: `::vector [(n)]` keeps the expression, any other type
  // wraps it in a Cast.
  QlResult<AstExpr> gql_postfix_casts(AstExpr expr);
  // A call: the cursor on the name (`upper`, upper-cased) with `(` after it.
  QlResult<AstExpr> gql_call(const std::string& upper);

  // ==== SELECT over GRAPH_TABLE (graph_table.cpp).
  // REQUIRES: the cursor on SELECT; `from_distance` tokens from SELECT to the FROM before
  // GRAPH_TABLE. On success the cursor stands after the last clause read; `gql_mode` and `slot`
  // are put back either way.
  QlResult<GraphTableSelect> parse_graph_table_select(size_t from_distance);
  // One UNION chain, then one more after each NEXT.
  QlResult<GqlQuery> parse_gql_body();
  // The `)` after the body.
  QlResult<void> expect_body_close();

  // ==== The GQL statement level (lang/src/syntax/gql/gql_statement.cpp).
  // One UNION chain of parts; a chain takes one kind, ALL or DISTINCT (mixed UNION refused).
  QlResult<GqlUnion> parse_gql_query();
  // Statements, then RETURN and its clause.
  QlResult<GqlPart> parse_gql_part();
  // Statements until the word at the cursor starts none (possibly none).
  QlResult<std::vector<GqlStatement>> parse_gql_statements();
  // REQUIRES: the cursor on CALL. One nesting level from the CALL to its body's `}`.
  QlResult<GqlStatement> parse_gql_call();
  // Everything after RETURN: DISTINCT, items, GROUP BY, ORDER BY, OFFSET, LIMIT, in that order.
  QlResult<ReturnClause> parse_return_clause();
  // Path patterns separated by `,` and an optional WHERE; `optional` is stored as is.
  QlResult<MatchClause> match_clause(bool optional);

  // ==== Path patterns (lang/src/syntax/gql/path_pattern.cpp).
  QlResult<PathPattern> parse_path_pattern();
  // Consumes the words of a selector or path mode; nothing when none stands at the cursor.
  std::optional<SelectorOrMode> parse_selector_or_mode();
  // REQUIRES: the cursor on the `(` of a group, another `(` after it.
  QlResult<PatternElement> parse_pattern_group();
  QlResult<NodePattern> parse_node_pattern();
  // REQUIRES: the cursor on `-`, `->` or `<-`. The edge without its quantifier.
  QlResult<EdgePattern> parse_edge_pattern();
  // After `[`: variable, labels, WHERE, COST and the `]`.
  QlResult<EdgePattern> parse_edge_filler(EdgeDirection direction);
  // A name unless the word is WHERE, COST, IS or AS; nothing at any other token.
  QlResult<std::optional<std::string>> parse_element_variable();
  QlResult<std::optional<LabelExpr>> parse_label_expr();
  QlResult<LabelTerm> parse_label_term();
  QlResult<std::optional<Quantifier>> parse_quantifier();
  QlResult<uint32_t> parse_quantifier_bound();

  // ==== GQL names and the EXISTS body (lang/src/syntax/gql/gql_body.cpp, path_pattern.cpp).
  // An identifier folded to lower case (ASCII), or a quoted identifier as written; a NUL byte
  // is "a name cannot contain NUL"; any other token fails with `what` (`fail_expected`).
  QlResult<std::string> variable_name(std::string_view what);
  // An identifier or quoted identifier exactly as written (labels, property names).
  QlResult<std::string> label_name(std::string_view what);
  // `name`, `variable.property`, or inside the outer select `alias.column` as `column`.
  QlResult<AstExpr> parse_property_ref();
  // REQUIRES: the cursor on `{` after EXISTS. The Exists node of the body's statements.
  QlResult<AstExpr> parse_exists_body();
};

// ok, or the unsupported error naming the first of an aggregate in an item, GROUP BY, ORDER BY,
// OFFSET or LIMIT in the RETURN of an EXISTS body.
QlResult<void> check_exists_return(const ReturnClause& ret);

// The one entry from statement text to a parsed statement: tokenize, dispatch, accept one `;`
// and require the end of the text.
QlResult<Statement> parse(std::string_view text);
// As `parse`, also setting `highest_param` to the largest n of a `$n` the text names (0: none),
// the count of parameters the statement takes.
QlResult<Statement> parse(std::string_view text, uint64_t& highest_param);

// What one parse notes of its text beside the statement, whether or not the parse succeeds.
struct ParseFacts {
  uint64_t highest_param = 0;  // the largest n of a `$n` the text names; 0: none
  // The first token the scan made, if it made one (a scan that fails at its first token makes
  // none): its byte offset and, for an Ident, its text as written (a view into the text).
  bool first_scanned = false;
  uint64_t first_offset = 0;
  std::string_view first_word;
};
// As `parse`, filling `facts`.
QlResult<Statement> parse(std::string_view text, ParseFacts& facts);

}  // namespace zorvial::lang
