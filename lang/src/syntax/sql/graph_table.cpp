// SELECT over GRAPH_TABLE: the body is read first, since the outer select list written before
// FROM may name what it returns; then the cursor goes back to the list, and on to the clauses
// after the relation.
#include "lang/src/syntax/sql/graph_table.h"

#include "core/kernel/src/base/str.h"
#include "lang/src/refuse/refuse.h"
#include "lang/src/syntax/sql/gql_ast.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/select.h"

namespace zorvial::lang {

namespace {

// Puts `gql_mode` and `slot` back to what they were when the statement began, on every return.
struct GraphTableSettings {
  // Built at the start of parse_graph_table_select, so the saved values are the caller's. The
  // ZV_TRY exits return early from many points, and the destructor covers them all. The cursor is
  // not saved here: after a failure `pos` stays wherever the parse stopped.
  Parser& parser;
  bool gql_mode;
  std::optional<std::string> slot;
  explicit GraphTableSettings(Parser& p) : parser(p), gql_mode(p.gql_mode), slot(p.slot) {}
  GraphTableSettings(const GraphTableSettings&) = delete;
  GraphTableSettings& operator=(const GraphTableSettings&) = delete;
  ~GraphTableSettings() {
    parser.gql_mode = gql_mode;
    parser.slot = std::move(slot);
  }
};

// The refusal of a SQL/PGQ `COLUMNS (...)` at the top level of the body, looked for before any
// of the body is parsed so that it is reported before a syntax error inside the body.
std::optional<QlError> graph_table_columns_refusal(const Parser& p) {
  // The cursor must stand just after the opening parenthesis of the body, so depth 0 means
  // directly inside it. Nothing is consumed. The three bracket kinds share one counter and are not
  // matched against each other.
  int depth = 0;
  for (size_t n = 0;; ++n) {
    const Token& t = p.peek_nth(n);
    switch (t.kind) {
      case TokenKind::LParen:
      case TokenKind::LBrace:
      case TokenKind::LBracket:
        ++depth;
        break;
      case TokenKind::RParen:
      case TokenKind::RBrace:
      case TokenKind::RBracket:
        // A closer at depth 0 ends the body, so a COLUMNS written after the relation is not looked
        // at.
        if (depth == 0) return std::nullopt;
        --depth;
        break;
      case TokenKind::End:
        return std::nullopt;
      default:
        // `x.COLUMNS (` passes because a dot precedes the word, and a COLUMNS with no parenthesis
        // after it passes as a plain name. The `n > 0` test must come first, since `n - 1` would
        // wrap around at the first token.
        if (depth == 0 && t.is_keyword("COLUMNS") &&
            !(n > 0 && p.peek_nth(n - 1).kind == TokenKind::Dot) &&
            p.peek_nth(n + 1).kind == TokenKind::LParen)
          return refuse::gql("COLUMNS");
    }
  }
}

// Only looks at the current token. These words are also barred as unquoted aliases, so `) LEFT
// JOIN t` arrives here with LEFT unread.
bool graph_table_join_word(const Parser& p) {
  static constexpr std::string_view kJoinWords[] = {"JOIN",  "LEFT",  "FULL",   "INNER",
                                                    "RIGHT", "CROSS", "NATURAL"};
  for (std::string_view word : kJoinWords)
    if (p.at_keyword(word)) return true;
  return p.at(TokenKind::Comma);
}

}  // namespace

void OuterSelect::debug(DebugFmt& f) const {
  const auto expr = [](DebugFmt& g, const AstExpr& e) { e.debug(g); };
  const auto count = [](DebugFmt& g, const CountValue& c) { c.debug(g); };
  f.begin_struct("OuterSelect");
  f.field("distinct", [&](DebugFmt& g) { debug_bool(g, distinct); });
  f.field("star", [&](DebugFmt& g) { debug_bool(g, star); });
  f.field("items", [&](DebugFmt& g) {
    debug_list(g, items, [](DebugFmt& h, const OutputItem& item) { item.debug(h); });
  });
  f.field("filter", [&](DebugFmt& g) { debug_optional(g, filter, expr); });
  f.field("group_by", [&](DebugFmt& g) {
    debug_optional(g, group_by, [&](DebugFmt& h, const std::vector<AstExpr>& keys) {
      debug_list(h, keys, expr);
    });
  });
  f.field("having", [&](DebugFmt& g) { debug_optional(g, having, expr); });
  f.field("order_by", [&](DebugFmt& g) {
    debug_list(g, order_by, [](DebugFmt& h, const OrderItem& item) { item.debug(h); });
  });
  f.field("offset", [&](DebugFmt& g) { debug_optional(g, offset, count); });
  f.field("limit", [&](DebugFmt& g) { debug_optional(g, limit, count); });
  f.end_struct();
}

void GraphTableSelect::debug(DebugFmt& f) const {
  f.begin_struct("GraphTableSelect");
  f.field("graph", [&](DebugFmt& g) { g.quoted(graph); });
  f.field("body", [&](DebugFmt& g) { body.debug(g); });
  f.field("alias", [&](DebugFmt& g) {
    debug_optional(g, alias, [](DebugFmt& h, const std::string& a) { h.quoted(a); });
  });
  f.field("outer", [&](DebugFmt& g) {
    debug_optional(g, outer, [](DebugFmt& h, const OuterSelect& o) { o.debug(h); });
  });
  f.end_struct();
}

QlResult<GqlQuery> Parser::parse_gql_body() {
  GqlQuery body;
  // The first query is required and each NEXT demands another, so `a NEXT b NEXT c` yields three
  // entries and success never yields an empty list.
  body.unions.push_back(ZV_TRY(parse_gql_query()));
  while (eat_keyword("NEXT")) body.unions.push_back(ZV_TRY(parse_gql_query()));
  return body;
}

QlResult<void> Parser::expect_body_close() { return expect(TokenKind::RParen); }

QlResult<GraphTableSelect> Parser::parse_graph_table_select(size_t from_distance) {
  GraphTableSettings settings(*this);
  ZV_TRY(expect_keyword("SELECT"));
  const size_t list_pos = pos;
  // `from_distance` counts tokens from SELECT to FROM. In `SELECT a, b FROM`, with SELECT at 0, it
  // is 4; `list_pos` is 1, so `from_pos` is 1 + 4 - 1 = 4.
  const size_t from_pos = list_pos + from_distance - 1;
  // Steps past FROM, held to the last token so the cursor cannot leave the token list.
  pos = std::min(from_pos + 1, tokens.size() - 1);
  GraphTableSelect select;
  ZV_TRY(expect_keyword("GRAPH_TABLE"));
  ZV_TRY(expect(TokenKind::LParen));
  select.graph = ZV_TRY(name());
  gql_mode = true;
  if (std::optional<QlError> refusal = graph_table_columns_refusal(*this))
    return std::unexpected(std::move(*refusal));
  select.body = ZV_TRY(parse_gql_body());
  ZV_TRY(expect_body_close());
  // The alias is read in the caller's mode, not the body's.
  gql_mode = settings.gql_mode;
  if (eat_keyword("AS")) {
    select.alias = ZV_TRY(gql_name("the relation's alias"));
  } else if (at(TokenKind::QuotedIdent) ||
             (at(TokenKind::Ident) && is_relation_alias_word(UpperText(peek().text).view()))) {
    select.alias = ZV_TRY(gql_name("the relation's alias"));
  }
  const size_t resume_pos = pos;

  pos = list_pos;
  gql_mode = true;
  // Must be set before any outer expression is read: it lets `alias.column` be taken as the bare
  // column, in the list and in the clauses after the relation.
  slot = select.alias;
  OuterSelect outer;
  outer.distinct = eat_keyword("DISTINCT");
  // Checked before the list is read, where ON would otherwise be taken as the start of an item.
  if (outer.distinct && at_keyword("ON"))
    return std::unexpected(QlError::refused("DISTINCT ON", kDistinctOnReason, 1));
  SelectItems list = ZV_TRY(select_item_list(true, from_pos));
  outer.star = list.star;
  outer.items = std::move(list.items);
  // The list has to stop exactly on the FROM found earlier; leftover tokens are a syntax error.
  if (pos != from_pos) return std::unexpected(fail_expected("`,` or `FROM`"));

  // Back to the first token after the relation and its alias.
  pos = resume_pos;
  if (graph_table_join_word(*this)) return std::unexpected(refuse::sql("JOIN"));
  if (eat_keyword("WHERE")) outer.filter = ZV_TRY(or_expr());
  outer.group_by = ZV_TRY(group_by());
  if (eat_keyword("HAVING")) outer.having = ZV_TRY(or_expr());
  outer.order_by = ZV_TRY(order_by());
  // OFFSET and LIMIT may come in either order, each once. In `LIMIT 5 OFFSET 2 LIMIT 3` the loop
  // stops with the second LIMIT unread.
  for (;;) {
    if (!outer.offset && eat_keyword("OFFSET")) {
      outer.offset = ZV_TRY(limit_value("OFFSET"));
    } else if (!outer.limit && eat_keyword("LIMIT")) {
      outer.limit = ZV_TRY(limit_value("LIMIT"));
    } else {
      break;
    }
  }
  // `SELECT *` with no further clause leaves `outer` absent, while `SELECT * ... LIMIT 5` keeps
  // it. An alias alone does not count.
  const bool bare = !outer.distinct && outer.star && !outer.filter && !outer.group_by &&
                    !outer.having && outer.order_by.empty() && !outer.offset && !outer.limit;
  if (!bare) select.outer = std::move(outer);
  return select;
}

}  // namespace zorvial::lang
