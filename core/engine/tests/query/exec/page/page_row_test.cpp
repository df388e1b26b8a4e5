/*
 * Tests the pure functions behind a page row, with hand-made values and no database. output_size
 * gives the bytes a row is charged, build_columns lays out field values and edge properties as the
 * projection lists them, and slot_value_from_key and order_value_of turn index keys and rank keys
 * into the order value a row reports. Bad key bytes come back as a Corrupt error, while a key kind
 * that contradicts the plan panics.
 */
#include "core/engine/src/query/exec/page/page_row.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/engine/src/keys/scalar_index_key.h"
#include "core/engine/src/query/model/prepared_query.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine::testing {
namespace page_row_test {

ProjectedColumn column(std::string name, ColumnValue value) { return {std::move(name), value}; }

// Wraps a slot value as the order value of a scalar order; a default SlotValue stands for null.
OrderValue scalar_order(SlotValue value) {
  OrderValue order;
  order.kind = OrderValue::Kind::Scalar;
  order.scalar = std::move(value);
  return order;
}

TEST(PageRowTest, OutputSize) {
  SlotValue text;
  text.kind = SlotValue::Kind::Text;
  text.text = "abc";
  SlotValue integer;
  integer.kind = SlotValue::Kind::I64;
  SlotValue boolean;
  boolean.kind = SlotValue::Kind::Bool;
  // The last member says whether the edge has a number. With it the value is sized like other
  // numbers; without it, like a null.
  OrderValue edge_with_number{OrderValue::Kind::Edge, {}, 2.5, true};
  struct Case {
    OrderValue order;
    std::vector<ProjectedColumn> columns;
    uint64_t size;
  };
  // 13 is the size of a row with no columns and no order value. A column adds its name, one byte
  // and the length of its JSON text, so the object case is 13 + 2 + 16 = 31. A JSON null inside a
  // value is written out as 4 bytes, unlike the Null marker. Order values add 1 for null or
  // missing, 2 for a bool, 9 for a number, and 1 plus the length for text, so "abc" gives 17.
  const std::vector<Case> cases = {
      {{}, {}, 13},
      // A one-letter name holding the number 1: the name, 1, and the number's one digit.
      {{}, {column("x", ColumnValue::of(JsonValue(1)))}, 16},
      // a"b is written with two quotes and an escaping backslash.
      {{}, {column("s", ColumnValue::of(JsonValue("a\"b")))}, 13 + 1 + 1 + 6},
      // The markers count their name only.
      {{}, {column("ab", ColumnValue::absent()), column("cd", ColumnValue::null())}, 13 + 3 + 3},
      {{}, {column("n", ColumnValue::of(JsonValue()))}, 13 + 2 + 4},
      {{},
       {column("o", ColumnValue::of(JsonValue::object(
                        {{"k", JsonValue::array({JsonValue(0.5), JsonValue(true)})}})))},
       13 + 2 + std::string(R"({"k":[0.5,true]})").size()},
      {{OrderValue::Kind::Driver, {}, 0, false}, {}, 13},
      {{OrderValue::Kind::Missing, {}, 0, false}, {}, 14},
      {scalar_order(SlotValue{}), {}, 14},
      {{OrderValue::Kind::Edge, {}, 0, false}, {}, 14},
      {scalar_order(boolean), {}, 15},
      {scalar_order(integer), {}, 22},
      {scalar_order(text), {}, 17},
      {{OrderValue::Kind::Distance, {}, 1, false}, {}, 22},
      {{OrderValue::Kind::Bm25, {}, 1, false}, {}, 22},
      {{OrderValue::Kind::Score, {}, 1, false}, {}, 22},
      {edge_with_number, {}, 22},
  };
  for (const Case& c : cases) {
    // Sequence and collection are the same in all cases; only columns and order value make the
    // expected sizes differ.
    PageRow row{c.columns, c.order, 1, CollectionId{1}};
    auto size = output_size(row);
    ASSERT_TRUE(size) << size.error().display();
    EXPECT_EQ(*size, c.size) << static_cast<int>(c.order.kind) << " " << c.columns.size();
  }
}

class BuildColumnsTest : public ::testing::Test {
 protected:
  // The position selects an entry of the value list handed to build_columns, so field(1) means
  // column "b" of values().
  static ProjectionItem field(uint64_t position) {
    return ProjectionItem{ProjectionItem::Kind::Field, position, {}, {}};
  }
  static ProjectionItem edge(std::string property) {
    // The property is the name looked up in the edge document, and the last member is the name the
    // column is shown under: "w" becomes "@edge.w".
    return ProjectionItem{ProjectionItem::Kind::EdgeProperty, 0, property, "@edge." + property};
  }
  static std::vector<ProjectedColumn> values() {
    return {column("a", ColumnValue::of(JsonValue(1))), column("b", ColumnValue::null())};
  }
  PreparedQuery query_;
};

// With fields only, the given values come back unchanged and in the same order.
TEST_F(BuildColumnsTest, FieldsOnlyStandAsProjected) {
  query_.projection = {field(0), field(1)};
  EXPECT_EQ(build_columns(query_, values(), nullptr), values());
  // Without an edge item the list is not consulted: a repeated field is not collapsed.
  query_.projection = {field(0), field(0)};
  EXPECT_EQ(build_columns(query_, values(), nullptr), values());
}

TEST_F(BuildColumnsTest, EdgeProperties) {
  auto document = std::make_shared<const JsonValue>(JsonValue::object(
      {{"w", JsonValue(2.5)}, {"gone", JsonValue()}, {"tags", JsonValue::array({})}}));
  // No field is listed, so the values for "a" and "b" do not appear. Without an edge document each
  // edge property is Absent.
  query_.projection = {edge("w"), edge("v")};
  EXPECT_EQ(build_columns(query_, values(), nullptr),
            (std::vector<ProjectedColumn>{column("@edge.w", ColumnValue::absent()),
                                          column("@edge.v", ColumnValue::absent())}));
  // Six items give five columns: the second field(1) repeats "b" and is dropped. "gone" is an
  // explicit null and gives Null, "v" is not in the document and gives Absent, and the empty array
  // is an ordinary value.
  query_.projection = {field(1), edge("w"), field(1), edge("gone"), edge("v"), edge("tags")};
  EXPECT_EQ(build_columns(query_, values(), document),
            (std::vector<ProjectedColumn>{
                column("b", ColumnValue::null()),
                column("@edge.w", ColumnValue::of(JsonValue(2.5))),
                column("@edge.gone", ColumnValue::null()),
                column("@edge.v", ColumnValue::absent()),
                column("@edge.tags", ColumnValue::of(JsonValue::array({}))),
            }));
  // A document that is not an object has no properties, so "w" is Absent, just as it is without a
  // document. Column 1 is checked because column 0 is the field "b".
  auto not_object = std::make_shared<const JsonValue>(JsonValue::array({JsonValue(1)}));
  EXPECT_EQ(build_columns(query_, values(), not_object)[1],
            column("@edge.w", ColumnValue::absent()));
  // Under an Edge order the list is followed even without an edge item.
  query_.order.data = QueryOrder::Edge{"w", false};
  // The list now decides: "a" is left out and the repeated "b" stands once. Under the default
  // order the same kind of list returned values() untouched.
  query_.projection = {field(1), field(1)};
  EXPECT_EQ(build_columns(query_, values(), nullptr),
            (std::vector<ProjectedColumn>{column("b", ColumnValue::null())}));
}

// The kind is the only part set, and it decides how the bytes of a key are decoded.
IndexDescriptor scalar_index(Kind::Code code) {
  IndexDescriptor index;
  index.kind = Kind{code};
  return index;
}

// A null pointer encodes the key of a row without a value, which decodes back to a default
// SlotValue.
std::vector<uint8_t> key_of(ScalarKind kind, const JsonValue* value) {
  std::vector<uint8_t> key;
  EXPECT_TRUE(encode_scalar_key(kind, value, key));
  return key;
}

TEST(OrderValueTest, FromScalarKey) {
  const JsonValue five(5), half(2.5), yes(true), word("abc"), minus(-7);
  // A slot value sets only the member that matches its kind and leaves the others at zero or
  // empty, so the comparison also catches a decoder that writes into the wrong member.
  SlotValue i64{SlotValue::Kind::I64, false, -7, 0, {}};
  SlotValue f64{SlotValue::Kind::F64, false, 0, 2.5, {}};
  SlotValue boolean{SlotValue::Kind::Bool, true, 0, 0, {}};
  SlotValue text{SlotValue::Kind::Text, false, 0, 0, "abc"};
  struct Case {
    Kind::Code index;
    std::vector<uint8_t> key;
    SlotValue value;
  };
  // Each key is encoded and then decoded under an index of the same kind. The last two cases show
  // that a key without a value gives the same null slot for Int and for Text.
  const std::vector<Case> cases = {
      {Kind::Int, key_of(ScalarKind::Int, &minus), i64},
      {Kind::Real, key_of(ScalarKind::Real, &half), f64},
      {Kind::Bool, key_of(ScalarKind::Bool, &yes), boolean},
      {Kind::Text, key_of(ScalarKind::Text, &word), text},
      {Kind::Int, key_of(ScalarKind::Int, nullptr), SlotValue{}},
      {Kind::Text, key_of(ScalarKind::Text, nullptr), SlotValue{}},
  };
  for (const Case& c : cases) {
    auto value = slot_value_from_key(scalar_index(c.index), c.key);
    ASSERT_TRUE(value) << value.error().display();
    EXPECT_EQ(*value, c.value) << static_cast<int>(c.index);
  }
  std::vector<uint8_t> trailing = key_of(ScalarKind::Int, &five);
  // The extra byte follows a complete key for 5. Decoding must use up the whole key, so leftover
  // bytes are refused rather than ignored.
  trailing.push_back(0);
  auto refused = slot_value_from_key(scalar_index(Kind::Int), trailing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), Error::corrupt("scalar order key has a suffix").display());
  // A Text key under an Int index is well formed but of the wrong kind. It is reported as an error
  // and not read as a number.
  auto mismatched = slot_value_from_key(scalar_index(Kind::Int), key_of(ScalarKind::Text, &word));
  ASSERT_FALSE(mismatched);
  EXPECT_EQ(mismatched.error().kind(), Error::Kind::Corrupt);
}

TEST(OrderValueTest, FromRankKey) {
  // These keys set the number directly; the last member matters for Edge keys, where it tells a
  // real number from an absent one.
  RankKey number{RankKey::Kind::Distance, {}, 0.75, 0, 0, false};
  RankKey missing{RankKey::Kind::Missing, {}, 0, 0, 0, false};
  RankKey absent_edge{RankKey::Kind::Edge, {}, 0, 0, 0, false};
  RankKey edge{RankKey::Kind::Edge, {}, 3, 0, 0, true};
  RankKey cell{RankKey::Kind::Cell, {}, 0, 9, 0, false};
  using OK = OrderValue::Kind;
  struct Case {
    QueryOrder order;
    RankKey key;
    OrderValue value;
  };
  // One Distance key is read under several orders, and the result takes its kind from the order:
  // 0.75 becomes Distance, Bm25 or Score. Missing is kept under a vector order. A cell key under a
  // driver order gives a Driver value that does not show the cell, and an entity order reports no
  // value.
  const std::vector<Case> cases = {
      {{QueryOrder::EntityId{}}, RankKey{}, OrderValue{}},
      {{QueryOrder::ExactVector{}}, number, {OK::Distance, {}, 0.75, false}},
      {{QueryOrder::ExactVector{}}, missing, {OK::Missing, {}, 0, false}},
      {{QueryOrder::ApproximateVector{}}, number, {OK::Distance, {}, 0.75, false}},
      {{QueryOrder::Distance{}}, number, {OK::Distance, {}, 0.75, false}},
      {{QueryOrder::Bm25{}}, number, {OK::Bm25, {}, 0.75, false}},
      {{QueryOrder::Score{}}, number, {OK::Score, {}, 0.75, false}},
      {{QueryOrder::Edge{}}, edge, {OK::Edge, {}, 3, true}},
      {{QueryOrder::Edge{}}, absent_edge, {OK::Edge, {}, 0, false}},
      {{QueryOrder::Driver{}}, cell, {OK::Driver, {}, 0, false}},
  };
  for (const Case& c : cases) {
    auto value = order_value_of(c.order, c.key);
    ASSERT_TRUE(value) << value.error().display();
    EXPECT_EQ(*value, c.value) << static_cast<int>(c.order.kind());
  }
  // A scalar order carries its index descriptor, since the key holds encoded bytes that only the
  // index kind can turn back into the value 4.
  QueryOrder scalar{QueryOrder::Scalar{scalar_index(Kind::Int), false}};
  const JsonValue four(4);
  RankKey scalar_key{RankKey::Kind::Scalar, key_of(ScalarKind::Int, &four), 0, 0, 0, false};
  auto value = order_value_of(scalar, scalar_key);
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, scalar_order(SlotValue{SlotValue::Kind::I64, false, 4, 0, {}}));
  // A key of another kind than its order's breaks the plan's invariant.
  EXPECT_THROW((void)order_value_of({QueryOrder::Bm25{}}, missing), kernel::Panic);
  // A scalar order accepts no plain number: there are no key bytes to decode. This is a broken
  // plan and not bad stored data, hence a panic instead of the Corrupt error above.
  EXPECT_THROW((void)order_value_of(scalar, number), kernel::Panic);
}

}  // namespace page_row_test
}  // namespace zorvial::engine::testing
