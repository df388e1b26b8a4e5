// A collection "rows" with one int field n and no index, rows r00000, r00001, ... (n = their
// number, sequences from 1), queries over it in entity-id order, and a projector that gives
// each page row's sequence and can be told to fail at one, with an error of its own layer.
#pragma once

#include <cstdio>
#include <expected>
#include <optional>
#include <string>

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/exec/page/page_row.h"
#include "core/engine/src/query/plan/prepare_query.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine::testing {

// The language layer's error as the row loops see it: its own callbacks' texts, and the engine's
// failures carried as "engine: " and their display text.
struct LayerError {
  std::string text;
  static LayerError from_engine_error(const Error& error) { return {"engine: " + error.display()}; }
  bool operator==(const LayerError&) const = default;
};

struct SequenceProjector {
  std::expected<uint64_t, LayerError> project_row(const PageRow& row) const {
    ++calls;
    if (row.sequence == fail_at) return std::unexpected(LayerError{"row cannot be shown"});
    return row.sequence;
  }
  mutable uint64_t calls = 0;
  uint64_t fail_at = 0;  // 0: never
};

class RowRunFixture : public RowWriteTest {
 protected:
  void SetUp() override {
    RowWriteTest::SetUp();
    rows_ = create("rows", {LayoutField{"n", Kind{Kind::Int}}});
  }

  // Rows r{first}..r{first + count - 1}; committed.
  void fill(int count, int first = 0) {
    for (int i = first; i < first + count; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "r%05d", i);
      auto put = put_entry(db(), rows_, key, JsonValue::object({{"n", JsonValue(i)}}));
      ASSERT_TRUE(put) << put.error().display();
    }
    commit();
  }

  // Every row in entity-id order, at most `limit` of them; a refusal fails the test.
  PreparedQuery query(std::optional<uint64_t> limit = std::nullopt) {
    QuerySpec spec;
    spec.limit = limit;
    spec.collection = rows_;
    auto prepared = prepare_query(db(), spec);
    EXPECT_TRUE(prepared) << prepared.error().to_error().display();
    return prepared ? std::move(*prepared) : PreparedQuery{};
  }

  CollectionId rows_;
};

}  // namespace zorvial::engine::testing
