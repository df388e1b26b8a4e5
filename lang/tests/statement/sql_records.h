// The records of a SQL data file and their reader.
//
// A file is a list of records separated by blank lines; a line whose first non-blank character
// is `#` is a comment and is skipped. A record's first line names it:
//   statement ok                  the SQL runs as one write and succeeds;
//   statement error <text>        the SQL runs as one write and fails with <text>;
//   query error <text>            the SQL, a read, fails with <text>;
//   query <columns> [rowsort]     the SQL answers rows with these column names; the rows follow
//                                 a line `----`, one JSON object per line; `rowsort` compares
//                                 them as multisets;
//   explain                       the SQL, a statement the C interface's EXPLAIN call takes, is
//                                 explained; its text is compared line by line with the lines
//                                 after `----`, kept as written (leading and trailing blanks
//                                 count); a final line `*` matches any rest;
//   restart                       the database is closed and its directory opened again;
//   include <file>                the records of <file> (a path under lang/tests/sql, such as
//                                 `fixtures/person_graph.sql`) stand here, read as this file's
//                                 are; a record of it is reported at its line of <file>.
// A line `params: <JSON>` right after the first line binds $1, $2, … as the C calls bind their
// parameters. A statement record may give several such lines: the statement is then prepared
// once and run with each list in turn, and every run must end as the record says. The SQL is
// every following line up to `----` or the end of the record.
//
// An expected error text, and an expected line of an EXPLAIN text, equals the actual one, except
// that a final `*` matches any rest.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvial::lang::testing {

struct SqlRecord {
  enum class Kind { StatementOk, StatementError, QueryError, Query, Explain, Restart };
  Kind kind = Kind::StatementOk;
  size_t line = 0;   // the first line's number, from 1
  std::string file;  // the file an `include` read it from; empty for the file read itself
  std::string sql;   // its lines joined by '\n'
  std::optional<std::string> params;
  std::vector<std::string> reruns;   // statement records: the later `params:` lists
  std::string error;                 // StatementError and QueryError
  std::vector<std::string> columns;  // Query
  bool rowsort = false;              // Query
  std::vector<std::string> rows;     // Query: the JSON lines after `----`, as written
  std::vector<std::string> lines;    // Explain: the lines after `----`, blanks kept
};

// The text of the file an `include` record names, or why it cannot be read.
using SqlIncludeReader = std::function<std::expected<std::string, std::string>(std::string_view)>;

// Includes nest at most this deep, so that a file that includes itself is refused.
inline constexpr size_t kMaxSqlIncludeDepth = 8;

// The records of `text`, an included file's records in place of its `include` record, or
// "line N: {what is wrong}" for the first malformed record ("line N: {file}: line M: …" for one
// of an included file). Without `include_reader` an `include` record is refused.
std::expected<std::vector<SqlRecord>, std::string> read_sql_records(
    std::string_view text, const SqlIncludeReader& include_reader = {});

// Whether `actual` is what `expected` asks for: equal, or, when `expected` ends in `*`, starting
// with the text before the `*`.
bool expected_text_matches(std::string_view expected, std::string_view actual);

// Whether the EXPLAIN text `actual`, lines each ended by a line feed, is what the `expected`
// lines ask for: line by line as expected_text_matches compares them, the same number of lines,
// except that a final expected line `*` matches any rest (none included).
bool explain_text_matches(std::span<const std::string> expected, std::string_view actual);

}  // namespace zorvial::lang::testing
