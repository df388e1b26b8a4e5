// MetadataRecord: the fixed-size, self-checking envelope of every replicated catalog record.
//
// Byte layout (exactly 2081 bytes):
//   0     8   magic: the record name in ASCII, zero-padded to 8 bytes ("Z7SEQ01\0")
//   8     2   payload length L, u16 big-endian, 0..2067
//   10    L   payload
//   10+L  ..  zero bytes up to offset 2077
//   2077  4   CRC-32C of bytes 0..2076, u32 little-endian
// A valid record has exactly this size, the expected magic (all 8 bytes), a matching
// checksum, L <= 2067 and zero padding.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

inline constexpr size_t kMetadataRecordSize = 2081;
inline constexpr size_t kMetadataPayloadMax = 2067;

using MetadataMagic = std::array<uint8_t, 8>;

// The 8-byte magic of a seven-character record name.
constexpr MetadataMagic metadata_magic(const char (&name)[8]) {
  return {static_cast<uint8_t>(name[0]), static_cast<uint8_t>(name[1]),
          static_cast<uint8_t>(name[2]), static_cast<uint8_t>(name[3]),
          static_cast<uint8_t>(name[4]), static_cast<uint8_t>(name[5]),
          static_cast<uint8_t>(name[6]), 0};
}

inline constexpr MetadataMagic kEntitySequenceMagic = metadata_magic("Z7SEQ01");

// The 2081-byte record, or InvalidInput "metadata too large" for a payload over 2067 bytes.
[[nodiscard]] Result<std::vector<uint8_t>> encode_metadata_record(const MetadataMagic& magic,
                                                                  kernel::Bytes payload);

// A view of the payload inside `record`. Errors (Corrupt): "metadata checksum/magic/size",
// "metadata length/padding".
[[nodiscard]] Result<kernel::Bytes> decode_metadata_record(kernel::Bytes record,
                                                           const MetadataMagic& magic);

}  // namespace zorvial::engine
