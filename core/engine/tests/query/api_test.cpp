// The query interface alone is enough to prepare, run and explain a query: this file includes
// of the query engine only api.h, as the language layer does.
#include "core/engine/src/query/api.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine::testing {
namespace api_test {

struct NumberProjector {
  Result<uint64_t> project_row(const PageRow& row) const { return row.sequence; }
};

class QueryApiTest : public RowWriteTest {
 protected:
  void SetUp() override {
    RowWriteTest::SetUp();
    rows_ = create("rows", {LayoutField{"n", Kind{Kind::Int}}});
    for (int i = 0; i < 5; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "r%d", i);
      ASSERT_TRUE(put_entry(db(), rows_, key, JsonValue::object({{"n", JsonValue(i)}})));
    }
    commit();
  }
  CollectionId rows_;
};

TEST_F(QueryApiTest, PreparesRunsAndExplainsAQuery) {
  QuerySpec spec;
  spec.collection = rows_;
  spec.limit = 3;
  auto prepared = prepare_query(db(), spec);
  ASSERT_TRUE(prepared) << prepared.error().to_error().display();
  auto rows = run_select(NumberProjector{}, *prepared);
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ(*rows, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_FALSE(explanation_text(explain_prepared_query(*prepared)).empty());
}

}  // namespace api_test
}  // namespace zorvial::engine::testing
