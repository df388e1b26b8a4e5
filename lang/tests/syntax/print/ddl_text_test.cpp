// The catalog printed back as SQL: type texts, generator texts, identifiers quoted only where a
// bare name would not read back as itself, and every index family's CREATE INDEX.
#include "lang/src/syntax/print/ddl_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/src/base/qualified_name.h"
#include "lang/src/syntax/print/sql_identifier.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {
namespace ddl_text_test {

using engine::Kind;

// Each kind must print as one type text that the parser turns back into the same kind, so a table
// definition can be printed and run again. A kind whose text is read as another one would fail in
// the second half of the loop.
TEST(DdlText, DeclaredTypeTextOfEveryKind) {
  const std::pair<Kind, const char*> cases[] = {
      {Kind{Kind::Text}, "TEXT"},
      {Kind{Kind::Int}, "BIGINT"},
      {Kind{Kind::Real}, "DOUBLE PRECISION"},
      {Kind{Kind::Bool}, "BOOLEAN"},
      {Kind{Kind::Json}, "JSONB"},
      {Kind{Kind::Geo}, "GEOMETRY"},
      {Kind{Kind::Point}, "GEOMETRY(Point, 4326)"},
      {Kind::vector(768), "VECTOR(768)"},
  };
  for (const auto& [kind, text] : cases) {
    EXPECT_EQ(declared_type_text(kind), text);
    // The text reads back as a column of the same kind.
    auto parsed = parse(std::string("CREATE TABLE t (c ") + text + ")");
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().display();
    // std::get takes the tag's number as its index, so the enumerators of Tag must keep the order
    // of the variant's alternatives. If the statement held another alternative, this would throw.
    const auto& create = std::get<static_cast<size_t>(Statement::Tag::CreateTable)>(parsed->value);
    EXPECT_EQ(create.columns.at(0).column_type.kind, kind) << text;
  }
}

// Capitals alone do not call for quotes, as Mixed_Case9 shows; Order is quoted because it is a
// keyword in any case. A leading digit, a blank, a quote, an empty name and a non-ASCII letter
// each force quotes, and a quote inside is doubled.
TEST(DdlText, IdentifiersAreQuotedOnlyWhereABareNameWouldNotReadBack) {
  const std::pair<const char*, const char*> cases[] = {
      {"a", "a"},
      {"_key", "_key"},
      {"Mixed_Case9", "Mixed_Case9"},
      {"Order", "\"Order\""},
      {"select", "\"select\""},
      {"text", "\"text\""},
      {"case", "\"case\""},  // a word the parser refuses where it reads a name
      {"a\"b", "\"a\"\"b\""},
      {"two words", "\"two words\""},
      {"9lives", "\"9lives\""},
      {"", "\"\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  for (const auto& [name, sql] : cases) EXPECT_EQ(sql_identifier(name), sql) << name;
  EXPECT_EQ(sql_string_literal("it's"), "'it''s'");
  EXPECT_EQ(sql_table_name("t"), "t");
  EXPECT_EQ(sql_table_name(qualify_name("app", "users")), "app.users");
  // Each part of a qualified name is quoted by its own need: in the line above neither part gets
  // quotes, here both do. Quotes around the whole would make it one name with a dot in it.
  EXPECT_EQ(sql_table_name(qualify_name("My Schema", "Order")), "\"My Schema\".\"Order\"");
}

TEST(DdlText, GeneratorTextsReadBackThroughTheParser) {
  // The sixteen bytes print as hex in their stored order, with hyphens after bytes 4, 6, 8 and 10.
  // The name has a quote in it, so the printed literal has to double it and the parser has to undo
  // that.
  engine::DefaultGenerator uuid5{engine::DefaultGenerator::Kind::Uuid5,
                                 {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00,
                                  0xc0, 0x4f, 0xd4, 0x30, 0xc8},
                                 "o'clock"};
  EXPECT_EQ(default_generator_text(uuid5),
            "uuid5('6ba7b810-9dad-11d1-80b4-00c04fd430c8', 'o''clock')");
  auto parsed = parse("CREATE TABLE t (c TEXT DEFAULT " + default_generator_text(uuid5) + ")");
  ASSERT_TRUE(parsed) << parsed.error().display();
  const auto& create = std::get<static_cast<size_t>(Statement::Tag::CreateTable)>(parsed->value);
  const auto& generator = create.columns.at(0).rule->default_generator->value;
  // The parser has its own generator type, apart from the engine's, so name and bytes are compared
  // one by one.
  const auto& read = std::get<DefaultGenerator::Uuid5>(generator);
  EXPECT_EQ(read.name, "o'clock");
  EXPECT_EQ(read.namespace_bytes, uuid5.namespace_bytes);
  // These generators take no arguments, so the bytes and the name left empty here do not show in
  // the text.
  EXPECT_EQ(default_generator_text({engine::DefaultGenerator::Kind::Now, {}, ""}), "now()");
  EXPECT_EQ(default_generator_text({engine::DefaultGenerator::Kind::Ulid, {}, ""}), "ulid()");
  EXPECT_EQ(default_generator_text({engine::DefaultGenerator::Kind::Uuid4, {}, ""}), "uuid4()");
}

// Builds a descriptor with the fields the printer is tested on; the others keep their defaults.
// Without an expression the index is on the plain field.
engine::IndexDescriptor index(engine::IndexFamily family, std::string name, std::string field,
                              std::optional<engine::IndexExpression> expression = std::nullopt,
                              bool unique = false) {
  engine::IndexDescriptor d;
  d.family = family;
  d.name = std::move(name);
  d.field = std::move(field);
  d.expression = std::move(expression);
  d.unique = unique;
  return d;
}

TEST(DdlText, IndexDefinitionOfEveryFamily) {
  using F = engine::IndexFamily;
  using E = engine::IndexExpression;
  // Both spatial families print as gist, so the method name alone does not tell them apart. A JSON
  // member gets parentheses of its own inside the column list, and its key is a string literal
  // with quotes doubled. The quantized and vamana families name an operator class, the exact one
  // does not.
  const std::pair<engine::IndexDescriptor, const char*> cases[] = {
      {index(F::Scalar, "users_email_btree", "email", std::nullopt, true),
       "CREATE UNIQUE INDEX users_email_btree ON users USING btree (email)"},
      {index(F::Scalar, "users_title_lower", "title", E{E::Kind::Lower, ""}),
       "CREATE INDEX users_title_lower ON users USING btree (lower(title))"},
      {index(F::Scalar, "by_author", "doc", E{E::Kind::JsonMember, "author"}),
       "CREATE INDEX by_author ON users USING btree ((doc->>'author'))"},
      {index(F::Scalar, "by_q", "doc", E{E::Kind::JsonMember, "it's"}),
       "CREATE INDEX by_q ON users USING btree ((doc->>'it''s'))"},
      {index(F::ExactVector, "v_exact", "v"), "CREATE INDEX v_exact ON users USING exact (v)"},
      {index(F::SpatialPoint, "p_gist", "p"), "CREATE INDEX p_gist ON users USING gist (p)"},
      {index(F::Text, "docs_body_gin", "body"),
       "CREATE INDEX docs_body_gin ON users USING gin (to_tsvector('simple', body))"},
      {index(F::QuantizedVector, "v_q", "v"),
       "CREATE INDEX v_q ON users USING quantized (v vector_cosine_ops)"},
      {index(F::SpatialGeometry, "g_gist", "g"), "CREATE INDEX g_gist ON users USING gist (g)"},
      {index(F::VamanaGraph, "v_vamana", "v"),
       "CREATE INDEX v_vamana ON users USING vamana (v vector_cosine_ops)"},
      {index(F::Scalar, "Order", "select"),
       "CREATE INDEX \"Order\" ON users USING btree (\"select\")"},
  };
  for (const auto& [descriptor, text] : cases) {
    EXPECT_EQ(index_definition_text("users", descriptor), text);
    auto parsed = parse(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().display();
    // Reading back is checked only as far as the statement's tag; the text comparison above covers
    // the details.
    EXPECT_EQ(parsed->tag(), Statement::Tag::CreateIndex) << text;
  }
  EXPECT_EQ(index_definition_text(qualify_name("app", "a\"b"), index(F::Text, "i", "body")),
            "CREATE INDEX i ON app.\"a\"\"b\" USING gin (to_tsvector('simple', body))");
}

}  // namespace ddl_text_test
}  // namespace zorvial::lang
