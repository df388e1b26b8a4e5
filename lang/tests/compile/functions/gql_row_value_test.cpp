// GQL result values as SQL row values, over a fake of the GQL layer's composite conversion.
#include "lang/src/compile/functions/gql_row_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvial::lang {
namespace gql_row_value_test {

using engine::JsonValue;

// Wraps every composite in {"column": ...}, and refuses a list holding a node as the GQL layer
// does.
struct FakeComposite {
  GqlCompositeJson function() {
    return
        [this](const GqlValue& value, std::string_view column) { return to_json(value, column); };
  }
  QlResult<JsonValue> to_json(const GqlValue& value, std::string_view column) {
    ++calls;
    if (const auto* list = std::get_if<GqlValue::List>(&value.payload())) {
      for (const GqlValue& item : list->items)
        if (item.kind() == GqlValue::Kind::Node)
          return std::unexpected(
              element_kind_error(column, GqlElementKind::Node, GqlElementVerb::Holds));
    }
    return JsonValue::object(
        {{"column", JsonValue(column)}, {"kind", JsonValue(static_cast<int64_t>(value.kind()))}});
  }
  int calls = 0;
};

// Every value of the row, or the first error.
QlResult<std::vector<RowValue>> convert(const std::vector<GqlColumn>& columns,
                                        const std::vector<GqlValue>& row,
                                        const GqlCompositeJson& composite) {
  std::vector<RowValue> out;
  size_t position = 0;
  while (true) {
    std::optional<RowValue> next = ZV_TRY(value_to_text(columns, row, position, composite));
    if (!next) return out;
    out.push_back(std::move(*next));
  }
}

TEST(GqlRowValue, KeepsScalarsAndRendersTimesDatesAndBytes) {
  const std::vector<GqlColumn> columns = {
      {"n", GqlType::Unknown},     {"big", GqlType::Int},   {"at", GqlType::Timestamp},
      {"on", GqlType::Date},       {"raw", GqlType::Bytes}, {"b", GqlType::Bool},
      {"f", GqlType::Float},       {"t", GqlType::Text},    {"j", GqlType::Json},
      {"v", GqlType::Vector},      {"g", GqlType::Geo},     {"l", GqlType::List},
      {"at2", GqlType::Timestamp},
  };
  const std::vector<GqlValue> row = {
      GqlValue(),
      GqlValue(int64_t{9'007'199'254'740'993}),
      GqlValue(int64_t{0}),
      GqlValue(int64_t{86'400'000'000}),
      GqlValue(GqlValue::Bytes{{0x01, 0xAB}}),
      GqlValue(true),
      GqlValue(1.5),
      GqlValue(std::string("x")),
      GqlValue(GqlValue::JsonDocument{JsonValue(1)}),
      GqlValue(GqlValue::Vector{{1.0f}}),
      GqlValue(GqlValue::GeoDocument{JsonValue()}),
      GqlValue(GqlValue::List{{GqlValue(int64_t{1})}, GqlType::Int}),
      GqlValue(int64_t{-1}),
  };
  FakeComposite composite;
  QlResult<std::vector<RowValue>> values = convert(columns, row, composite.function());
  ASSERT_TRUE(values) << values.error().display();
  const auto wrapped = [](const char* column, GqlValue::Kind kind) {
    return RowValue::json(JsonValue::object(
        {{"column", JsonValue(column)}, {"kind", JsonValue(static_cast<int64_t>(kind))}}));
  };
  const std::vector<RowValue> expected = {
      RowValue::null(),
      RowValue::integer(9'007'199'254'740'993),
      RowValue::text("1970-01-01T00:00:00Z"),
      RowValue::text("1970-01-02"),
      RowValue::text("\\x01ab"),
      RowValue::boolean(true),
      RowValue::real(1.5),
      RowValue::text("x"),
      wrapped("j", GqlValue::Kind::Json),
      wrapped("v", GqlValue::Kind::Vector),
      wrapped("g", GqlValue::Kind::Geo),
      wrapped("l", GqlValue::Kind::List),
      RowValue::text("1969-12-31T23:59:59.999999Z"),
  };
  EXPECT_EQ(*values, expected);
  EXPECT_EQ(composite.calls, 4);

  // Until the GQL front end is built, a composite value is refused, a scalar still converts.
  size_t position = 0;
  const std::vector<GqlColumn> two = {{"t", GqlType::Text}, {"j", GqlType::Json}};
  const std::vector<GqlValue> pair = {row[7], row[8]};
  const GqlCompositeJson not_built;
  EXPECT_EQ(*value_to_text(two, pair, position, not_built), RowValue::text("x"));
  EXPECT_EQ(value_to_text(two, pair, position, not_built).error().display(),
            "unsupported: the GQL composite conversion is not built yet");
}

TEST(GqlRowValue, GraphElementsAreRefusedWith42804) {
  struct Case {
    GqlValue value;
    std::string display;
  };
  const Case cases[] = {
      {GqlValue(GqlValue::Edge{}),
       "`e` is an edge, which SQL cannot represent; return a property of it or `ELEMENT_ID(e)` "
       "(SQLSTATE 42804)"},
      {GqlValue(GqlValue::Node{{engine::CollectionId{1}, 7}}),
       "`e` is a node, which SQL cannot represent; return `e._key` or `ELEMENT_ID(e)` (SQLSTATE "
       "42804)"},
      {GqlValue(GqlValue::Path{}),
       "`e` is a path, which SQL cannot represent; return values computed from it (SQLSTATE "
       "42804)"},
      {GqlValue(GqlValue::List{{GqlValue(GqlValue::Node{})}, GqlType::Node}),
       "`e` holds a node, which SQL cannot represent; return `e._key` or `ELEMENT_ID(e)` "
       "(SQLSTATE 42804)"},
  };
  FakeComposite composite;
  for (const Case& c : cases) {
    // The first failing column ends the row: the text after it is never converted.
    QlResult<std::vector<RowValue>> values = convert(
        {{"k", GqlType::Text}, {"e", GqlType::Unknown}, {"after", GqlType::Text}},
        {GqlValue(std::string("a")), c.value, GqlValue(std::string("b"))}, composite.function());
    ASSERT_FALSE(values) << c.display;
    EXPECT_EQ(values.error().display(), c.display);
    EXPECT_EQ(values.error().code(), std::string("42804"));
  }
  EXPECT_EQ(element_kind_error("p", GqlElementKind::Edge, GqlElementVerb::Holds).display(),
            "`p` holds an edge, which SQL cannot represent; return a property of it or "
            "`ELEMENT_ID(p)` (SQLSTATE 42804)");
}

}  // namespace gql_row_value_test
}  // namespace zorvial::lang
