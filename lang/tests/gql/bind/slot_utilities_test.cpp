// The slot helpers: the identity map, a run of nullable flags and the labels of an intersected
// seed.
#include "lang/src/gql/bind/slot_utilities.h"

#include <gtest/gtest.h>

#include "core/kernel/src/base/panic.h"

namespace zorvial::lang {

namespace gql_slot_utilities_test {

TEST(GqlSlotUtilities, TheIdentityMapCoversTheWidth) {
  EXPECT_TRUE(identity_slot_map(0).empty());
  EXPECT_EQ(identity_slot_map(1), (std::vector<uint16_t>{0}));
  // 65535 is the largest uint16_t, so the longest map ends at 65534 and each slot number still
  // fits its element.
  for (uint16_t n : {uint16_t{16}, uint16_t{17}, uint16_t{65535}}) {
    const std::vector<uint16_t> map = identity_slot_map(n);
    ASSERT_EQ(map.size(), n);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(map[i], i);
  }
}

TEST(GqlSlotUtilities, NullableFlagsFollowTheSlotRecords) {
  Scope scope(nullptr);
  for (bool nullable : {false, true, true, false, true}) {
    Slot slot;
    slot.ty = engine::GqlType(engine::GqlType::Kind::Int);
    slot.nullable = nullable;
    ASSERT_TRUE(scope.bind(slot));
  }
  // The range is half open: (2, 4) reads slots 2 and 3, bound as true and false, and so answers
  // {1, 0}.
  EXPECT_EQ(slot_nullable_flags(scope, 0, 5), (std::vector<uint8_t>{0, 1, 1, 0, 1}));
  EXPECT_EQ(slot_nullable_flags(scope, 2, 4), (std::vector<uint8_t>{1, 0}));
  EXPECT_TRUE(slot_nullable_flags(scope, 3, 3).empty());
  // A start past the end is an empty range, while an end past the five bound slots panics even
  // though the start lies inside them.
  EXPECT_TRUE(slot_nullable_flags(scope, 4, 1).empty());
  EXPECT_THROW(slot_nullable_flags(scope, 4, 6), kernel::Panic);
}

TEST(GqlSlotUtilities, IndexLabelsQuoteTheIndexName) {
  // Each pair gives the index name, put in backquotes, and the condition, put in parentheses.
  EXPECT_EQ(index_labels({{"person_age", "age > 30"}, {"person_zip", "zip = 1"}}),
            (std::vector<std::string>{"`person_age` (age > 30)", "`person_zip` (zip = 1)"}));
  EXPECT_TRUE(index_labels({}).empty());
}

}  // namespace gql_slot_utilities_test

}  // namespace zorvial::lang
