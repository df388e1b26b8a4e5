/*
 * Turns one raw cell posting into its level, Hilbert value, row sequence and box, checking lengths
 * before the reads that rely on them, and tests two boxes for overlap.
 */
#include "core/engine/src/query/access/geometry_posting.h"

#include <algorithm>

#include "core/engine/src/keys/ord_u64.h"

namespace zorvial::engine {

using kernel::Bytes;

Result<GeometryPosting> decode_geometry_posting(Bytes prefix, Bytes key, Bytes value) {
  // The 5 bytes are the level and the Hilbert value, so both fixed reads below stay inside the key
  // even when no sequence follows.
  if (key.size() < prefix.size() + 5 || !std::equal(prefix.begin(), prefix.end(), key.begin()))
    return std::unexpected(Error::corrupt("spatial geometry posting key"));
  GeometryPosting out;
  out.level = key[prefix.size()];
  if (out.level != 0 && out.level != 8 && out.level != 12)
    return std::unexpected(Error::corrupt("spatial geometry posting level"));
  out.hilbert = kernel::load_be<uint32_t>(key.data() + prefix.size() + 1);
  size_t pos = prefix.size() + 5;
  out.sequence = ZV_TRY(decode_ord_u64(key, pos));
  if (out.sequence == 0 || pos != key.size())
    return std::unexpected(Error::corrupt("spatial geometry posting identity"));
  if (value.size() < 16) return std::unexpected(Error::corrupt("spatial geometry posting value"));
  for (size_t i = 0; i < 4; ++i) out.box[i] = kernel::load_le<float>(value.data() + 4 * i);
  return out;
}

bool posting_box_meets(const std::array<float, 4>& posting, const std::array<float, 4>& query) {
  // Touching edges count: a posting whose highest longitude is 10 meets a query whose lowest is
  // 10.
  return posting[1] >= query[0] && posting[0] <= query[1] && posting[3] >= query[2] &&
         posting[2] <= query[3];
}

}  // namespace zorvial::engine
