// Key and value bytes of the text index families, the canonical varint, packed segments and
// norm blocks with their builders, and every decoder on damaged bytes.
#include "core/engine/src/index/text/text_records.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/norm_block.h"
#include "core/engine/src/index/text/text_segment.h"
#include "core/engine/tests/support/json_fixture.h"
#include "core/engine/tests/support/text_test_util.h"

namespace zorvial::engine {
namespace text_records_test {

using testing::bytes;
using testing::corrupt;
using testing::hex;
using Buf = std::vector<uint8_t>;

// Pins the stored bytes of the text index keys and values, then feeds the decoders damaged input
// and checks which error they report. Builders collect postings or document lengths in ascending
// sequence order, finish() yields the packed value, and the matching decoder must return the same
// entries. Segments and norm blocks share one varint form, so its tests underlie both. The
// expected hex is the storage format itself: a change that alters it makes existing records
// unreadable.
const Buf kTermAb{0x61, 0x62};

// Numbers in keys are a byte 0x80 + n followed by n big-endian bytes: 5 is 81 05, 256 is 82 01 00
// and 300 is 82 01 2C. Zero still takes one byte, 81 00. A term ends with 00, and the first byte
// keeps the record families apart.
TEST(TextRecords, KeyBytesOfEveryFamily) {
  struct Case {
    Buf key;
    const char* bytes;
  } cases[] = {
      {text_posting_key(IndexId{1}, kTermAb, 5), "75 81 01 61 62 00 81 05"},
      {text_posting_key(IndexId{0}, kTermAb, 256), "75 81 00 61 62 00 82 01 00"},
      {text_doc_length_key(IndexId{1}, 1), "76 81 01 81 01"},
      {text_term_stats_key(IndexId{1}, kTermAb), "77 81 01 61 62 00"},
      {index_tag_key(kTextCorpusStatsTag, IndexId{1}), "78 81 01"},
      {text_segment_key(IndexId{1}, kTermAb, 7), "7A 81 01 61 62 00 81 07"},
      {text_segment_prefix(IndexId{1}, kTermAb), "7A 81 01 61 62 00"},
      {norm_block_key(IndexId{1}, 258 >> 8), "7B 81 01 81 01"},
      {norm_block_key(IndexId{300}, 0), "7B 82 01 2C 81 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(c.key), c.bytes);
}

// The prefix through the term's 00 holds exactly that term's keys, in sequence order.
TEST(TextRecords, TermPrefixSelectsOneTermInSequenceOrder) {
  Buf prefix = text_segment_prefix(IndexId{1}, Buf{0x61});
  Buf of_a_1 = text_segment_key(IndexId{1}, Buf{0x61}, 1);
  Buf of_a_256 = text_segment_key(IndexId{1}, Buf{0x61}, 256);
  Buf of_ab = text_segment_key(IndexId{1}, kTermAb, 1);
  EXPECT_TRUE(key_has_prefix(of_a_1, prefix));
  EXPECT_TRUE(key_has_prefix(of_a_256, prefix));
  // Without the closing 00 the prefix for "a" would also match the keys of "ab".
  EXPECT_FALSE(key_has_prefix(of_ab, prefix));
  // The length byte makes byte order follow numeric order: 81 01 sorts before 82 01 00.
  EXPECT_LT(of_a_1, of_a_256);
  // After the shared 61, the terminator 00 sorts below 62, so all keys of "a" come before those of
  // "ab".
  EXPECT_LT(of_a_256, of_ab);
}

TEST(TextRecords, SingleRecordValues) {
  // Single values are fixed-width and big-endian, unlike the varints inside segments and norm
  // blocks.
  EXPECT_EQ(hex(encode_text_posting_value(0x01020304)), "01 02 03 04");
  EXPECT_EQ(hex(encode_text_doc_length(200)), "00 00 00 C8");
  EXPECT_EQ(hex(encode_text_term_stats(1)), "00 00 00 00 00 00 00 01");
  EXPECT_EQ(hex(encode_text_corpus_stats({4, 10})),
            "00 00 00 00 00 00 00 04 00 00 00 00 00 00 00 0A");

  EXPECT_EQ(*decode_text_posting_value(bytes({0, 0, 0, 2})), 2u);
  EXPECT_TRUE(
      corrupt(decode_text_posting_value(bytes({0, 0, 0, 0})), "zero text posting frequency"));
  EXPECT_TRUE(
      corrupt(decode_text_posting_value(bytes({0, 0, 2})), "text posting frequency length"));
  // Packed mode: 0 is the deletion marker.
  EXPECT_EQ(*decode_live_posting_value(bytes({0, 0, 0, 0})), 0u);
  EXPECT_TRUE(
      corrupt(decode_live_posting_value(bytes({0, 0, 0, 0, 0})), "text posting frequency length"));

  EXPECT_EQ(*decode_text_doc_length(bytes({0, 0, 1, 0}), false), std::optional<uint32_t>(256));
  // The flag permits an empty value, read as no length. It excuses nothing else: the three-byte
  // value below is refused even with the flag set.
  EXPECT_EQ(*decode_text_doc_length({}, true), std::nullopt);
  EXPECT_TRUE(corrupt(decode_text_doc_length({}, false), "text norm value length"));
  EXPECT_TRUE(corrupt(decode_text_doc_length(bytes({0, 0, 1}), true), "text document length"));

  EXPECT_EQ(*decode_text_term_stats(encode_text_term_stats(7)), 7u);
  // A stored frequency of zero is refused even though its length is right.
  EXPECT_TRUE(corrupt(decode_text_term_stats(Buf(8, 0)), "zero persisted document frequency"));
  EXPECT_TRUE(corrupt(decode_text_term_stats(Buf(7, 1)), "text term statistics length"));

  EXPECT_EQ(*decode_text_corpus_stats(encode_text_corpus_stats({4, 10})), (TextCorpusStats{4, 10}));
  EXPECT_TRUE(corrupt(decode_text_corpus_stats(Buf(15, 0)), "text corpus statistics length"));
}

TEST(TextRecords, VarintIsCanonical) {
  // Nine FF bytes carry 9 * 7 = 63 bits. A tenth byte 01 supplies bit 63 and completes 2^64 - 1,
  // while 02 would need bit 64.
  Buf nine_ff(9, 0xFF);
  Buf max = nine_ff, over = nine_ff;
  max.push_back(0x01);
  over.push_back(0x02);
  // Ten bytes fit the size limit, but the last adds nothing, so this is reported as not minimal
  // rather than as overflow.
  Buf ten_not_minimal(9, 0x80);
  ten_not_minimal.push_back(0x00);
  struct Case {
    Buf value;
    uint64_t expected;
    const char* error;
  } cases[] = {
      {bytes({0x00}), 0, nullptr},
      {bytes({0x7F}), 127, nullptr},
      {bytes({0x80, 0x01}), 128, nullptr},
      {max, std::numeric_limits<uint64_t>::max(), nullptr},
      {bytes({0x80, 0x00}), 0, "text segment varint is not minimal"},
      {bytes({0xFF, 0x80, 0x00}), 0, "text segment varint is not minimal"},
      {ten_not_minimal, 0, "text segment varint is not minimal"},
      {over, 0, "text segment varint overflows 64 bits"},
      {[&] {
         // 81 asks for an eleventh byte. The error is overflow, not truncation, although the input
         // ends here.
         Buf b = nine_ff;
         b.push_back(0x81);
         return b;
       }(),
       0, "text segment varint overflows 64 bits"},
      {nine_ff, 0, "text segment varint is truncated"},
      {bytes({0x80}), 0, "text segment varint is truncated"},
      {{}, 0, "text segment varint is truncated"},
  };
  for (const Case& c : cases) {
    size_t position = 0;
    auto read = read_segment_varint(c.value, position);
    if (c.error) {
      EXPECT_TRUE(corrupt(read, c.error)) << hex(c.value);
      // A failed read leaves the position where it was.
      EXPECT_EQ(position, 0u);
    } else {
      ASSERT_TRUE(read) << hex(c.value);
      EXPECT_EQ(*read, c.expected);
      EXPECT_EQ(position, c.value.size());
      // Writing the value back must give the same bytes. Since each value has one accepted form,
      // the size helper can be checked against the input length.
      Buf written;
      push_segment_varint(written, c.expected);
      EXPECT_EQ(written, c.value);
      EXPECT_EQ(segment_varint_size(c.expected), c.value.size());
    }
  }
  // The position past the end is truncation too, and reads start at the position.
  Buf two = bytes({0x05, 0x80, 0x01});
  size_t position = 1;
  // Starts at 80 01, which is 0x00 + 1 * 128, and leaves the position at 3, the end of the buffer.
  EXPECT_EQ(*read_segment_varint(two, position), 128u);
  EXPECT_TRUE(corrupt(read_segment_varint(two, position), "text segment varint is truncated"));
}

TEST(TextRecords, SegmentEncodesAndDecodes) {
  TextSegmentBuilder builder;
  builder.append(7, 2);
  FinishedTextSegment one = *builder.finish();
  EXPECT_EQ(one.last_sequence, 7u);
  // Format 01, count 1, last sequence 7, then one pair: delta 7 and frequency 2.
  EXPECT_EQ(hex(one.value), "01 01 07 07 02");
  // finish() also empties the builder, so it can be used again at once.
  EXPECT_EQ(builder.count(), 0u);

  builder.append(4, 2);
  builder.append(9, 1);
  builder.append(300, 4294967295u);
  FinishedTextSegment three = *builder.finish();
  // Sequences 4, 9 and 300 are stored as deltas 4, 5 and 291. AC 02 is the last sequence, 44 + 2 *
  // 128 = 300, and A3 02 is the delta, 35 + 2 * 128 = 291.
  EXPECT_EQ(hex(three.value), "01 03 AC 02 04 02 05 01 A3 02 FF FF FF FF 0F");
  // The old entry shows that decoding replaces the vector's contents instead of appending.
  std::vector<TextPosting> postings{{1, 1}};
  ASSERT_TRUE(decode_text_segment(three.value, postings));
  EXPECT_EQ(postings, (std::vector<TextPosting>{{4, 2}, {9, 1}, {300, 4294967295u}}));

  // A builder starts over after finish: its first delta counts from 0 again.
  builder.append(3, 1);
  EXPECT_EQ(hex(builder.finish()->value), "01 01 03 03 01");
  EXPECT_TRUE(corrupt(builder.finish(), "empty text segment"));
}

TEST(TextRecords, SegmentDecodeRefusals) {
  // Most rows bend the valid value 01 01 07 07 02 in one place. A count of 3 over the two posting
  // bytes 07 02 is refused as a count, not as a truncated varint. A delta of 00 after the first
  // posting would repeat a sequence. The frequency 80 80 80 80 10 is 2^32, one more than 32 bits
  // can hold.
  struct Case {
    Buf value;
    const char* error;
  } cases[] = {
      {{}, "empty text segment"},
      {bytes({0x02, 0x01, 0x07, 0x07, 0x02}), "unknown text segment format"},
      {bytes({0x01}), "text segment varint is truncated"},
      {bytes({0x01, 0x00, 0x07, 0x07, 0x02}), "empty text segment header"},
      {bytes({0x01, 0x01, 0x00, 0x07, 0x02}), "empty text segment header"},
      {bytes({0x01, 0x03, 0x07, 0x07, 0x02}), "text segment count exceeds its bytes"},
      {bytes({0x01, 0x02, 0x05, 0x03, 0x01, 0x00, 0x01}), "text segment sequences do not ascend"},
      {bytes({0x01, 0x02, 0x05, 0x81, 0x00, 0x01}), "text segment varint is not minimal"},
      {bytes({0x01, 0x01, 0x09, 0x08, 0x01}),
       "text segment last sequence disagrees with its postings"},
      {bytes({0x01, 0x01, 0x07, 0x07, 0x02, 0x00}), "text segment has trailing bytes"},
      {bytes({0x01, 0x01, 0x07, 0x07, 0x00}), "text segment term frequency bounds"},
      {bytes({0x01, 0x01, 0x07, 0x07, 0x80, 0x80, 0x80, 0x80, 0x10}),
       "text segment term frequency bounds"},
      {bytes({0x01, 0x01, 0x07, 0x07}), "text segment varint is truncated"},
  };
  for (const Case& c : cases) {
    std::vector<TextPosting> postings;
    EXPECT_TRUE(corrupt(decode_text_segment(c.value, postings), c.error)) << hex(c.value);
  }
  // Two postings whose sequences pass 2^64 - 1.
  Buf overflow = bytes({0x01, 0x02, 0x01});
  // The first delta reaches 2^64 - 1 and the second adds 1, which would wrap to 0. The overflow
  // must be named before the sum is compared with the header's last sequence of 1.
  push_segment_varint(overflow, std::numeric_limits<uint64_t>::max());
  overflow.push_back(0x01);
  overflow.push_back(0x01);
  overflow.push_back(0x01);
  std::vector<TextPosting> postings;
  EXPECT_TRUE(corrupt(decode_text_segment(overflow, postings), "text segment sequence overflow"));
}

// The build starts a new segment before a posting that would take the value past 3600 bytes.
TEST(TextRecords, SegmentBuilderRoomKeepsValuesWithin3600Bytes) {
  TextSegmentBuilder builder;
  // An empty builder takes a posting even at the largest frequency.
  EXPECT_TRUE(builder.has_room_for(1, 4294967295u));
  uint64_t sequence = 0;
  // Each posting is a one-byte delta and a one-byte frequency: 21 + 2 + body <= 3600.
  while (builder.has_room_for(sequence + 1, 1)) builder.append(++sequence, 1);
  // 3579 / 2 rounds down to 1789 postings. Their bodies take 3578 bytes, 3599 with the 21
  // reserved, and one more posting would make 3601. The 21 equals a format byte plus two varints
  // at their longest, ten bytes each.
  EXPECT_EQ(builder.count(), (3600u - 21u) / 2u);
  EXPECT_FALSE(builder.has_room_for(sequence + 1, 1));
  FinishedTextSegment segment = *builder.finish();
  // The real header is shorter than the reserve, since 1789 fits in two varint bytes, so the value
  // ends up well below the limit.
  EXPECT_LE(segment.value.size(), kMaxTextSegmentBytes);
  std::vector<TextPosting> postings;
  ASSERT_TRUE(decode_text_segment(segment.value, postings));
  EXPECT_EQ(postings.size(), 1789u);
  EXPECT_EQ(postings.back(), (TextPosting{1789, 1}));
}

TEST(TextRecords, NormBlockEncodesAndDecodes) {
  NormBlockBuilder builder;
  // The outer dereference unwraps the result, and nullopt inside it means that no earlier block
  // was completed by this push.
  EXPECT_EQ(*builder.push(256, 3), std::nullopt);
  EXPECT_EQ(*builder.push(258, 200), std::nullopt);
  FinishedNormBlock block = *builder.finish();
  // The block number is the sequence divided by 256, the offset its remainder: 256 is block 1
  // offset 0, and 258 is block 1 offset 2.
  EXPECT_EQ(block.block, 1u);
  // 05 sets bits 0 and 2 of the first bitmap byte, one for each document present.
  Buf expected = bytes({0x01, 0x05});
  // One format byte and a 32-byte bitmap, a bit for each of the 256 offsets. The lengths follow as
  // varints in offset order: 03, then C8 01 for 200.
  expected.resize(33, 0x00);
  for (int b : {0x03, 0xC8, 0x01}) expected.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(block.value, expected);
  EXPECT_EQ(block.value.size(), 36u);
  std::vector<NormEntry> entries{{9, 9}};
  ASSERT_TRUE(decode_norm_block(block.value, entries));
  EXPECT_EQ(entries, (std::vector<NormEntry>{{0, 3}, {2, 200}}));

  // Offset 255 sits in bitmap byte 31, bit 7; lengths up to 2^32 - 1.
  EXPECT_EQ(*builder.push(511, 4294967295u), std::nullopt);
  FinishedNormBlock last = *builder.finish();
  EXPECT_EQ(last.block, 1u);
  // Index 32 is bitmap byte 31, because the format byte comes first.
  EXPECT_EQ(last.value[32], 0x80);
  ASSERT_TRUE(decode_norm_block(last.value, entries));
  EXPECT_EQ(entries, (std::vector<NormEntry>{{255, 4294967295u}}));
}

TEST(TextRecords, NormBuilderFinishesABlockWhenTheNextBegins) {
  NormBlockBuilder builder;
  EXPECT_EQ(*builder.push(255, 1), std::nullopt);
  // 255 is the last offset of block 0 and 256 opens block 1, so this push hands back the completed
  // block. A caller that drops the return value loses that block.
  std::optional<FinishedNormBlock> finished = *builder.push(256, 2);
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->block, 0u);
  std::vector<NormEntry> entries;
  ASSERT_TRUE(decode_norm_block(finished->value, entries));
  EXPECT_EQ(entries, (std::vector<NormEntry>{{255, 1}}));
  EXPECT_TRUE(corrupt(builder.push(256, 2), "text norm block sequences must ascend"));
  EXPECT_TRUE(corrupt(builder.push(0, 2), "text norm block sequence bounds"));
  // The two refused pushes left the open block untouched: it still holds only offset 0 with length
  // 2.
  FinishedNormBlock second = *builder.finish();
  EXPECT_EQ(second.block, 1u);
  ASSERT_TRUE(decode_norm_block(second.value, entries));
  EXPECT_EQ(entries, (std::vector<NormEntry>{{0, 2}}));
  EXPECT_TRUE(corrupt(builder.finish(), "empty text norm block"));
}

TEST(TextRecords, NormBlockDecodeRefusals) {
  // Pads the bitmap to its full 32 bytes, so a row states only the leading bitmap bytes and the
  // lengths after it.
  auto block = [](std::initializer_list<int> bitmap_head, std::initializer_list<int> tail) {
    Buf value{0x01};
    for (int b : bitmap_head) value.push_back(static_cast<uint8_t>(b));
    value.resize(33, 0x00);
    for (int b : tail) value.push_back(static_cast<uint8_t>(b));
    return value;
  };
  // Format byte plus 31 bitmap bytes, one short of a whole bitmap.
  Buf thirty_two{0x01};
  thirty_two.resize(32, 0x00);
  // The bitmap decides how many lengths must follow. 07 marks three documents but two bytes
  // remain, which is refused before the lengths are read; 03 marks two, and the second length
  // breaks off after 80.
  struct Case {
    Buf value;
    const char* error;
  } cases[] = {
      {{}, "empty text norm block"},
      {bytes({0x02}), "unknown text norm block format"},
      {thirty_two, "text norm block bitmap is truncated"},
      {block({}, {0x01}), "text norm block presents no document"},
      {block({0x07}, {0x01, 0x01}), "text norm block presence exceeds its bytes"},
      {block({0x01}, {0x80, 0x80, 0x80, 0x80, 0x10}), "text norm block length bounds"},
      {block({0x03}, {0x01, 0x80}), "text segment varint is truncated"},
      {block({0x01}, {0x81, 0x00}), "text segment varint is not minimal"},
      {block({0x01}, {0x05, 0x00}), "text norm block has trailing bytes"},
  };
  for (const Case& c : cases) {
    std::vector<NormEntry> entries;
    EXPECT_TRUE(corrupt(decode_norm_block(c.value, entries), c.error)) << hex(c.value);
  }
}

// Every truncation and many byte flips of each family's value decode to a value or to
// Corrupt, never past the bytes (ASan checks the bounds) and never with a huge reservation.
TEST(TextRecords, DamagedValuesDecodeOrFailCorrupt) {
  TextSegmentBuilder segment_builder;
  // The deltas 3, 127, 19870 and 4980000 take one to four bytes and the frequency three, so
  // truncations also fall inside varints.
  for (uint64_t sequence : {3u, 130u, 20000u, 5000000u}) segment_builder.append(sequence, 70000);
  Buf segment = segment_builder.finish()->value;
  NormBlockBuilder norm_builder;
  // All four sequences lie in block 2, 512 to 767, so no push completes a block and finish() holds
  // them all.
  for (uint64_t sequence : {512u, 520u, 700u, 767u}) ASSERT_TRUE(norm_builder.push(sequence, 300));
  Buf norms = norm_builder.finish()->value;

  // Every value goes to every decoder, including those of other families. Success is accepted,
  // since damaged bytes can still form a valid value; a failure must be Corrupt.
  auto decode_all = [](const Buf& value) {
    std::vector<TextPosting> postings;
    std::vector<NormEntry> entries;
    auto check = [&](const auto& result) {
      if (!result) {
        EXPECT_EQ(result.error().kind(), Error::Kind::Corrupt) << hex(value);
      }
    };
    check(decode_text_segment(value, postings));
    // Holds after a failed decode too: no entry can come from less than one byte.
    EXPECT_LE(postings.size(), value.size());
    check(decode_norm_block(value, entries));
    EXPECT_LE(entries.size(), value.size());
    check(decode_text_doc_length(value, true));
    check(decode_text_doc_length(value, false));
    check(decode_text_posting_value(value));
    check(decode_live_posting_value(value));
    check(decode_text_term_stats(value));
    check(decode_text_corpus_stats(value));
    // Includes the position at the end, where no byte is left to read.
    for (size_t position = 0; position <= value.size(); ++position) {
      size_t at = position;
      check(read_segment_varint(value, at));
      EXPECT_LE(at, value.size());
    }
  };
  for (const Buf& whole : {segment, norms, encode_text_posting_value(9), encode_text_doc_length(9),
                           encode_text_term_stats(9), encode_text_corpus_stats({9, 99})}) {
    // Runs from the empty value up to the whole one, so the undamaged bytes are decoded too.
    for (size_t size = 0; size <= whole.size(); ++size)
      decode_all(Buf(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size)));
    for (size_t position = 0; position < whole.size(); ++position) {
      // 01 changes the lowest bit, 80 the continuation bit of a varint, and FF the entire byte.
      for (uint8_t flip : {0x01, 0x80, 0xFF}) {
        Buf damaged = whole;
        damaged[position] ^= flip;
        decode_all(damaged);
      }
    }
  }
}

}  // namespace text_records_test
}  // namespace zorvial::engine
