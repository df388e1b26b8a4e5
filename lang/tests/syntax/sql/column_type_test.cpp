/*
 * Reads short column definitions with the tokenizer and `Parser::column_def`, then compares the
 * outcome as text. `read_def` is the common path: it gives the debug form of a chosen part, or the
 * error's display in the same place, plus the token where reading stopped. Small wrappers choose
 * the part, so tables of accepted and of failing input can share them. The tests go from type
 * words to constraints to DEFAULT generators, and each read builds its own parser, so the rows do
 * not affect one another. One check leaves the text form and looks into the parsed value, to
 * compare the bytes of a uuid5 namespace.
 */
#include "lang/src/syntax/sql/column_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {
namespace column_type_test {

// What one column definition read: the debug form of `part` of it (or the error's display), and
// the text of the token where reading stopped.
struct Read {
  std::string answer;
  std::string stopped_at;
};

// `part` turns a finished definition into a string and is called only when reading succeeded.
// Nothing here demands that the input was used up, so leftover tokens are no failure; a test that
// cares about them has to look at `stopped_at`.
template <class Part>
Read read_def(std::string_view text, Part part) {
  auto tokens = tokenize(text);
  // A text that does not tokenize never reaches the parser, so there is no token to report and
  // `stopped_at` stays empty.
  if (!tokens) return {tokens.error().display(), ""};
  Parser p(std::move(*tokens));
  auto def = p.column_def();
  // The error takes the place of the answer, which is why a failure table can call `type_of` or
  // `def_of` and compare with the message directly.
  if (!def) return {def.error().display(), p.peek().to_text()};
  return {part(*def), p.peek().to_text()};
}

std::string type_of(std::string_view text) {
  return read_def(text, [](const ColumnDef& d) { return debug_text(d.column_type); }).answer;
}

std::string def_of(std::string_view text) {
  return read_def(text, [](const ColumnDef& d) { return debug_text(d); }).answer;
}

std::string rule_of(std::string_view text) {
  return read_def(text,
                  [](const ColumnDef& d) {
                    // A definition without DEFAULT or NOT NULL has an empty `rule`, so it gets a
                    // fixed phrase instead of being dereferenced.
                    return d.rule ? debug_text(*d.rule) : std::string("no rule");
                  })
      .answer;
}

// Gives a token after a failed read as well, so it tells where reading ended and not whether it
// succeeded.
std::string stop_of(std::string_view text) {
  return read_def(text, [](const ColumnDef&) { return std::string(); }).stopped_at;
}

// Builds the debug form by hand: `Int` and `BIGINT` give `ColumnType { kind: Int, display:
// "BIGINT" }`. The display is put in without escaping, so it must hold no quotes or backslashes.
std::string type_text(std::string_view kind, std::string_view display) {
  return "ColumnType { kind: " + std::string(kind) + ", display: \"" + std::string(display) +
         "\" }";
}

TEST(ColumnTypeTest, TypeWordsGiveTheirKindAndDisplay) {
  struct Case {
    const char* text;
    const char* kind;
    const char* display;
  };
  // Several spellings fold into one kind, and the display keeps the finer difference: INT4 and
  // INT8 are both Int but show INT and BIGINT, and DATE and TIMESTAMP are Int too. The largest
  // vector dimension listed is 2^64 - 1. For geometry only a point has a kind of its own; the
  // other shapes are Geo. A missing SRID is filled in as 4326, a missing shape as GEOMETRY, and
  // 4326.0 counts as 4326.
  const Case cases[] = {
      {"a INT", "Int", "INT"},
      {"a integer", "Int", "INT"},
      {"a SMALLINT", "Int", "INT"},
      {"a Int4", "Int", "INT"},
      {"a INT8", "Int", "BIGINT"},
      {"a bigint", "Int", "BIGINT"},
      {"a FLOAT4", "Real", "REAL"},
      {"a real", "Real", "REAL"},
      {"a double Precision", "Real", "DOUBLE PRECISION"},
      {"a VARCHAR", "Text", "TEXT"},
      {"a text", "Text", "TEXT"},
      {"a bool", "Bool", "BOOLEAN"},
      {"a BOOLEAN", "Bool", "BOOLEAN"},
      {"a json", "Json", "JSONB"},
      {"a JSONB", "Json", "JSONB"},
      {"a DATE", "Int", "DATE"},
      {"a TIMESTAMP", "Int", "TIMESTAMPTZ"},
      {"a timestamp with time zone", "Int", "TIMESTAMPTZ"},
      {"a TIMESTAMPTZ", "Int", "TIMESTAMPTZ"},
      {"v VECTOR(384)", "Vector(384)", "VECTOR(384)"},
      {"v vector(18446744073709551615)", "Vector(18446744073709551615)",
       "VECTOR(18446744073709551615)"},
      {"g GEOMETRY(Point, 4326)", "Point", "GEOMETRY(Point,4326)"},
      {"g geography(point)", "Point", "GEOMETRY(Point,4326)"},
      {"g geography(polygon)", "Geo", "GEOMETRY(POLYGON,4326)"},
      {"g GEOMETRY(LineString, 4326.0)", "Geo", "GEOMETRY(LINESTRING,4326)"},
      {"g Geometry(MULTIPOLYGON)", "Geo", "GEOMETRY(MULTIPOLYGON,4326)"},
      {"g GEOMETRY(geometry)", "Geo", "GEOMETRY(GEOMETRY,4326)"},
      {"g GEOMETRY", "Geo", "GEOMETRY(GEOMETRY,4326)"},
      {"g GEOGRAPHY", "Geo", "GEOMETRY(GEOMETRY,4326)"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed text names the row that
  // failed.
  for (const Case& c : cases) EXPECT_EQ(type_of(c.text), type_text(c.kind, c.display)) << c.text;
}

TEST(ColumnTypeTest, TypesWithoutAKindFail) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Offsets count from 0. A bad dimension is reported at the type word, byte 2 in `v VECTOR(0)`,
  // while a missing token is reported where it was expected: in `v VECTOR 3` that is the `3` at
  // byte 9. `-3` fails on its minus, which is a token by itself. An SRID has to be a number equal
  // to 4326, so the string '4326' fails like 3857. A quoted `"int"` is a name and not a type word.
  const Case cases[] = {
      {"v VECTOR(0)", "syntax error at byte 2: VECTOR needs a positive dimension, found `0`"},
      {"v VECTOR(1.5)", "syntax error at byte 2: VECTOR needs a positive dimension, found `1.5`"},
      {"v VECTOR(n)", "syntax error at byte 2: VECTOR needs a positive dimension, found `n`"},
      {"v VECTOR(-3)", "syntax error at byte 2: VECTOR needs a positive dimension, found `-`"},
      // Past 64 bits a literal has no exact value to be the dimension.
      {"v VECTOR(100000000000000000000)",
       "syntax error at byte 2: VECTOR needs a positive dimension, found "
       "`100000000000000000000`"},
      {"v VECTOR 3", "syntax error at byte 9: expected `(`, found `3`"},
      {"g GEOMETRY(Point, 3857)",
       "unsupported: SRID `3857`: storage is WGS84 and ST_Transform is Tier 2"},
      {"g GEOMETRY(Point, 4326.5)",
       "unsupported: SRID `4326.5`: storage is WGS84 and ST_Transform is Tier 2"},
      {"g GEOMETRY(Point, '4326')",
       "unsupported: SRID `'4326'`: storage is WGS84 and ST_Transform is Tier 2"},
      {"g GEOMETRY(MultiPoint)",
       "unsupported: GEOMETRY(MULTIPOINT): the stored kinds are Point and Geo"},
      {"g GEOMETRY('point')", "syntax error at byte 2: expected a geometry type"},
      {"g GEOMETRY(Point 4326)", "syntax error at byte 17: expected `)`, found `4326`"},
      {"v HALFVEC(3)",
       "refused: `HALFVEC` is Tier 3 -- QL_CONTRACT §4.5: halfvec, sparsevec and binary "
       "quantization have no atomic."},
      {"v sparsevec",
       "refused: `SPARSEVEC` is Tier 3 -- QL_CONTRACT §4.5: halfvec, sparsevec and binary "
       "quantization have no atomic."},
      {"a NUMERIC",
       "unsupported: column type `NUMERIC` is not a type of this dialect (docs/lang/QL_CONTRACT.md "
       "§2.1 lists them)"},
      {"a float8",
       "unsupported: column type `FLOAT8` is not a type of this dialect (docs/lang/QL_CONTRACT.md "
       "§2.1 lists them)"},
      {"a \"int\"", "syntax error at byte 2: expected a column type, found `\"int\"`"},
      {"a", "syntax error at byte 1: expected a column type, found `end of statement`"},
      {"a DOUBLE", "syntax error at byte 8: expected `PRECISION`, found `end of statement`"},
      {"a TIMESTAMP WITH ZONE", "syntax error at byte 17: expected `TIME`, found `ZONE`"},
  };
  for (const Case& c : cases) EXPECT_EQ(type_of(c.text), c.error) << c.text;
}

TEST(ColumnTypeTest, ModifiersAndUnknownWordsAreLeftUnread) {
  struct Case {
    const char* text;
    const char* stopped_at;
  };
  // Reading ends at the first token the definition cannot use and leaves it for the caller.
  // `VARCHAR(255)` ends at the parenthesis because the length is no part of the type. NOT is
  // consumed only together with a following NULL, so `n INT NOT DEFERRABLE` stops on NOT itself
  // and not on the word after it. A quoted "NOT" is a name and never starts a constraint.
  const Case cases[] = {
      {"a VARCHAR(255)", "("},
      {"a TIMESTAMP WITHOUT TIME ZONE", "WITHOUT"},
      {"n INT NOT", "NOT"},
      {"n INT NOT DEFERRABLE", "NOT"},
      {"n INT NULL, b INT", ","},
      {"n INT COLLATE x", "COLLATE"},
      {"n INT \"NOT\" NULL", "\"NOT\""},
      {"n INT PRIMARY KEY)", ")"},
  };
  for (const Case& c : cases) EXPECT_EQ(stop_of(c.text), c.stopped_at) << c.text;
}

TEST(ColumnTypeTest, ColumnDefinitions) {
  // PRIMARY KEY sets only its own flag; it does not bring a NOT NULL rule with it.
  EXPECT_EQ(def_of("id TEXT PRIMARY KEY"),
            "ColumnDef { name: \"id\", column_type: ColumnType { kind: Text, display: \"TEXT\" }, "
            "references: None, rule: None, primary_key: true, unique: false }");
  // DEFAULT and NOT NULL share the one `rule`, whatever else the definition holds.
  EXPECT_EQ(def_of("n INT NOT NULL DEFAULT now()"),
            "ColumnDef { name: \"n\", column_type: ColumnType { kind: Int, display: \"INT\" }, "
            "references: None, rule: Some(ColumnRule { default: Some(Now), not_null: true }), "
            "primary_key: false, unique: false }");
  // The doubled quotes are undone in the name and then escaped again by the debug text. The table
  // `s.users` is held with a NUL between its parts, and REFERENCES without a column list leaves
  // `column` as None.
  EXPECT_EQ(def_of("\"Src \"\"x\"\"\" text REFERENCES s.users UNIQUE NULL"),
            "ColumnDef { name: \"Src \\\"x\\\"\", column_type: ColumnType { kind: Text, display: "
            "\"TEXT\" }, references: Some(ColumnReference { table: \"s\\0users\", column: None "
            "}), rule: None, primary_key: false, unique: true }");
  // The last REFERENCES wins.
  EXPECT_EQ(read_def("src TEXT REFERENCES users REFERENCES people (id)",
                     [](const ColumnDef& d) { return debug_text(*d.references); })
                .answer,
            "ColumnReference { table: \"people\", column: Some(\"id\") }");
  // An explicit NULL is accepted but recorded nowhere, so it reads the same as saying nothing.
  EXPECT_EQ(rule_of("n INT NULL"), "no rule");
  EXPECT_EQ(rule_of("n INT UNIQUE PRIMARY KEY"), "no rule");
  EXPECT_EQ(rule_of("n INT NOT NULL"), "ColumnRule { default: None, not_null: true }");
}

TEST(ColumnTypeTest, ConstraintsTheSlotDoesNotHoldFail) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The type is fine in these rows, so the error comes from what follows it. CHECK is echoed as
  // written, in either case, unlike type words, which are reported in capitals. A reference takes
  // one column, so `(id, x)` fails at the comma, byte 29.
  const Case cases[] = {
      {"a INT CHECK (a > 0)",
       "unsupported: column constraint `CHECK`: the descriptor's per-field slot holds a DEFAULT "
       "generator and a NOT NULL flag, and nothing else"},
      {"a INT check (a > 0)",
       "unsupported: column constraint `check`: the descriptor's per-field slot holds a DEFAULT "
       "generator and a NOT NULL flag, and nothing else"},
      {"a INT GENERATED ALWAYS AS (b) STORED",
       "refused: `GENERATED ALWAYS` is Tier 2 -- QL_CONTRACT §2: a generated column is a compiled "
       "row expression in the same descriptor slot, evaluated before the index-maintenance hook; "
       "the slot holds the closed generator set today."},
      {"src TEXT REFERENCES users (id) ON DELETE CASCADE",
       "unsupported: REFERENCES ... ON: an edge's end is kept by the graph's own RESTRICT/CASCADE "
       "(GRAPH_CONTRACT 6.1); there are no referential actions to name"},
      {"src TEXT REFERENCES users match full",
       "unsupported: REFERENCES ... MATCH: an edge's end is kept by the graph's own "
       "RESTRICT/CASCADE (GRAPH_CONTRACT 6.1); there are no referential actions to name"},
      {"src TEXT REFERENCES users (id, x)", "syntax error at byte 29: expected `)`, found `,`"},
      {"a INT PRIMARY", "syntax error at byte 13: expected `KEY`, found `end of statement`"},
  };
  for (const Case& c : cases) EXPECT_EQ(def_of(c.text), c.error) << c.text;
}

TEST(ColumnTypeTest, DefaultGenerators) {
  struct Case {
    const char* text;
    const char* rule;
  };
  // Several names lead to one generator: now(), CURRENT_TIMESTAMP and statement_timestamp() are
  // all Now. Parentheses may be left out when there are no arguments, as with `ulid`, and a second
  // DEFAULT replaces the first. A uuid5 namespace is shown in lower case with standard hyphens
  // however it was written, so the urn form with missing hyphens and capital digits gives the same
  // text as the plain one.
  const Case cases[] = {
      {"u TEXT DEFAULT gen_random_uuid()", "ColumnRule { default: Some(Uuid4), not_null: false }"},
      {"u TEXT DEFAULT uuid_generate_v4", "ColumnRule { default: Some(Uuid4), not_null: false }"},
      {"u TEXT DEFAULT ulid", "ColumnRule { default: Some(Ulid), not_null: false }"},
      {"t INT DEFAULT CURRENT_TIMESTAMP NOT NULL",
       "ColumnRule { default: Some(Now), not_null: true }"},
      {"t INT DEFAULT statement_timestamp()", "ColumnRule { default: Some(Now), not_null: false }"},
      {"a INT DEFAULT now() DEFAULT ulid()", "ColumnRule { default: Some(Ulid), not_null: false }"},
      {"u TEXT DEFAULT uuid5('6ba7b810-9dad-11d1-80b4-00c04fd430c8', 'x')",
       "ColumnRule { default: Some(Uuid5 { namespace: \"6ba7b810-9dad-11d1-80b4-00c04fd430c8\", "
       "name: \"x\" }), not_null: false }"},
      {"u TEXT DEFAULT UUID_GENERATE_V5('urn:uuid:6BA7B8109DAD11D1-80B4-00C04FD430C8', 'it''s')",
       "ColumnRule { default: Some(Uuid5 { namespace: \"6ba7b810-9dad-11d1-80b4-00c04fd430c8\", "
       "name: \"it's\" }), not_null: false }"},
  };
  for (const Case& c : cases) EXPECT_EQ(rule_of(c.text), c.rule) << c.text;

  // The namespace bytes are the UUID's, with or without the urn prefix.
  const std::array<uint8_t, 16> expected = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                            0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  // The rows above see the namespace as text only, so these two are read again and checked through
  // the parsed value.
  for (const char* ns : {"'6ba7b810-9dad-11d1-80b4-00c04fd430c8'",
                         "'urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8'"}) {
    const std::string text = std::string("u TEXT DEFAULT uuid5(") + ns + ", 'x')";
    auto tokens = tokenize(text);
    // ASSERT and not EXPECT, here and after `column_def`, because the next lines dereference the
    // result.
    ASSERT_TRUE(tokens.has_value());
    Parser p(std::move(*tokens));
    auto def = p.column_def();
    ASSERT_TRUE(def.has_value()) << ns;
    // std::get throws if the variant holds another generator, which gtest reports as a failure.
    const auto& uuid5 = std::get<DefaultGenerator::Uuid5>(def->rule->default_generator->value);
    // Bytes follow the written order: the first digits, 6b, are byte 0 and the last, c8, are byte
    // 15.
    EXPECT_EQ(uuid5.namespace_bytes, expected) << ns;
    EXPECT_EQ(uuid5.name, "x");
  }
}

TEST(ColumnTypeTest, DefaultsOutsideTheGeneratorSetFail) {
  // The middle part shared by the rows that name something outside the set. What follows it
  // differs: a literal or the end of the statement gets the short ending, while a word such as
  // `false` is shown in capitals and gets the ending with the cost per row.
  const std::string closed =
      ": the generator set is closed -- now(), ulid(), uuid4(), uuid5(namespace, name) -- and ";
  struct Case {
    const char* text;
    // A std::string, unlike in the other tables, because some messages are joined at run time and
    // a plain pointer would outlive the joined text.
    std::string error;
  };
  // Wrong uuid5 arguments are reported at the function name, byte 15, but a missing or unexpected
  // parenthesis at its own place: `now(1)` fails at byte 19. The `urn:uuid:` prefix is matched in
  // lower case only, although the digits after it may be capitals.
  const Case cases[] = {
      {"n INT DEFAULT 0",
       "unsupported: DEFAULT 0" + closed +
           "an arbitrary expression is the GENERATED ALWAYS row of QL_CONTRACT §2"},
      {"s TEXT DEFAULT 'x'",
       "unsupported: DEFAULT 'x'" + closed +
           "an arbitrary expression is the GENERATED ALWAYS row of QL_CONTRACT §2"},
      {"s TEXT DEFAULT", "unsupported: DEFAULT end of statement" + closed +
                             "an arbitrary expression is the GENERATED ALWAYS row of QL_CONTRACT "
                             "§2"},
      {"b BOOL DEFAULT false",
       "unsupported: DEFAULT FALSE" + closed +
           "each member is O(1) per row; an arbitrary expression is the GENERATED ALWAYS row of "
           "QL_CONTRACT §2"},
      {"u TEXT DEFAULT uuid5('zz', 'x')",
       "unsupported: uuid5 namespace: InvalidInput(\"`zz` is not a UUID: a namespace is 32 "
       "hexadecimal digits, hyphenated as 8-4-4-4-12\")"},
      {"u TEXT DEFAULT uuid5('URN:UUID:6ba7b810-9dad-11d1-80b4-00c04fd430c8', 'x')",
       "unsupported: uuid5 namespace: InvalidInput(\"`URN:UUID:6ba7b810-9dad-11d1-80b4-"
       "00c04fd430c8` is not a UUID: a namespace is 32 hexadecimal digits, hyphenated as "
       "8-4-4-4-12\")"},
      {"u TEXT DEFAULT uuid5(ns, 'x')",
       "syntax error at byte 15: uuid5 takes a namespace UUID written as a string, found `ns`"},
      {"u TEXT DEFAULT uuid5('6ba7b810-9dad-11d1-80b4-00c04fd430c8', $1)",
       "syntax error at byte 15: uuid5 takes a name written as a string, found `$1`"},
      {"u TEXT DEFAULT uuid5", "syntax error at byte 20: expected `(`, found `end of statement`"},
      {"u TEXT DEFAULT now(1)", "syntax error at byte 19: expected `)`, found `1`"},
  };
  for (const Case& c : cases) EXPECT_EQ(def_of(c.text), c.error) << c.text;
}

}  // namespace column_type_test
}  // namespace zorvial::lang
