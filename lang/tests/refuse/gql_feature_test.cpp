/*
 * Checks that name() gives Walk, Trail and Acyclic display names spelled like their enumerators,
 * capitals included.
 */
#include "lang/src/refuse/gql_feature.h"

#include <gtest/gtest.h>

namespace zorvial::lang {
namespace gql_feature_test {

TEST(GqlFeatureTest, EachPathModeHasItsDisplayName) {
  EXPECT_EQ(name(GqlFeature::Walk), "Walk");
  EXPECT_EQ(name(GqlFeature::Trail), "Trail");
  EXPECT_EQ(name(GqlFeature::Acyclic), "Acyclic");
}

}  // namespace gql_feature_test
}  // namespace zorvial::lang
