/*
 * Pins what CREATE INDEX statements parse to and the exact text of the errors for forms that are
 * turned down. Each test parses a complete statement and compares either the debug form of the
 * whole payload or just its key. Errors come back through the same strings, so a table of cases
 * needs no separate path for failures. The key shape follows from the index method and the
 * expression in parentheses.
 */
#include "lang/src/syntax/sql/create_index.h"

#include <gtest/gtest.h>

#include <string>

#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {
namespace create_index_test {

// The debug form of `part` of the CreateIndex payload, or the error's display.
template <class Part>
std::string answer_of(const std::string& text, Part part) {
  // Shared by index_of and key_of, which differ just in the part they print. An error is returned
  // before `part` runs, so the callbacks can assume a parsed index.
  auto statement = parse(text);
  if (!statement) return statement.error().display();
  // Tested before std::get, which would throw on another alternative. The `gave` prefix makes a
  // wrong statement kind readable in the failed comparison.
  if (statement->tag() != Statement::Tag::CreateIndex) return "gave " + debug_text(*statement);
  // The tag doubles as the variant index, so the order of Statement::Tag has to match the order of
  // the variant's alternatives.
  return part(std::get<static_cast<size_t>(Statement::Tag::CreateIndex)>(statement->value));
}

std::string index_of(const std::string& text) {
  return answer_of(text, [](const CreateIndexStatement& index) { return debug_text(index); });
}

std::string key_of(const std::string& text) {
  return answer_of(text, [](const CreateIndexStatement& index) { return debug_text(index.key); });
}

// These messages are shared by several cases below, which also fixes that the wording does not
// depend on how the index was spelled, such as with or without `USING btree`.
constexpr const char* kExpressionUnique =
    "unsupported: UNIQUE on an expression index: uniqueness over a folded value would refuse two "
    "rows that differ, which is not what the statement says";
constexpr const char* kBtreeOnlyUnique =
    "unsupported: UNIQUE belongs to a btree index only: the scalar family is the one family "
    "that takes it";
constexpr const char* kBuildParameters =
    "unsupported: CREATE INDEX ... WITH (...): build parameters are the family's own and are not "
    "settable from SQL";

// Keywords match in any case, the index name is optional, and a trailing semicolon is accepted.
TEST(CreateIndexTest, TheStatementShape) {
  EXPECT_EQ(index_of("CREATE INDEX ON t (a)"),
            "CreateIndexStatement { key: Column(\"a\"), table: \"t\", name: None, unique: false }");
  // Schema and table are joined by a NUL byte, which the debug form prints as `\0`; the schema
  // keeps its upper-case `S`.
  EXPECT_EQ(index_of("create unique index t_a on S.t (a);"),
            "CreateIndexStatement { key: Column(\"a\"), table: \"S\\0t\", name: Some(\"t_a\"), "
            "unique: true }");
  EXPECT_EQ(index_of("CREATE UNIQUE INDEX i ON t USING btree ((a))"),
            "CreateIndexStatement { key: Column(\"a\"), table: \"t\", name: Some(\"i\"), unique: "
            "true }");
  // The length 26 is passed because a string built from the literal alone would end at the
  // embedded NUL. The error points at byte 13, the opening quote of the name. Since NUL separates
  // schema from table, a name containing one could be mistaken for a qualified name.
  EXPECT_EQ(index_of(std::string("CREATE INDEX \"i\0\" ON t (a)", 26)),
            "syntax error at byte 13: a name cannot contain NUL");
}

// Leaving out USING gives the same keys as btree. The alias is filled when the method is written
// under another name: hnsw and ivfflat give Quantized, diskann gives Vamana, while `quantized` and
// `vamana` leave it None. The cosine operator class is accepted but leaves no trace in the key.
// `lower` without a parenthesis is a column name, and doubled quotes inside a quoted name become
// one.
TEST(CreateIndexTest, KeysByMethod) {
  struct Case {
    const char* tail;
    const char* key;
  };
  const Case cases[] = {
      {"(a)", "Column(\"a\")"},
      {"((a))", "Column(\"a\")"},
      {"USING BTree (a)", "Column(\"a\")"},
      {"(lower(name))", "Lower(\"name\")"},
      {"USING btree (LOWER(name))", "Lower(\"name\")"},
      {"(lower)", "Column(\"lower\")"},
      {"(doc->>'tier')", "JsonMember { column: \"doc\", member: \"tier\" }"},
      {"((doc->>'tier'))", "JsonMember { column: \"doc\", member: \"tier\" }"},
      {"USING gin (to_tsvector('SIMPLE', body))", "Fulltext(\"body\")"},
      {"USING gist (g)", "Spatial(\"g\")"},
      {"USING SPGIST (g)", "Spatial(\"g\")"},
      {"USING exact (v)", "Exact(\"v\")"},
      {"USING quantized (v)", "Quantized { column: \"v\", alias: None }"},
      {"USING quantized (v Vector_Cosine_Ops)", "Quantized { column: \"v\", alias: None }"},
      {"USING HNSW (v vector_cosine_ops)", "Quantized { column: \"v\", alias: Some(\"hnsw\") }"},
      {"USING IvfFlat (v)", "Quantized { column: \"v\", alias: Some(\"ivfflat\") }"},
      {"USING vamana (v)", "Vamana { column: \"v\", alias: None }"},
      {"USING DiskANN (v vector_cosine_ops)", "Vamana { column: \"v\", alias: Some(\"diskann\") }"},
      {"(\"Col \"\"q\"\"\")", "Column(\"Col \\\"q\\\"\")"},
  };
  // Only the key is compared, since table, name and uniqueness are the same for this fixed prefix.
  for (const Case& c : cases)
    EXPECT_EQ(key_of(std::string("CREATE INDEX i ON t ") + c.tail), c.key) << c.tail;
}

// When a statement has several problems, these cases fix which one is reported. An unknown method
// such as hash is refused even if its column list is never closed, but `range` first requires the
// opening parenthesis. UNIQUE on a gist index is reported ahead of a WITH clause that follows it.
TEST(CreateIndexTest, FormsThatFail) {
  struct Case {
    const char* text;
    const char* error;
  };
  // One extra pair of parentheses is accepted around a column or a JSON member, but not around
  // `lower(name)`, which fails at its own parenthesis at byte 27. In `IF NOT EXISTS`, `IF` is
  // taken as the index name, so ON is expected at byte 16, where NOT stands. A WHERE clause after
  // the key counts as text following a finished statement.
  const Case cases[] = {
      {"CREATE INDEX i ON t USING hnsw (v vector_l2_ops)",
       "unsupported: operator class `VECTOR_L2_OPS`: the quantized family is built for cosine "
       "(`vector_cosine_ops`); the metric of a query is the operator it writes"},
      {"CREATE INDEX i ON t USING vamana (v vector_ip_ops)",
       "unsupported: operator class `VECTOR_IP_OPS`: the quantized family is built for cosine "
       "(`vector_cosine_ops`); the metric of a query is the operator it writes"},
      {"CREATE INDEX i ON t USING hnsw (v halfvec_cosine_ops)",
       "syntax error at byte 34: expected `)`, found `halfvec_cosine_ops`"},
      {"CREATE INDEX i ON t USING exact (v vector_cosine_ops)",
       "syntax error at byte 35: expected `)`, found `vector_cosine_ops`"},
      {"CREATE INDEX i ON t USING hash (a)",
       "unsupported: USING HASH: the index families are btree, gin, gist, exact, quantized and "
       "vamana (docs/lang/INDEX_CONTRACT.md)"},
      {"CREATE INDEX ON t USING hash (a",
       "unsupported: USING HASH: the index families are btree, gin, gist, exact, quantized and "
       "vamana (docs/lang/INDEX_CONTRACT.md)"},
      {"CREATE INDEX i ON t USING Brin (a)",
       "unsupported: USING BRIN: the index families are btree, gin, gist, exact, quantized and "
       "vamana (docs/lang/INDEX_CONTRACT.md)"},
      {"CREATE INDEX i ON t USING range (a)", "unsupported: USING RANGE: no such index family"},
      {"CREATE INDEX i ON t USING range a", "syntax error at byte 32: expected `(`, found `a`"},
      {"CREATE INDEX i ON t USING \"btree\" (a)",
       "syntax error at byte 26: expected an index method"},
      {"CREATE INDEX i ON t USING gin (to_tsvector('english', body))",
       "refused: `to_tsvector('english', ...)` is Tier 3 -- QL_CONTRACT §4.6: analyzer v1 is "
       "language-neutral; stemming beyond 'simple' has no atomic."},
      {"CREATE INDEX i ON t USING gin (body)",
       "syntax error at byte 31: expected `TO_TSVECTOR`, found `body`"},
      {"CREATE INDEX i ON t USING gin (to_tsvector(body))",
       "syntax error at byte 43: expected the text search configuration 'simple', found `body`"},
      {"CREATE UNIQUE INDEX i ON t (lower(name))", kExpressionUnique},
      {"CREATE UNIQUE INDEX i ON t USING btree (lower(name))", kExpressionUnique},
      {"CREATE UNIQUE INDEX i ON t (doc->>'tier')", kExpressionUnique},
      {"CREATE UNIQUE INDEX i ON t USING gist (g)", kBtreeOnlyUnique},
      {"CREATE UNIQUE INDEX i ON t USING gist (g) WITH (x = 1)", kBtreeOnlyUnique},
      {"CREATE UNIQUE INDEX i ON t USING hnsw (v)", kBtreeOnlyUnique},
      {"CREATE INDEX i ON t (a) WITH (fillfactor = 70)", kBuildParameters},
      {"CREATE INDEX i ON t USING btree (a) WITH (fillfactor = 70)", kBuildParameters},
      {"CREATE INDEX CONCURRENTLY i ON t (a)",
       "unsupported: CREATE INDEX CONCURRENTLY: a Z7 build is already incremental "
       "(it commits batch by batch) and a writer is single"},
      {"CREATE INDEX i ON t (a, b)", "syntax error at byte 22: expected `)`, found `,`"},
      {"CREATE INDEX i ON t (a DESC)", "syntax error at byte 23: expected `)`, found `DESC`"},
      {"CREATE INDEX i ON t (((lower(name))))",
       "syntax error at byte 22: expected a name, found `(`"},
      {"CREATE INDEX i ON t ((lower(name)))", "syntax error at byte 27: expected `)`, found `(`"},
      {"CREATE INDEX i ON t (doc->>tier)",
       "syntax error at byte 27: expected a quoted JSON member name after `->>`, found `tier`"},
      {"CREATE INDEX i ON t (a) WHERE a > 0",
       "syntax error at byte 24: one statement per call; the text continues after the first"},
      {"CREATE INDEX IF NOT EXISTS i ON t (a)",
       "syntax error at byte 16: expected `ON`, found `NOT`"},
      {"CREATE UNIQUE i ON t (a)", "syntax error at byte 14: expected `INDEX`, found `i`"},
  };
  // Prints the whole payload, so a form that wrongly parses shows everything that was accepted.
  for (const Case& c : cases) EXPECT_EQ(index_of(c.text), c.error) << c.text;
}

}  // namespace create_index_test
}  // namespace zorvial::lang
