/*
 * Checks which SELECT statements without a FROM clause are read as a list of system items, and
 * which go on to the ordinary SELECT grammar. Each text goes through the full `parse`, and the
 * statement's tag shows which grammar took it. The last test also runs the SELECT grammar alone
 * and compares errors, so a failed first attempt must leave no mark on the message.
 */
#include "lang/src/syntax/sql/system_select.h"

#include <gtest/gtest.h>

#include <string>

#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {
namespace system_select_test {

// The items' debug form for a system-function SELECT; the statement's tag name or the error's
// display text otherwise.
std::string items_of(const std::string& text) {
  auto statement = parse(text);
  if (!statement) return statement.error().display();
  // The tag is checked before std::get, which throws if the variant holds another statement.
  if (statement->tag() != Statement::Tag::SystemSelect)
    return Statement::tag_name(statement->tag());
  std::string out;
  for (const SystemItem& item : std::get<SystemSelectStatement>(statement->value).items) {
    if (!out.empty()) out += ", ";
    out += debug_text(item.value);
    if (item.alias) out += " as " + *item.alias;
  }
  return out;
}

// Several spellings share one value: USER, session_user, current_role and current_user all read as
// CurrentUser. An alias may follow with or without AS, and a quoted one keeps its capitals.
TEST(SystemSelectTest, Items) {
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT current_database()", "CurrentDatabase"},
      {"SELECT current_database", "CurrentDatabase"},
      {"SELECT version() AS v, current_user", "Version as v, CurrentUser"},
      {"SELECT 1", "Literal(Num(1.0))"},
      {"select USER, session_user u, current_role \"R\", CURRENT_SCHEMA();",
       "CurrentUser, CurrentUser as u, CurrentUser as R, CurrentSchema"},
      {"SELECT db_version(), pg_backend_pid(), postgis_version()",
       "DbVersion, PgBackendPid, PostgisVersion"},
      {"SELECT current_setting('server_version'), current_setting('x', true) AS s",
       "CurrentSetting { name: \"server_version\" }, CurrentSetting { name: \"x\" } as s"},
      {"SELECT gen_salt('bf'), 'text', 42, $1",
       "Literal(Call(CallExpr { name: \"gen_salt\", args: [Str(\"bf\")] })), "
       "Literal(Str(\"text\")), "
       "Literal(Num(42.0)), Literal(Param(1))"},
      {"SELECT NULL, true, FALSE AS f",
       "Literal(Null), Literal(Bool(true)), Literal(Bool(false)) as f"},
      {"SELECT 1 = 1.0, NULL = 1 AS n, 'a' = $2",
       "Equality { left: Num(1.0), right: Num(1.0) }, Equality { left: Null, right: Num(1.0) } as "
       "n, Equality { left: Str(\"a\"), right: Param(2) }"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(items_of(text), expected) << text;
}

TEST(SystemSelectTest, OtherFormsFallThroughToTheSelectGrammar) {
  // A FROM clause, or a plain column such as `a`, is enough to turn the system reading away.
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT current_database() FROM t",
       "unsupported: function `CURRENT_DATABASE` is not in QL_CONTRACT §4"},
      {"SELECT 1 FROM t", "Select"},
      {"SELECT a, 1 FROM t", "Select"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(items_of(text), expected) << text;
  // What the attempt could not read is the SELECT grammar's to report, as it would be without it.
  for (const char* text :
       {"SELECT current_setting(1)", "SELECT -1", "SELECT a", "SELECT 1 +", "SELECT version(",
        "SELECT 1 AS", "SELECT 1 =", "SELECT 1 = a", "SELECT 1 = 2 = 3", "SELECT 1 <> 2"}) {
    auto statement = parse(text);
    ASSERT_FALSE(statement) << text;
    // A fresh parser over the same text starts from the first token and goes straight to the
    // SELECT grammar, so equal messages also mean equal byte positions.
    Parser p(*tokenize(text));
    auto select = p.parse_select();
    ASSERT_FALSE(select) << text;
    EXPECT_EQ(statement.error().display(), select.error().display()) << text;
  }
}

}  // namespace system_select_test
}  // namespace zorvial::lang
