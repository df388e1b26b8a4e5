// The brute force of the differential run checked on hand cases: three-valued logic over NULL
// and missing members, the null tests, the row order, the SQL text of a tree, and a write's
// table afterwards.
#include "lang/tests/statement/differential/row_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/tests/statement/differential/statements.h"

namespace zorvial::lang::differential {
namespace row_model_test {

// Every row gets the same collection, so entities differ by `sequence` alone, and that number
// decides ties in the row order.
StoredRow row(uint64_t sequence, std::string key, engine::JsonObject document) {
  return {engine::EntityId{engine::CollectionId{3}, sequence}, std::move(key),
          engine::JsonValue(std::move(document))};
}

// A name left out of the list is a missing member, while a name with a default JsonValue is a
// present NULL; the cases below depend on that difference.
engine::JsonObject members(std::initializer_list<std::pair<const char*, engine::JsonValue>> list) {
  engine::JsonObject object;
  for (const auto& [name, value] : list) object.insert_or_assign(name, value);
  return object;
}

// The kind stays at its default, Compare, and `op` indexes kCompareOps, so 0 is =, 1 is <>, 2 is <
// and 4 is >.
Where compare(Column c, int op, Literal value) {
  Where w;
  w.column = c;
  w.op = op;
  w.values.push_back(std::move(value));
  return w;
}

// For the leaves that take no literal: `values` stays empty, so a kind that reads values[0] must
// not be built here.
Where test(Where::Kind kind, Column c) {
  Where w;
  w.kind = kind;
  w.column = c;
  return w;
}

Where node(Where::Kind kind, std::vector<Where> children) {
  Where w;
  w.kind = kind;
  w.children = std::move(children);
  return w;
}

TEST(DifferentialRowModel, ThreeValuedLogicOverNullAndMissing) {
  const StoredRow value = row(1, "k1", members({{"i", engine::JsonValue(int64_t{5})}}));
  const StoredRow null = row(2, "k2", members({{"i", engine::JsonValue()}}));
  const StoredRow missing = row(3, "k3", {});
  // NOT IN (1, 2) over 5 finds no equal literal, so the IN is FALSE and its negation TRUE; over
  // NULL the first comparison already makes it UNKNOWN, which negation keeps.
  Where in;
  in.kind = Where::Kind::NotIn;
  in.column = Column::I;
  in.values = {Literal{int64_t{1}}, Literal{int64_t{2}}};
  struct Case {
    Where where;
    Truth on_value, on_null, on_missing;
  };
  // Truth is ordered False, Unknown, True, so OR takes the largest and AND the smallest. In the
  // last two cases the missing row gives UNKNOWN for i = 9 and TRUE for IS MISSING: OR yields
  // TRUE, AND yields UNKNOWN.
  const Case cases[] = {
      {compare(Column::I, 0, {int64_t{5}}), Truth::True, Truth::Unknown, Truth::Unknown},
      {compare(Column::I, 1, {int64_t{5}}), Truth::False, Truth::Unknown, Truth::Unknown},
      {node(Where::Kind::Not, {compare(Column::I, 1, {int64_t{5}})}), Truth::True, Truth::Unknown,
       Truth::Unknown},
      {in, Truth::True, Truth::Unknown, Truth::Unknown},
      {test(Where::Kind::IsNull, Column::I), Truth::False, Truth::True, Truth::Unknown},
      {test(Where::Kind::IsNotNull, Column::I), Truth::True, Truth::False, Truth::Unknown},
      {node(Where::Kind::Not, {test(Where::Kind::IsNull, Column::I)}), Truth::True, Truth::False,
       Truth::Unknown},
      {test(Where::Kind::IsMissing, Column::I), Truth::False, Truth::False, Truth::True},
      // UNKNOWN OR TRUE is TRUE, UNKNOWN AND FALSE is FALSE.
      {node(Where::Kind::Or,
            {compare(Column::I, 0, {int64_t{9}}), test(Where::Kind::IsMissing, Column::I)}),
       Truth::False, Truth::Unknown, Truth::True},
      {node(Where::Kind::And,
            {compare(Column::I, 0, {int64_t{9}}), test(Where::Kind::IsMissing, Column::I)}),
       Truth::False, Truth::False, Truth::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where.sql());
    EXPECT_EQ(evaluate(c.where, value), c.on_value);
    EXPECT_EQ(evaluate(c.where, null), c.on_null);
    EXPECT_EQ(evaluate(c.where, missing), c.on_missing);
  }
}

TEST(DifferentialRowModel, ComparesNumbersByValueAndTextByBytes) {
  const StoredRow zero = row(1, "k1", members({{"r", engine::JsonValue(-0.0)}}));
  EXPECT_EQ(evaluate(compare(Column::R, 0, {0.0}), zero), Truth::True);
  // An integer literal against the real column is converted to double before the comparison.
  EXPECT_EQ(evaluate(compare(Column::R, 0, {int64_t{0}}), zero), Truth::True);
  const StoredRow high = row(2, "k2", members({{"i", engine::JsonValue(kIntMax)}}));
  // The two largest integers round to the same double, so this holds only while integer columns
  // are compared as integers.
  EXPECT_EQ(evaluate(compare(Column::I, 4, {kIntMax - 1}), high), Truth::True);
  EXPECT_EQ(evaluate(compare(Column::I, 2, {kIntMax}), high), Truth::False);
  const StoredRow text = row(3, "k3", members({{"s", engine::JsonValue("é")}}));
  // "é" begins with byte 0xC3 and "z" is 0x7A, so the accented letter sorts after it.
  EXPECT_EQ(evaluate(compare(Column::S, 4, {std::string("z")}), text), Truth::True);
  Where key;
  key.kind = Where::Kind::Between;
  key.key = true;
  key.values = {Literal{std::string("k1")}, Literal{std::string("k2")}};
  // Both bounds are inclusive: key k3 lies above k2 and fails, while k2 itself matches in the next
  // check.
  EXPECT_EQ(evaluate(key, text), Truth::False);
  EXPECT_EQ(evaluate(key, high), Truth::True);
  EXPECT_EQ(key.sql(), "_key BETWEEN 'k1' AND 'k2'");
  EXPECT_EQ(compare(Column::S, 1, {std::string("o'k")}).sql(), "s <> 'o''k'");
  // The shortest form of -0.0 is "-0", which has neither point nor exponent, so ".0" is added to
  // keep it a real literal. 1e300 is first written "1e+300" and loses its plus sign.
  EXPECT_EQ(compare(Column::R, 0, {-0.0}).sql(), "r = -0.0");
  EXPECT_EQ(compare(Column::R, 0, {1e300}).sql(), "r = 1e300");
}

TEST(DifferentialRowModel, OrdersNullishFirstAscendingAndTiesByEntity) {
  const StoredRow a = row(4, "a", members({{"r", engine::JsonValue(0.0)}}));
  const StoredRow b = row(2, "b", members({{"r", engine::JsonValue(-0.0)}}));
  const StoredRow c = row(9, "c", members({{"r", engine::JsonValue()}}));
  const StoredRow d = row(7, "d", {});
  const StoredRow e = row(1, "e", members({{"r", engine::JsonValue(-1.5)}}));
  auto sorted = [&](bool descending) {
    std::vector<const StoredRow*> rows = {&a, &b, &c, &d, &e};
    // std::sort is not stable, but the entities are all distinct, so the fallback leaves no two
    // rows equal and the result is fixed.
    std::sort(rows.begin(), rows.end(), [&](const StoredRow* x, const StoredRow* y) {
      return ordered_before(Column::R, descending, *x, *y);
    });
    std::string keys;
    for (const StoredRow* r : rows) keys += r->key;
    return keys;
  };
  // The nullish rows d (7) and c (9) come first by entity, then e with -1.5, then the equal zeros
  // b (2) and a (4).
  EXPECT_EQ(sorted(false), "dceba");
  // Descending reverses the groups but not the ties: b stays before a, and d before c.
  EXPECT_EQ(sorted(true), "baedc");
}

TEST(DifferentialRowModel, WritesChangeOnlyMatchedRows) {
  const std::vector<StoredRow> rows = {
      row(1, "k1", members({{"i", engine::JsonValue(int64_t{1})}})),
      row(2, "k2", members({{"r", engine::JsonValue(2.5)}}))};
  WriteQuery update;
  update.where = {test(Where::Kind::IsMissing, Column::R)};
  // An assignment takes its value from a literal or from another column; here `r` reads column `i`
  // and `s` gets a text.
  update.assignments = {Assignment{Column::R, std::nullopt, Column::I},
                        Assignment{Column::S, Literal{std::string("x")}, std::nullopt}};
  EXPECT_EQ(update.sql(), "UPDATE d SET r = i, s = 'x' WHERE r IS MISSING");
  const auto [count, after] = update.apply(rows);
  EXPECT_EQ(count, 1u);
  // The copied integer 1 must arrive in the real column as the float 1.0, whose bits follow the #;
  // `i` keeps its integer kind.
  EXPECT_EQ(exact_text(after[0].document), "{i:i1,r:f1.0#4607182418800017408,s:'x',}");
  EXPECT_EQ(exact_text(after[1].document), exact_text(rows[1].document));
  WriteQuery remove;
  remove.is_delete = true;
  remove.where = {compare(Column::I, 0, {int64_t{1}})};
  // k2 has no `i`, so i = 1 is UNKNOWN for it and the row stays. The update above left `rows` as
  // it was, so the delete starts from both rows.
  EXPECT_EQ(remove.apply(rows).second.size(), 1u);
  EXPECT_EQ(remove.apply(rows).second[0].key, "k2");
}

}  // namespace row_model_test
}  // namespace zorvial::lang::differential
