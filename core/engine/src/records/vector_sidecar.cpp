/*
 * Converts between float lanes and little-endian f32 bytes, with decoding gated by the same check
 * that callers can run alone. Encoding does not test its lanes, so a NaN is written and refused
 * only on reading.
 */
#include "core/engine/src/records/vector_sidecar.h"

#include <cmath>

namespace zorvial::engine {

std::vector<uint8_t> encode_vector_value(std::span<const float> lanes) {
  std::vector<uint8_t> out(lanes.size() * 4);
  for (size_t i = 0; i < lanes.size(); ++i) kernel::store_le<float>(out.data() + 4 * i, lanes[i]);
  return out;
}

std::expected<void, std::string> check_vector_value(kernel::Bytes value, uint64_t dimension) {
  // The bound is tested first because dimension * 4 wraps in 64 bits: 2^62 * 4 gives 0, which an
  // empty value would match.
  if (dimension >= (uint64_t{1} << 62) || value.size() != dimension * 4) {
    return std::unexpected(std::string("vector byte length"));
  }
  for (uint64_t i = 0; i < dimension; ++i) {
    if (!std::isfinite(kernel::load_le<float>(value.data() + 4 * i))) {
      return std::unexpected(std::string("nonfinite vector"));
    }
  }
  return {};
}

std::expected<JsonValue, std::string> decode_vector_value(kernel::Bytes value, uint64_t dimension) {
  if (auto ok = check_vector_value(value, dimension); !ok)
    return std::unexpected(std::move(ok).error());
  JsonArray lanes;
  lanes.reserve(dimension);
  for (uint64_t i = 0; i < dimension; ++i) {
    lanes.emplace_back(static_cast<double>(kernel::load_le<float>(value.data() + 4 * i)));
  }
  return JsonValue(std::move(lanes));
}

}  // namespace zorvial::engine
