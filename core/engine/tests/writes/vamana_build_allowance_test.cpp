// A Vamana build over rows already stored: with the graph in memory at the default budget;
// where one batch of rows rewrites more pages than one commit may log (a WAL allowance of 160
// frames: one insert fits, 32 do not), so that its records go in many small commits; and at
// the smallest page cache the configuration accepts, where the graph outgrows its memory bound
// part way and the rest is built row by row. Each ends with the graph that row maintenance
// builds over the same rows, record for record. A build stopped while writing its graph leaves
// records no header counts: the next build, or the first row put, deletes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/index/vector/vamana_records.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/store/store_config.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/index_fixture.h"
#include "core/engine/tests/support/json_fixture.h"
#include "core/kernel/src/testing/killed_child.h"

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
    reopen();
    auto id = db_->create_collection("public", "docs", {LayoutField{"emb", Kind::vector(kLanes)}},
                                     {}, {});
    ASSERT_TRUE(id) << id.error().display();
    docs_ = *id;
    commit();
  }
  void reopen() {
    db_.reset();
    db_.emplace(testing::open_ok(dir_.sub("db"),
                                 testing::config_with(SyncMode::Off, GetParam().budget_bytes)));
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
  void put_rows(int rows, int first = 1) {
    std::mt19937 random(7 + first);
    std::uniform_real_distribution<float> lane(-1, 1);
    for (int i = first; i < first + rows; ++i) {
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

  void build(IndexId index) {
    auto done = build_index_step(*db_, index, kRowsPerUnit);
    ASSERT_TRUE(done) << done.error().display();
    commit();
    EXPECT_EQ(read_index_descriptor(*db_, index)->state, IndexState::Ready);
  }
  // Puts `records` (keys without the index id, as records() gives them) under index `index`.
  void put_raw(IndexId index, uint8_t tag, const std::vector<std::pair<Buf, Buf>>& records) {
    Key prefix = tag == 0x7D ? vamana_node_key_prefix(index) : vamana_adjacency_key_prefix(index);
    for (const auto& [tail, value] : records) {
      Key key = prefix;
      key.insert(key.end(), tail.begin(), tail.end());
      ASSERT_TRUE(db_->store().main_put(kernel::Bytes(key), kernel::Bytes(value)));
    }
    commit();
  }
  // Every neighbour an adjacency record lists has a node record, and the header counts them.
  void expect_whole(IndexId index, size_t nodes) {
    auto node_records = records(vamana_node_key_prefix(index));
    auto edge_records = records(vamana_adjacency_key_prefix(index));
    ASSERT_EQ(node_records.size(), nodes + 1);
    ASSERT_EQ(edge_records.size(), nodes);
    EXPECT_EQ(read_vamana_header(*db_, index)->count, nodes);
    std::set<uint64_t> ids;
    for (size_t at = 0; at < nodes; ++at) {
      ASSERT_EQ(node_records[at + 1].first, edge_records[at].first);
      size_t position = 0;
      ids.insert(*decode_ord_u64(kernel::Bytes(edge_records[at].first), position));
    }
    for (const auto& [tail, value] : edge_records) {
      size_t position = 0;
      auto adjacency = check_vamana_adjacency(kernel::Bytes(value),
                                              *decode_ord_u64(kernel::Bytes(tail), position));
      ASSERT_TRUE(adjacency) << adjacency.error().display();
      for (const auto* list : {&adjacency->pruned, &adjacency->pending})
        for (const VamanaEdge& edge : *list) EXPECT_TRUE(ids.count(edge.node)) << edge.node;
    }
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
  build(built);

  auto want_nodes = records(vamana_node_key_prefix(maintained));
  EXPECT_EQ(want_nodes.size(), size_t(GetParam().rows) + 1);  // the header and one per row
  EXPECT_TRUE(want_nodes == records(vamana_node_key_prefix(built)));
  auto want_edges = records(vamana_adjacency_key_prefix(maintained));
  EXPECT_EQ(want_edges.size(), size_t(GetParam().rows));
  EXPECT_TRUE(want_edges == records(vamana_adjacency_key_prefix(built)));
}

TEST_P(VamanaBuildAllowance, RecordsAStoppedBuildLeftAreDeletedByTheNextBuildOrPut) {
  const int rows = GetParam().rows;
  IndexId maintained = create("emb_maintained");
  put_rows(rows);
  auto want_nodes = records(vamana_node_key_prefix(maintained));
  auto want_edges = records(vamana_adjacency_key_prefix(maintained));
  ASSERT_EQ(want_nodes.size(), size_t(rows) + 1);
  // What a build stopped after some of its graph's chunks were committed leaves: records in key
  // order from the first node on, the header last of all and not yet written.
  const std::vector<std::pair<Buf, Buf>> node_prefix(want_nodes.begin() + 1, want_nodes.end());
  const std::vector<std::pair<Buf, Buf>> edge_prefix(want_edges.begin(),
                                                     want_edges.begin() + want_edges.size() / 2);
  for (bool put_first : {false, true}) {
    SCOPED_TRACE(put_first ? "a row put before the build" : "the build again");
    IndexId stopped = create(put_first ? "emb_put_first" : "emb_stopped");
    put_raw(stopped, 0x7D, node_prefix);
    put_raw(stopped, 0x7F, edge_prefix);
    reopen();
    EXPECT_EQ(read_vamana_header(*db_, stopped)->count, 0u);
    if (!put_first) {
      build(stopped);
      EXPECT_TRUE(want_nodes == records(vamana_node_key_prefix(stopped)));
      EXPECT_TRUE(want_edges == records(vamana_adjacency_key_prefix(stopped)));
      continue;
    }
    // The put's insert into the empty graph deletes the records no header counts; the build
    // then inserts the other rows after it.
    put_rows(1, rows + 1);
    expect_whole(stopped, 1);
    build(stopped);
    expect_whole(stopped, size_t(rows) + 1);
  }
}

// For real: a child builds the graph where the data file may grow by only part of it, so that
// the build stops with some of the graph's chunks committed; it reports and is killed. The
// reopened index reads as empty (Building after 0, no header) and the next build deletes what
// the stopped one left and makes the whole graph.
TEST_P(VamanaBuildAllowance, AKilledBuildLeavesTheIndexEmptyOrWhole) {
  if (GetParam().wal_frames != 0 || GetParam().budget_bytes < 67108864)
    GTEST_SKIP() << "the graph is built in memory at the default budget only";
  IndexId maintained = create("emb_maintained");
  put_rows(GetParam().rows);
  IndexId built = create("emb_built");
  uint64_t graph_bytes = 0;
  for (const Key& prefix :
       {vamana_node_key_prefix(maintained), vamana_adjacency_key_prefix(maintained)})
    for (const auto& [key, value] : records(prefix)) graph_bytes += key.size() + value.size();
  ASSERT_TRUE(db_->store().checkpoint());
  const uint64_t data_limit = db_->store().storage_stats().data_bytes + graph_bytes / 2;
  db_.reset();

  struct Report {
    bool failed = false;
    uint64_t cursor = 0;
  };
  kernel::testing::KilledChild child([&](int report_fd) {
    auto db =
        open_database(dir_.sub("db"), testing::config_with(SyncMode::Off, GetParam().budget_bytes));
    if (!db || !db->store().reserve_extent(data_limit, kUnlimited, kUnlimited)) ::_exit(3);
    Report report;
    report.failed = !build_index_step(*db, built, kRowsPerUnit);
    if (report.failed && !restore_catalog_after_rollback(*db)) ::_exit(6);
    auto d = read_index_descriptor(*db, built);
    if (!d) ::_exit(4);
    report.cursor = d->state == IndexState::Ready ? UINT64_MAX : d->build_cursor;
    if (::write(report_fd, &report, sizeof report) != sizeof report) ::_exit(5);
    ::pause();
  });
  auto report = child.next<Report>();
  ASSERT_TRUE(report) << "the child stopped before it reported: " << child.kill_and_reap();
  ASSERT_EQ(child.kill_and_reap(), "") << "the child ended by itself";
  EXPECT_TRUE(report->failed);
  EXPECT_EQ(report->cursor, 0u);

  reopen();
  const IndexDescriptor d = *read_index_descriptor(*db_, built);
  EXPECT_EQ(d.state, IndexState::Building);
  EXPECT_EQ(d.build_cursor, 0u);
  EXPECT_EQ(read_vamana_header(*db_, built)->count, 0u);
  // Records of the committed chunks, which no header counts.
  EXPECT_FALSE(records(vamana_node_key_prefix(built)).empty());
  build(built);
  EXPECT_TRUE(records(vamana_node_key_prefix(maintained)) ==
              records(vamana_node_key_prefix(built)));
  EXPECT_TRUE(records(vamana_adjacency_key_prefix(maintained)) ==
              records(vamana_adjacency_key_prefix(built)));
}

INSTANTIATE_TEST_SUITE_P(Settings, VamanaBuildAllowance,
                         ::testing::Values(Setting{"InMemory", 67108864, 1200, 0},
                                           Setting{"TightWal", 1048576, 1500, 160},
                                           Setting{"SmallestCache", kMinBudgetBytes, 400, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace vamana_build_allowance_test
}  // namespace zorvial::engine
