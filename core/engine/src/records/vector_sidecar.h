// Vector sidecars: the values of a row's vector field, stored apart from the row record
// under the row's sidecar key for that field.
//
// Value: dimension x f32 little-endian, in element order; every lane finite.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/engine/src/json/json.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// The sidecar bytes of the given lanes.
std::vector<uint8_t> encode_vector_value(std::span<const float> lanes);

// The sidecar as a JSON array of `dimension` numbers, each lane widened to f64. Errors (a
// message the caller reports in its own kind): "vector byte length" when the length is not
// dimension x 4 or the dimension is 2^62 or more, "nonfinite vector" on a NaN or infinite
// lane.
[[nodiscard]] std::expected<JsonValue, std::string> decode_vector_value(kernel::Bytes value,
                                                                        uint64_t dimension);

// The checks of decode_vector_value without building the array.
[[nodiscard]] std::expected<void, std::string> check_vector_value(kernel::Bytes value,
                                                                  uint64_t dimension);

}  // namespace zorvial::engine
