#include "core/engine/src/catalog/collections/layout_records.h"

#include <gtest/gtest.h>

#include <random>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/records/layout_descriptor.h"
#include "core/engine/tests/support/row_fixture.h"
#include "core/kernel/src/base/crc32c.h"

namespace zorvial::engine {
namespace layout_records_test {

using testing::field;
using testing::hex;
using testing::kind;
using testing::MapRowHandle;

std::vector<LayoutField> sample_fields() {
  return {field("__z7_key", kind(Kind::Text)), field("n", kind(Kind::Int)),
          field("at", kind(Kind::Point)), field("v", Kind::vector(3))};
}

std::vector<uint8_t> encoded(uint64_t id, const std::vector<LayoutField>& fields) {
  auto r = encode_layout_descriptor(id, fields);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : std::vector<uint8_t>{};
}

// Rewrites the checksum after a deliberate change, so a later check is reached.
void reseal(std::vector<uint8_t>& record) {
  kernel::store_le<uint32_t>(record.data() + 2077, kernel::crc32c(record.data(), 2077));
}

std::string decode_error(const std::vector<uint8_t>& record) {
  auto r = LayoutDescriptor::decode(record);
  return r ? "" : r.error().message();
}

TEST(LayoutDescriptorCodec, StoredBytesAndRoundTrip) {
  std::vector<uint8_t> record = encoded(4, sample_fields());
  ASSERT_EQ(record.size(), 2081u);
  std::vector<uint8_t> head(record.begin(), record.begin() + 34);
  EXPECT_EQ(hex(head),
            "5A 37 50 30 4C 41 59 00 04 04 08 5F 5F 7A 37 5F 6B 65 79 00 01 6E 01 02 61 74 07 01 "
            "76 06 03 00 00 00");
  auto layout = LayoutDescriptor::decode(record);
  ASSERT_TRUE(layout) << layout.error().message();
  EXPECT_EQ(layout->layout_id, 4u);
  EXPECT_EQ(layout->fields, sample_fields());
  EXPECT_EQ(hex(layout_replica_key(5, 2)), "00 F0 00 00 00 00 00 00 00 11");
}

TEST(LayoutDescriptorCodec, DecoderRefusals) {
  std::vector<uint8_t> good = encoded(4, sample_fields());
  auto changed = good;
  changed[40] ^= 1;
  EXPECT_EQ(decode_error(changed), "invalid descriptor checksum/magic/length");
  EXPECT_EQ(decode_error(std::vector<uint8_t>(good.begin(), good.end() - 1)),
            "invalid descriptor checksum/magic/length");
  auto magic = good;
  magic[7] = 1;
  reseal(magic);
  EXPECT_EQ(decode_error(magic), "invalid descriptor checksum/magic/length");

  auto padding = good;
  padding[2000] = 1;
  reseal(padding);
  EXPECT_EQ(decode_error(padding), "descriptor padding");

  auto unknown = good;
  unknown[26] = 8;  // the stored kind of "at"
  reseal(unknown);
  EXPECT_EQ(decode_error(unknown), "unknown layout type");

  auto count = good;
  count[9] = 0x81;  // field count 257 (81 02) in place of 04 08
  count[10] = 0x02;
  reseal(count);
  EXPECT_EQ(decode_error(count), "column limit");

  auto huge = good;
  huge[9] = 0xFF;  // a count of about 2^21: more than the bytes left
  huge[10] = 0xFF;
  huge[11] = 0x7F;
  reseal(huge);
  EXPECT_EQ(decode_error(huge), "length/count exceeds remaining bytes");

  auto bad_dim = good;
  bad_dim[30] = 0;  // vector dimension 0
  reseal(bad_dim);
  EXPECT_EQ(decode_error(bad_dim), "vector dimension limit");

  auto utf8 = good;
  utf8[21] = 0xFF;  // the name "n"
  reseal(utf8);
  EXPECT_NE(decode_error(utf8).find("utf-8"), std::string::npos);
}

TEST(LayoutDescriptorCodec, FieldListRules) {
  auto rule = [](const std::vector<LayoutField>& fields) {
    auto r = validate_layout_fields(fields);
    return r ? std::string() : r.error().message();
  };
  EXPECT_EQ(rule({}), "");
  std::vector<LayoutField> many;
  for (int i = 0; i < 257; ++i) many.push_back(field("f" + std::to_string(i), kind(Kind::Int)));
  EXPECT_EQ(rule(many), "P0 max 256 columns");
  many.pop_back();
  EXPECT_EQ(rule(many), "");
  EXPECT_EQ(rule({field("a", kind(Kind::Int)), field("a", kind(Kind::Text))}), "duplicate field");
  EXPECT_EQ(rule({field("v", Kind::vector(0))}), "vector dimension limit");
  EXPECT_EQ(rule({field("v", Kind::vector(16385))}), "vector dimension limit");
  EXPECT_EQ(rule({field("v", Kind::vector(16384))}), "");
  // Below 33 fields the first offending field decides; from 33 on dimensions come first.
  std::vector<LayoutField> few = {field("a", kind(Kind::Int)), field("a", kind(Kind::Int)),
                                  field("v", Kind::vector(0))};
  EXPECT_EQ(rule(few), "duplicate field");
  many.resize(40);
  many[1].name = many[0].name;
  many[39] = field("v", Kind::vector(0));
  EXPECT_EQ(rule(many), "vector dimension limit");
}

TEST(LayoutDescriptorCodec, SizeLimit) {
  // 4 fields of 500-byte names end the content at 8 + 2 + 4 x 503 = 2022 bytes; one more
  // byte per field pushes content past 2077.
  std::vector<LayoutField> fields;
  for (int i = 0; i < 4; ++i)
    fields.push_back(field(std::string(511, static_cast<char>('a' + i)), kind(Kind::Text)));
  // 8 + 1 + 1 + 4 x (2 + 511 + 1) = 2066: fits.
  EXPECT_TRUE(encode_layout_descriptor(1, fields));
  fields[0].name.append(11, 'x');  // 2077: exactly fills, no padding
  auto exact = encode_layout_descriptor(1, fields);
  ASSERT_TRUE(exact);
  EXPECT_TRUE(LayoutDescriptor::decode(*exact));
  fields[0].name.push_back('x');
  EXPECT_EQ(encode_layout_descriptor(1, fields).error(), "P0 descriptor size limit");
}

TEST(LayoutLoad, CachesAndChecksIdentity) {
  MapRowHandle h;
  Layout layout{4, sample_fields()};
  h.store_layout(layout);
  auto a = h.load_layout(4);
  ASSERT_TRUE(a);
  EXPECT_EQ(**a, layout);
  int reads = h.reads;
  auto b = h.load_layout(4);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ(h.reads, reads);

  // Copy 0 holds layout 5 under the key of layout 6: passed over for the good copies.
  h.store_layout(Layout{6, sample_fields()});
  h.kv[layout_replica_key(6, 0)] = encoded(5, sample_fields());
  auto six = h.load_layout(6);
  ASSERT_TRUE(six);
  EXPECT_EQ((*six)->layout_id, 6u);

  // Field 0 not the key slot, in every copy: no good copy, whatever the copies' faults.
  h.store_layout(Layout{7, {field("x", kind(Kind::Text))}});
  auto seven = h.load_layout(7);
  ASSERT_FALSE(seven);
  EXPECT_EQ(seven.error().message(), "all metadata copies missing or damaged");

  auto missing = h.load_layout(9);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "all metadata copies missing or damaged");

  std::vector<uint8_t> damaged = encoded(8, sample_fields());
  damaged[100] = 1;
  reseal(damaged);
  h.kv[layout_replica_key(8, 1)] = damaged;
  auto eight = h.load_layout(8);
  ASSERT_FALSE(eight);
  EXPECT_EQ(eight.error().kind(), Error::Kind::Corrupt);
  EXPECT_EQ(eight.error().message(), "all metadata copies missing or damaged");

  // One damaged copy beside a good one is passed over; two good copies that differ conflict.
  std::vector<LayoutField> three = {field("__z7_key", kind(Kind::Text)),
                                    field("v", Kind::vector(3))};
  std::vector<LayoutField> four = {field("__z7_key", kind(Kind::Text)),
                                   field("v", Kind::vector(4))};
  h.store_layout(Layout{10, three});
  h.kv[layout_replica_key(10, 0)] = damaged;
  ASSERT_TRUE(h.load_layout(10));
  h.store_layout(Layout{11, three});
  h.kv[layout_replica_key(11, 2)] = encoded(11, four);
  auto eleven = h.load_layout(11);
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().message(), "conflicting metadata copies");
}

// Damaged descriptors (checksum resealed half of the time, so the parser is reached): an
// error or a layout that passes the field-list rules.
TEST(LayoutDescriptorMutation, DamagedDescriptorsGiveErrorsOrLayouts) {
  std::vector<uint8_t> seed = encoded(4, sample_fields());
  std::mt19937_64 rng(0xD35C);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> rec = seed;
    size_t content = 40;  // mutate where the fields and the first padding bytes are
    switch (rng() % 4) {
      case 0:
        rec[rng() % content] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        rec[8 + rng() % (content - 8)] = static_cast<uint8_t>(rng());
        break;
      case 2:
        rec.resize(rng() % rec.size());
        break;
      default:
        rec.push_back(static_cast<uint8_t>(rng()));
        break;
    }
    if (rec.size() == 2081 && rng() % 2) reseal(rec);
    auto layout = LayoutDescriptor::decode(rec);
    if (layout) {
      ASSERT_TRUE(validate_layout_fields(layout->fields));
      ++accepted;
    }
  }
  EXPECT_GT(accepted, 0);
}

}  // namespace layout_records_test
}  // namespace zorvial::engine
