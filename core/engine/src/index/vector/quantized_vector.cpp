#include "core/engine/src/index/vector/quantized_vector.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/engine/src/index/vector/vector_metric.h"
#include "core/engine/src/index/vector/vector_sidecar_check.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

double stored_lane(Bytes stored, size_t lane) {
  return static_cast<double>(kernel::load_le<float>(stored.data() + 4 * lane));
}

}  // namespace

Result<void> check_quantized_vector_descriptor(const IndexDescriptor& d) {
  if (d.family != IndexFamily::QuantizedVector || d.kind.code != Kind::Vector ||
      d.kind.dimension == 0 || d.kind.dimension > kMaxVectorDimension)
    return corrupt("quantized vector descriptor family/kind");
  return {};
}

Result<std::vector<uint8_t>> quantize_sidecar(Bytes locator, Bytes stored, uint64_t dimension) {
  ZV_ASSERT(locator.size() == 6, "a quantized entry's locator is 6 bytes");
  ZV_TRY(check_exact_vector_sidecar(stored, dimension));
  const size_t lanes = stored.size() / 4;
  if (lanes == 0 || lanes > kMaxVectorDimension)
    return corrupt("valid f32 vector could not be quantized");
  double largest = 0.0;
  for (size_t lane = 0; lane < lanes; ++lane) {
    const double magnitude = std::fabs(stored_lane(stored, lane));
    if (!std::isfinite(magnitude)) return corrupt("valid f32 vector could not be quantized");
    if (magnitude > largest) largest = magnitude;
  }
  const double scale = largest / 127.0;

  std::vector<uint8_t> value(kQuantizedHeaderSize + lanes);
  std::copy(locator.begin(), locator.end(), value.begin());
  kernel::store_le<double>(value.data() + 6, scale);
  if (scale == 0.0) return value;
  for (size_t lane = 0; lane < lanes; ++lane) {
    const double q = stored_lane(stored, lane) / scale;
    // Round half away from zero; 0.49999999999999994 keeps q just below a half from rounding
    // up through the addition.
    const double rounded = std::trunc(q + std::copysign(0.49999999999999994, q));
    const double clamped = std::clamp(rounded, -127.0, 127.0);
    value[kQuantizedHeaderSize + lane] = static_cast<uint8_t>(static_cast<int8_t>(clamped));
  }
  return value;
}

Result<QuantizedVector> decode_quantized_entry(Bytes value, uint64_t dimension) {
  if (dimension > SIZE_MAX - kQuantizedHeaderSize ||
      value.size() != dimension + kQuantizedHeaderSize)
    return corrupt("quantized vector entry length");
  if (value[0] == 0 && value[1] == 0 && value[2] == 0 && value[3] == 0)
    return corrupt("exact vector locator layout");
  if (dimension == 0 || dimension > kMaxVectorDimension)
    return corrupt("quantized vector entry codec");
  const double scale = quantized_scale(value);
  if (!std::isfinite(scale) || scale < 0.0 || scale > kMaxQuantizedScale)
    return corrupt("quantized vector entry codec");
  const std::span<const int8_t> codes = quantized_codes(value);
  if (scale == 0.0) {
    if (std::signbit(scale) ||
        std::any_of(codes.begin(), codes.end(), [](int8_t code) { return code != 0; }))
      return corrupt("quantized vector entry codec");
  } else {
    bool extreme = false;
    for (int8_t code : codes) {
      if (code == -128) return corrupt("quantized vector entry codec");
      if (code == 127 || code == -127) extreme = true;
    }
    if (!extreme || scale < kMinQuantizedScale) return corrupt("quantized vector entry codec");
  }
  return QuantizedVector{value.subspan(0, 4), value.subspan(4, 2), codes, scale};
}

DequantizedVector dequantize(std::span<const int8_t> codes, double scale) {
  DequantizedVector out;
  out.lanes.reserve(codes.size());
  for (int8_t code : codes) {
    const double lane = static_cast<double>(code) * scale;
    out.lanes.push_back(lane);
    out.norm_sq = out.norm_sq + lane * lane;
  }
  return out;
}

double quantized_lane_scores(std::span<const int8_t> codes, std::span<const double> lanes,
                             double scale) {
  ZV_ASSERT(codes.size() == lanes.size(), "quantized score lane count");
  double sum = 0.0;
  for (size_t lane = 0; lane < codes.size(); ++lane) {
    const double diff = static_cast<double>(codes[lane]) * scale - lanes[lane];
    sum = sum + diff * diff;
  }
  const double distance = std::sqrt(sum);
  return distance == 0.0 ? 0.0 : distance;
}

}  // namespace zorvial::engine
