// Shared by the text index tests: an error of a given kind and message, and a database whose
// main tree the test fills with raw text index records.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/tests/support/store_test_util.h"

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

// The value of a result the test expects to succeed; a default value after a failure.
template <class R>
auto ok(R&& result) {
  using Value = std::remove_cvref_t<decltype(*result)>;
  if (!result) {
    ADD_FAILURE() << result.error().display();
    return Value{};
  }
  return Value(std::move(*result));
}

// A fresh database; put() writes a raw record into the open transaction.
class TextStoreFixture : public ::testing::Test {
 protected:
  void SetUp() override { db_.emplace(open_ok(dir_.sub("db"))); }

  Database& db() { return *db_; }

  void put(const std::vector<uint8_t>& key, const std::vector<uint8_t>& value) {
    auto store = require_writer(*db_);
    ASSERT_TRUE(store) << store.error().display();
    auto written = writer_put(**store, key, value);
    ASSERT_TRUE(written) << written.error().display();
  }

  // Switches the database to packed text mode (feature bit 0x40).
  void set_packed() {
    auto admitted = admit_feature(*db_, feature::kPackedText);
    ASSERT_TRUE(admitted) << admitted.error().display();
  }

 private:
  TempDir dir_{"text"};
  std::optional<Database> db_;
};

}  // namespace zorvial::engine::testing
