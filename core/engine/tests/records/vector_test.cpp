/*
 * Checks the vector byte format both ways: encoded floats must decode to the same numbers as
 * doubles, and bytes of the wrong length or with a NaN lane must be refused with a fixed error
 * text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/engine/src/records/vector_sidecar.h"
#include "core/engine/tests/support/json_fixture.h"

namespace zorvial::engine {
namespace vector_test {

TEST(VectorSidecar, DecodesLanesWidenedToDoubles) {
  const float lanes[] = {1.0f, 2.5f, 0.1f};
  std::vector<uint8_t> bytes = encode_vector_value(lanes);
  ASSERT_EQ(bytes.size(), 12u);
  auto v = decode_vector_value(bytes, 3);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->as_array().size(), 3u);
  EXPECT_EQ(v->as_array()[1].as_float(), 2.5);
  // 0.1f widened to double differs from the literal 0.1, so the expected value must pass through
  // float too.
  EXPECT_EQ(v->as_array()[2].as_float(), static_cast<double>(0.1f));
}

TEST(VectorSidecar, Refusals) {
  const float lanes[] = {1.0f, std::numeric_limits<float>::quiet_NaN()};
  std::vector<uint8_t> bytes = encode_vector_value(lanes);
  EXPECT_EQ(decode_vector_value(bytes, 2).error(), "nonfinite vector");
  // Two lanes take 8 bytes, but 3 dimensions need 12. The NaN is still there, so length must be
  // judged before lanes.
  EXPECT_EQ(decode_vector_value(bytes, 3).error(), "vector byte length");
  EXPECT_EQ(decode_vector_value(bytes, 1).error(), "vector byte length");
  // dimension x 4 would wrap: refused by the dimension bound, not by a wrapped length.
  EXPECT_EQ(decode_vector_value({}, uint64_t{1} << 62).error(), "vector byte length");
  EXPECT_EQ(check_vector_value(bytes, 2).error(), "nonfinite vector");
}

}  // namespace vector_test
}  // namespace zorvial::engine
