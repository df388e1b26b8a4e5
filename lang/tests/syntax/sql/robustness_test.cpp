// Random token streams and random mutations of valid statements: the parser never crashes,
// always answers a Statement or a QlError, places a syntax error within the text (a parser
// error at one of its tokens), answers the same text the same way twice, and hands back a
// statement whose deep copy outlives it. Each case runs on a thread with a small stack, so that
// unbounded recursion fails here instead of passing on a large main stack.
//
// The seed is fixed; ZORVIAL_PARSE_ROBUSTNESS_CASES sets how many cases of each kind run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/support/small_stack.h"

namespace zorvial::lang {
namespace robustness_test {

// Both random tests use this as their loop bound and draw their cases in order from one generator,
// so a larger number runs the same cases first and then adds more. A failure seen late in a long
// run needs at least that many cases to show again.
size_t cases_per_kind() {
  if (const char* env = std::getenv("ZORVIAL_PARSE_ROBUSTNESS_CASES")) {
    // strtol gives 0 for a text that does not start with a number, so such a value ends at the
    // default of 4000, as zero and negative ones do; `250x` is read as 250.
    long n = std::strtol(env, nullptr, 10);
    if (n > 0) return static_cast<size_t>(n);
  }
  return 4000;
}

// What one parse answered, reduced to a comparable text.
std::string answer_of(const QlResult<Statement>& answer) {
  // The `ok ` and `error ` prefixes keep a statement's debug text from equalling an error's.
  // check_text() writes `ok ` by hand when it compares the copy, so the two places must change
  // together.
  return answer ? "ok " + debug_text(*answer) : "error " + answer.error().display();
}

// Parses `text` and checks every property; returns false (with a failure recorded) on a fault.
void check_text(const std::string& text) {
  // The ASSERT macros below return from this function alone. Callers therefore ask
  // HasFatalFailure() after the call and stop there; without that, their loops would run on after
  // the first broken case.
  auto answer = parse(text);
  if (!answer && answer.error().kind() == QlError::Kind::Syntax) {
    const uint64_t at = answer.error().offset();
    // Equality is allowed because a statement that stops too early is reported one past its last
    // byte: `CREATE PROPERTY GRAPH g` is 23 bytes long and its error stands at byte 23.
    ASSERT_LE(at, text.size()) << text;
    // Tokenizing again tells two sources of a syntax error apart. If the text does not tokenize,
    // the error may lie inside an unfinished token and only the bound above holds. If it does, the
    // offset must be the start of one of these tokens.
    auto tokens = tokenize(text);
    if (tokens) {
      // A parser error stands at one of the text's tokens.
      bool at_token = std::any_of(tokens->begin(), tokens->end(),
                                  [&](const Token& t) { return t.offset == at; });
      // An error at the very end of the text needs a token at that offset as well, so the closing
      // entry of the token list is part of what is checked.
      ASSERT_TRUE(at_token) << text << ": " << answer.error().display();
    }
  }
  const std::string first = answer_of(answer);
  // The second answer must match the first through the whole debug or error text, which would
  // expose a parser that carries state over from one call to the next.
  ASSERT_EQ(answer_of(parse(text)), first) << text;
  if (answer) {
    // The copy is made while the original is alive and read after the original is gone. If it
    // still pointed into the original's nodes, debug_text(copy) would read released memory, so the
    // order copy, overwrite, compare must stay. `first` is a string of its own and outlives the
    // overwriting too.
    Statement copy = *answer;
    answer = parse("SELECT x FROM y");  // releases the original
    ASSERT_EQ("ok " + debug_text(copy), first) << text;
  }
}

// Every entry must parse as it stands: the mutation test asserts this before it mutates any, so a
// refused entry ends that test at once. Bases are picked by a random number modulo the list's
// size, so adding an entry changes which mutants the fixed seed gives. The list is built on the
// first call and handed out by reference, which stays good for later calls.
const std::vector<std::string>& valid_statements() {
  static const std::vector<std::string> statements = {
      "SELECT * FROM t",
      "SELECT DISTINCT a, b AS c FROM s.t x WHERE a = 1 LIMIT 10",
      "SELECT ts / 3600 AS h, count(*), lower(name), embedding <-> $1 FROM t GROUP BY ts / 3600 "
      "HAVING count(*) > 100 ORDER BY embedding <-> $1 LIMIT 5",
      "SELECT a FROM t WHERE a = 1 OR b = 2 AND c = 3",
      "SELECT a FROM t WHERE (a = 1 AND b = 2) AND NOT c IN (1, 2, 'x''y')",
      "SELECT a FROM t WHERE created < now() - INTERVAL '1 day'",
      "SELECT a FROM t WHERE a BETWEEN 9007199254740993 AND 18446744073709551616",
      "SELECT a FROM t WHERE lower(name) = 'bob' AND price IS NOT NULL",
      "SELECT a FROM t WHERE ST_DWithin(geom, ST_MakePoint(1, 2)::geography, 500)",
      "SELECT a FROM t WHERE geom && ST_MakeEnvelope(0, 0, 1, 1, 4326)",
      "SELECT a FROM t WHERE to_tsvector('simple', body) @@ to_tsquery('simple', $1)",
      "SELECT a FROM t WHERE EXISTS (SELECT 1 FROM orders WHERE orders.owner = t._key)",
      "SELECT a FROM t WHERE _key = (SELECT k FROM u WHERE _key = $2)",
      "SELECT upper(a) || '-' || b, price::int, NULL, true FROM t",
      "SELECT extract(year FROM ts), date_trunc('month', ts) FROM t",
      "SELECT ST_AsText(geom), ST_X(geom) FROM t ORDER BY geom <-> ST_SetSRID(ST_MakePoint(1, "
      "2), 4326)::geography",
      "SELECT a FROM t ORDER BY 2 * BM25(body, 'fast car') + price DESC",
      "SELECT a FROM t ORDER BY ts_rank_cd(to_tsvector('simple', body), to_tsquery('simple', $1))",
      "SELECT a FROM t ORDER BY ST_Distance(geom, ST_MakePoint(13.4, 52.5)::geography)",
      "SELECT sum(x), min(y) FROM t GROUP BY c HAVING sum(x) >= $1 AND min(y) <> 0",
      "SELECT count(*) FROM ALL",
      "SELECT * FROM information_schema.tables",
      "select \"Quoted \"\"name\"\"\" from \"T\" where \"x\" != -5.5e3",
      "CREATE TABLE IF NOT EXISTS s.t (id TEXT PRIMARY KEY, n INT NOT NULL DEFAULT now(), v "
      "VECTOR(3), g GEOMETRY(Point, 4326), src TEXT REFERENCES users (id), CONSTRAINT u UNIQUE "
      "(n), PRIMARY KEY (id)) WITH (index: [n], quantized: [v], spatial: [g])",
      "CREATE TABLE \"T x\" (u TEXT DEFAULT uuid5('6ba7b810-9dad-11d1-80b4-00c04fd430c8', 'x'), d "
      "DOUBLE PRECISION, ts TIMESTAMP WITH TIME ZONE, j JSONB NULL UNIQUE) WITH (INDEX = NONE)",
      "CREATE SCHEMA IF NOT EXISTS s",
      "CREATE UNIQUE INDEX i ON t (a)",
      "CREATE INDEX ON s.t USING hnsw (v vector_cosine_ops)",
      "CREATE INDEX i ON t ((doc->>'tier'))",
      "CREATE INDEX i ON t USING gin (to_tsvector('simple', body))",
      "INSERT INTO s.t (_key, a, g) VALUES ('k', 9007199254740993, ST_SetSRID(ST_MakePoint(1, 2), "
      "4326)), ($1, -1e3, NULL)",
      "INSERT INTO t VALUES (encode(digest($1, 'sha256'), 'hex'), gen_random_bytes()) ON CONFLICT "
      "(k) DO UPDATE SET a = EXCLUDED.a, b = EXCLUDED.b",
      "INSERT INTO t (a) VALUES (TRUE) ON CONFLICT DO NOTHING",
      "UPDATE t SET a = 1, b = 'x', c = NULL WHERE _key = 'k'",
      "UPDATE t SET a = a + 1, b = hmac('m', 'k', 'sha256') WHERE _key = $1 AND a > 0",
      "DELETE FROM t WHERE _key = $1",
      "DELETE FROM ALL WHERE a = 1 OR b IN (1, 2) CASCADE",
      "EXPLAIN DELETE FROM t WHERE a > 1",
      "EXPLAIN SELECT a FROM t WHERE a = 1",
      "SET LOCAL ef_search = 200",
      "SET search_path TO \"My\", public",
      "RESET ALL",
      "SHOW transaction isolation level",
      "SHOW INDEXES ON s.t",
      "BEGIN TRANSACTION READ ONLY",
      "COMMIT BULK",
      "BEGIN BULK",
      "END",
      "ROLLBACK WORK",
      "SELECT version() AS v, current_setting('x', true), gen_salt('bf'), $1",
      // ALTER TABLE, DROP and the property graph statements.
      "DROP TABLE IF EXISTS s.t CASCADE",
      "EXPLAIN DROP TABLE IF EXISTS s.t CASCADE",
      "EXPLAIN ALTER TABLE t RENAME COLUMN a TO b",
      "DROP INDEX IF EXISTS \"i x\"",
      "DROP SCHEMA s RESTRICT",
      "DROP PROPERTY GRAPH IF EXISTS g RESTRICT",
      "ALTER TABLE s.t ADD COLUMN c VECTOR(3) NOT NULL DEFAULT ulid()",
      "ALTER TABLE t DROP COLUMN IF EXISTS c RESTRICT",
      "ALTER TABLE t ALTER COLUMN c SET DATA TYPE GEOMETRY(Point, 4326)",
      "ALTER TABLE t RENAME COLUMN \"a b\" TO c",
      "ALTER TABLE t RENAME TO u",
      "ALTER TABLE t ADD CONSTRAINT u1 UNIQUE (a, b)",
      "CREATE PROPERTY GRAPH g NODE TABLES (person) RELATIONSHIP TABLES (lives_in SOURCE KEY "
      "(person_id) REFERENCES person DESTINATION KEY (city_id) REFERENCES city (_key)) VERTEX "
      "TABLES (city)",
      "ALTER PROPERTY GRAPH g ADD VERTEX TABLES (a, s.b) ADD EDGE TABLES (e SOURCE KEY (x) "
      "REFERENCES a DESTINATION KEY (y) REFERENCES s.b (_key) LABEL knows)",
  };
  return statements;
}

// Pieces random token streams are drawn from: the grammar's words, refused words, every
// operator, literals, parameters and brackets.
const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = {"SELECT",
                                                 "FROM",
                                                 "WHERE",
                                                 "GROUP",
                                                 "BY",
                                                 "HAVING",
                                                 "ORDER",
                                                 "LIMIT",
                                                 "DISTINCT",
                                                 "AS",
                                                 "AND",
                                                 "OR",
                                                 "NOT",
                                                 "IN",
                                                 "IS",
                                                 "NULL",
                                                 "TRUE",
                                                 "FALSE",
                                                 "BETWEEN",
                                                 "EXISTS",
                                                 "MISSING",
                                                 "COUNT",
                                                 "sum",
                                                 "MIN",
                                                 "max",
                                                 "avg",
                                                 "DESC",
                                                 "ASC",
                                                 "NULLS",
                                                 "INTERVAL",
                                                 "now",
                                                 "()",
                                                 "CURRENT_DATE",
                                                 "CURRENT_TIMESTAMP",
                                                 "lower",
                                                 "upper",
                                                 "extract",
                                                 "date_trunc",
                                                 "ALL",
                                                 "ST_MakePoint",
                                                 "ST_SetSRID",
                                                 "ST_MakeEnvelope",
                                                 "ST_DWithin",
                                                 "ST_Within",
                                                 "ST_Distance",
                                                 "BM25",
                                                 "ts_rank",
                                                 "to_tsvector",
                                                 "to_tsquery",
                                                 "SEARCH_SCORE",
                                                 "geography",
                                                 "geometry",
                                                 "int",
                                                 "text",
                                                 "date",
                                                 "LIKE",
                                                 "CASE",
                                                 "CLOSE",
                                                 "WITH",
                                                 "UNION",
                                                 "OVER",
                                                 "COALESCE",
                                                 "JOIN",
                                                 "LEFT",
                                                 "OFFSET",
                                                 "WINDOW",
                                                 "ON",
                                                 "FETCH",
                                                 "SIMILAR",
                                                 "TO",
                                                 "AT",
                                                 "TIME",
                                                 "ZONE",
                                                 "CREATE",
                                                 "TABLE",
                                                 "INDEX",
                                                 "UNIQUE",
                                                 "SCHEMA",
                                                 "PRIMARY",
                                                 "KEY",
                                                 "DEFAULT",
                                                 "REFERENCES",
                                                 "CONSTRAINT",
                                                 "CHECK",
                                                 "USING",
                                                 "IF",
                                                 "VECTOR",
                                                 "GEOMETRY",
                                                 "DOUBLE",
                                                 "PRECISION",
                                                 "hnsw",
                                                 "gin",
                                                 "btree",
                                                 "uuid5",
                                                 "vector_cosine_ops",
                                                 "INSERT",
                                                 "INTO",
                                                 "VALUES",
                                                 "CONFLICT",
                                                 "DO",
                                                 "NOTHING",
                                                 "EXCLUDED",
                                                 "UPDATE",
                                                 "SET",
                                                 "DELETE",
                                                 "CASCADE",
                                                 "RETURNING",
                                                 "EXPLAIN",
                                                 "SHOW",
                                                 "RESET",
                                                 "BEGIN",
                                                 "COMMIT",
                                                 "BULK",
                                                 "digest",
                                                 "gen_salt",
                                                 "version",
                                                 "current_setting",
                                                 "a",
                                                 "b",
                                                 "t",
                                                 "_key",
                                                 "_id",
                                                 "embedding",
                                                 "geom",
                                                 "ts",
                                                 "\"q\"\"x\"",
                                                 "\"\"",
                                                 "'it''s'",
                                                 "''",
                                                 "'[1,2]'",
                                                 "'1 day'",
                                                 "'simple'",
                                                 "0",
                                                 "1",
                                                 "3600",
                                                 "2.5",
                                                 ".5",
                                                 "1e3",
                                                 "1e999",
                                                 "9007199254740993",
                                                 "18446744073709551616",
                                                 "$1",
                                                 "$2",
                                                 "$18446744073709551615",
                                                 "(",
                                                 ")",
                                                 "[",
                                                 "]",
                                                 "{",
                                                 "}",
                                                 ",",
                                                 ".",
                                                 ";",
                                                 ":",
                                                 "::",
                                                 "*",
                                                 "=",
                                                 "<>",
                                                 "!=",
                                                 "<",
                                                 "<=",
                                                 ">",
                                                 ">=",
                                                 "+",
                                                 "-",
                                                 "/",
                                                 "%",
                                                 "^",
                                                 "||",
                                                 "|",
                                                 "&",
                                                 "&&",
                                                 "@@",
                                                 "@>",
                                                 "<=>",
                                                 "<->",
                                                 "<#>",
                                                 "<+>",
                                                 "->",
                                                 "->>",
                                                 "#>",
                                                 "#>>",
                                                 "<-",
                                                 "~",
                                                 "?",
                                                 "!",
                                                 "--",
                                                 "/*",
                                                 "*/",
                                                 "ALTER",
                                                 "DROP",
                                                 "TABLE",
                                                 "INDEX",
                                                 "SCHEMA",
                                                 "IF",
                                                 "CASCADE",
                                                 "RESTRICT",
                                                 "ADD",
                                                 "COLUMN",
                                                 "RENAME",
                                                 "UNIQUE",
                                                 "CONSTRAINT",
                                                 "PROPERTY",
                                                 "GRAPH",
                                                 "VERTEX",
                                                 "EDGE",
                                                 "TABLES",
                                                 "SOURCE",
                                                 "DESTINATION",
                                                 "KEY",
                                                 "REFERENCES",
                                                 "LABEL"};
  return words;
}

// The byte ranges of a statement's tokens, each with the spacing after it.
std::vector<std::string> pieces_of(const std::string& text) {
  std::vector<std::string> out;
  auto tokens = tokenize(text);
  // A text that does not tokenize comes back as one piece, so the result is not empty and a caller
  // can still take an index modulo its size.
  if (!tokens) return {text};
  // A piece runs from its token's offset to the next token's, so the last token only marks where
  // the piece before it ends. `SELECT * FROM t`, with tokens at 0, 7, 9 and 14 and a closing one
  // at 15, gives `SELECT `, `* `, `FROM ` and `t`. Written as `i + 1 < size()`, the test also
  // holds for an empty list, where `size() - 1` would wrap round.
  for (size_t i = 0; i + 1 < tokens->size(); ++i)
    out.push_back(text.substr((*tokens)[i].offset, (*tokens)[i + 1].offset - (*tokens)[i].offset));
  return out;
}

// No separator is added, since a piece brings its own spacing. The last piece may have none, so a
// mutation that moves or doubles it can fuse two tokens: doubling `t` in `SELECT * FROM t` gives
// `SELECT * FROM tt`.
std::string joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& p : pieces) out += p;
  return out;
}

// The words are drawn without regard to the grammar, so nothing is expected about whether a text
// parses; check_text() holds it to the properties that apply to either answer.
TEST(ParseRobustnessTest, RandomTokenStreams) {
  testing::run_on_small_stack([] {
    // One generator serves the whole loop, so a case depends on the draws made before it. A draw
    // added, removed or moved in the body changes the cases that follow.
    std::mt19937_64 random(0x5eed0001);
    const std::vector<std::string>& words = vocabulary();
    for (size_t case_index = 0; case_index < cases_per_kind(); ++case_index) {
      static const char* const kStarts[] = {"INSERT INTO t VALUES (",
                                            "UPDATE t SET a = ",
                                            "DELETE FROM t WHERE ",
                                            "EXPLAIN ",
                                            "SET ",
                                            "SHOW "};
      // The opening goes through a cycle of four: cases 0 and 2 begin with SELECT, 1 with a random
      // entry of kStarts, 3 with nothing. The default 4000 cases split into 2000, 1000 and 1000. A
      // valid opening lets the random words reach grammar rules that a random first word would
      // seldom lead to.
      std::string text = case_index % 2 == 0   ? "SELECT "
                         : case_index % 4 == 1 ? kStarts[random() % std::size(kStarts)]
                                               : "";
      // Gives 0 to 39 words. With 0 the opening stands alone, and in a case with no opening the
      // text is empty, which the parser must answer too.
      const size_t length = random() % 40;
      for (size_t i = 0; i < length; ++i) {
        text += words[random() % words.size()];
        // About one word in four gets no space after it, so neighbours can run together: `<` then
        // `->` gives `<->`, and `a` then `1` gives `a1`.
        text += (random() % 4 == 0) ? "" : " ";
      }
      check_text(text);
      if (::testing::Test::HasFatalFailure()) return;
    }
  });
}

// Works in two passes: first the statements as written, then mutants of them. A mutant stays close
// to valid text, so it can carry the parser well into a statement before the damage is met.
TEST(ParseRobustnessTest, MutationsOfValidStatements) {
  testing::run_on_small_stack([] {
    std::mt19937_64 random(0x5eed0002);
    for (const std::string& statement : valid_statements()) {
      auto answer = parse(statement);
      // check_text() accepts an error as well as a statement, so this assertion is what proves the
      // entry valid.
      ASSERT_TRUE(answer) << statement << ": " << answer.error().display();
      check_text(statement);
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Single bytes that can open, close or break a token, among them NUL, quotes and comment
    // characters. The bytes ff, c3 and a0 go in one at a time among ASCII text, where none of them
    // is valid UTF-8.
    const char kBytes[] = {'\0', '\x7f', '\xff', '\xc3', '\xa0', '"',  '\'', '$',
                           '(',  ')',    '-',    '/',    '*',    ' ',  '\n', ':',
                           '.',  'e',    '0',    '@',    '#',    '\\', '`'};
    for (size_t case_index = 0; case_index < cases_per_kind(); ++case_index) {
      const std::string& base = valid_statements()[random() % valid_statements().size()];
      std::vector<std::string> pieces = pieces_of(base);
      std::string text;
      // A base statement has at least one token, which keeps this modulo from dividing by zero.
      // The draw is made before the kind of mutation is chosen, so it is spent even on the two
      // kinds that do not use it.
      const size_t at = random() % pieces.size();
      switch (random() % 5) {
        case 0:  // delete a token
          // A one-word statement such as `END` is a single piece, so removing it leaves an empty
          // text.
          pieces.erase(pieces.begin() + static_cast<long>(at));
          text = joined(pieces);
          break;
        case 1:  // duplicate a token
          // The inserted value is a reference into the vector being changed. std::vector::insert
          // has to cope with that, so no separate copy is needed.
          pieces.insert(pieces.begin() + static_cast<long>(at), pieces[at]);
          text = joined(pieces);
          break;
        case 2:  // swap two tokens
          // The second index may equal the first, in which case nothing moves and the statement is
          // checked unchanged.
          std::swap(pieces[at], pieces[random() % pieces.size()]);
          text = joined(pieces);
          break;
        case 3:  // insert a byte
          text = base;
          // The `+ 1` admits the position after the last byte, so the byte can also be appended.
          // `sizeof kBytes` is the number of entries only because a char is one byte.
          text.insert(random() % (text.size() + 1), 1, kBytes[random() % sizeof kBytes]);
          break;
        default:  // cut anywhere
          // Keeps from none to all of the bytes. Unlike the moves of whole pieces, the cut can
          // fall inside a token, leaving for example a quoted string with no closing quote.
          text = base.substr(0, random() % (base.size() + 1));
      }
      check_text(text);
      if (::testing::Test::HasFatalFailure()) return;
    }
  });
}

// A text here has to be refused, and refused before recursion uses up the small stack. The random
// streams above hold at most 39 drawn words, so the great depths are tested only here.
TEST(ParseRobustnessTest, DeepTextsFailInsteadOfOverflowing) {
  testing::run_on_small_stack([] {
    // Adds nothing between the copies, so a piece that needs a space carries its own: `NOT ` would
    // otherwise run into one long name, and `- ` into `--`, which starts a comment in SQL.
    auto repeat = [](std::string_view piece, size_t times) {
      std::string out;
      for (size_t i = 0; i < times; ++i) out.append(piece);
      return out;
    };
    // Depth comes in three shapes: brackets and calls that are opened and not closed, prefix
    // operators in a row, and chains of `+` or `||`. A chain has no nesting in its text, but one
    // that associates to the left can still build a tree as deep as it is long, and walking or
    // releasing that tree could recurse as far. The statement kinds and clauses vary because they
    // may reach an expression by different paths.
    const std::vector<std::string> texts = {
        "SELECT " + repeat("(", 100000) + "a FROM t",
        "SELECT " + repeat("lower(", 50000) + "a FROM t",
        "SELECT a FROM t WHERE " + repeat("NOT ", 100000) + "a = 1",
        "SELECT a FROM t WHERE " + repeat("(", 100000) + "a = 1",
        "SELECT a FROM t ORDER BY " + repeat("- ", 100000) + "a",
        "SELECT a FROM t ORDER BY a" + repeat(" + a", 100000),
        "SELECT a || " + repeat("- ", 100000) + "5 FROM t",
        "SELECT a" + repeat(" || a", 100000) + " FROM t",
        "SELECT a FROM t WHERE a = " + repeat("(SELECT a FROM t WHERE _key = ", 10000) + "1",
        "INSERT INTO t VALUES (" + repeat("digest(", 100000) + "'x'",
        "UPDATE t SET a = " + repeat("(", 100000) + "1 WHERE _key = 'k'",
        "UPDATE t SET a = " + repeat("- ", 100000) + "1 WHERE _key = 'k'",
        "DELETE FROM t WHERE " + repeat("NOT ", 100000) + "a = 1",
        "EXPLAIN UPDATE t SET a = 1 WHERE " + repeat("(", 100000) + "a = 1",
        "SELECT " + repeat("hmac(", 100000) + "1",
    };
    for (const std::string& text : texts) {
      // Runs first so that a misplaced error or a changing answer is reported by its own
      // assertion. It would let an accepted text pass, which the EXPECT_FALSE below does not.
      check_text(text);
      if (::testing::Test::HasFatalFailure()) return;
      // The message quotes only 60 bytes, since a whole text can be very long: 10000 subquery
      // openings of 30 bytes each make 300000. EXPECT lets the remaining texts run after a
      // failure.
      EXPECT_FALSE(parse(text).has_value()) << text.substr(0, 60);
    }
  });
}

}  // namespace robustness_test
}  // namespace zorvial::lang
