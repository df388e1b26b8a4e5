/*
 * Checks the fixed-size record around a short metadata payload: eight magic bytes, a two-byte
 * big-endian length, the payload, zero padding, and a little-endian CRC32C at byte 2077 over
 * everything before it. One test takes payloads up to the size limit through encode and decode.
 * The other alters good records and checks which of two refusals answers: one message covers
 * checksum, magic and size, the other covers length and padding.
 */
#include "core/engine/src/catalog/format/metadata_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/kernel/src/base/crc32c.h"

namespace zorvial::engine {
namespace metadata_record_test {

using Buf = std::vector<uint8_t>;

TEST(MetadataRecord, EncodesFixedSizeAndDecodesBack) {
  Buf payload = {1, 2, 3};
  Buf record = *encode_metadata_record(kEntitySequenceMagic, payload);
  ASSERT_EQ(record.size(), kMetadataRecordSize);
  EXPECT_EQ(Buf(record.begin(), record.begin() + 10),
            (Buf{'Z', '7', 'S', 'E', 'Q', '0', '1', 0, 0x00, 0x03}));
  auto back = decode_metadata_record(record, kEntitySequenceMagic);
  ASSERT_TRUE(back);
  EXPECT_EQ(Buf(back->begin(), back->end()), payload);

  Buf empty = *encode_metadata_record(kEntitySequenceMagic, {});
  EXPECT_EQ(decode_metadata_record(empty, kEntitySequenceMagic)->size(), 0u);
  Buf full(kMetadataPayloadMax, 0xAB);
  EXPECT_EQ(decode_metadata_record(*encode_metadata_record(kEntitySequenceMagic, full),
                                   kEntitySequenceMagic)
                ->size(),
            kMetadataPayloadMax);
  full.push_back(0);
  EXPECT_EQ(encode_metadata_record(kEntitySequenceMagic, full).error().display(),
            "InvalidInput(\"metadata too large\")");
}

TEST(MetadataRecord, RefusesDamage) {
  Buf record = *encode_metadata_record(kEntitySequenceMagic, Buf(10, 7));
  // A step of 97 bits is 12 bytes and one bit, so successive flips move through the record and
  // through all eight bit positions.
  for (size_t bit = 0; bit < record.size() * 8; bit += 97) {
    Buf bad = record;
    bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    EXPECT_EQ(decode_metadata_record(bad, kEntitySequenceMagic).error().message(),
              "metadata checksum/magic/size");
  }
  EXPECT_EQ(decode_metadata_record(record, metadata_magic("Z7CAT01")).error().message(),
            "metadata checksum/magic/size");
  Buf shorter(record.begin(), record.end() - 1);
  EXPECT_EQ(decode_metadata_record(shorter, kEntitySequenceMagic).error().message(),
            "metadata checksum/magic/size");
  // Length 10 with a non-zero first padding byte and a resealed checksum: a padding refusal.
  Buf padded = *encode_metadata_record(kEntitySequenceMagic, Buf(11, 7));
  // The payload fills bytes 10 to 20 with 7. Lowering the length from 11 to 10 turns byte 20 into
  // padding.
  padded[9] = 10;
  kernel::store_le(padded.data() + 2077, kernel::crc32c(padded.data(), 2077));
  EXPECT_EQ(decode_metadata_record(padded, kEntitySequenceMagic).error().message(),
            "metadata length/padding");
  Buf too_long = *encode_metadata_record(kEntitySequenceMagic, {});
  // Bytes 10 to 2076 hold at most 2067 payload bytes, so 2068 is one too many. Without a fresh
  // checksum the other refusal would answer first.
  kernel::store_be(too_long.data() + 8, uint16_t{2068});
  kernel::store_le(too_long.data() + 2077, kernel::crc32c(too_long.data(), 2077));
  EXPECT_EQ(decode_metadata_record(too_long, kEntitySequenceMagic).error().message(),
            "metadata length/padding");
}

}  // namespace metadata_record_test
}  // namespace zorvial::engine
