// A Vamana build over rows already stored, where one batch of rows rewrites more pages than one
// commit may log (a WAL allowance of 160 frames: one insert fits, 32 do not), and at the
// smallest page cache the configuration accepts. The build commits in smaller batches and ends
// with the graph that row maintenance builds over the same rows, record for record.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/store/store_config.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/index_fixture.h"
#include "core/engine/tests/support/json_fixture.h"

namespace zorvial::engine {
namespace vamana_build_allowance_test {

using testing::Buf;
using testing::json;

constexpr uint64_t kLanes = 8;
constexpr uint64_t kRowsPerUnit = 32;  // what CREATE INDEX passes for a vamana graph

struct Setting {
  const char* name;
  uint64_t budget_bytes;
  int rows;
  uint64_t wal_frames;  // the wal_bytes allowance in frames, 0 for none
};

class VamanaBuildAllowance : public ::testing::TestWithParam<Setting> {
 protected:
  void SetUp() override {
    db_.emplace(testing::open_ok(dir_.sub("db"),
                                 testing::config_with(SyncMode::Off, GetParam().budget_bytes)));
    auto id = db_->create_collection("public", "docs", {LayoutField{"emb", Kind::vector(kLanes)}},
                                     {}, {});
    ASSERT_TRUE(id) << id.error().display();
    docs_ = *id;
    commit();
  }
  void commit() {
    auto done = flush_allocators(*db_);
    ASSERT_TRUE(done) << done.error().display();
  }
  IndexId create(const std::string& name) {
    IndexRequest r;
    r.collection = docs_;
    r.name = name;
    r.field = "emb";
    r.kind = Kind::vector(kLanes);
    r.family = IndexFamily::VamanaGraph;
    r.admission_bits = 0x8000;
    auto id = create_index(*db_, r);
    EXPECT_TRUE(id) << id.error().display();
    commit();
    return id ? *id : IndexId{};
  }
  // Rows of pseudo-random vectors, committed a few at a time.
  void put_rows(int rows) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> lane(-1, 1);
    for (int i = 1; i <= rows; ++i) {
      std::string doc = "{\"emb\":[";
      for (uint64_t l = 0; l < kLanes; ++l) doc += (l ? "," : "") + std::to_string(lane(random));
      auto done = put_entry(*db_, docs_, "k" + std::to_string(i), json(doc + "]}"));
      ASSERT_TRUE(done) << done.error().display();
      if (i % 8 == 0) commit();
    }
    commit();
  }
  // The index's records under `prefix`, the index id cut off the keys.
  std::vector<std::pair<Buf, Buf>> records(const Key& prefix) {
    std::vector<std::pair<Buf, Buf>> out;
    auto cursor = tx_cursor_seek(*db_, kernel::Bytes(prefix));
    EXPECT_TRUE(cursor);
    while (cursor) {
      auto entry = cursor->next();
      EXPECT_TRUE(entry);
      if (!entry || !*entry || !key_has_prefix(kernel::Bytes((*entry)->key), kernel::Bytes(prefix)))
        break;
      out.emplace_back(Buf((*entry)->key.begin() + prefix.size(), (*entry)->key.end()),
                       (*entry)->value);
    }
    return out;
  }

  testing::TempDir dir_;
  std::optional<Database> db_;
  CollectionId docs_;
};

TEST_P(VamanaBuildAllowance, BuildCommitsWithinTheAllowanceAndMatchesMaintenance) {
  // The reference: a graph kept by row maintenance while the rows are written, one insert per
  // row in sequence order, as the build inserts them.
  IndexId maintained = create("emb_maintained");
  put_rows(GetParam().rows);
  IndexId built = create("emb_built");
  if (GetParam().wal_frames != 0) {
    ASSERT_TRUE(db_->store().checkpoint());
    ASSERT_TRUE(
        db_->store().reserve_extent(kUnlimited, GetParam().wal_frames * kFrameSize, kUnlimited));
  }
  auto done = build_index_step(*db_, built, kRowsPerUnit);
  ASSERT_TRUE(done) << done.error().display();
  commit();
  EXPECT_EQ(read_index_descriptor(*db_, built)->state, IndexState::Ready);

  auto want_nodes = records(vamana_node_key_prefix(maintained));
  EXPECT_EQ(want_nodes.size(), size_t(GetParam().rows) + 1);  // the header and one per row
  EXPECT_TRUE(want_nodes == records(vamana_node_key_prefix(built)));
  auto want_edges = records(vamana_adjacency_key_prefix(maintained));
  EXPECT_EQ(want_edges.size(), size_t(GetParam().rows));
  EXPECT_TRUE(want_edges == records(vamana_adjacency_key_prefix(built)));
}

INSTANTIATE_TEST_SUITE_P(Settings, VamanaBuildAllowance,
                         ::testing::Values(Setting{"TightWal", 1048576, 1500, 160},
                                           Setting{"SmallestCache", kMinBudgetBytes, 400, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace vamana_build_allowance_test
}  // namespace zorvial::engine
