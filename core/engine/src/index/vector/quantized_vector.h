// Quantized vector entries (format "SymmetricInt8ScanV1"): a symmetric 8-bit quantization of
// a row's stored vector with the locator of the field it was taken from. The value of a
// quantized index entry (key 'y', ord(index), ord(sequence): quantized_entry_key) and of a
// Vamana node. The rerank and the Vamana check rebuild the value from the stored vector and
// require a byte-for-byte match, so the rule below is part of the on-disk contract.
//
// Value (dimension + 14 bytes):
//   [0..4)   layout_id      u32 big-endian, never 0    } the VectorFieldRef of the field
//   [4..6)   field_ordinal  u16 big-endian             }
//   [6..14)  scale          f64 little-endian
//   [14..)   codes          one i8 per lane, lane 0 first; lane i is codes[i] x scale
//
// A valid value (decode_quantized_entry checks every rule; they are exactly the properties of
// what quantize_sidecar produces):
// (1) 1 <= dimension <= 16384 and layout_id != 0;
// (2) scale is finite, not negative, not -0.0, and at most FLT_MAX / 127 (2.6793885562088886e36);
// (3) scale is +0.0 exactly when every code is 0;
// (4) with scale != 0: no code is -128, some code is +127 or -127, and scale is at least
//     2^-149 / 127 (1.103384617578596e-47).
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/index/vector/quantized_batch_sums.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

inline constexpr size_t kQuantizedHeaderSize = 14;
inline constexpr double kMaxQuantizedScale =
    static_cast<double>(std::numeric_limits<float>::max()) / 127.0;
inline constexpr double kMinQuantizedScale =
    static_cast<double>(std::numeric_limits<float>::denorm_min()) / 127.0;

// A decoded entry; borrows the value bytes.
struct QuantizedVector {
  kernel::Bytes layout_id;      // the 4 stored bytes
  kernel::Bytes field_ordinal;  // the 2 stored bytes
  std::span<const int8_t> codes;
  double scale = 0.0;

  uint32_t layout() const { return kernel::load_be<uint32_t>(layout_id.data()); }
  uint16_t ordinal() const { return kernel::load_be<uint16_t>(field_ordinal.data()); }
};

struct DequantizedVector {
  std::vector<double> lanes;
  double norm_sq = 0.0;
};

// The entry value of one stored vector: `locator` (a 6-byte VectorFieldRef) copied to the
// front, then scale = max |lane| / 127 and each lane's code round-half-away(lane / scale),
// clamped to -127..127 (all zero codes and scale +0.0 for a vector of zeros). One allocation
// of exactly dimension + 14 bytes. REQUIRES: locator.size() == 6. Errors (Corrupt): those of
// check_exact_vector_sidecar; "valid f32 vector could not be quantized" for no lanes or more
// than 16384.
[[nodiscard]] Result<std::vector<uint8_t>> quantize_sidecar(kernel::Bytes locator,
                                                            kernel::Bytes stored,
                                                            uint64_t dimension);
// quantize_sidecar into `out` (resized to dimension + 14 bytes, its room reused), on `path`:
// every path gives the same bytes and the same errors, lane by lane the same divisions and
// roundings, several lanes at a time (each lane's code is its own; the largest magnitude is a
// maximum, the same in any order). `out` holds nothing meaningful after an error.
// REQUIRES: locator.size() == 6 and `path` available (available_sums_paths).
[[nodiscard]] Result<void> quantize_sidecar_into(kernel::Bytes locator, kernel::Bytes stored,
                                                 uint64_t dimension, std::vector<uint8_t>& out,
                                                 SumsPath path = best_sums_path());

// The view of a stored entry after the checks (1) to (4), in this order; allocates nothing.
// Errors (Corrupt): "quantized vector entry length" (before anything else), "exact vector
// locator layout", "quantized vector entry codec".
[[nodiscard]] Result<QuantizedVector> decode_quantized_entry(kernel::Bytes value,
                                                             uint64_t dimension);

// lanes[i] = code i x scale; norm_sq the sequential sum of their squares from +0.0.
DequantizedVector dequantize(std::span<const int8_t> codes, double scale);

// The Euclidean distance (with the square root) between the dequantized codes and `lanes`:
// sqrt of the sequential sum of (code x scale - lane)^2, a zero result as +0.0.
// REQUIRES: codes.size() == lanes.size() (a panic "quantized score lane count" otherwise).
double quantized_lane_scores(std::span<const int8_t> codes, std::span<const double> lanes,
                             double scale);

// Corrupt "quantized vector descriptor family/kind" unless `d` is a quantized vector index over
// a vector field of dimension 1..16384.
[[nodiscard]] Result<void> check_quantized_vector_descriptor(const IndexDescriptor& d);

// The codes of a stored entry value of any length past the header; borrows it.
// REQUIRES: value.size() >= 14.
inline std::span<const int8_t> quantized_codes(kernel::Bytes value) {
  return {reinterpret_cast<const int8_t*>(value.data() + kQuantizedHeaderSize),
          value.size() - kQuantizedHeaderSize};
}
inline double quantized_scale(kernel::Bytes value) {
  return kernel::load_le<double>(value.data() + 6);
}

}  // namespace zorvial::engine
