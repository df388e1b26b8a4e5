// The check of a stored vector (a sidecar value: `dimension` little-endian f32 lanes) before
// an index trusts it. It reads the lane bits in place; nothing is copied or converted.
#pragma once

#include <cstdint>

#include "core/engine/src/base/error.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// Errors (Corrupt): "exact vector sidecar length" when the value is not 4 x dimension bytes;
// "non-finite exact vector sidecar" for a lane whose bits without the sign are 0x7F800000 or
// more (an infinity or a NaN). Subnormal lanes and -0.0 pass.
[[nodiscard]] Result<void> check_exact_vector_sidecar(kernel::Bytes value, uint64_t dimension);

}  // namespace zorvial::engine
