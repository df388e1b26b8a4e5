/*
 * Tests the length first, so the lane loop can load four bytes at a time without passing the end.
 */
#include "core/engine/src/index/vector/vector_sidecar_check.h"

namespace zorvial::engine {

Result<void> check_exact_vector_sidecar(kernel::Bytes value, uint64_t dimension) {
  // The division keeps dimension * 4 from wrapping round to a small matching length.
  if (dimension > SIZE_MAX / 4 || value.size() != dimension * 4)
    return std::unexpected(Error::corrupt("exact vector sidecar length"));
  for (size_t offset = 0; offset < value.size(); offset += 4)
    if ((kernel::load_le<uint32_t>(value.data() + offset) & 0x7FFFFFFFu) >= 0x7F800000u)
      return std::unexpected(Error::corrupt("non-finite exact vector sidecar"));
  return {};
}

}  // namespace zorvial::engine
