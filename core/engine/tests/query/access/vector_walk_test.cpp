// The exact, quantized and Vamana vector walks: the records they yield with the bytes they
// carry, the exact walk's merge of the rows without a vector, every read's charge, and the
// key and length checks over raw records.
#include "core/engine/src/query/access/vector_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/query/access/driver_open.h"
#include "core/engine/tests/support/vector_index_fixture.h"

namespace zorvial::engine::testing {
namespace vector_walk_test {

std::string shown(const QueryError& error) { return error.to_error().display(); }

// Rows k1..k5 (sequences 1..5) of "docs", of which k2 and k4 hold a vector, under an exact, a
// quantized and a Vamana index built while the collection was empty.
class VectorWalkTest : public VectorIndexFixture {
 protected:
  void SetUp() override {
    VectorIndexFixture::SetUp();
    exact_ = build_index("by_emb", IndexFamily::ExactVector, 64);
    quantized_ = build_index("by_emb_q", IndexFamily::QuantizedVector, 64);
    vamana_ = build_index("by_emb_v", IndexFamily::VamanaGraph, 64);
    for (int i = 1; i <= 5; ++i) {
      const std::string n = std::to_string(i);
      put("k" + n,
          i % 2 == 0 ? R"({"n":)" + n + R"(,"emb":[1,)" + n + ",0]}" : R"({"n":)" + n + "}");
    }
    commit();
  }

  DriverCursor open(const DriverPlan& plan, bool vectorless = false) {
    auto cursor = open_candidate_driver(db(), docs_, plan, {}, {});
    EXPECT_TRUE(cursor) << shown(cursor.error());
    if (!vectorless) return std::move(*cursor);
    auto prepared = prepare_exact_vector_walk(std::move(*cursor), db());
    EXPECT_TRUE(prepared) << shown(prepared.error());
    return std::move(*prepared);
  }
  DriverCursor exact(bool vectorless = false) {
    return open(DriverPlan{DriverPlan::ExactVector{descriptor(exact_)}}, vectorless);
  }
  DriverCursor quantized(const IndexDescriptor& index) {
    return open(DriverPlan{DriverPlan::QuantizedVector{index}});
  }
  DriverCursor vamana(const IndexDescriptor& index) {
    return open(DriverPlan{DriverPlan::VamanaVector{index}});
  }

  // The stored value under `key` in the main tree.
  Buf stored(const Key& key) {
    auto value = db().store().main_get(kernel::Bytes(key));
    EXPECT_TRUE(value && *value);
    return value && *value ? **value : Buf{};
  }
  void put_raw(const Key& key, const Buf& value) {
    ASSERT_TRUE(db().store().main_put(kernel::Bytes(key), kernel::Bytes(value)));
  }

  // Each answer until the end: the sequence, with ":" and the carried bytes' index id when the
  // candidate carries walk data; or the error of the first failure.
  std::vector<std::string> walk_all(DriverCursor& cursor, BudgetMeter& meter) {
    std::vector<std::string> answers;
    for (int guard = 0; guard < 100; ++guard) {
      auto step = cursor.next_candidate(meter);
      if (!step) {
        answers.push_back(shown(step.error()));
        return answers;
      }
      if (!*step) return answers;
      Candidate& c = **step;
      EXPECT_EQ(c.entity.collection, docs_);
      EXPECT_FALSE(c.satisfied_filter || c.text_evidence || c.stored_row || c.edge_document ||
                   c.row_admitted);
      std::string answer = std::to_string(c.entity.sequence);
      if (c.walk_data) {
        if (auto* locator = std::get_if<WalkData::ExactLocator>(&c.walk_data->data)) {
          EXPECT_EQ(locator->locator, stored(exact_locator_key(locator->index, c.entity.sequence)));
          answer += ":" + std::to_string(locator->index.value);
        } else {
          auto& record = std::get<WalkData::QuantizedRecord>(c.walk_data->data);
          records.push_back(record.record);
          answer += ":" + std::to_string(record.index.value);
        }
      }
      answers.push_back(answer);
    }
    ADD_FAILURE() << "the walk did not end";
    return answers;
  }
  std::string tagged(uint64_t sequence, IndexId index) {
    return std::to_string(sequence) + ":" + std::to_string(index.value);
  }

  IndexId exact_, quantized_, vamana_;
  std::vector<Buf> records;  // the quantized records the walks carried, in order
};

TEST_F(VectorWalkTest, ExactWalksYieldTheLocatorsThenTheRowsWithoutAVector) {
  const std::string two = tagged(2, exact_), four = tagged(4, exact_);
  {
    BudgetMeter meter{QueryBudget{}};
    DriverCursor plain = exact();
    EXPECT_EQ(walk_all(plain, meter), (std::vector<std::string>{two, four}));
    // Two locators and the read past them; over, the end costs nothing.
    EXPECT_EQ(meter.work().vector_locators, 3u);
    auto again = plain.next_candidate(meter);
    ASSERT_TRUE(again && !*again);
    EXPECT_EQ(meter.work().vector_locators, 3u);
    EXPECT_EQ(meter.work().primary_reads, 0u);
  }
  {
    BudgetMeter meter{QueryBudget{}};
    DriverCursor merged = exact(true);
    EXPECT_EQ(walk_all(merged, meter), (std::vector<std::string>{two, four, "1", "3", "5"}));
    // Three locator reads, the second pass's uncharged first read and its two advances; six row
    // reads, the last one past the rows.
    EXPECT_EQ(meter.work().vector_locators, 5u);
    EXPECT_EQ(meter.work().primary_reads, 6u);
    // Each later call reads the row cursor once more.
    auto again = merged.next_candidate(meter);
    ASSERT_TRUE(again && !*again);
    EXPECT_EQ(meter.work().primary_reads, 7u);
  }
  // Rows that all hold a vector: the row part reads each of them and yields none.
  remove("k1");
  remove("k3");
  remove("k5");
  commit();
  BudgetMeter meter{QueryBudget{}};
  DriverCursor all_vectors = exact(true);
  EXPECT_EQ(walk_all(all_vectors, meter), (std::vector<std::string>{two, four}));
  EXPECT_EQ(meter.work().primary_reads, 3u);
  EXPECT_EQ(meter.work().vector_locators, 4u);
}

TEST_F(VectorWalkTest, AnEmptyExactIndexYieldsEveryRowOnlyWithTheRowsWithoutAVector) {
  // An index id that holds no locator.
  IndexDescriptor empty = descriptor(exact_);
  empty.id = IndexId{exact_.value + 100};
  DriverCursor plain = open(DriverPlan{DriverPlan::ExactVector{empty}});
  BudgetMeter meter{QueryBudget{}};
  EXPECT_EQ(walk_all(plain, meter), std::vector<std::string>{});
  EXPECT_EQ(meter.work().vector_locators, 1u);
  DriverCursor merged = open(DriverPlan{DriverPlan::ExactVector{empty}}, true);
  BudgetMeter merged_meter{QueryBudget{}};
  EXPECT_EQ(walk_all(merged, merged_meter), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // The one locator read past the index; the second pass's first read is free.
  EXPECT_EQ(merged_meter.work().vector_locators, 1u);
  EXPECT_EQ(merged_meter.work().primary_reads, 6u);
}

TEST_F(VectorWalkTest, ApproximateWalksCarryTheirRecords) {
  BudgetMeter meter{QueryBudget{}};
  DriverCursor q = quantized(descriptor(quantized_));
  EXPECT_EQ(walk_all(q, meter),
            (std::vector<std::string>{tagged(2, quantized_), tagged(4, quantized_)}));
  EXPECT_EQ(records, (std::vector<Buf>{stored(quantized_entry_key(quantized_, 2)),
                                       stored(quantized_entry_key(quantized_, 4))}));
  EXPECT_EQ(meter.work().vector_locators, 3u);
  records.clear();
  BudgetMeter vamana_meter{QueryBudget{}};
  DriverCursor v = vamana(descriptor(vamana_));
  EXPECT_EQ(walk_all(v, vamana_meter),
            (std::vector<std::string>{tagged(2, vamana_), tagged(4, vamana_)}));
  EXPECT_EQ(records, (std::vector<Buf>{stored(vamana_node_key(vamana_, 2)),
                                       stored(vamana_node_key(vamana_, 4))}));
  for (const Buf& record : records) EXPECT_EQ(record.size(), 3u + 14u);
  // The header, two nodes and the read past them.
  EXPECT_EQ(vamana_meter.work().vector_locators, 4u);
  auto again = v.next_candidate(vamana_meter);
  ASSERT_TRUE(again && !*again);
  EXPECT_EQ(vamana_meter.work().vector_locators, 4u);
}

// Raw records of an index id no built index has, with a record of the next id after them.
class RawVectorWalkTest : public VectorWalkTest {
 protected:
  static constexpr IndexId kRaw{90};
  IndexDescriptor raw_index(IndexFamily family) {
    IndexDescriptor index = descriptor(vamana_);
    index.id = kRaw;
    index.family = family;
    return index;
  }
  // The prefix of the family's records of kRaw, or of the index after it.
  static Key prefix(IndexFamily family, IndexId index = kRaw) {
    switch (family) {
      case IndexFamily::ExactVector:
        return exact_locator_prefix(index);
      case IndexFamily::QuantizedVector:
        return quantized_entry_prefix(index);
      default:
        return vamana_node_key_prefix(index);
    }
  }
  DriverCursor raw_walk(IndexFamily family) {
    const IndexDescriptor index = raw_index(family);
    if (family == IndexFamily::ExactVector) return open(DriverPlan{DriverPlan::ExactVector{index}});
    if (family == IndexFamily::QuantizedVector) return quantized(index);
    return vamana(index);
  }
};

TEST_F(RawVectorWalkTest, KeysAndNodeLengthsAreChecked) {
  struct Case {
    IndexFamily family;
    Buf suffix;  // after the prefix
    Buf value;
    std::vector<std::string> answers;
  };
  const Buf record(17, 0x01);
  const std::string bad_locator = "Corrupt(\"exact vector locator key\")";
  const std::string bad_entry = "Corrupt(\"quantized vector entry key\")";
  const Case cases[] = {
      {IndexFamily::ExactVector, {0x81, 0x00}, {1}, {bad_locator}},
      {IndexFamily::ExactVector, {0x81, 0x05, 0x81, 0x01}, {1}, {bad_locator}},
      {IndexFamily::ExactVector,
       {0x82, 0x00, 0x05},
       {1},
       {"Corrupt(\"noncanonical integer key\")"}},
      {IndexFamily::ExactVector, {0x81, 0x05}, {}, {"5:90"}},
      {IndexFamily::QuantizedVector, {0x81, 0x00}, {1}, {bad_entry}},
      {IndexFamily::QuantizedVector, {0x81, 0x05, 0x00}, {1}, {bad_entry}},
      {IndexFamily::QuantizedVector, {0x83, 0x01}, {1}, {"Corrupt(\"truncated integer key\")"}},
      // Any quantized value is carried as it is, even an empty one.
      {IndexFamily::QuantizedVector, {0x81, 0x05}, {}, {"5:90"}},
      {IndexFamily::VamanaGraph, {0x81, 0x05, 0x00}, record, {"Corrupt(\"vamana node key\")"}},
      {IndexFamily::VamanaGraph,
       {0x81, 0x05},
       Buf(16, 0x01),
       {"Corrupt(\"vamana node record length\")"}},
      {IndexFamily::VamanaGraph, {0x81, 0x05}, record, {"5:90"}},
  };
  for (const Case& c : cases) {
    Key key = prefix(c.family);
    key.insert(key.end(), c.suffix.begin(), c.suffix.end());
    put_raw(key, c.value);
    put_raw(prefix(c.family, IndexId{kRaw.value + 1}), {});
    {
      // The walks pin their leaves until they are dropped, before the next write.
      DriverCursor walk = raw_walk(c.family);
      BudgetMeter meter{QueryBudget{}};
      EXPECT_EQ(walk_all(walk, meter), c.answers) << c.answers.back();
      // A record that failed its checks has been read past: the walk goes on to its end.
      if (c.answers.back().starts_with("Corrupt")) {
        EXPECT_EQ(walk_all(walk, meter), std::vector<std::string>{});
      }
    }
    ASSERT_TRUE(db().store().main_remove(kernel::Bytes(key)));
  }
}

TEST_F(RawVectorWalkTest, VamanaWalksSkipTheHeaderAndCutLongNodes) {
  put_raw(vamana_node_key(kRaw, 0), Buf(30, 0xEE));
  {
    DriverCursor header_only = raw_walk(IndexFamily::VamanaGraph);
    BudgetMeter meter{QueryBudget{}};
    auto end = header_only.next_candidate(meter);
    ASSERT_TRUE(end && !*end);
    EXPECT_EQ(meter.work().vector_locators, 2u);
  }
  Buf long_node(20000);  // stored in overflow pages
  for (size_t i = 0; i < long_node.size(); ++i) long_node[i] = uint8_t(i);
  put_raw(vamana_node_key(kRaw, 7), long_node);
  DriverCursor walk = raw_walk(IndexFamily::VamanaGraph);
  BudgetMeter meter{QueryBudget{}};
  EXPECT_EQ(walk_all(walk, meter), std::vector<std::string>{"7:90"});
  EXPECT_EQ(records, (std::vector<Buf>{Buf(long_node.begin(), long_node.begin() + 17)}));
}

TEST_F(VectorWalkTest, ARefusedChargeReadsNothing) {
  QueryBudget budget;
  budget.vector_locators = 1;
  BudgetMeter meter{budget};
  DriverCursor walk = exact();
  auto first = walk.next_candidate(meter);
  ASSERT_TRUE(first && *first);
  auto refused = walk.next_candidate(meter);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(refused.error().resource(), BudgetResource::VectorLocators);
  EXPECT_EQ(refused.error().attempted(), 2u);
  // With the limit lifted, the walk goes on at the record it did not read.
  BudgetMeter unlimited{QueryBudget{}};
  EXPECT_EQ(walk_all(walk, unlimited), std::vector<std::string>{tagged(4, exact_)});
}

}  // namespace vector_walk_test
}  // namespace zorvial::engine::testing
