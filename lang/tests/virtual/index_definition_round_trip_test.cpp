// pg_indexes.indexdef pasted back: every index form, over schema, table, column, member and index
// names that only read back quoted, parses and compiles into the index it was printed from.
// And one definition read off an index registered through the engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/index/graph/schemas.h"
#include "lang/src/sql/ddl/create_index.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/src/virtual/catalog_snapshot.h"
#include "lang/src/virtual/pg_catalog_rows.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace index_definition_round_trip_test {

using engine::IndexExpression;
using engine::IndexFamily;
using engine::Kind;

// Columns whose names need quoting: a blank, a `'`, a `)`, a `"`, upper case, a keyword.
constexpr const char* kText = "e mail";
constexpr const char* kOtherText = "It's";
constexpr const char* kJson = "doc)";
constexpr const char* kPoint = "Where";
constexpr const char* kGeo = "a\"rea";
constexpr const char* kVector = "select";

// One column per kind an index form below needs. The vector has three dimensions, and the two text
// columns let the lower and full text forms sit on different names.
std::vector<engine::LayoutField> odd_fields() {
  return {{kText, Kind{Kind::Text}},   {kOtherText, Kind{Kind::Text}}, {kJson, Kind{Kind::Json}},
          {kPoint, Kind{Kind::Point}}, {kGeo, Kind{Kind::Geo}},        {kVector, Kind::vector(3)}};
}

// Fills only what a printed definition can carry, plus a Ready state. The strings are taken by
// value and moved in, so callers can pass literals or temporaries.
engine::IndexDescriptor descriptor(IndexFamily family, std::string name, std::string field,
                                   std::optional<IndexExpression> expression = std::nullopt,
                                   bool unique = false) {
  engine::IndexDescriptor d;
  d.family = family;
  d.state = engine::IndexState::Ready;
  d.name = std::move(name);
  d.field = std::move(field);
  d.expression = std::move(expression);
  d.unique = unique;
  return d;
}

// The nine forms CREATE INDEX writes, UNIQUE on the plain btree, which alone takes it.
std::vector<engine::IndexDescriptor> every_form() {
  using F = IndexFamily;
  using E = IndexExpression;
  // Each entry pairs a family with a column of the kind it indexes, so that the printed text can
  // also compile against odd_fields. The JSON member holds a quote, a closing parenthesis and
  // double quotes, which tests the string literal escaping apart from the identifier quoting.
  return {
      descriptor(F::Scalar, "Uniq Idx", kText, std::nullopt, true),
      descriptor(F::Scalar, "lower\"idx", kText, E{E::Kind::Lower, ""}),
      descriptor(F::Scalar, "json)idx", kJson, E{E::Kind::JsonMember, "it's) \"x\""}),
      descriptor(F::ExactVector, "select", kVector),
      descriptor(F::SpatialPoint, "Point'Idx", kPoint),
      descriptor(F::Text, "full text", kOtherText),
      descriptor(F::QuantizedVector, "Q\"v", kVector),
      descriptor(F::SpatialGeometry, "GEO idx", kGeo),
      descriptor(F::VamanaGraph, "from", kVector),
  };
}

class IndexDefinitionRoundTrip : public testing::CompileFixture {
 protected:
  // Creates the table that the printed definitions refer to, because compiling them has to resolve
  // real names. It reports failures with EXPECT, since the fatal ASSERT macros cannot be used in a
  // function that returns a value; after a failure the caller gets a default id.
  engine::CollectionId odd_table(const std::string& schema, const std::string& name) {
    if (schema != "public") {
      auto made = engine::create_schema(db(), schema);
      EXPECT_TRUE(made) << made.error().display();
    }
    auto id = db().create_collection(schema, name, odd_fields(), {}, {});
    EXPECT_TRUE(id) << id.error().display();
    // One commit covers both the schema and the table.
    commit();
    return id ? *id : engine::CollectionId{};
  }

  // The indexdef texts of `table` holding `indexes`, as pg_indexes answers them.
  static std::vector<std::string> definitions(const std::string& schema, const std::string& name,
                                              const std::vector<engine::IndexDescriptor>& indexes) {
    // The snapshot is built by hand with no columns, table id or key text. The printed definition
    // therefore has to come from the names and the descriptor alone, and no index needs to be
    // registered.
    CatalogTable table;
    table.schema = schema;
    table.name = name;
    for (const engine::IndexDescriptor& index : indexes) {
      CatalogIndex entry;
      entry.name = index.name;
      entry.field = index.field;
      entry.descriptor = index;
      table.indexes.push_back(std::move(entry));
    }
    CatalogSnapshot snapshot;
    snapshot.tables.push_back(std::move(table));
    std::vector<std::string> texts;
    // Value 4 of a pg_indexes row is the definition, after schema, table, index name and
    // tablespace. The texts keep the order of `indexes`, which lets callers pair them by position.
    for (const std::vector<RowValue>& row : pg_indexes_rows(snapshot))
      texts.push_back(row.at(4).as_text());
    return texts;
  }

  // The CreateIndex plan `text` compiles to in this database.
  std::optional<WritePlan::CreateIndex> compiled(const std::string& text) {
    auto parsed = parse(text);
    // The streamed message is evaluated only when the expectation fails, so error() is not called
    // on a successful parse.
    EXPECT_TRUE(parsed) << text << ": " << parsed.error().display();
    if (!parsed || parsed->tag() != Statement::Tag::CreateIndex) return std::nullopt;
    CompileContext compile = context();
    // The tag's number doubles as the position of the alternative in the variant. The tag check
    // above must come first, because std::get throws when another alternative is held.
    auto plan = compile_create_index(
        compile, std::get<static_cast<size_t>(Statement::Tag::CreateIndex)>(parsed->value));
    EXPECT_TRUE(plan) << text << ": " << plan.error().display();
    if (!plan) return std::nullopt;
    const auto* create = std::get_if<WritePlan::CreateIndex>(&plan->value);
    EXPECT_TRUE(create) << text;
    if (!create) return std::nullopt;
    // `create` points into the local `plan`, so the result is returned as a copy.
    return *create;
  }
};

TEST_F(IndexDefinitionRoundTrip, EveryFormReadsBackAsTheIndexItCameFrom) {
  // The first table has quotes inside its name in the default schema. The second needs quoting on
  // both sides of the dot: a schema with a parenthesis, an apostrophe and a blank, and a keyword
  // as the table name.
  const std::pair<std::string, std::string> tables[] = {
      {"public", "my \"table\""},
      {"Sales)'s Dept", "ORDER"},
  };
  for (const auto& [schema, name] : tables) {
    const engine::CollectionId collection = odd_table(schema, name);
    const std::vector<engine::IndexDescriptor> indexes = every_form();
    const std::vector<std::string> texts = definitions(schema, name, indexes);
    // Fatal because the loop reads `texts` with positions taken from `indexes`.
    ASSERT_EQ(texts.size(), indexes.size());
    for (size_t at = 0; at < indexes.size(); ++at) {
      const engine::IndexDescriptor& index = indexes[at];
      const std::optional<WritePlan::CreateIndex> plan = compiled(texts[at]);
      // A parse or compile failure has already been recorded by compiled(), so the loop goes on to
      // the remaining forms.
      if (!plan) continue;
      EXPECT_EQ(plan->name, index.name) << texts[at];
      // Comparing ids shows that the schema and table names were resolved to the table just
      // created, not merely read back as text.
      EXPECT_EQ(plan->collection, collection) << texts[at];
      EXPECT_EQ(plan->target.family(), index.family) << texts[at];
      EXPECT_EQ(plan->target.column(), index.field) << texts[at];
      EXPECT_EQ(plan->target.expression(), index.expression) << texts[at];
      EXPECT_EQ(plan->target.unique(), index.unique) << texts[at];
    }
  }
}

TEST_F(IndexDefinitionRoundTrip, DefinitionsQuoteOnlyTheNamesThatNeedIt) {
  using F = IndexFamily;
  using E = IndexExpression;
  // These descriptors are only printed, never compiled, so the columns they name need not exist in
  // a table.
  const std::vector<engine::IndexDescriptor> indexes = {
      descriptor(F::Scalar, "plain", "email"),
      descriptor(F::Scalar, "m", "doc", E{E::Kind::JsonMember, "it's"}),
      descriptor(F::SpatialGeometry, "g", "area"),
      descriptor(F::QuantizedVector, "q", "v"),
      descriptor(F::VamanaGraph, "Vam", "v"),
      descriptor(F::Text, "t", "body"),
  };
  // An apostrophe in a member is doubled, so it's prints as 'it''s'. A member expression has its
  // own parentheses inside the column list, and the vector forms name their operator class. Upper
  // case alone brings no quotes: Vam prints bare.
  const std::vector<std::string> expected = {
      "CREATE INDEX plain ON public.t USING btree (email)",
      "CREATE INDEX m ON public.t USING btree ((doc->>'it''s'))",
      "CREATE INDEX g ON public.t USING gist (area)",
      "CREATE INDEX q ON public.t USING quantized (v vector_cosine_ops)",
      "CREATE INDEX Vam ON public.t USING vamana (v vector_cosine_ops)",
      "CREATE INDEX t ON public.t USING gin (to_tsvector('simple', body))",
  };
  EXPECT_EQ(definitions("public", "t", indexes), expected);
  // Quoting is decided per name: the schema with a blank is quoted while T, next to it, is not.
  EXPECT_EQ(definitions("a b", "T", {indexes[0]}),
            std::vector<std::string>{"CREATE INDEX plain ON \"a b\".T USING btree (email)"});
}

TEST_F(IndexDefinitionRoundTrip, AUniqueLowerIndexRegisteredThroughTheEngine) {
  const engine::CollectionId t = table("t", {{"email", Kind{Kind::Text}}});
  // Here the descriptor comes from the engine's catalog instead of being filled in by hand, so
  // this covers the path from a request through the snapshot to the printed text.
  engine::IndexRequest request;
  request.collection = t;
  request.name = "t_email_idx";
  request.field = "email";
  request.kind = Kind{Kind::Text};
  request.unique = true;
  request.per_index_tree = true;
  request.expression = IndexExpression{IndexExpression::Kind::Lower, ""};
  auto id = engine::create_index(db(), request);
  ASSERT_TRUE(id) << id.error().display();
  commit();
  auto snapshot = take_catalog_snapshot(db());
  ASSERT_TRUE(snapshot) << snapshot.error().display();
  const CatalogRowList rows = pg_indexes_rows(*snapshot);
  // The single row also shows that the table's key gets no pg_indexes entry of its own.
  ASSERT_EQ(rows.size(), 1u);
  // A function call needs no second pair of parentheses, unlike the member expression above.
  EXPECT_EQ(
      rows[0].at(4),
      RowValue::text("CREATE UNIQUE INDEX t_email_idx ON public.t USING btree (lower(email))"));
}

}  // namespace index_definition_round_trip_test
}  // namespace zorvial::lang
