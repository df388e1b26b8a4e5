// Checks shared by the text index tests: an error of a given kind and message.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/lib/error.h"

namespace zorvial::engine::testing {

// Whether `result` failed with `kind` and, for kinds with a message, that exact message.
template <class R>
::testing::AssertionResult fails_with(const R& result, Error::Kind kind,
                                      const std::string& message) {
  if (result) return ::testing::AssertionFailure() << "succeeded, expected " << message;
  if (result.error().kind() != kind || result.error().message() != message)
    return ::testing::AssertionFailure() << "failed with " << result.error().display();
  return ::testing::AssertionSuccess();
}

template <class R>
::testing::AssertionResult corrupt(const R& result, const std::string& message) {
  return fails_with(result, Error::Kind::Corrupt, message);
}

}  // namespace zorvial::engine::testing
