// Parsed WHERE clauses and values for the compiler's tests, taken from the parser itself so the
// tests compile what the dialect really yields.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang::testing {

// The SELECT of `sql`, or an empty one after a test failure.
inline SelectStatement parsed_select(std::string_view sql) {
  auto statement = parse(sql);
  EXPECT_TRUE(statement) << sql << ": " << statement.error().display();
  if (!statement) return {};
  return statement->as_select();
}

// The WHERE of `SELECT * FROM t WHERE {where}` as one tree: its only conjunct, or their And.
inline BooleanFilter parsed_where(std::string_view where) {
  SelectStatement select = parsed_select(std::string("SELECT * FROM t WHERE ") += where);
  if (select.filters.size() == 1) return std::move(select.filters.front());
  return BooleanFilter::And{std::move(select.filters)};
}

// The value compared in `SELECT * FROM t WHERE n = {value}`.
inline ValueExpr parsed_value(std::string_view value) {
  BooleanFilter where = parsed_where(std::string("n = ") += value);
  const auto* leaf = where.get_if<BooleanFilter::Leaf>();
  const auto* compare = leaf ? leaf->predicate.get_if<Predicate::Compare>() : nullptr;
  EXPECT_NE(compare, nullptr) << value;
  if (compare == nullptr) return ValueExpr::Null{};
  return compare->value;
}

}  // namespace zorvial::lang::testing
