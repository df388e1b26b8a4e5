/*
 * Packs a payload into a fixed-size, checksummed record and unpacks it again. Encoding fills a
 * zeroed buffer and then seals it; decoding checks size, magic and checksum before it uses the
 * length field, and returns a view into the caller's bytes, which must outlive it.
 */
#include "core/engine/src/catalog/format/metadata_record.h"

#include <algorithm>
#include <cstring>

#include "core/kernel/src/base/crc32c.h"

namespace zorvial::engine {

namespace {
constexpr size_t kChecksumOffset = 2077;
constexpr size_t kPayloadOffset = 10;
}  // namespace

Result<std::vector<uint8_t>> encode_metadata_record(const MetadataMagic& magic,
                                                    kernel::Bytes payload) {
  if (payload.size() > kMetadataPayloadMax)
    return std::unexpected(Error::invalid_input("metadata too large"));
  std::vector<uint8_t> record(kMetadataRecordSize, 0);
  std::memcpy(record.data(), magic.data(), magic.size());
  kernel::store_be(record.data() + 8, static_cast<uint16_t>(payload.size()));
  if (!payload.empty()) std::memcpy(record.data() + kPayloadOffset, payload.data(), payload.size());
  // Must be the last write, because the checksum covers every byte before offset 2077, padding
  // included.
  kernel::store_le(record.data() + kChecksumOffset, kernel::crc32c(record.data(), kChecksumOffset));
  return record;
}

Result<kernel::Bytes> decode_metadata_record(kernel::Bytes record, const MetadataMagic& magic) {
  if (record.size() != kMetadataRecordSize ||
      !std::equal(magic.begin(), magic.end(), record.begin()) ||
      kernel::crc32c(record.data(), kChecksumOffset) !=
          kernel::load_le<uint32_t>(record.data() + kChecksumOffset)) {
    return std::unexpected(Error::corrupt("metadata checksum/magic/size"));
  }
  size_t length = kernel::load_be<uint16_t>(record.data() + 8);
  // The length test comes first because it keeps the padding range valid: 10 + 2067 = 2077, so a
  // full payload leaves an empty range, while a length of 5 requires zeros from byte 15 to 2076.
  if (length > kMetadataPayloadMax ||
      !std::all_of(record.begin() + static_cast<long>(kPayloadOffset + length),
                   record.begin() + static_cast<long>(kChecksumOffset),
                   [](uint8_t b) { return b == 0; })) {
    return std::unexpected(Error::corrupt("metadata length/padding"));
  }
  return record.subspan(kPayloadOffset, length);
}

}  // namespace zorvial::engine
