// quantized_batch_sums: the approximate-distance sums of many quantized records against one
// binary64 query, several records side by side.
//
// (1) Each record keeps its own sums, accumulated strictly in ascending lane order from +0.0
//     with e_i = code_i x scale (one rounding) and every product, difference and sum rounded
//     on its own: the bits equal the one-record loop of score_quantized_entry and
//     quantized_lane_scores on every path. Only records are processed in parallel, never the
//     lanes of one record.
// (2) Paths: AVX-512 (F and BW) and AVX2 where the CPU has them (chosen once, at the first
//     call), and the portable loop everywhere; each path can be asked for by name (tests
//     compare them).
// (3) A caller that keeps records lane-major (a cached range of quantized entries) hands them
//     over as they are, with the same bits, and no query transposes them again.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zorvial::engine {

// Which sums: SquaredDifference first = sum (e - q)^2; Dot first = sum q x e; DotAndNorm
// first = sum q x e and second = sum e x e.
enum class QuantizedSums : uint8_t { SquaredDifference, Dot, DotAndNorm };

enum class SumsPath : uint8_t { Portable, Avx2, Avx512 };

// The paths this CPU runs, the portable one first.
std::vector<SumsPath> available_sums_paths();
// The fastest available path.
SumsPath best_sums_path();

// The sums of records[r] (query.size() codes each) with scale scales[r], into first[r] and
// (DotAndNorm only) second[r]. REQUIRES: the spans of records, scales, first and second have
// one length, and `path` is available.
void quantized_batch_sums(QuantizedSums kind, std::span<const int8_t* const> records,
                          std::span<const double> scales, std::span<const double> query,
                          std::span<double> first, std::span<double> second,
                          SumsPath path = best_sums_path());

// Records held lane-major in groups of eight: lane l of record b of group g at
// codes[g x 8 x dimension + l x 8 + b] (dimension = query.size()), its scale at scales[8g + b].
// The sums of every record into first[8g + b] and (DotAndNorm only) second[8g + b], with
// quantized_batch_sums's bits. REQUIRES: scales, first and second of one length, a multiple
// of 8, and `path` available.
void quantized_lane_major_sums(QuantizedSums kind, const int8_t* codes,
                               std::span<const double> scales, std::span<const double> query,
                               std::span<double> first, std::span<double> second,
                               SumsPath path = best_sums_path());

// Writes the codes of eight records (`dimension` each) lane-major into out[l x 8 + b], as
// quantized_lane_major_sums reads one group.
void lane_major_group(const int8_t* const* records, size_t dimension, int8_t* out);

}  // namespace zorvial::engine
