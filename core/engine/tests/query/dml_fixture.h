// A collection "items" (a, b, n: int; tag: text) with a ready scalar index over n, and verbs
// that fill it with rows k000, k001, ... (n = their number), read them back and build the
// scalar filters of a query over n.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/query/model/query_spec.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/index_fixture.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine::testing {

inline std::string row_key(int i) {
  char key[16];
  std::snprintf(key, sizeof key, "k%03d", i);
  return key;
}

class DmlFixture : public RowWriteTest {
 protected:
  void SetUp() override {
    RowWriteTest::SetUp();
    items_ =
        create("items", {LayoutField{"a", Kind{Kind::Int}}, LayoutField{"b", Kind{Kind::Int}},
                         LayoutField{"n", Kind{Kind::Int}}, LayoutField{"tag", Kind{Kind::Text}}});
    n_index_ = ready_index(items_, "items_n", "n");
  }

  // A scalar index over an int field, registered and marked ready (the collection is empty or
  // its rows were written with the index in place).
  IndexId ready_index(CollectionId collection, const std::string& name, const std::string& field) {
    auto id = create_index(db(), scalar_request(collection, name, field, Kind{Kind::Int}));
    EXPECT_TRUE(id) << id.error().display();
    auto descriptor = read_index_descriptor(db(), *id);
    descriptor->state = IndexState::Ready;
    EXPECT_TRUE(encode_index_descriptor(db(), *descriptor));
    commit();
    return *id;
  }

  // Rows k{first}..k{first + count - 1} with a = i, b = 1000 + i, n = i; committed.
  void fill(int count, int first = 0) {
    for (int i = first; i < first + count; ++i) {
      JsonValue doc =
          JsonValue::object({{"a", JsonValue(i)}, {"b", JsonValue(1000 + i)}, {"n", JsonValue(i)}});
      auto put = put_entry(db(), items_, row_key(i), doc);
      ASSERT_TRUE(put) << put.error().display();
    }
    commit();
  }

  // The stored document of row k{i}, or null when it is gone.
  JsonValue row(int i) {
    auto found = external_key_entity(db(), items_, key_bytes(row_key(i)));
    EXPECT_TRUE(found) << found.error().display();
    return found && *found ? (*found)->document : JsonValue();
  }
  int64_t member(int i, const char* name) {
    JsonValue doc = row(i);
    const JsonValue* value = doc.is_object() ? doc.find(name) : nullptr;
    return value && value->is_integer() ? value->as_int() : -1;
  }

  static std::vector<uint8_t> int_key(int64_t v) {
    JsonValue value(v);
    return *scalar_value_key(Kind{Kind::Int}, &value);
  }
  FilterSpec n_eq(int64_t v) const {
    return FilterSpec::scalar(n_index_, ScalarFilter::eq(ScalarValue::of_int(v)));
  }
  FilterSpec n_between(int64_t low, int64_t high) const {
    return FilterSpec::scalar(
        n_index_, ScalarFilter::range(ScalarValueBound::included(ScalarValue::of_int(low)),
                                      ScalarValueBound::included(ScalarValue::of_int(high))));
  }

  CollectionId items_;
  IndexId n_index_;
};

}  // namespace zorvial::engine::testing
