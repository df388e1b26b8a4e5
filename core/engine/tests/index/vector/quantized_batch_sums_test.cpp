// The batched quantized sums on every path this CPU has, from records and from records kept
// lane-major, against the one-record scorers, bit for bit: random codes and scales over dimensions
// 1 to 300 and batch sizes around the group widths, with the values that stress rounding (signed
// zero query lanes, subnormal and extreme scales and lanes).
#include "core/engine/src/index/vector/quantized_batch_sums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/engine/src/index/vector/quantized_shortlist.h"
#include "core/engine/src/index/vector/quantized_vector.h"

namespace zorvial::engine {
namespace quantized_batch_sums_test {

// A query lane or a scale drawn from ordinary values and the special ones.
double special(std::mt19937_64& rng, bool scale) {
  const double picks[] = {0.0,
                          scale ? 1.103384617578596e-47 : -0.0,
                          std::numeric_limits<double>::denorm_min(),
                          1e-310,
                          kMaxQuantizedScale,
                          scale ? 3.0e38 / 127.0 : -3.4028234663852886e38,
                          1e-30,
                          1.0 / 127.0};
  return picks[rng() % std::size(picks)];
}

struct Case {
  size_t records;
  size_t dimension;
};

// The expected sums of one record: the one-record scorers' own sums.
void reference(QuantizedSums kind, const int8_t* codes, double scale,
               const std::vector<double>& query, double& first, double& second) {
  first = 0.0;
  second = 0.0;
  for (size_t lane = 0; lane < query.size(); ++lane) {
    const double e = static_cast<double>(codes[lane]) * scale;
    if (kind == QuantizedSums::SquaredDifference) {
      const double d = e - query[lane];
      first = first + d * d;
    } else {
      first = first + query[lane] * e;
      if (kind == QuantizedSums::DotAndNorm) second = second + e * e;
    }
  }
}

TEST(QuantizedBatchSums, EveryPathMatchesTheOneRecordSumsBitForBit) {
  std::mt19937_64 rng(52);
  std::vector<Case> cases;
  for (size_t dimension = 1; dimension <= 300; ++dimension)
    cases.push_back({size_t(1 + rng() % 40), dimension});
  for (size_t records : {1, 7, 8, 9, 15, 16, 17, 33, 96}) cases.push_back({records, 128});
  for (SumsPath path : available_sums_paths()) {
    for (const Case& c : cases) {
      std::vector<std::vector<int8_t>> codes(c.records, std::vector<int8_t>(c.dimension));
      std::vector<const int8_t*> records;
      std::vector<double> scales;
      for (auto& row : codes) {
        for (int8_t& code : row) code = static_cast<int8_t>(int(rng() % 255) - 127);
        records.push_back(row.data());
        scales.push_back(rng() % 4 == 0 ? special(rng, true) : double(rng() % 1000) / 7e4);
      }
      std::vector<double> query(c.dimension);
      for (double& lane : query)
        lane = rng() % 5 == 0 ? special(rng, false)
                              : std::ldexp(double(int64_t(rng() % 2000) - 1000), -int(rng() % 12));
      // The same records lane-major in groups of eight, the last group filled up with the
      // last record, as a cached range keeps them.
      const size_t padded = (c.records + 7) / 8 * 8;
      std::vector<int8_t> lane_major(padded * c.dimension);
      std::vector<double> padded_scales(padded);
      for (size_t g = 0; g < padded / 8; ++g) {
        const int8_t* members[8];
        for (size_t b = 0; b < 8; ++b) {
          members[b] = records[std::min(g * 8 + b, c.records - 1)];
          padded_scales[g * 8 + b] = scales[std::min(g * 8 + b, c.records - 1)];
        }
        lane_major_group(members, c.dimension, lane_major.data() + g * 8 * c.dimension);
      }
      for (QuantizedSums kind :
           {QuantizedSums::SquaredDifference, QuantizedSums::Dot, QuantizedSums::DotAndNorm}) {
        std::vector<double> first(c.records), second(c.records);
        quantized_batch_sums(kind, records, scales, query, first, second, path);
        std::vector<double> kept_first(padded), kept_second(padded);
        quantized_lane_major_sums(kind, lane_major.data(), padded_scales, query, kept_first,
                                  kept_second, path);
        for (size_t r = 0; r < c.records; ++r) {
          double want_first = 0, want_second = 0;
          reference(kind, records[r], scales[r], query, want_first, want_second);
          ASSERT_EQ(std::bit_cast<uint64_t>(first[r]), std::bit_cast<uint64_t>(want_first))
              << "path " << int(path) << " kind " << int(kind) << " dimension " << c.dimension
              << " record " << r << " of " << c.records;
          ASSERT_EQ(std::bit_cast<uint64_t>(kept_first[r]), std::bit_cast<uint64_t>(want_first))
              << "lane-major, path " << int(path) << " kind " << int(kind) << " dimension "
              << c.dimension << " record " << r << " of " << c.records;
          if (kind == QuantizedSums::DotAndNorm) {
            ASSERT_EQ(std::bit_cast<uint64_t>(second[r]), std::bit_cast<uint64_t>(want_second));
            ASSERT_EQ(std::bit_cast<uint64_t>(kept_second[r]),
                      std::bit_cast<uint64_t>(want_second));
          }
        }
      }
    }
  }
}

// The reference above is the scorers' own arithmetic: a record scored through
// score_quantized_entry and quantized_lane_scores finishes from the same sums.
TEST(QuantizedBatchSums, ReferenceIsTheScorersArithmetic) {
  std::mt19937_64 rng(7);
  const size_t dimension = 37;
  std::vector<uint8_t> record(kQuantizedHeaderSize + dimension, 0);
  record[3] = 1;
  kernel::store_le<double>(record.data() + 6, 0.0123);
  for (size_t lane = 0; lane < dimension; ++lane)
    record[kQuantizedHeaderSize + lane] = uint8_t(int8_t(int(rng() % 255) - 127));
  std::vector<double> query(dimension);
  for (double& lane : query) lane = double(int64_t(rng() % 2000) - 1000) / 333.0;
  const int8_t* codes = quantized_codes(kernel::Bytes(record)).data();
  double first = 0, second = 0;
  reference(QuantizedSums::SquaredDifference, codes, 0.0123, query, first, second);
  auto l2 =
      score_quantized_entry(kernel::Bytes(record), dimension, query, VectorMetric::SquaredL2, 0.0);
  ASSERT_TRUE(l2 && *l2);
  EXPECT_EQ(std::bit_cast<uint64_t>(**l2), std::bit_cast<uint64_t>(first));
  EXPECT_EQ(std::bit_cast<uint64_t>(
                quantized_lane_scores(quantized_codes(kernel::Bytes(record)), query, 0.0123)),
            std::bit_cast<uint64_t>(std::sqrt(first)));
  reference(QuantizedSums::Dot, codes, 0.0123, query, first, second);
  auto dot = score_quantized_entry(kernel::Bytes(record), dimension, query,
                                   VectorMetric::NegativeDot, 0.0);
  ASSERT_TRUE(dot && *dot);
  EXPECT_EQ(std::bit_cast<uint64_t>(**dot), std::bit_cast<uint64_t>(-first));
}

}  // namespace quantized_batch_sums_test
}  // namespace zorvial::engine
