// pg_attribute and pg_index against the engine's own catalog reads: for random tables (schemas,
// field kinds, declared types, column rules, index forms and states), the rows built from a
// snapshot agree with collection_layout and collection_indexes read directly.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/index/graph/schemas.h"
#include "lang/src/virtual/catalog_relations.h"
#include "lang/src/virtual/catalog_snapshot.h"
#include "lang/src/virtual/pg_catalog_rows.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace pg_catalog_against_engine_test {

using engine::Kind;

// The type OID and length a column reports, from the declared type first, then the kind.
std::pair<int64_t, int64_t> reference_type(Kind kind, const std::string* declared) {
  // An empty declaration counts as none. Matching is by prefix after upper-casing ASCII letters,
  // so "timestamptz" becomes TIMESTAMPTZ and gives 1184 with 8 bytes. "DATETIME" starts with DATE
  // and gives 1082 with 4, while "BIGINT" matches neither and falls through to the kind.
  if (declared && !declared->empty()) {
    std::string upper = *declared;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper.starts_with("TIMESTAMP")) return {1184, 8};
    if (upper.starts_with("DATE")) return {1082, 4};
  }
  // The low numbers are PostgreSQL's own type OIDs, such as 20 for int8 and 3802 for jsonb. A
  // length of -1 marks a type of variable length. Both spatial kinds share one type, and text is
  // the default.
  switch (kind.code) {
    case Kind::Int:
      return {20, 8};
    case Kind::Real:
      return {701, 8};
    case Kind::Bool:
      return {16, 1};
    case Kind::Json:
      return {3802, -1};
    case Kind::Geo:
    case Kind::Point:
      return {18000, -1};
    case Kind::Vector:
      return {18001, -1};
    default:
      return {25, -1};
  }
}

class PgCatalogAgainstEngine : public testing::CompileFixture {
 protected:
  // A random table in `schema`: fields of every kind, some declared, some with rules, and
  // scalar, lower and member indexes, some built to READY.
  void random_table(std::mt19937& random, const std::string& schema, const std::string& name) {
    // Drawn uniformly by position; Int is the only kind that also gets a declaration below.
    const Kind kinds[] = {Kind{Kind::Text}, Kind{Kind::Int}, Kind{Kind::Real},  Kind{Kind::Bool},
                          Kind{Kind::Json}, Kind{Kind::Geo}, Kind{Kind::Point}, Kind::vector(4)};
    const char* declarations[] = {"DATE", "TIMESTAMP WITH TIME ZONE", "timestamptz", "BIGINT",
                                  "DATETIME"};
    std::vector<engine::LayoutField> fields;
    std::vector<engine::DeclaredType> declared;
    std::vector<engine::ColumnRule> rules;
    // Between one and seven fields, besides the key.
    const size_t count = 1 + random() % 7;
    for (size_t at = 0; at < count; ++at) {
      // The number keeps names unique within the table, while the "F " prefix brings in a blank
      // and an upper case letter.
      const std::string field = (random() % 3 == 0 ? "F " : "f") + std::to_string(at);
      const Kind kind = kinds[random() % std::size(kinds)];
      fields.push_back({field, kind});
      if (kind.code == Kind::Int && random() % 2 == 0)
        declared.push_back({field, declarations[random() % std::size(declarations)]});
      if (random() % 2 == 0) {
        // A generator the kind takes (an id for text, the clock for an int), or NOT NULL alone.
        engine::ColumnRule rule{field, std::nullopt, random() % 2 == 0};
        using Generator = engine::DefaultGenerator;
        if (kind.code == Kind::Text && random() % 2 == 0)
          rule.generator = Generator{Generator::Kind::Ulid, {}, ""};
        if (kind.code == Kind::Int && random() % 2 == 0)
          rule.generator = Generator{Generator::Kind::Now, {}, ""};
        // Without a generator the rule would state nothing if not_null were false, so it is set
        // here. A rule with a generator keeps its random not_null, which gives defaults both with
        // and without NOT NULL.
        if (!rule.generator) rule.not_null = true;
        rules.push_back(std::move(rule));
      }
    }
    // ASSERT needs a function returning void, which is why this helper returns nothing and leaves
    // its table to be found through the catalog.
    auto id = db().create_collection(schema, name, fields, declared, rules);
    ASSERT_TRUE(id) << id.error().display();
    commit();
    int index_number = 0;
    for (const engine::LayoutField& field : fields) {
      // Skipped before the counter moves, so index numbers have no gaps even when fields are left
      // out.
      if (random() % 3 == 0) continue;
      // The table name is part of the index name, as in t0_1_i2, which keeps these names apart
      // across tables.
      const std::string index_name = name + "_i" + std::to_string(++index_number);
      // About a third of the text fields that get this far take a lower index; the others fall to
      // the last branch. JSON fields take a member index, and the remaining kinds get none.
      if (field.kind.code == Kind::Text && random() % 3 == 0) {
        auto made = engine::create_expression_index(
            db(), *id, index_name, field.name,
            engine::IndexExpression{engine::IndexExpression::Kind::Lower, ""});
        ASSERT_TRUE(made) << made.error().display();
        commit();
      } else if (field.kind.code == Kind::Json) {
        auto made = engine::create_expression_index(
            db(), *id, index_name, field.name,
            engine::IndexExpression{engine::IndexExpression::Kind::JsonMember, "m'n"});
        ASSERT_TRUE(made) << made.error().display();
        commit();
      } else if (field.kind.code == Kind::Text || field.kind.code == Kind::Int) {
        if (random() % 2 == 0)
          scalar_index(*id, field.name, field.kind, random() % 2 == 0);
        else
          named_index(*id, index_name, field.name, field.kind);
      }
    }
  }
};

TEST_F(PgCatalogAgainstEngine, AttributesAndIndexesAgreeWithTheCatalogReads) {
  // random_table does not create schemas, so the second one has to exist before the first round.
  auto made = engine::create_schema(db(), "s one");
  ASSERT_TRUE(made) << made.error().display();
  commit();
  // The seed is fixed and the standard defines this generator's output, so the same tables come up
  // in each run. An added or removed random() call shifts the draws after it and can change which
  // cases are covered.
  std::mt19937 random(45);
  // What the random tables must have covered for the comparison to mean something.
  bool saw_declared = false, saw_rule = false, saw_ready = false, saw_building = false,
       saw_qualified = false;
  // Tables are not dropped between rounds, so the comparison grows from 3 tables to 18. The round
  // number in the table name keeps the names from clashing.
  for (int round = 0; round < 6; ++round) {
    for (int table_number = 0; table_number < 3; ++table_number)
      random_table(random, random() % 2 == 0 ? "public" : "s one",
                   "t" + std::to_string(round) + "_" + std::to_string(table_number));

    auto snapshot = take_catalog_snapshot(db());
    ASSERT_TRUE(snapshot) << snapshot.error().display();
    const CatalogRowList attributes = pg_attribute_rows(*snapshot);
    const CatalogRowList indexes = pg_index_rows(*snapshot);
    // The builders return flat lists over the whole database. These two cursors move through them
    // while the loops below walk the engine's tables, so the rows must come in the order of
    // collection_names and, within a table, in layout and descriptor order.
    size_t attribute_at = 0;
    size_t index_at = 0;

    auto names = engine::collection_names(db());
    ASSERT_TRUE(names) << names.error().display();
    for (const engine::QualifiedCollectionName& qualified : *names) {
      auto id = engine::resolve_collection(db(), qualified.schema, qualified.name);
      // The first test is for a lookup that failed, the second for a name that was not found.
      ASSERT_TRUE(id && *id);
      auto layout = engine::collection_layout(db(), **id);
      ASSERT_TRUE(layout) << layout.error().display();
      auto descriptors = engine::collection_indexes(db(), **id);
      ASSERT_TRUE(descriptors) << descriptors.error().display();
      saw_qualified |= qualified.schema != "public";
      const int64_t table_oid =
          static_cast<int64_t>(relation_oid(qualified.schema, qualified.name));

      // `_key` first, then the layout's fields in order.
      std::vector<std::string> columns = {"_key"};
      for (const engine::LayoutField& field : layout->fields) columns.push_back(field.name);
      for (size_t position = 0; position < columns.size(); ++position) {
        // Fatal, because the next line reads the row at this cursor.
        ASSERT_LT(attribute_at, attributes.size());
        const std::vector<RowValue>& row = attributes[attribute_at++];
        const std::string context = qualified.name + "." + columns[position];
        EXPECT_EQ(row.at(0), RowValue::integer(table_oid)) << context;
        EXPECT_EQ(row.at(1), RowValue::text(columns[position])) << context;
        // Attribute numbers start at 1, and the key takes that number.
        EXPECT_EQ(row.at(5), RowValue::integer(static_cast<int64_t>(position + 1))) << context;
        // These starting values describe `_key`, which the layout does not list: text, NOT NULL
        // and without a default. For other columns they are replaced below where a rule or a type
        // applies.
        bool not_null = position == 0;
        bool has_default = false;
        std::pair<int64_t, int64_t> type = {25, -1};
        if (position > 0) {
          // `columns` has the key in front, so a field sits one place earlier in the layout.
          const engine::LayoutField& field = layout->fields[position - 1];
          // Points into `layout`, which outlives the use; it stays null when the field has no
          // declaration.
          const std::string* declared = nullptr;
          for (const engine::DeclaredType& entry : layout->declared_types)
            if (entry.field == field.name) declared = &entry.type;
          for (const engine::ColumnRule& rule : layout->column_rules)
            if (rule.field == field.name) {
              // A column without a rule keeps false for both, since position is above 0 here.
              not_null = rule.not_null;
              has_default = rule.generator.has_value();
            }
          type = reference_type(field.kind, declared);
          // Only the date and timestamp types count, because "BIGINT" reports the same type as an
          // undeclared int.
          saw_declared |= type.first == 1184 || type.first == 1082;
          saw_rule |= has_default;
        }
        EXPECT_EQ(row.at(2), RowValue::integer(type.first)) << context;
        EXPECT_EQ(row.at(4), RowValue::integer(type.second)) << context;
        EXPECT_EQ(row.at(11), RowValue::boolean(not_null)) << context;
        EXPECT_EQ(row.at(12), RowValue::boolean(has_default)) << context;
      }

      for (const engine::IndexDescriptor& descriptor : *descriptors) {
        ASSERT_LT(index_at, indexes.size());
        const std::vector<RowValue>& row = indexes[index_at++];
        const bool ready = descriptor.state == engine::IndexState::Ready;
        saw_ready |= ready;
        saw_building |= descriptor.state == engine::IndexState::Building;
        // The indexed column's attribute number, or 0 if no column has that name. With columns
        // `_key`, f0 and f1, an index on f1 gives 3.
        int64_t key = 0;
        for (size_t position = 0; position < columns.size(); ++position)
          if (columns[position] == descriptor.field) key = static_cast<int64_t>(position + 1);
        // An index's OID is computed from its name alone, while the table's OID above takes the
        // schema as well.
        EXPECT_EQ(row.at(0), RowValue::integer(static_cast<int64_t>(catalog_oid(descriptor.name))))
            << descriptor.name;
        EXPECT_EQ(row.at(1), RowValue::integer(table_oid)) << descriptor.name;
        EXPECT_EQ(row.at(4), RowValue::boolean(descriptor.unique)) << descriptor.name;
        EXPECT_EQ(row.at(9), RowValue::boolean(ready)) << descriptor.name;
        // Live and ready are separate: an index still being built is live but not ready, and only
        // a dropping one is not live.
        EXPECT_EQ(row.at(11), RowValue::boolean(descriptor.state != engine::IndexState::Dropping))
            << descriptor.name;
        EXPECT_EQ(row.at(12), RowValue::text(std::to_string(key))) << descriptor.name;
      }
    }
    // The checks inside the loops catch missing rows; ending exactly at the end of both lists
    // rules out extra ones.
    EXPECT_EQ(attribute_at, attributes.size());
    EXPECT_EQ(index_at, indexes.size());
  }
  // The flags build up over the six rounds, so a case has to appear just once somewhere in the
  // run.
  EXPECT_TRUE(saw_declared);
  EXPECT_TRUE(saw_rule);
  EXPECT_TRUE(saw_ready);
  EXPECT_TRUE(saw_building);
  EXPECT_TRUE(saw_qualified);
}

}  // namespace pg_catalog_against_engine_test
}  // namespace zorvial::lang
