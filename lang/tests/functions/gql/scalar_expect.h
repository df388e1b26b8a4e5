// Checks the GQL function library's tests share: a value answered, or a SQLSTATE error with its
// exact message.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/engine/src/query/api.h"
#include "core/kernel/src/base/debug_fmt.h"
#include "lang/src/base/ql_error.h"

namespace zorvial::lang::testing {

// Values are the same when they are equal under the total order and of the same kind, so an
// integer answer never passes for a float.
inline ::testing::AssertionResult same_gql_value(const engine::GqlValue& actual,
                                                 const engine::GqlValue& expected) {
  if (actual.kind() == expected.kind() && engine::GqlValue::cmp(actual, expected) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << kernel::debug_string(actual) << ", expected "
                                       << kernel::debug_string(expected);
}

inline ::testing::AssertionResult answers(const QlResult<engine::GqlValue>& result,
                                          const engine::GqlValue& expected) {
  if (!result) return ::testing::AssertionFailure() << "error: " << result.error().display();
  return same_gql_value(*result, expected);
}

template <class T>
::testing::AssertionResult fails_with(const QlResult<T>& result, const char* code,
                                      const std::string& message) {
  if (result) return ::testing::AssertionFailure() << "answered instead of failing";
  const QlError& error = result.error();
  if (error.kind() != QlError::Kind::Sqlstate)
    return ::testing::AssertionFailure() << "not a SQLSTATE error: " << error.display();
  if (std::string(error.code()) != code || error.message() != message)
    return ::testing::AssertionFailure() << "got " << error.display();
  return ::testing::AssertionSuccess();
}

}  // namespace zorvial::lang::testing
