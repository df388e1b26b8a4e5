/*
 * Writes names and texts so that each reads back as one SQL token. A name stays bare only if it
 * passes two tests, a plain spelling and no clash with a known word; otherwise it is quoted.
 * String literals share the quoting routine with a different quote character. A table name is
 * split first, and each half is then decided on its own.
 */
#include "lang/src/syntax/print/sql_identifier.h"

#include <algorithm>
#include <string>

#include "lang/src/base/qualified_name.h"
#include "lang/src/refuse/refusal_table.h"

namespace zorvial::lang {

namespace {

// Every word a production of the parser takes for a keyword, the words of column types and
// DEFAULT generators, and the reserved words of the dialect PostgreSQL clients expect: a name
// spelled like one of them is quoted, since where the grammar asks for the word a bare name would
// be read as it. Upper case.
// clang-format off
constexpr std::string_view kIdentifierKeywords[] = {
    "ABORT", "ADD", "ALL", "ALTER", "ANALYSE", "ANALYZE", "AND", "ANY", "ARRAY", "AS", "ASC",
    "ASYMMETRIC", "AT", "AUTHORIZATION", "AVG", "BEGIN", "BETWEEN", "BIGINT", "BINARY", "BOOL",
    "BOOLEAN", "BOTH", "BTREE", "BULK", "BY", "CALL", "CASCADE", "CASE", "CAST", "CHARACTERISTICS",
    "CHECK", "COLLATE", "COLUMN", "COMMIT", "CONCURRENTLY", "CONFLICT", "CONSTRAINT", "COUNT",
    "CREATE", "CROSS", "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_SCHEMA", "CURRENT_TIME",
    "CURRENT_TIMESTAMP", "CURRENT_USER", "DATA", "DATE", "DATE_TRUNC", "DEFAULT", "DEFERRABLE",
    "DELETE", "DESC", "DESTINATION", "DISKANN", "DISTINCT", "DO", "DOUBLE", "DROP", "EDGE", "EDGES",
    "ELSE", "END", "EXACT", "EXCEPT", "EXCLUDE", "EXCLUDED", "EXISTS", "EXPLAIN", "EXTRACT",
    "FALSE", "FETCH", "FLOAT4", "FLOAT8", "FOR", "FOREIGN", "FROM", "FULL", "GENERATED",
    "GEOGRAPHY", "GEOMETRY", "GIN", "GIST", "GRANT", "GRAPH", "GRAPH_TABLE", "GROUP", "HALFVEC",
    "HAVING", "HNSW", "IF", "ILIKE", "IN", "INDEX", "INDEXES", "INITIALLY", "INNER", "INSERT",
    "INT", "INT4", "INT8", "INTEGER", "INTERSECT", "INTERVAL", "INTO", "IS", "ISNULL", "IVFFLAT",
    "JOIN", "JSON", "JSONB", "KEY", "LABEL", "LATERAL", "LEADING", "LEFT", "LIKE", "LIMIT", "LOCAL",
    "LOCALTIME", "LOCALTIMESTAMP", "LOWER", "MATCH", "MATERIALIZED", "MAX", "MIN", "MISSING",
    "NATURAL", "NO", "NODE", "NONE", "NOT", "NOTHING", "NOTNULL", "NOW", "NULL", "NULLS", "OFF",
    "OFFSET", "ON", "ONLY", "OR", "ORDER", "OUTER", "OVERLAPS", "PLACING", "PRECISION", "PRIMARY",
    "PROPERTIES", "PROPERTY", "QUANTIZED", "READ", "REAL", "REFERENCES", "RELATIONSHIP", "RENAME",
    "RESET", "RESTRICT", "RETURNING", "RIGHT", "ROLLBACK", "SCHEMA", "SEARCH", "SEARCH_SCORE",
    "SELECT", "SESSION", "SESSION_USER", "SET", "SETS", "SHORTEST", "SHOW", "SMALLINT", "SOME",
    "SOURCE", "SPARSEVEC", "SPGIST", "START", "STARTS_WITH", "SUM", "SYMMETRIC", "TABLE", "TABLES",
    "TEXT", "THEN", "TIME", "TIMESTAMP", "TIMESTAMPTZ", "TO", "TO_TSQUERY", "TO_TSVECTOR",
    "TRAILING", "TRANSACTION", "TRIGGER", "TRUE", "TS_RANK", "TS_RANK_CD", "TYPE", "ULID", "UNION",
    "UNIQUE", "UPDATE", "USER", "USING", "UUID4", "UUID5", "UUID_GENERATE_V5", "VALUES", "VAMANA",
    "VARCHAR", "VARIADIC", "VECTOR", "VECTOR_COSINE_OPS", "VERBOSE", "VERTEX", "VIEW", "WHEN",
    "WHERE", "WINDOW", "WITH", "WORK", "ZONE",
};
// clang-format on

bool identifier_is_plain(std::string_view name) {
  // An empty name would vanish if written bare, so it counts as not plain and prints as an empty
  // pair of quotes.
  if (name.empty()) return false;
  // The ranges are spelled out to accept ASCII letters only, whatever the locale. A byte of an
  // accented letter in UTF-8 fails the test, so such a name is quoted.
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  // A leading digit would start a number, so 2fa is quoted while fa2 stays bare.
  if (!letter(name[0])) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// The comparison ignores case by folding a copy to upper case: order and Order both match ORDER.
// Folding ASCII alone is enough, since the caller tests for a plain spelling first.
bool identifier_is_word(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // A linear search, so the word list need not be sorted; its entries must be upper case to match.
  if (std::find(std::begin(kIdentifierKeywords), std::end(kIdentifierKeywords),
                std::string_view(upper)) != std::end(kIdentifierKeywords))
    return true;
  // A word the refusal table names would be refused where the parser reads a name.
  return std::any_of(refuse::SQL_TABLE.begin(), refuse::SQL_TABLE.end(),
                     [&](const refuse::RefusalRow& row) { return upper == row.construct; });
}

std::string identifier_quoted(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    // Only the quote character in use is doubled: with a double quote, a"b becomes "a""b", and a
    // single quote passes unchanged.
    if (c == quote) out.push_back(quote);
    out.push_back(c);
  }
  out.push_back(quote);
  return out;
}

}  // namespace

// Upper-case letters alone do not cause quoting: Users stays bare, while order and my-table are
// quoted.
std::string sql_identifier(std::string_view name) {
  if (identifier_is_plain(name) && !identifier_is_word(name)) return std::string(name);
  return identifier_quoted(name, '"');
}

std::string sql_string_literal(std::string_view text) { return identifier_quoted(text, '\''); }

std::string sql_table_name(std::string_view qualified) {
  auto [schema, name] = split_qualified_name(qualified);
  // The null character marks a name that carries a schema. Without it the name is printed alone,
  // whatever schema the split returned.
  if (qualified.find('\0') == std::string_view::npos) return sql_identifier(name);
  // The dot stays outside the quotes, so it separates two identifiers, while a dot inside a name
  // forces that half into quotes.
  return sql_identifier(schema) + "." + sql_identifier(name);
}

}  // namespace zorvial::lang
