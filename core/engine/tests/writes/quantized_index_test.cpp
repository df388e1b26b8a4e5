// The quantized vector index through real rows: registered, built over the rows already there,
// kept equal to quantize_sidecar of every row's sidecar by puts, updates and deletes across
// commits, rollbacks and reopens, searched, and dropped.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_drop.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/index/vector/quantized_rerank.h"
#include "core/engine/src/index/vector/quantized_shortlist.h"
#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/json_fixture.h"
#include "core/engine/tests/support/vector_index_fixture.h"

namespace zorvial::engine {
namespace quantized_index_test {

using testing::Buf;

constexpr uint64_t kEmbOrdinal = 5;  // "__z7_key", email, nick, n, doc, emb

std::string emb_doc(const std::vector<float>& lanes) {
  std::string doc = "{\"emb\":[";
  for (size_t i = 0; i < lanes.size(); ++i) doc += (i ? "," : "") + std::to_string(lanes[i]);
  return doc + "]}";
}

class QuantizedIndexTest : public testing::VectorIndexFixture {
 protected:
  // Registers a quantized index over emb and builds it; the build commits as it goes.
  IndexId build(const std::string& name, uint64_t rows_per_unit = 4) {
    return build_index(name, IndexFamily::QuantizedVector, rows_per_unit);
  }

  // Every main-tree entry under `prefix`, the prefix cut off the keys.
  std::map<Buf, Buf> under(const Key& prefix) {
    std::map<Buf, Buf> out;
    auto cursor = tx_cursor_seek(db(), kernel::Bytes(prefix));
    EXPECT_TRUE(cursor);
    if (!cursor) return out;
    while (true) {
      auto entry = cursor->next();
      EXPECT_TRUE(entry);
      if (!entry || !*entry || !key_has_prefix(kernel::Bytes((*entry)->key), kernel::Bytes(prefix)))
        break;
      out.emplace(Buf((*entry)->key.begin() + prefix.size(), (*entry)->key.end()),
                  std::move((*entry)->value));
    }
    return out;
  }

  // The entries the index must hold: one per row with a sidecar for emb, quantize_sidecar of it
  // under the row's own layout, keyed by ord(sequence).
  std::map<Buf, Buf> expected_entries() {
    std::map<Buf, Buf> out;
    for (const auto& [suffix, record] : under(collection_key_prefix(kRowKeyTag, docs_))) {
      size_t position = 0;
      uint64_t sequence = *decode_ord_u64(kernel::Bytes(suffix), position);
      Key sidecar_key = vector_sidecar_key(EntityId{docs_, sequence}, kEmbOrdinal);
      auto sidecar = db().store().main_get(kernel::Bytes(sidecar_key));
      EXPECT_TRUE(sidecar);
      if (!sidecar || !*sidecar) continue;
      uint32_t layout = *record_layout_id(kernel::Bytes(record));
      Key locator = *encode_vector_field_ref(layout, kEmbOrdinal);
      auto entry = quantize_sidecar(kernel::Bytes(locator), kernel::Bytes(**sidecar), 3);
      EXPECT_TRUE(entry);
      Buf key;
      push_ord_u64(key, sequence);
      out.emplace(std::move(key), std::move(*entry));
    }
    return out;
  }

  ::testing::AssertionResult entries_match(IndexId id) {
    std::map<Buf, Buf> actual = under(quantized_entry_prefix(id));
    std::map<Buf, Buf> expected = expected_entries();
    if (actual == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "index " << id.value << " holds " << actual.size()
                                         << " entries, rows want " << expected.size();
  }

  // The quantized search with a shortlist of every row, which the rerank then orders exactly.
  std::vector<VectorCandidate> search(IndexId id, const std::vector<float>& query, uint64_t k) {
    IndexDescriptor d = descriptor(id);
    QuantizedQuery prepared = *QuantizedQuery::from(query);
    QuantizedShortlist shortlist(1000);
    NoWalkProgress progress;
    QuantizedScan scan(id, docs_, 3, prepared, VectorMetric::SquaredL2, shortlist, progress, {});
    auto scanned = run_quantized_scan(db(), id, scan);
    EXPECT_TRUE(scanned) << scanned.error().display();
    auto found =
        rerank_quantized_shortlist(db(), d, shortlist.take(), query, VectorMetric::SquaredL2, k, {},
                                   progress, prepared.norm_sq);
    EXPECT_TRUE(found) << found.error().display();
    return found ? *found : std::vector<VectorCandidate>{};
  }

  // The brute-force answer over every sidecar of emb.
  std::vector<VectorCandidate> brute_force(const std::vector<float>& query, uint64_t k) {
    std::vector<double> lanes = widen_lanes(query);
    TopK best;
    for (const auto& [suffix, sidecar] : under(collection_key_prefix(0x60, docs_))) {
      size_t position = 0;
      uint64_t sequence = *decode_ord_u64(kernel::Bytes(suffix), position);
      uint64_t ordinal = *decode_ord_u64(kernel::Bytes(suffix), position);
      if (ordinal != kEmbOrdinal) continue;
      double distance = *exact_distance(kernel::Bytes(sidecar), lanes, VectorMetric::SquaredL2,
                                        squared_norm(lanes));
      best.push(k, VectorCandidate{EntityId{docs_, sequence}, distance});
    }
    return best.take_sorted();
  }
};

TEST_F(QuantizedIndexTest, BuildsOverExistingRowsAndFollowsWrites) {
  for (int i = 1; i <= 20; ++i)
    put("k" + std::to_string(i),
        i % 5 == 0 ? R"({"nick":"none"})" : emb_doc({static_cast<float>(i), 0.5f, -1.0f}));
  commit();
  IndexId id = build("emb_q");
  EXPECT_EQ(under(quantized_entry_prefix(id)).size(), 16u);
  EXPECT_TRUE(entries_match(id));

  // A row gains its vector, one changes it, one loses it, one is deleted, one is new.
  put("k5", emb_doc({-5, 5, 0}));
  put("k1", emb_doc({0.25f, 0, 0}));
  put("k2", R"({"emb":null})");
  remove("k3");
  put("k21", emb_doc({21, 21, 21}));
  EXPECT_TRUE(entries_match(id));
  commit();

  put("k4", emb_doc({4, 0.5f, -1}));  // the same vector again
  EXPECT_TRUE(entries_match(id));

  reopen();
  EXPECT_TRUE(entries_match(id));
  std::vector<float> query{1, 0, 0};
  EXPECT_EQ(search(id, query, 3).size(), 3u);
  std::vector<VectorCandidate> got = search(id, query, 3);
  std::vector<VectorCandidate> want = brute_force(query, 3);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].entity, want[i].entity);
    EXPECT_EQ(got[i].distance, want[i].distance);
  }

  ASSERT_TRUE(begin_drop_index(db(), id));
  // A dropping index is no longer maintained.
  put("k22", emb_doc({1, 1, 1}));
  EXPECT_FALSE(main_has(quantized_entry_key(id, 22)));
  while (true) {
    auto step = finish_drop_index(db(), id);
    ASSERT_TRUE(step) << step.error().display();
    if (*step) break;
  }
  EXPECT_TRUE(under(quantized_entry_prefix(id)).empty());
  reopen();
  EXPECT_TRUE(under(quantized_entry_prefix(id)).empty());
}

// A row whose sidecar went missing stops the build; the index stays not ready.
TEST_F(QuantizedIndexTest, ABuildStopsAtARowWithoutItsSidecar) {
  for (int i = 1; i <= 6; ++i) put("k" + std::to_string(i), emb_doc({1, 2, static_cast<float>(i)}));
  Key sidecar = vector_sidecar_key(EntityId{docs_, 4}, kEmbOrdinal);
  ASSERT_TRUE(db().store().main_remove(kernel::Bytes(sidecar)));
  commit();
  IndexId id = create(testing::family_request(docs_, "emb_q", IndexFamily::QuantizedVector));
  commit();
  auto built = build_index_step(db(), id, 1);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().display(), Error::corrupt("indexed vector sidecar is missing").display());
  rollback();
  EXPECT_EQ(descriptor(id).state, IndexState::Building);
}

// Random puts (with, without and with a null vector), deletes, commits, rollbacks and reopens;
// after every step each quantized index holds exactly quantize_sidecar of every row's sidecar,
// and the search equals the brute-force answer.
TEST_F(QuantizedIndexTest, ModelOfRowWritesCommitsRollbacksAndReopens) {
  std::mt19937_64 random(2026);
  auto pick = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random); };
  std::uniform_real_distribution<float> lane(-4.0f, 4.0f);
  for (int i = 0; i < 12; ++i) put("k" + std::to_string(i), emb_doc({lane(random), 1, 2}));
  commit();
  IndexId first = build("first", 3);
  std::vector<IndexId> indexes{first};
  for (int step = 0; step < 160; ++step) {
    const uint64_t roll = pick(100);
    const std::string key = "k" + std::to_string(pick(24));
    std::string what;
    if (roll < 45) {
      put(key, emb_doc({lane(random), lane(random), lane(random)}));
      what = "put " + key;
    } else if (roll < 55) {
      put(key, pick(2) ? R"({"emb":null})" : R"({"nick":"none"})");
      what = "put without a vector " + key;
    } else if (roll < 70) {
      auto done = delete_row(db(), docs_, kernel::bytes_of(key));
      ASSERT_TRUE(done) << done.error().display();
      what = "delete " + key;
    } else if (roll < 82) {
      commit();
      what = "commit";
    } else if (roll < 90) {
      rollback();
      what = "rollback";
    } else if (roll < 97) {
      reopen();
      what = "reopen";
    } else if (indexes.size() < 3) {
      commit();
      indexes.push_back(build("later" + std::to_string(step), 2));
      what = "build";
    }
    for (IndexId id : indexes) ASSERT_TRUE(entries_match(id)) << "step " << step << ": " << what;
    if (step % 20 == 0) {
      std::vector<float> query{lane(random), lane(random), lane(random)};
      std::vector<VectorCandidate> got = search(first, query, 4);
      std::vector<VectorCandidate> want = brute_force(query, 4);
      ASSERT_EQ(got.size(), want.size()) << "step " << step;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].entity, want[i].entity) << "step " << step;
        EXPECT_EQ(got[i].distance, want[i].distance) << "step " << step;
      }
    }
  }
}

}  // namespace quantized_index_test
}  // namespace zorvial::engine
