// The printed names of column kinds and spatial operators.
#include "lang/src/syntax/print/names.h"

#include <gtest/gtest.h>

#include <utility>

namespace zorvial::lang {
namespace names_test {

TEST(NamesTest, KindAndSpatialOperatorNames) {
  using engine::Kind;
  // A vector kind carries its dimension into its name, so `Kind::vector(384)` has to print as
  // `Vector(384)`, while the other kinds print a bare word.
  const std::pair<Kind, const char*> kinds[] = {
      {Kind{Kind::Text}, "Text"},   {Kind{Kind::Int}, "Int"},           {Kind{Kind::Real}, "Real"},
      {Kind{Kind::Bool}, "Bool"},   {Kind{Kind::Json}, "Json"},         {Kind{Kind::Geo}, "Geo"},
      {Kind{Kind::Point}, "Point"}, {Kind::vector(384), "Vector(384)"},
  };
  for (const auto& [kind, expected] : kinds) EXPECT_EQ(kind_name(kind), expected);
  const std::pair<SpatialOp, const char*> ops[] = {
      {SpatialOp::DWithin, "DWithin"},   {SpatialOp::Intersects, "Intersects"},
      {SpatialOp::Within, "Within"},     {SpatialOp::Contains, "Contains"},
      {SpatialOp::Overlaps, "Overlaps"},
  };
  // EXPECT_STREQ compares the characters of the two C strings; EXPECT_EQ on two char pointers
  // would compare their addresses instead.
  for (const auto& [op, expected] : ops) EXPECT_STREQ(spatial_op_name(op), expected);
}

}  // namespace names_test
}  // namespace zorvial::lang
