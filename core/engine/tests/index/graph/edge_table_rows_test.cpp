// Rows of an edge table: each refusal with its text and SQLSTATE, the edge of a row that fits,
// and the same answers through a statement's resolved ends. The referenced rows are written as
// their mapping and row records.
#include "core/engine/src/index/graph/edge_table_rows.h"

#include <gtest/gtest.h>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/index/graph/edge_table_definition.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine {
namespace edge_table_rows_test {

using kernel::Bytes;

// The fixture holds one collection, people, with ann at sequence 1 and bob at sequence 2, and one
// edge table, knows, whose src and dst both refer to it. Tests turn JSON text into a row and check
// the prepared edge or the refusal. No test adds people, so any other key, such as zed, is an
// absent reference.
class EdgeTableRows : public ::testing::Test {
 protected:
  void SetUp() override {
    people_ =
        *db_.create_collection("public", "people", {LayoutField{"name", Kind{Kind::Text}}}, {}, {});
    std::vector<LayoutField> columns;
    for (const char* name : {"src", "dst", "tag", "note"})
      columns.push_back(LayoutField{name, Kind{Kind::Text}});
    columns.push_back(LayoutField{"since", Kind{Kind::Int}});
    DefaultGenerator uuid4;
    uuid4.kind = DefaultGenerator::Kind::Uuid4;
    // since has no default and is NOT NULL, so leaving it out must be refused. tag may be left out
    // because its generator fills it, which matters since tag is also a key column.
    std::vector<ColumnRule> rules = {ColumnRule{"since", std::nullopt, true},
                                     ColumnRule{"tag", uuid4, false}};
    auto knows = db_.create_collection("public", "knows", columns, {}, rules);
    ASSERT_TRUE(knows) << knows.error().display();
    ASSERT_TRUE(flush_allocators(db_));
    put_person("ann", 1);
    put_person("bob", 2);

    ASSERT_TRUE(admit_feature(db_, feature::kGraph));
    // With this header the next edge type to be interned gets identity 2. The assertion on the
    // declared type pins that, and the fitting row's edge must carry the same identity.
    ASSERT_TRUE(write_graph_header(db_, GraphHeader{2, 1, 1, 0}));
    std::vector<EdgeTableBinding::Reference> references = {{"src", people_}, {"dst", people_}};
    // An end that is also a key column is not checked again.
    std::vector<std::string> key = {"src", "tag", "note"};
    ASSERT_TRUE(validate_edge_table_definition(db_, *knows, references, key));
    auto declared = intern_graph_name(db_, *knows, "knows", {"src", "dst", "social"});
    ASSERT_TRUE(declared) << declared.error().display();
    ASSERT_EQ(*declared, EdgeTypeId{2});
    // Binding comes last, once the definition is validated and the type name interned, so that
    // table_ describes a complete edge table.
    table_ = *bind_edge_table_columns(db_, *knows);
  }

  // A failed assertion here returns from this helper only, not from its caller, but the test is
  // still marked as failed.
  void put(const Key& key, const std::vector<uint8_t>& value) {
    PageWalStore* store = *require_writer(db_);
    ASSERT_TRUE(writer_put(*store, key, value));
  }
  // Writes what an insert of one person has to leave behind for a reference to resolve: a mapping
  // from the text key to the sequence, then the row stored under that sequence. The row is encoded
  // with the collection's current layout, so people must exist before this is called.
  void put_person(std::string_view key, uint64_t sequence) {
    Key mapping;
    push_ord_u64(mapping, sequence);
    put(external_key_mapping_key(people_,
                                 Bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size())),
        mapping);
    LayoutRef layout = *load_layout(db_, collection_layout(db_, people_)->layout_id);
    JsonValue doc =
        JsonValue::object({{kExternalKeyField, JsonValue(key)}, {"name", JsonValue(key)}});
    put(entity_key(EntityId{people_, sequence}), encode_record(*layout, doc)->bytes);
  }
  // Uses the overload without shared ends, so each call looks its two ends up by itself. The parse
  // result is dereferenced unchecked, so row_text must be valid JSON.
  Result<PreparedEdge> prepare(std::string_view row_text) {
    return prepare_edge_table_row(db_, table_, *parse_json_text(row_text));
  }

  // Declared before db_, whose initializer needs the path. Members are destroyed in reverse, so
  // the handle goes before its directory.
  testing::TempDir dir_;
  Database db_ = testing::open_ok(dir_.path());
  CollectionId people_;
  BoundEdgeTable table_;
};

// Each row is refused for one reason, and the whole message is compared. The row that lacks both
// src and dst shows an order: the refusal names src, so that end is checked first.
TEST_F(EdgeTableRows, RefusalsInTheirOrder) {
  const char* kEnds = "an edge has two ends";
  struct Case {
    const char* row;
    Error::Kind kind;
    // 23502 is the standard code for a not-null violation and 23503 the one for a foreign key
    // violation. InvalidInput refusals carry an empty string here.
    const char* sqlstate;
    std::string message;
  } cases[] = {
      {R"([1])", Error::Kind::InvalidInput, "", "an edge row is an object"},
      {R"({"src":"ann","dst":"bob","since":1,"note":"n","weight":2})", Error::Kind::InvalidInput,
       "", "`knows` has no column `weight`"},
      {R"({"src":7,"dst":"bob","since":1,"note":"n"})", Error::Kind::InvalidInput, "",
       "`src` names a row by its TEXT key, not 7"},
      {R"({"src":"ann","dst":["bob"],"since":1,"note":"n"})", Error::Kind::InvalidInput, "",
       "`dst` names a row by its TEXT key, not [\"bob\"]"},
      {R"({"since":1,"note":"n"})", Error::Kind::Constraint, "23502",
       std::string("null value in column `src` of `knows`: ") + kEnds},
      {R"({"src":"ann","dst":null,"since":1,"note":"n"})", Error::Kind::Constraint, "23502",
       std::string("null value in column `dst` of `knows`: ") + kEnds},
      {R"({"src":"ann","dst":"zed","since":1,"note":"n"})", Error::Kind::Constraint, "23503",
       "insert into `knows` violates its reference `dst`: key (zed) is not present in `people`"},
      // A null property is dropped before the rules run, so it is missing, not NULL.
      {R"({"src":"ann","dst":"bob","since":null,"note":"n"})", Error::Kind::Constraint, "23502",
       "`since` is NOT NULL and this row does not carry it; a NOT NULL column refuses a MISSING "
       "field and a NULL "
       "one alike"},
      {R"({"src":"ann","dst":"bob","since":1})", Error::Kind::Constraint, "23502",
       "null value in key column `note` of `knows`"},
      {R"({"src":"ann","dst":"bob","since":1,"note":null})", Error::Kind::Constraint, "23502",
       "null value in key column `note` of `knows`"},
      {R"({"src":"ann","dst":"bob","since":"soon","note":"n"})", Error::Kind::InvalidInput, "",
       "an edge of `knows` does not fit its columns: expected signed integer"},
  };
  for (const Case& c : cases) {
    auto refused = prepare(c.row);
    ASSERT_FALSE(refused) << c.row;
    EXPECT_EQ(refused.error().kind(), c.kind) << c.row;
    EXPECT_STREQ(refused.error().sqlstate(), c.sqlstate) << c.row;
    EXPECT_EQ(refused.error().message(), c.message) << c.row;
  }
  // A refused row says something about the row, not the store, so the handle must stay usable
  // after all of them.
  EXPECT_FALSE(db_.poisoned());
}

TEST_F(EdgeTableRows, AFittingRowBecomesAnEdgeWithItsDefaults) {
  auto prepared = prepare(R"({"src":"ann","dst":"bob","since":2020,"note":"n","tag":null})");
  ASSERT_TRUE(prepared) << prepared.error().display();
  // ann and bob have become the sequences 1 and 2, and the context is 0 because the row names
  // none.
  EXPECT_EQ(prepared->edge, (EdgeKey{EntityId{people_, 1}, GraphContextId{0}, EdgeTypeId{2},
                                     EntityId{people_, 2}}));
  const JsonObject& properties = prepared->properties.as_object();
  // Five columns come in. src and dst become the ends of the edge and leave the properties; the
  // null tag is replaced by a generated one. That leaves since, note and tag.
  EXPECT_EQ(properties.size(), 3u);
  EXPECT_EQ(*properties.find("since"), JsonValue(int64_t(2020)));
  EXPECT_EQ(*properties.find("note"), JsonValue("n"));
  // The generated key column was filled before the key columns were checked.
  ASSERT_TRUE(properties.find("tag") && properties.find("tag")->is_string());
  // A UUID in text form is 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(properties.find("tag")->as_string().size(), 36u);
}

// A statement's resolved ends answer every row as its own lookups would: the same edge for the
// rows that fit, the same refusal for those that do not, an end refused again however often it
// recurs, and a value that is not a key refused before the ends are consulted.
TEST_F(EdgeTableRows, ResolvedEndsAnswerAsEachRowsOwnLookups) {
  const char* rows[] = {
      R"({"src":"ann","dst":"bob","since":1,"note":"n"})",
      R"({"src":"ann","dst":"zed","since":1,"note":"n"})",
      R"({"src":"bob","dst":"ann","since":2,"note":"m"})",
      R"({"src":"ann","dst":"ann","since":3,"note":"n"})",
      R"({"src":"zed","dst":"bob","since":1,"note":"n"})",
      R"({"src":"ann","dst":7,"since":1,"note":"n"})",
      R"({"src":"bob","dst":null,"since":1,"note":"n"})",
      R"({"src":"ann","dst":"zed","since":1,"note":"n"})",
      R"({"src":"bob","dst":"bob","since":1})",
  };
  // Lives across both passes: the first pass meets ends not yet resolved, the second finds ann and
  // bob already there.
  ResolvedEnds ends;
  for (int pass = 0; pass < 2; ++pass) {
    for (const char* row : rows) {
      auto alone = prepare(row);
      auto shared = prepare_edge_table_row(db_, table_, *parse_json_text(row), ends);
      ASSERT_EQ(bool(alone), bool(shared)) << row;
      if (!alone) {
        EXPECT_EQ(shared.error().display(), alone.error().display()) << row;
        continue;
      }
      EXPECT_EQ(shared->edge, alone->edge) << row;
      // Whole property objects cannot be compared: each call generates its own tag, so two
      // preparations of one row differ there.
      EXPECT_EQ(shared->properties.as_object().find("since") != nullptr,
                alone->properties.as_object().find("since") != nullptr)
          << row;
    }
  }
  // An absent end gives 0, which no person has, so the check fails cleanly instead of following a
  // null pointer.
  EXPECT_EQ(ends.find(people_, "ann") ? ends.find(people_, "ann")->sequence : 0u, 1u);
  EXPECT_EQ(ends.find(people_, "bob") ? ends.find(people_, "bob")->sequence : 0u, 2u);
  // Three rows per pass name zed, and none of those failed lookups may leave an entry behind.
  EXPECT_EQ(ends.find(people_, "zed"), nullptr);
  // The same text under another collection is another end, so the collection has to be part of the
  // lookup.
  EXPECT_EQ(ends.find(CollectionId{people_.value + 1}, "ann"), nullptr);
  EXPECT_FALSE(db_.poisoned());
}

// Only the destination is pointed at a collection that does not exist; ann still resolves. The
// catalog's error must come through unchanged, not as a 23503 refusal claiming that bob is absent.
TEST_F(EdgeTableRows, UnknownReferencedCollectionIsTheCatalogsError) {
  table_.destination_collection = CollectionId{people_.value + 40};
  auto refused = prepare(R"({"src":"ann","dst":"bob","since":1,"note":"n"})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Corrupt(\"all metadata copies missing or damaged\")");
}

}  // namespace edge_table_rows_test
}  // namespace zorvial::engine
