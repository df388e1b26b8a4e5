// The quantized index's per-row step, its shortlist (scan and list paths with their progress
// reports and limits) and the exact rerank, over real rows of a collection whose entries the
// test writes itself, so that an entry can be made to disagree with its row.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/engine/src/index/vector/quantized_maintenance.h"
#include "core/engine/src/index/vector/quantized_rerank.h"
#include "core/engine/src/index/vector/quantized_shortlist.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/records/vector_sidecar.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/index_fixture.h"
#include "core/engine/tests/support/json_fixture.h"
#include "core/engine/tests/support/text_test_util.h"

namespace zorvial::engine {
namespace quantized_search_test {

using testing::Buf;
using testing::corrupt;
using testing::ok;

// Turns stored rows into quantized entries, gathers the ef best of them by approximate distance,
// and orders those by the exact distance from the rows' sidecars, testing each stage alone and all
// together. The fixture cases use real rows: put stores a row, index_rows writes its entry and
// search runs the scan and then the rerank. The scan cases need no database, as run_scan feeds a
// list of entries to the visitor and returns what it kept and reported. Rows are named by
// sequence, counted from 1 in the order of the first puts, so the order of put calls matters. An
// entry stays as it was until index_rows runs again for its row.
constexpr uint64_t kEmbOrdinal = 5;  // "__z7_key", email, nick, n, doc, emb
// Every entry made by entry_of opens with these six bytes, so a test can point an entry at another
// field by writing entry[5]. They match a stored row's entry only while the row is written under
// layout 1. The ordinal has to stay a constant expression that fits a byte, or the braces would be
// a narrowing error.
const Key kLocator{0, 0, 0, 1, 0, kEmbOrdinal};

// Records every report; fails the report numbered `fail_at` (from 0) and every later one.
class RecordingProgress final : public WalkProgress {
 public:
  // The call count is compared before it goes up, so fail_at = 3 lets reports 0, 1 and 2 pass and
  // refuses the fourth call.
  Result<void> report(uint8_t kind, uint64_t amount) override {
    if (calls_++ >= fail_at) return std::unexpected(Error::cancelled());
    // A report of kind 1 with amount 0 succeeds and counts towards fail_at but is left out of the
    // list, so expected lists name only reports that carry work.
    if (amount != 0 || kind != 1) reports.emplace_back(kind, amount);
    return {};
  }
  // Reports stay in call order and are not added up, so a test can tell {1, 256}, {1, 1} from a
  // single {1, 257}.
  std::vector<std::pair<uint8_t, uint64_t>> reports;
  // The default is never reached, so a test that leaves it alone sees no failure.
  uint64_t fail_at = UINT64_MAX;

 private:
  uint64_t calls_ = 0;
};

class RejectAll final : public CandidateFilter {
 public:
  bool admits(uint64_t) const override { return false; }
};
// Over sequences 1 to 5 this admits 2 and 4, which makes the number of rows tested differ from the
// number scored.
class EvenOnly final : public CandidateFilter {
 public:
  bool admits(uint64_t sequence) const override { return sequence % 2 == 0; }
};

// The lanes go through the sidecar encoding and the same quantizer as the code under test.
// Equality with this value therefore shows that the right row, locator and dimension were used,
// and not that the quantizer's arithmetic is right.
std::vector<uint8_t> entry_of(std::vector<float> lanes) {
  return ok(quantize_sidecar(kLocator, encode_vector_value(lanes), lanes.size()));
}

// std::to_string writes six decimals, so {1, 0.5} becomes {"emb":[1.000000,0.500000]}. Lanes that
// are later compared with entry_of must survive that, as 0.25 does; anything finer than a
// millionth is lost.
std::string emb_doc(std::vector<float> lanes) {
  std::string doc = "{\"emb\":[";
  for (size_t i = 0; i < lanes.size(); ++i) doc += (i ? "," : "") + std::to_string(lanes[i]);
  return doc + "]}";
}

// The descriptor is built in memory and never registered, so put leaves the index entries alone.
// That is what lets a test change a row and keep its old entry.
class QuantizedSearchTest : public testing::IndexFixture {
 protected:
  void SetUp() override {
    IndexFixture::SetUp();
    d_.id = IndexId{77};
    d_.collection = docs_;
    d_.family = IndexFamily::QuantizedVector;
    d_.state = IndexState::Ready;
    // The dimension must agree with the 3 passed to the scan in search and with the three lanes in
    // the documents.
    d_.kind = Kind::vector(3);
    d_.field = "emb";
    d_.name = "emb_q";
  }

  // Returns the row's sequence, or 0 after a failed put, which also fails the test. Putting an
  // existing key again keeps its sequence: a second put of k3 still changes row 3.
  uint64_t put(const std::string& key, const std::string& doc) {
    auto put = put_entry(db(), docs_, key, testing::json(doc));
    EXPECT_TRUE(put) << put.error().display();
    return put ? put->sequence : 0;
  }

  // The lookup can fail or succeed with nothing, so both levels are checked. Either case fails the
  // test and gives an empty record, and the caller carries on with that.
  Buf record(uint64_t sequence) {
    Key key = entity_key(EntityId{docs_, sequence});
    auto found = db().store().main_get(kernel::Bytes(key));
    EXPECT_TRUE(found && *found);
    return found && *found ? **found : Buf{};
  }

  // There are three outcomes to keep apart: an error, success with no entry for a row without a
  // vector, and the entry itself. The stored record is passed along because the layout it was
  // written under decides how its vector is read.
  Result<std::optional<Buf>> entry_for_row(uint64_t sequence) {
    Buf stored = record(sequence);
    return quantized_entry_for_row(db(), d_, sequence, docs_, kernel::Bytes(stored));
  }

  // Writes every row's entry as the build would.
  void index_rows(std::initializer_list<uint64_t> sequences) {
    for (uint64_t sequence : sequences) {
      std::optional<Buf> entry = ok(entry_for_row(sequence));
      // A row without a vector gets no entry, and one it already had is not removed.
      if (!entry) continue;
      Key key = quantized_entry_key(d_.id, sequence);
      // Writing over an existing entry is how a test brings it back in line with its row. A failed
      // assertion here leaves index_rows only, and the calling test goes on.
      ASSERT_TRUE(db().store().main_put(kernel::Bytes(key), kernel::Bytes(*entry)));
    }
  }

  // Five rows around the origin, nearest first under SquaredL2 to (0, 0, 0).
  void five_rows() {
    // The squared distance of {x, 0.5, -x} from the origin is 2x² + 0.25, so the rows lie at 2.25,
    // 8.25, 18.25, 32.25 and 50.25.
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f})
      put("k" + std::to_string(static_cast<int>(x)), emb_doc({x, 0.5f, -x}));
    // Naming rows 1 to 5 holds only if these puts are the first in the collection, so five_rows
    // has to come before any other put.
    index_rows({1, 2, 3, 4, 5});
  }

  // ef caps what the scan keeps and k what the rerank returns. The bound reaches the rerank alone,
  // so the shortlist must also have room for the rows of earlier pages: with the bound at row 2,
  // an ef of 2 would keep rows 1 and 2 and leave nothing to return.
  Result<std::vector<VectorCandidate>> search(std::vector<float> query, uint64_t k, uint64_t ef,
                                              VectorMetric metric = VectorMetric::SquaredL2,
                                              std::optional<VectorCandidate> bound = {}) {
    // The result is used unchecked, so callers must pass a query that QuantizedQuery::from
    // accepts.
    QuantizedQuery prepared = *QuantizedQuery::from(query);
    QuantizedShortlist shortlist(ef);
    NoWalkProgress progress;
    QuantizedScan scan(d_.id, docs_, 3, prepared, metric, shortlist, progress, {});
    ZV_TRY(run_quantized_scan(db(), d_.id, scan));
    // take() hands over the shortlist's entries, so it can only come after the scan has finished
    // filling it.
    return rerank_quantized_shortlist(db(), d_, shortlist.take(), query, metric, k, bound, progress,
                                      prepared.norm_sq);
  }

  // Tests that need another family or field change a copy, so that entry_for_row, index_rows and
  // search keep working with this one.
  IndexDescriptor d_;
};

// The phrase "historical vector field" counts wherever it stands in the message, with text before
// or after it. A message about the dimension does not match, nor does the phrase with its last
// letter missing.
TEST(QuantizedMaintenance, HistoricalVectorFieldMessages) {
  EXPECT_TRUE(message_mentions_historical_vector_field("historical vector field kind mismatch"));
  EXPECT_TRUE(message_mentions_historical_vector_field("x: historical vector field"));
  EXPECT_FALSE(message_mentions_historical_vector_field("historical vector dimension mismatch"));
  EXPECT_FALSE(message_mentions_historical_vector_field("historical vector fiel"));
  EXPECT_FALSE(message_mentions_historical_vector_field(""));
}

TEST_F(QuantizedSearchTest, EntryForRowQuantizesTheRowsSidecar) {
  put("with", emb_doc({1.0f, -0.5f, 0.25f}));
  put("without", R"({"nick":"no vector"})");
  std::optional<Buf> entry = ok(entry_for_row(1));
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, entry_of({1.0f, -0.5f, 0.25f}));
  // A row that has no vector is a success without an entry, unlike the missing sidecar below,
  // which is damage.
  EXPECT_FALSE(ok(entry_for_row(2)));

  IndexDescriptor exact = d_;
  exact.family = IndexFamily::ExactVector;
  Buf stored = record(1);
  EXPECT_TRUE(corrupt(quantized_entry_for_row(db(), exact, 1, docs_, kernel::Bytes(stored)),
                      "quantized vector descriptor family/kind"));

  Key sidecar = vector_sidecar_key(EntityId{docs_, 1}, kEmbOrdinal);
  // The record still says that the row has a vector, so the loss of its sidecar must come out as
  // an error and not as a row without one.
  ASSERT_TRUE(db().store().main_remove(kernel::Bytes(sidecar)));
  EXPECT_TRUE(corrupt(entry_for_row(1), "indexed vector sidecar is missing"));
}

// A row written while the indexed name was a text column is refused as bad input; one written
// under another dimension as damage.
TEST_F(QuantizedSearchTest, EntryForRowOfAnOlderLayout) {
  std::vector<LayoutField> fields = testing::indexable_fields();
  // Index 4 here is the field with ordinal 5 in the layout: this list starts at email, while the
  // layout has the key field in front.
  fields[4].kind = Kind{Kind::Text};
  ASSERT_TRUE(db().alter_collection(docs_, fields, {}, {}));
  put("text", R"({"emb":"not a vector"})");
  // The descriptor still asks for three lanes, so a row stored with four has the right kind and
  // the wrong dimension.
  fields[4].kind = Kind::vector(4);
  ASSERT_TRUE(db().alter_collection(docs_, fields, {}, {}));
  put("wide", R"({"emb":[1,2,3,4]})");
  // By now the collection's field is a vector again. The complaint about its kind shows that the
  // layout row 1 was written under is used, not the latest one.
  auto text = entry_for_row(1);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind(), Error::Kind::InvalidInput);
  EXPECT_EQ(text.error().message(), "historical vector field kind mismatch");
  EXPECT_TRUE(corrupt(entry_for_row(2), "historical vector dimension mismatch"));
}

TEST_F(QuantizedSearchTest, CurrentEntryOfAWrittenRow) {
  // No row is stored in this test: the function works from a layout and a list of sidecars. Layout
  // 1 is the one kLocator names, so the result can be compared with entry_of.
  LayoutRef layout = ok(load_layout(db(), 1));
  std::vector<VectorSidecarEntry> sidecars{
      {kEmbOrdinal, encode_vector_value(std::vector<float>{3, 0, -3})}};
  EXPECT_EQ(ok(current_quantized_entry(d_, *layout, sidecars)), entry_of({3, 0, -3}));
  EXPECT_FALSE(ok(current_quantized_entry(d_, *layout, {})));
  Layout without = *layout;
  // The sidecar list still holds the vector, so the error comes from the layout, which no longer
  // has the indexed field.
  without.fields.erase(without.fields.begin() + kEmbOrdinal);
  EXPECT_TRUE(corrupt(current_quantized_entry(d_, without, sidecars),
                      "current indexed vector field is absent"));
  Layout wider = *layout;
  // The dimension is part of the kind, so four lanes instead of three count as a changed kind.
  wider.fields[kEmbOrdinal].kind = Kind::vector(4);
  EXPECT_TRUE(corrupt(current_quantized_entry(d_, wider, sidecars),
                      "current indexed vector field changed kind"));
}

// The scan visitor over a list of entries, as the tree walk hands them.
struct ScanRun {
  QuantizedShortlist shortlist;
  RecordingProgress progress;
  // Holds what finish returned, which is where an error that stopped the walk shows up.
  Result<void> outcome;
  // Counts the entries looked at, including those a filter turns away; scored leaves those out.
  uint64_t examined = 0;
  uint64_t scored = 0;
};

// Hands entries over one at a time through the call operator, which scores each as it arrives. The
// keys must belong to index 77, and their order in the list is the order of the walk.
ScanRun run_scan(const std::vector<std::pair<Key, Buf>>& entries, std::vector<float> query,
                 uint64_t ef, QuantizedScanLimits limits = {},
                 const CandidateFilter* filter = nullptr,
                 VectorMetric metric = VectorMetric::SquaredL2) {
  ScanRun run{QuantizedShortlist(ef), {}, {}, 0, 0};
  QuantizedQuery prepared = *QuantizedQuery::from(query);
  QuantizedScan scan(IndexId{77}, CollectionId{1}, query.size(), prepared, metric, run.shortlist,
                     run.progress, limits, filter);
  for (const auto& [key, value] : entries)
    if (scan(kernel::Bytes(key), kernel::Bytes(value)) == kernel::WalkStep::kStop) break;
  // finish has to run after a stop as well: the walk step only says stop, while the error and the
  // counts not yet reported come out here.
  run.outcome = scan.finish({});
  run.examined = scan.examined();
  run.scored = scan.scored();
  return run;
}

// Entry n stands for the point (n, 0), about n² away from the origin, so a lower sequence is
// nearer and the keys come in ascending order.
std::vector<std::pair<Key, Buf>> line_entries(uint64_t count) {
  std::vector<std::pair<Key, Buf>> out;
  for (uint64_t sequence = 1; sequence <= count; ++sequence)
    out.emplace_back(quantized_entry_key(IndexId{77}, sequence),
                     entry_of({static_cast<float>(sequence), 0.0f}));
  return out;
}

// Sorting by sequence lets tests compare which rows were kept without relying on the order inside
// the shortlist.
std::vector<uint64_t> shortlisted(const QuantizedShortlist& shortlist) {
  std::vector<uint64_t> out;
  for (const ShortlistEntry& e : shortlist.entries()) out.push_back(e.sequence);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(QuantizedScan, KeepsTheEfBestAndReportsAtTheEnd) {
  // The distances are about 1, 4, 9, 16 and 25, so three slots keep rows 1, 2 and 3.
  ScanRun run = run_scan(line_entries(5), {0.0f, 0.0f}, 3);
  ASSERT_TRUE(run.outcome);
  EXPECT_EQ(shortlisted(run.shortlist), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(run.progress.reports, (std::vector<std::pair<uint8_t, uint64_t>>{{1, 5}}));
  for (const ShortlistEntry& e : run.shortlist.entries()) {
    EXPECT_EQ(e.value, entry_of({static_cast<float>(e.sequence), 0.0f}));
    EXPECT_EQ(e.collection, CollectionId{1});
  }
  // A key past the index's range ends the walk.
  std::vector<std::pair<Key, Buf>> entries = line_entries(2);
  // This entry lies exactly on the query and would be the nearest if it were scored. An examined
  // count of 2 shows that the walk ended before counting it.
  entries.emplace_back(quantized_entry_key(IndexId{78}, 1), entry_of({0.0f, 0.0f}));
  run = run_scan(entries, {0.0f, 0.0f}, 3);
  ASSERT_TRUE(run.outcome);
  EXPECT_EQ(run.examined, 2u);
}

TEST(QuantizedScan, LimitsReportTheWorkSeenFirst) {
  // The first limit is for entries examined and the second for entries scored. Three entries pass,
  // the fourth goes over, and the three already scored are still reported before the error is
  // returned.
  ScanRun run = run_scan(line_entries(5), {0.0f, 0.0f}, 3, {3, UINT64_MAX});
  ASSERT_FALSE(run.outcome);
  EXPECT_EQ(run.outcome.error().display(),
            Error(KernelError::resource_limit("quantized vector max_examined exceeded")).display());
  EXPECT_EQ(run.progress.reports, (std::vector<std::pair<uint8_t, uint64_t>>{{1, 3}}));

  EvenOnly even;
  run = run_scan(line_entries(5), {0.0f, 0.0f}, 3, {UINT64_MAX, 1}, &even);
  ASSERT_FALSE(run.outcome);
  EXPECT_EQ(run.outcome.error().display(),
            Error(KernelError::resource_limit("quantized vector max_scored exceeded")).display());
  // Rows 1 to 4 were tested, row 2 scored, row 4 refused.
  EXPECT_EQ(run.progress.reports, (std::vector<std::pair<uint8_t, uint64_t>>{{0, 4}, {1, 1}}));
}

TEST(QuantizedScan, AFilterThatRejectsEveryRowScoresNothing) {
  RejectAll none;
  ScanRun run = run_scan(line_entries(5), {0.0f, 0.0f}, 3, {}, &none);
  ASSERT_TRUE(run.outcome);
  EXPECT_EQ(run.scored, 0u);
  EXPECT_EQ(run.shortlist.size(), 0u);
  // All five rows count as tested. A kind 1 report with amount 0 would not show here, because
  // RecordingProgress leaves it out.
  EXPECT_EQ(run.progress.reports, (std::vector<std::pair<uint8_t, uint64_t>>{{0, 5}}));
}

TEST(QuantizedScan, ReportsInBatchesOf256) {
  ScanRun run = run_scan(line_entries(257), {0.0f, 0.0f}, 4);
  ASSERT_TRUE(run.outcome);
  // The full batch is reported during the walk, and finish reports the one entry left over.
  EXPECT_EQ(run.progress.reports, (std::vector<std::pair<uint8_t, uint64_t>>{{1, 256}, {1, 1}}));
  // A failed report ends the scan with its error.
  ScanRun stopped = [&] {
    // The scan is spelled out here because run_scan builds its own progress and offers no way to
    // set fail_at before the walk.
    ScanRun r{QuantizedShortlist(4), {}, {}, 0, 0};
    r.progress.fail_at = 0;
    QuantizedQuery prepared = *QuantizedQuery::from(std::vector<float>{0, 0});
    QuantizedScan scan(IndexId{77}, CollectionId{1}, 2, prepared, VectorMetric::SquaredL2,
                       r.shortlist, r.progress, {});
    for (const auto& [key, value] : line_entries(300))
      if (scan(kernel::Bytes(key), kernel::Bytes(value)) == kernel::WalkStep::kStop) break;
    r.outcome = scan.finish({});
    r.examined = scan.examined();
    return r;
  }();
  ASSERT_FALSE(stopped.outcome);
  EXPECT_EQ(stopped.outcome.error().kind(), Error::Kind::Cancelled);
  // The first report is due at entry 256, so its failure stops the walk there and the other 44
  // entries are never seen.
  EXPECT_EQ(stopped.examined, 256u);
}

// A leaf walk scores each leaf's entries together; the shortlist (distances to the bit), the
// counts, the reports and the errors must be those of scoring each entry as it arrives, and the
// distances those of score_quantized_entry, whatever the leaf boundaries.
TEST(QuantizedScan, LeafBatchesAnswerTheOneEntryScoresBitForBit) {
  // The fixed seed makes every run draw the same trials, so the trial number in the trace is
  // enough to repeat a failure.
  std::mt19937_64 random(52);
  const std::vector<float> specials{0.0f,   -0.0f,  std::numeric_limits<float>::denorm_min(),
                                    1e-38f, -3e38f, 1e30f};
  const std::vector<uint64_t> dimensions{1, 2, 7, 8, 9, 16, 33, 128, 300};
  EvenOnly even;
  for (uint64_t trial = 0; trial < 60; ++trial) {
    const uint64_t dimension = dimensions[trial % dimensions.size()];
    const VectorMetric metric = static_cast<VectorMetric>(trial % 3);
    const uint64_t count = 1 + random() % 120;
    std::vector<std::pair<Key, Buf>> entries;
    for (uint64_t sequence = 1; sequence <= count; ++sequence) {
      std::vector<float> lanes(dimension);
      // Each entry draws its own shape: one in eight is all zeros, one in eight mixes extreme
      // values and signed zeros, and the rest are normally distributed.
      const uint64_t shape = random() % 8;
      for (float& lane : lanes) {
        if (shape == 0)
          lane = 0.0f;
        else if (shape == 1)
          lane = specials[random() % specials.size()];
        else
          lane = std::normal_distribution<float>(0.0f, 1.0f)(random);
      }
      entries.emplace_back(quantized_entry_key(IndexId{77}, sequence), entry_of(lanes));
    }
    // In trials 4, 9, 14 and so on, one entry is a byte short, so both ways of scanning also have
    // to agree on how they fail.
    if (trial % 5 == 4) entries[random() % count].second.pop_back();
    std::vector<float> query(dimension);
    for (float& lane : query) lane = std::normal_distribution<float>(0.0f, 2.0f)(random);
    const uint64_t ef = 1 + random() % 20;
    // A drawn limit runs from 0 to count - 1. A limit on examined entries is thus always exceeded
    // if the walk gets that far, while one on scored entries may hold when the filter turns rows
    // away.
    const QuantizedScanLimits limits{trial % 7 == 6 ? random() % count : UINT64_MAX,
                                     trial % 7 == 5 ? random() % count : UINT64_MAX};
    const CandidateFilter* filter = trial % 4 == 3 ? &even : nullptr;
    SCOPED_TRACE(::testing::Message() << "trial " << trial << " dimension " << dimension);

    ScanRun one = run_scan(entries, query, ef, limits, filter, metric);
    ScanRun leaves{QuantizedShortlist(ef), {}, {}, 0, 0};
    QuantizedQuery prepared = *QuantizedQuery::from(query);
    QuantizedScan scan(IndexId{77}, CollectionId{1}, dimension, prepared, metric, leaves.shortlist,
                       leaves.progress, limits, filter);
    // Leaves of 1 to 40 entries are drawn independently of the data, so their boundaries fall at
    // different places in each trial.
    uint64_t leaf_left = 1 + random() % 40;
    for (const auto& [key, value] : entries) {
      if (scan.entry(kernel::Bytes(key), kernel::Bytes(value)) == kernel::WalkStep::kStop) break;
      if (--leaf_left == 0) {
        // A stop is expected from entry only; a leaf taken in full must let the walk go on.
        ASSERT_EQ(scan.leaf_end(), kernel::WalkStep::kContinue);
        leaf_left = 1 + random() % 40;
      }
    }
    // Entries taken since the last leaf end are still waiting to be scored, so this has to come
    // before finish, after a stop as well. The walk is over, so the returned step no longer
    // matters.
    if (leaf_left != 0) (void)scan.leaf_end();
    leaves.outcome = scan.finish({});

    ASSERT_EQ(one.outcome.has_value(), leaves.outcome.has_value());
    if (!one.outcome) {
      EXPECT_EQ(one.outcome.error().display(), leaves.outcome.error().display());
    }
    EXPECT_EQ(one.progress.reports, leaves.progress.reports);
    EXPECT_EQ(one.examined, scan.examined());
    EXPECT_EQ(one.scored, scan.scored());
    // Failed trials end here, since the reference below knows no limits and ok would fail on a
    // short value.
    if (!one.outcome) continue;
    // The one-entry reference: every admitted entry through score_quantized_entry.
    QuantizedShortlist reference(ef);
    for (uint64_t at = 0; at < count; ++at) {
      const uint64_t sequence = at + 1;
      if (filter && !filter->admits(sequence)) continue;
      const std::optional<double> distance = ok(score_quantized_entry(
          entries[at].second, dimension, prepared.lanes, metric, prepared.norm_sq));
      // An entry without a distance, such as a zero entry under Cosine, never enters the
      // shortlist.
      if (distance) reference.push(sequence, CollectionId{1}, entries[at].second, *distance);
    }
    for (const QuantizedShortlist* kept : {&one.shortlist, &leaves.shortlist}) {
      std::vector<ShortlistEntry> got = kept->entries();
      std::vector<ShortlistEntry> want = reference.entries();
      ASSERT_EQ(got.size(), want.size());
      auto by_sequence = [](const ShortlistEntry& a, const ShortlistEntry& b) {
        return a.sequence < b.sequence;
      };
      std::sort(got.begin(), got.end(), by_sequence);
      std::sort(want.begin(), want.end(), by_sequence);
      for (size_t slot = 0; slot < got.size(); ++slot) {
        EXPECT_EQ(got[slot].sequence, want[slot].sequence);
        // Comparing the bits tells 0.0 from -0.0, which == would treat as equal.
        EXPECT_EQ(std::bit_cast<uint64_t>(got[slot].distance),
                  std::bit_cast<uint64_t>(want[slot].distance));
        EXPECT_EQ(got[slot].value, want[slot].value);
      }
    }
  }
}

TEST(QuantizedScan, DamagedKeysAndValues) {
  Key zero = quantized_entry_prefix(IndexId{77});
  zero.insert(zero.end(), {0x81, 0x00});
  Key trailing = quantized_entry_key(IndexId{77}, 4);
  // The key keeps the index's prefix, so the walk does not take it for the end of the range. The
  // spare byte after the sequence has to be refused, not ignored.
  trailing.push_back(0);
  for (const Key& key : {zero, trailing}) {
    ScanRun run = run_scan({{key, entry_of({1, 0})}}, {0, 0}, 2);
    EXPECT_TRUE(corrupt(run.outcome, "quantized vector entry key"));
  }
  Buf short_value = entry_of({1, 0});
  // Here the key is good and the value one byte short, which has its own error.
  short_value.pop_back();
  ScanRun run = run_scan({{quantized_entry_key(IndexId{77}, 1), short_value}}, {0, 0}, 2);
  EXPECT_TRUE(corrupt(run.outcome, "quantized vector entry length"));
}

TEST(QuantizedScan, ZeroEntriesAndTies) {
  std::vector<std::pair<Key, Buf>> entries{{quantized_entry_key(IndexId{77}, 1), entry_of({0, 0})},
                                           {quantized_entry_key(IndexId{77}, 2), entry_of({1, 1})}};
  // Cosine gives a zero entry no distance; SquaredL2 its distance is the query's norm.
  ScanRun cosine = run_scan(entries, {1, 2}, 4, {}, nullptr, VectorMetric::Cosine);
  EXPECT_EQ(shortlisted(cosine.shortlist), (std::vector<uint64_t>{2}));
  ScanRun l2 = run_scan(entries, {1, 2}, 4);
  for (const ShortlistEntry& e : l2.shortlist.entries()) {
    if (e.sequence == 1) {
      // The query (1, 2) has the squared norm 1 + 4 = 5, and a zero entry adds no rounding, so
      // exact equality holds.
      EXPECT_EQ(e.distance, 5.0);
    }
  }
  // Equal distances: the smaller sequence wins the last slot, and a later equal one is refused.
  std::vector<std::pair<Key, Buf>> ties{{quantized_entry_key(IndexId{77}, 5), entry_of({1, 0})},
                                        {quantized_entry_key(IndexId{77}, 6), entry_of({0, 1})},
                                        {quantized_entry_key(IndexId{77}, 7), entry_of({-1, 0})}};
  ScanRun tied = run_scan(ties, {0, 0}, 1);
  EXPECT_EQ(shortlisted(tied.shortlist), (std::vector<uint64_t>{5}));
  QuantizedShortlist shortlist(1);
  // Row 3 pushes out row 9 at the same distance, then row 4 is refused. The smaller sequence wins
  // whatever the order of arrival.
  shortlist.push(9, CollectionId{1}, entry_of({1, 0}), 1.0);
  shortlist.push(3, CollectionId{1}, entry_of({1, 0}), 1.0);
  shortlist.push(4, CollectionId{1}, entry_of({1, 0}), 1.0);
  EXPECT_EQ(shortlisted(shortlist), (std::vector<uint64_t>{3}));
}

TEST(QuantizedScoring, ApproximateDistanceOfADecodedEntry) {
  Buf value = entry_of({1.0f, -0.5f, 0.25f});
  QuantizedVector entry = ok(decode_quantized_entry(value, 3));
  std::vector<float> query{0.5f, 0.5f, 0.5f};
  std::vector<double> widened = widen_lanes(query);
  for (VectorMetric metric :
       {VectorMetric::Cosine, VectorMetric::SquaredL2, VectorMetric::NegativeDot}) {
    auto direct = quantized_approx_distance(entry, query, metric);
    ASSERT_TRUE(direct && *direct);
    // 0.75 is the query's squared norm, 3 x 0.25. The direct call takes plain floats and works out
    // the rest itself, yet both must give the same double.
    EXPECT_EQ(**direct, *ok(score_quantized_entry(value, 3, widened, metric, 0.75)));
  }
  // Against the format's sums: e_i = c_i x s.
  const double s = 1.0 / 127.0;
  // The largest lane is 1, so s is 1/127. Then -0.5 x 127 = -63.5 rounds to -64, and 0.25 x 127 =
  // 31.75 rounds to 32.
  const double e[] = {127 * s, -64 * s, 32 * s};
  double l2 = 0.0;
  // The terms are added lane by lane from the first, because the comparison is exact and another
  // order could round differently.
  for (int i = 0; i < 3; ++i) l2 = l2 + (e[i] - 0.5) * (e[i] - 0.5);
  EXPECT_EQ(**quantized_approx_distance(entry, query, VectorMetric::SquaredL2), l2);

  InterruptFlag flag;
  flag.raise();
  auto interrupted = quantized_approx_distance(entry, query, VectorMetric::SquaredL2, &flag);
  ASSERT_FALSE(interrupted);
  EXPECT_TRUE(interrupted.error().interrupted);
  std::vector<float> short_query{1.0f, 2.0f};
  EXPECT_STREQ(
      quantized_approx_distance(entry, short_query, VectorMetric::SquaredL2).error().message,
      "quantized query dimension");
  std::vector<float> nan_query{1.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
  EXPECT_STREQ(quantized_approx_distance(entry, nan_query, VectorMetric::SquaredL2).error().message,
               "non-finite quantized query");
  std::vector<float> zero_query{0.0f, 0.0f, 0.0f};
  // A zero query under Cosine is an error, whereas a zero entry is a success without a distance,
  // as the last check shows.
  EXPECT_STREQ(quantized_approx_distance(entry, zero_query, VectorMetric::Cosine).error().message,
               "zero cosine query");
  Buf zeros = entry_of({0, 0, 0});
  QuantizedVector zero_entry = ok(decode_quantized_entry(zeros, 3));
  EXPECT_FALSE(*quantized_approx_distance(zero_entry, query, VectorMetric::Cosine));
}

TEST_F(QuantizedSearchTest, RerankReturnsTheExactlyNearest) {
  five_rows();
  std::vector<VectorCandidate> found = ok(search({0, 0, 0}, 2, 5));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].entity, (EntityId{docs_, 1}));
  EXPECT_EQ(found[1].entity, (EntityId{docs_, 2}));
  Key sidecar_key = vector_sidecar_key(EntityId{docs_, 2}, kEmbOrdinal);
  auto sidecar = db().store().main_get(kernel::Bytes(sidecar_key));
  std::vector<double> zero(3, 0.0);
  // The distance must be the one worked out from the sidecar, not the approximate one the scan
  // ranked by.
  EXPECT_EQ(found[1].distance,
            ok(exact_distance(kernel::Bytes(**sidecar), zero, VectorMetric::SquaredL2, 0.0)));

  // Continuing after the last row of the first page.
  std::vector<VectorCandidate> next =
      ok(search({0, 0, 0}, 2, 5, VectorMetric::SquaredL2, found[1]));
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].entity.sequence, 3u);
  EXPECT_EQ(next[1].entity.sequence, 4u);
}

TEST_F(QuantizedSearchTest, RerankOrdersTiesByEntity) {
  put("a", emb_doc({1, 0, 0}));
  put("b", emb_doc({0, 1, 0}));
  put("c", emb_doc({0, 0, 1}));
  index_rows({1, 2, 3});
  std::vector<VectorCandidate> found = ok(search({0, 0, 0}, 3, 3));
  ASSERT_EQ(found.size(), 3u);
  // All three rows are at distance 1, so only the sequence can put them in order.
  for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(found[i].entity.sequence, i + 1);
}

// An entry whose row changed behind it, a row whose sidecar went, and an entry whose locator
// names another field: each ends the search as damage.
TEST_F(QuantizedSearchTest, RerankRefusesEntriesThatDisagreeWithTheRows) {
  five_rows();
  put("k3", emb_doc({0.1f, 0.1f, 0.1f}));  // row 3's entry is left as it was
  // Row 3's old entry ranks third and only two results are wanted, yet the search fails: every
  // shortlisted entry is checked against its row, not just those returned.
  EXPECT_TRUE(corrupt(search({0, 0, 0}, 2, 5),
                      "quantized vector entry differs from authoritative sidecar"));
  index_rows({3});
  EXPECT_TRUE(search({0, 0, 0}, 2, 5));

  Key sidecar = vector_sidecar_key(EntityId{docs_, 4}, kEmbOrdinal);
  ASSERT_TRUE(db().store().main_remove(kernel::Bytes(sidecar)));
  EXPECT_TRUE(
      corrupt(search({0, 0, 0}, 2, 5), "quantized vector locator points to missing sidecar"));
  // The first damaged row in row order decides, whatever its distance.
  EXPECT_TRUE(
      corrupt(search({5, 0.5f, -5}, 1, 5), "quantized vector locator points to missing sidecar"));
  // Without its entry, row 4 no longer reaches the shortlist, so the locator errors below can only
  // come from row 1.
  ASSERT_TRUE(db().store().main_remove(kernel::Bytes(quantized_entry_key(d_.id, 4))));

  for (uint8_t ordinal : {2, 4, 9}) {  // nick (text), doc (json), past the layout's fields
    Buf entry = entry_of({1, 0.5f, -1});
    entry[5] = ordinal;
    ASSERT_TRUE(
        db().store().main_put(kernel::Bytes(quantized_entry_key(d_.id, 1)), kernel::Bytes(entry)));
    EXPECT_TRUE(corrupt(search({0, 0, 0}, 2, 5), "quantized vector locator field/layout mismatch"))
        << int(ordinal);
  }
  IndexDescriptor other_name = d_;
  other_name.field = "nick";
  std::vector<float> query{0, 0, 0};
  QuantizedShortlist shortlist(5);
  // The entry is right for row 2, but its locator names emb while the descriptor asks for nick.
  // The shortlist is filled by hand because search works with d_.
  shortlist.push(2, docs_, entry_of({2, 0.5f, -2}), 1.0);
  NoWalkProgress progress;
  EXPECT_TRUE(corrupt(rerank_quantized_shortlist(db(), other_name, shortlist.take(), query,
                                                 VectorMetric::SquaredL2, 1, {}, progress, 0.0),
                      "quantized vector locator field/layout mismatch"));
}

TEST_F(QuantizedSearchTest, RerankPollsAndChecksTheHandle) {
  five_rows();
  std::vector<float> query{0, 0, 0};
  // Each call needs a fresh shortlist, since the rerank takes the entries over. The distance of
  // 1.0 is a filler: the rerank works out its own.
  auto shortlist_of = [&] {
    QuantizedShortlist shortlist(5);
    for (uint64_t sequence = 1; sequence <= 5; ++sequence)
      shortlist.push(sequence, docs_,
                     entry_of({static_cast<float>(sequence), 0.5f, -static_cast<float>(sequence)}),
                     1.0);
    return shortlist.take();
  };
  RecordingProgress progress;
  // Three reports pass and the fourth fails, so the rerank has to report repeatedly while working
  // through five rows.
  progress.fail_at = 3;
  auto cancelled = rerank_quantized_shortlist(db(), d_, shortlist_of(), query,
                                              VectorMetric::SquaredL2, 2, {}, progress, 0.0);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), Error::Kind::Cancelled);

  IndexDescriptor exact = d_;
  exact.family = IndexFamily::ExactVector;
  NoWalkProgress none;
  EXPECT_TRUE(corrupt(rerank_quantized_shortlist(db(), exact, shortlist_of(), query,
                                                 VectorMetric::SquaredL2, 2, {}, none, 0.0),
                      "quantized vector descriptor family/kind"));
  // The sidecars hold three lanes and the query two; the length expected of a sidecar follows from
  // the query.
  std::vector<float> short_query{0, 0};
  EXPECT_TRUE(corrupt(rerank_quantized_shortlist(db(), d_, shortlist_of(), short_query,
                                                 VectorMetric::SquaredL2, 2, {}, none, 0.0),
                      "exact vector sidecar length"));
  // The descriptor, shortlist and query are all good here, so the failure comes from the state of
  // the database handle. The state is cleared again before the test ends.
  db().set_poisoned();
  auto failed = rerank_quantized_shortlist(db(), d_, shortlist_of(), query, VectorMetric::SquaredL2,
                                           2, {}, none, 0.0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), Error::Kind::Failed);
  db().clear_poisoned();
}

TEST_F(QuantizedSearchTest, ListPathScoresTheListedRows) {
  five_rows();
  put("k6", R"({"nick":"no vector"})");
  // Only listed rows are considered: row 1 is the nearest of all but is not on the list and must
  // not appear.
  std::vector<ListedCandidate> listed{{2, docs_}, {4, docs_}, {6, docs_}};
  std::vector<float> query{0, 0, 0};
  QuantizedShortlist shortlist(4);
  RecordingProgress progress;
  uint64_t examined = 0;
  ASSERT_TRUE(shortlist_listed_candidates(db(), d_, listed, query, VectorMetric::SquaredL2,
                                          shortlist, progress, UINT64_MAX, examined));
  EXPECT_EQ(examined, 3u);  // row 6 has no entry but was examined
  EXPECT_EQ(shortlisted(shortlist), (std::vector<uint64_t>{2, 4}));
  // The list path reports no amounts. It does poll, as the cancelled call below shows, but those
  // reports are ones RecordingProgress leaves out.
  EXPECT_TRUE(progress.reports.empty());

  QuantizedShortlist capped(4);
  // The caller owns this counter, so it is set back to 0 before each call to keep the limit
  // independent of earlier ones.
  examined = 0;
  // With three rows listed and a limit of 2, the third goes over, even though it has no entry to
  // score.
  auto limited = shortlist_listed_candidates(db(), d_, listed, query, VectorMetric::SquaredL2,
                                             capped, progress, 2, examined);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().display(),
            Error(KernelError::resource_limit("quantized vector max_examined exceeded")).display());

  RecordingProgress failing;
  failing.fail_at = 0;
  examined = 0;
  auto cancelled = shortlist_listed_candidates(db(), d_, listed, query, VectorMetric::SquaredL2,
                                               capped, failing, UINT64_MAX, examined);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), Error::Kind::Cancelled);

  Buf entry = entry_of({1, 0.5f, -1});
  // Ordinal 2 is nick, a text field, so the list path must check an entry's locator before scoring
  // it, just as the rerank does.
  entry[5] = 2;
  ASSERT_TRUE(
      db().store().main_put(kernel::Bytes(quantized_entry_key(d_.id, 2)), kernel::Bytes(entry)));
  examined = 0;
  EXPECT_TRUE(corrupt(shortlist_listed_candidates(db(), d_, listed, query, VectorMetric::SquaredL2,
                                                  capped, progress, UINT64_MAX, examined),
                      "quantized vector locator field/layout mismatch"));
}

}  // namespace quantized_search_test
}  // namespace zorvial::engine
