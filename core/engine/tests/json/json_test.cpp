/*
 * Pins down the in-memory JSON value and its object type: number kinds, string storage, member
 * order, copying and moving. The tests build values directly, without the text reader, so a
 * failure here points at the value types themselves. Two rules carry through them: an integer has
 * a single representation, and an object keeps its member names unique and in byte order whichever
 * way it was built.
 */
#include "core/engine/src/json/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {
namespace json_test {

TEST(JsonValue, IsSmallAndCheapToMove) {
  static_assert(sizeof(JsonValue) == 16);
  static_assert(std::is_nothrow_move_constructible_v<JsonValue>);
  // A hundred characters cannot fit in a 16-byte value, so the move has to hand over outside
  // storage and leave the source null.
  JsonValue a(std::string(100, 'x'));
  JsonValue b(std::move(a));
  EXPECT_TRUE(a.is_null());
  EXPECT_EQ(b.as_string(), std::string(100, 'x'));
}

TEST(JsonValue, IntegersAndFloatsStayApart) {
  EXPECT_EQ(JsonValue(2).kind(), JsonValue::Kind::Int);
  EXPECT_EQ(JsonValue(2.0).kind(), JsonValue::Kind::Float);
  // Equality looks at the kind as well as the number, so 2 and 2.0 differ even though both convert
  // to the same f64.
  EXPECT_FALSE(JsonValue(2) == JsonValue(2.0));
  // One representation per integer: a u64 that fits i64 is an Int.
  EXPECT_EQ(JsonValue(uint64_t{5}), JsonValue(int64_t{5}));
  EXPECT_EQ(JsonValue(uint64_t{5}).kind(), JsonValue::Kind::Int);
  // The largest u64 does not fit i64, which is what makes it a UInt; conversions that would lose
  // the value give nullopt instead of wrapping.
  JsonValue big(std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(big.kind(), JsonValue::Kind::UInt);
  EXPECT_EQ(big.to_i64(), std::nullopt);
  EXPECT_EQ(big.to_u64(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(JsonValue(-1).to_u64(), std::nullopt);
  EXPECT_EQ(JsonValue(-1).to_i64(), -1);
  EXPECT_EQ(JsonValue(3).to_f64(), 3.0);
  EXPECT_EQ(JsonValue(2.5).to_i64(), std::nullopt);
  EXPECT_EQ(JsonValue("x").to_f64(), std::nullopt);
}

TEST(JsonValue, NonFiniteFloatsAreRefused) {
  EXPECT_EQ(JsonValue::finite(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(JsonValue::finite(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  // The constructor panics on a non-finite double, while finite() reports it as nullopt. Callers
  // with unchecked input need the latter.
  EXPECT_THROW(JsonValue(std::numeric_limits<double>::infinity()), kernel::Panic);
  EXPECT_EQ(JsonValue::finite(1.5), JsonValue(1.5));
}

TEST(JsonValue, StringsInlineAndOnTheHeap) {
  // Lengths 13 to 16 straddle the point where a string stops fitting inside the 16-byte value,
  // where an off-by-one in the storage choice would show.
  for (size_t n : {0, 1, 13, 14, 15, 16, 1000}) {
    std::string s(n, 'a');
    if (n > 0) s[n - 1] = '\0';  // embedded zero bytes are kept
    JsonValue v(s);
    EXPECT_EQ(v.as_string(), s) << n;
    JsonValue copy = v;
    EXPECT_EQ(copy, v);
    EXPECT_EQ(copy.as_string().size(), n);
  }
}

TEST(JsonObject, MembersAreUniqueAndOrderedByBytes) {
  JsonObject o;
  o.insert_or_assign("b", 1);
  o.insert_or_assign("a", 2);
  o.insert_or_assign("\xC3\xA9", 3);  // 0xC3 sorts above every ASCII byte
  o.insert_or_assign("ab", 4);
  // Assigning "a" again replaces its 2 with 5 and adds no second member.
  o.insert_or_assign("a", 5);
  std::vector<std::string> names;
  for (const auto& m : o) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "ab", "b", "\xC3\xA9"}));
  EXPECT_EQ(*o.find("a"), JsonValue(5));
  EXPECT_EQ(o.find("c"), nullptr);
  // try_append refuses "b", which is already present and also sorts before the last name; a name
  // that sorts after the last one is accepted.
  EXPECT_FALSE(o.try_append("b", 0));
  EXPECT_TRUE(o.try_append("\xC3\xA9z", 0));
  EXPECT_TRUE(o.erase("ab"));
  EXPECT_FALSE(o.erase("ab"));
  // Four distinct names, plus the appended one, minus the erased "ab".
  EXPECT_EQ(o.size(), 4u);
}

TEST(JsonObject, FromMembersSortsAndRefusesDuplicates) {
  auto built = JsonObject::from_members({{"z", 1}, {"a", 2}});
  ASSERT_TRUE(built);
  EXPECT_EQ((*built)[0].name, "a");
  EXPECT_EQ(JsonObject::from_members({{"a", 1}, {"a", 2}}), std::nullopt);
}

TEST(JsonValue, DeepCopyEqualityAndSelfMoves) {
  JsonValue doc =
      JsonValue::object({{"list", JsonValue::array({1, "two", 3.0, nullptr, true})},
                         {"nested", JsonValue::object({{"k", "a long string value here"}})}});
  JsonValue copy = doc;
  EXPECT_EQ(copy, doc);
  // The copy owns its own list: it grows to 6 elements while the one in doc stays at 5.
  copy.as_object().find("list")->as_array().push_back(false);
  EXPECT_FALSE(copy == doc);
  EXPECT_EQ(doc.find("list")->as_array().size(), 5u);
  // Assigning a value its own member must not read freed memory.
  JsonValue inner = doc;
  inner = std::move(*inner.as_object().find("nested"));
  EXPECT_EQ(*inner.find("k"), JsonValue("a long string value here"));
  inner = *inner.find("k");
  EXPECT_EQ(inner, JsonValue("a long string value here"));
}

}  // namespace json_test
}  // namespace zorvial::engine
