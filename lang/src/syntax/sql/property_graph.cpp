// CREATE PROPERTY GRAPH and ALTER PROPERTY GRAPH ... ADD.
//
// Vertex and edge clauses may alternate and repeat; their tables accumulate in written order.
// Whether an end's table is a vertex table, whether a table is named twice and whether the
// graph exists are the compiler's to check.
#include "lang/src/syntax/sql/property_graph.h"

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

// Reads the body of a property graph statement into one CreatePropertyGraphStatement and prints
// that payload in debug form. parse_property_graph runs the clause loop and reads each table name;
// for an edge it then calls edge_end twice, and element_tail closes vertex and edge elements
// alike. These methods share the parser's token cursor, so the order of their calls is the
// grammar. An error leaves through ZV_TRY or a direct return, and the partly filled statement is
// dropped with it.
void EdgeEnd::debug(DebugFmt& f) const {
  f.begin_struct("EdgeEnd");
  f.field("key_column", [&](DebugFmt& g) { g.quoted(key_column); });
  f.field("table", [&](DebugFmt& g) { g.quoted(table); });
  f.end_struct();
}

void EdgeTableDef::debug(DebugFmt& f) const {
  f.begin_struct("EdgeTableDef");
  f.field("table", [&](DebugFmt& g) { g.quoted(table); });
  f.field("source", [&](DebugFmt& g) { source.debug(g); });
  f.field("destination", [&](DebugFmt& g) { destination.debug(g); });
  f.field("label", [&](DebugFmt& g) {
    debug_optional(g, label, [](DebugFmt& h, const std::string& text) { h.quoted(text); });
  });
  f.end_struct();
}

void CreatePropertyGraphStatement::debug(DebugFmt& f) const {
  f.begin_struct("CreatePropertyGraphStatement");
  f.field("name", [&](DebugFmt& g) { g.quoted(name); });
  f.field("vertex_tables", [&](DebugFmt& g) {
    debug_list(g, vertex_tables, [](DebugFmt& h, const std::string& table) { h.quoted(table); });
  });
  f.field("edge_tables", [&](DebugFmt& g) {
    debug_list(g, edge_tables, [](DebugFmt& h, const EdgeTableDef& edge) { edge.debug(h); });
  });
  f.field("alter", [&](DebugFmt& g) { debug_bool(g, alter); });
  f.end_struct();
}

namespace {

// A qualified table name as a message shows it: `schema.table`, never the internal NUL byte
// (a message crosses the C boundary as a NUL-terminated string).
std::string property_graph_table_text(std::string_view qualified) {
  // A table part as long as the whole input means that no schema was split off, so the name goes
  // out as it is. For schema `s` and table `t` the lengths differ and the text becomes `s.t`.
  auto [schema, table] = split_qualified_name(qualified);
  if (table.size() == qualified.size()) return std::string(qualified);
  return kernel::str_cat(schema, ".", table);
}

}  // namespace

// Only looks at the cursor and consumes nothing, so it can run at several places in one element:
// an edge table asks it before SOURCE and again after DESTINATION.
QlResult<void> Parser::refuse_element_alias_or_key() {
  if (at_keyword("AS"))
    return std::unexpected(QlError::unsupported(
        "an element table's alias: a table is its own element here, named by its own name"));
  if (at_keyword("KEY"))
    return std::unexpected(
        QlError::unsupported("KEY (...) on an element table: the table's PRIMARY KEY is the "
                             "element key (docs/core/EDGE_TABLES.md §3)"));
  return {};
}

QlResult<EdgeEnd> Parser::edge_end(std::string_view word) {
  ZV_TRY(expect_keyword(word));
  ZV_TRY(expect_keyword("KEY"));
  ZV_TRY(expect(TokenKind::LParen));
  EdgeEnd end;
  end.key_column = ZV_TRY(name());
  // Tested before the closing parenthesis is expected, so that `KEY (a, b)` gets this explanation
  // and not a plain syntax error at the comma.
  if (at(TokenKind::Comma))
    return std::unexpected(QlError::unsupported(
        kernel::str_cat(word, " KEY with two columns: an end names one row, by its key")));
  ZV_TRY(expect(TokenKind::RParen));
  ZV_TRY(expect_keyword("REFERENCES"));
  end.table = ZV_TRY(table_name());
  // The column list is optional and leaves no trace in the result: `REFERENCES people` and
  // `REFERENCES people (_key)` give equal EdgeEnd values, while `REFERENCES people (id)` is
  // refused.
  if (eat(TokenKind::LParen)) {
    std::string column = ZV_TRY(name());
    ZV_TRY(expect(TokenKind::RParen));
    if (column != "_key")
      return std::unexpected(QlError::unsupported(
          kernel::str_cat(word, " KEY ... REFERENCES ", property_graph_table_text(end.table), " (",
                          column, "): an end names a row by its key, `_key`")));
  }
  return end;
}

QlResult<std::optional<std::string>> Parser::element_tail(bool edge) {
  ZV_TRY(refuse_element_alias_or_key());
  std::optional<std::string> label;
  for (;;) {
    // The `!label` test lets one LABEL through. In `LABEL a LABEL b` the second falls to the
    // refusal below, as does the first LABEL of a vertex table.
    if (edge && !label && at_keyword("LABEL")) {
      advance();
      label = ZV_TRY(name());
      continue;
    }
    if (at_keyword("LABEL") || at_keyword("NO") || at_keyword("DEFAULT") ||
        at_keyword("PROPERTIES"))
      return std::unexpected(QlError::unsupported(kernel::str_cat(
          "`", *peek_keyword(),
          "` on a property graph element: the label of an edge table is its own name or one "
          "LABEL, the label of a vertex table is its name, and the properties are the table's "
          "columns (docs/core/EDGE_TABLES.md §6)")));
    // Any other token is left unread for the caller, which expects a comma or the closing
    // parenthesis next.
    return label;
  }
}

QlResult<Statement> Parser::parse_property_graph(bool alter) {
  ZV_TRY(expect_keyword("PROPERTY"));
  ZV_TRY(expect_keyword("GRAPH"));
  CreatePropertyGraphStatement graph;
  graph.name = ZV_TRY(name());
  graph.alter = alter;
  for (;;) {
    if (alter) {
      if (at_keyword("DROP") || at_keyword("ALTER"))
        return std::unexpected(QlError::unsupported(
            kernel::str_cat("ALTER PROPERTY GRAPH ... ", *peek_keyword(),
                            ": an edge table stays bound to its label once declared "
                            "(docs/core/EDGE_TABLES.md §2.3); ADD is the form")));
      // Under ALTER each clause needs its own ADD, as in `ADD VERTEX TABLES (a) ADD EDGE TABLES
      // (...)`; a clause without it ends the loop.
      if (!eat_keyword("ADD")) break;
    }
    bool vertex = at_keyword("VERTEX") || at_keyword("NODE");
    if (!vertex && !at_keyword("EDGE") && !at_keyword("RELATIONSHIP")) break;
    advance();
    ZV_TRY(expect_keyword("TABLES"));
    ZV_TRY(expect(TokenKind::LParen));
    do {
      std::string table = ZV_TRY(table_name());
      if (vertex) {
        ZV_TRY(element_tail(false));
        graph.vertex_tables.push_back(std::move(table));
        // In a do-while, `continue` jumps to the condition, so the comma after a vertex table is
        // still eaten and the next table read.
        continue;
      }
      EdgeTableDef edge;
      edge.table = std::move(table);
      // Needed ahead of the ends: without it an alias or KEY after the table name would fail as a
      // missing SOURCE.
      ZV_TRY(refuse_element_alias_or_key());
      edge.source = ZV_TRY(edge_end("SOURCE"));
      edge.destination = ZV_TRY(edge_end("DESTINATION"));
      edge.label = ZV_TRY(element_tail(true));
      graph.edge_tables.push_back(std::move(edge));
    } while (eat(TokenKind::Comma));
    ZV_TRY(expect(TokenKind::RParen));
  }
  // A clause that was read holds at least one table, so two empty lists mean that no clause was
  // read at all, as in `CREATE PROPERTY GRAPH g` with nothing after it.
  if (graph.vertex_tables.empty() && graph.edge_tables.empty())
    return std::unexpected(syntax_here(
        kernel::str_cat("expected VERTEX TABLES or EDGE TABLES, found `", peek().to_text(), "`")));
  return Statement::of<Statement::Tag::CreatePropertyGraph>(std::move(graph));
}

QlResult<Statement> Parser::parse_create_property_graph() { return parse_property_graph(false); }

}  // namespace zorvial::lang
