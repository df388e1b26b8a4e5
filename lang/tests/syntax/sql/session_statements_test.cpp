/*
 * Checks how SET, RESET and SHOW texts are parsed, comparing `parse_answer` for each text with the
 * full expected string. Each test is a table of input and expectation, and small helpers build the
 * debug form of the statement kind, so a row shows only the name and value that matter. Error rows
 * sit in the same tables, because `parse_answer` gives a tree or an error as one string. The
 * embedded-NUL cases stand outside the tables, since they need a string with an explicit length.
 */
#include "lang/src/syntax/sql/session_statements.h"

#include <gtest/gtest.h>

#include <string>

#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/syntax/sql/parse_answer.h"

namespace zorvial::lang {
namespace session_statements_test {

struct Case {
  const char* text;
  const char* expected;
};

// The value is inserted as it stands between the quotes. A value that contains quotes must
// therefore be passed already escaped, as the `search_path` row does.
std::string variable(const char* name, const char* value) {
  return std::string("SetVariable(SetVariableStatement { name: \"") + name + "\", value: \"" +
         value + "\" })";
}

// Unlike `variable`, this adds no quotes round the value, because a knob holds a typed literal:
// callers pass `Num(200.0)`, `Str("on")` or `Param(1)`.
std::string knob(const char* name, const char* value) {
  return std::string("SetKnob(SetKnobStatement { name: \"") + name + "\", value: " + value + " })";
}

std::string shown(const char* target) {
  return std::string("Show(ShowStatement { target: ") + target + " })";
}

TEST(SessionStatementsTest, SetAndReset) {
  // Most settings keep their value as text rebuilt from tokens: `a,b` becomes `a , b`, and 1.50
  // becomes 1.5. `ef_search` and `query_search_list_size` take exactly one literal or parameter
  // and become knobs, so a bare word like `fast` is an error. RESET of a knob name still yields a
  // variable with DEFAULT. The `query_rescore` rows give the `diskann.` prefix whether the text
  // had none or another one.
  const std::pair<const char*, std::string> cases[] = {
      {"SET x = 'a'", variable("x", "'a'")},
      {"SET x = a,b", variable("x", "a , b")},
      {"SET x TO", variable("x", "")},
      {"set search_path to \"My\", public, 1.50, 1e3;", variable("search_path",
                                                                 "\\\"My\\\" , public , 1.5 , "
                                                                 "1000")},
      {"SET SESSION application_name = 'psql'", variable("application_name", "'psql'")},
      {"SET TIME ZONE 'UTC'", variable("TimeZone", "'UTC'")},
      {"RESET TIME ZONE", variable("TimeZone", "")},
      {"SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED",
       variable("session characteristics",
                "CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED")},
      {"RESET ALL", variable("all", "DEFAULT")},
      {"RESET ef_search", variable("ef_search", "DEFAULT")},
      {"RESET Query_Rescore", variable("diskann.Query_Rescore", "DEFAULT")},
      {"SET diskann.query_rescore = 4", variable("diskann.query_rescore", "4")},
      {"SET other.query_rescore = 4", variable("diskann.query_rescore", "4")},
      {"SET LOCAL ef_search = 200", knob("ef_search", "Num(200.0)")},
      {"SET hnsw.ef_search TO DEFAULT", knob("ef_search", "Str(\"default\")")},
      {"SET EF_SEARCH = On", knob("EF_SEARCH", "Str(\"on\")")},
      {"SET query_search_list_size = $1", knob("diskann.query_search_list_size", "Param(1)")},
      {"SET diskann.query_search_list_size = off",
       knob("diskann.query_search_list_size", "Str(\"off\")")},
      {"SET ef_search = 'x'", knob("ef_search", "Str(\"x\")")},
      {"SET ef_search = 10 20",
       "syntax error at byte 19: one statement per call; the text continues after the first"},
      {"SET ef_search = fast",
       "syntax error at byte 16: expected a literal or a parameter, found "
       "`fast`"},
      {"SET x 1", "syntax error at byte 6: expected `TO`, found `1`"},
      {"SET TIME 'UTC'", "syntax error at byte 9: expected `ZONE`, found `'UTC'`"},
      {"SET", "syntax error at byte 3: expected a name, found `end of statement`"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_answer(text), expected) << text;
  // The length 12 keeps the NUL inside the quoted name; without it the text would end after `a`.
  // The error points at the opening quote, byte 4.
  EXPECT_EQ(parse_answer(std::string("SET \"a\0\" = 1", 12)),
            "syntax error at byte 4: a name cannot contain NUL");
}

TEST(SessionStatementsTest, Show) {
  // A single unknown word is kept as Named, which covers a setting as well as a collection.
  // Several words must match a known setting such as `time zone`; otherwise they are joined with
  // underscores for the message. At most four are taken, so with `a b c d e` the error falls on
  // `e` at byte 13. In `s\\0t` the debug form prints the NUL between schema and table as an
  // escape.
  const std::pair<const char*, std::string> cases[] = {
      {"SHOW TABLES", shown("Tables")},
      {"show edges", shown("Edges")},
      {"SHOW INDEXES", shown("Indexes { table: None }")},
      {"SHOW INDEX ON public.t", shown("Indexes { table: Some(\"t\") }")},
      {"SHOW INDEXES ON s.t", shown("Indexes { table: Some(\"s\\0t\") }")},
      {"SHOW CREATE TABLE s.t", shown("CreateTableOf { name: \"s\\0t\" }")},
      {"SHOW CREATE TABLE public.t", shown("CreateTableOf { name: \"t\" }")},
      {"SHOW time zone", shown("Named { name: \"timezone\" }")},
      {"SHOW TimeZone", shown("Named { name: \"timezone\" }")},
      {"SHOW timezone", shown("Named { name: \"timezone\" }")},
      {"SHOW transaction isolation level", shown("Named { name: \"transaction_isolation\" }")},
      {"SHOW server_version", shown("Named { name: \"server_version\" }")},
      {"SHOW my_table", shown("Named { name: \"my_table\" }")},
      {"SHOW \"My Table\"", shown("Named { name: \"My Table\" }")},
      {"SHOW a b",
       "syntax error at byte 8: SHOW a b: `a_b` is not a setting this engine has, and "
       "a collection is named by ONE word"},
      {"SHOW a b c d e",
       "syntax error at byte 13: SHOW a b c d: `a_b_c_d` is not a setting this "
       "engine has, and a collection is named by ONE word"},
      {"SHOW",
       "syntax error at byte 4: SHOW takes TABLES, EDGES, INDEXES [ON t], CREATE TABLE t, "
       "a collection or a setting name, found `end of statement`"},
      {"SHOW 'x'",
       "syntax error at byte 5: SHOW takes TABLES, EDGES, INDEXES [ON t], CREATE "
       "TABLE t, a collection or a setting name, found `'x'`"},
      {"SHOW ALL",
       "unsupported: SHOW ALL lists a settings table; z7 has none. The client GUCs a "
       "driver sets are accepted as notices and each answers `SHOW <name>` from a "
       "constant"},
      {"SHOW EDGES FROM t",
       "unsupported: SHOW EDGES takes no FROM/TO here: it is sugar for "
       "`SELECT * FROM db_edges`, so the filter is written as one -- `SELECT "
       "* FROM db_edges WHERE from_table = 'x'`"},
      {"SHOW CREATE t", "syntax error at byte 12: expected `TABLE`, found `t`"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_answer(text), expected) << text;
  // A collection name holding NUL is refused like any other name.
  EXPECT_EQ(parse_answer(std::string("SHOW \"a\0\"", 9)),
            "syntax error at byte 5: a name cannot contain NUL");
}

}  // namespace session_statements_test
}  // namespace zorvial::lang
