// Key bytes of the main tree's families, the row key and scalar posting key decoders, the
// three-copy agreement read and the collection header's rules.
#include "core/engine/src/catalog/format/catalog_keys.h"

#include <gtest/gtest.h>

#include <map>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/format/replica_read.h"
#include "core/engine/src/records/row_keys.h"
#include "core/kernel/src/base/crc32c.h"

namespace zorvial::engine {
namespace catalog_keys_test {

using Buf = std::vector<uint8_t>;

// Uppercase bytes separated by spaces, the same form as the tables below, so a mismatch can be
// read side by side.
std::string hex(const Buf& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (uint8_t c : b) {
    if (!s.empty()) s += ' ';
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// Integers are written as 0x80 plus their byte count, then the fewest big-endian bytes: 0 still
// takes one (81 00), and 256 takes two (82 01 00). The reverse edge key swaps the two ends, (4, 5)
// before (1, 2), and an edge sequence of 0 adds no trailing part.
TEST(CatalogKeys, BytesOfEachForm) {
  struct Case {
    Buf key;
    const char* bytes;
  } cases[] = {
      {ord_u64(0), "81 00"},
      {ord_u64(255), "81 FF"},
      {ord_u64(256), "82 01 00"},
      {ord_u64(4294967295u), "84 FF FF FF FF"},
      {ord_u64(~uint64_t{0}), "88 FF FF FF FF FF FF FF FF"},
      {collection_key_prefix(0x08, CollectionId{1}), "08 81 01"},
      {entity_key(EntityId{CollectionId{1}, 1}), "40 81 01 81 01"},
      {layout_replica_key(5, 2), "00 F0 00 00 00 00 00 00 00 11"},
      {collection_replica_key(0x01, CollectionId{7}, 2), "01 02 81 07"},
      {vector_sidecar_key(EntityId{CollectionId{1}, 3}, 2), "60 81 01 81 03 81 02"},
      {collection_header_key(1), "00 00 01"},
      {collection_name_key(std::nullopt, "ab"), "10 61 62"},
      {collection_name_key(std::string_view("s"), "ab"), "10 FF 73 FF 61 62"},
      {qualified_name_key("s"), "10 FF 73"},
      {index_descriptor_key(IndexId{9}, 2), "03 02 81 09"},
      {collection_index_key(CollectionId{1}, IndexId{2}), "05 81 01 81 02"},
      {index_name_key(CollectionId{1}, "i"), "11 81 01 69"},
      {posting_key(IndexId{3}, Buf{0x00}, 4), "70 81 03 00 81 04"},
      {exact_locator_key(IndexId{3}, 4), "73 81 03 81 04"},
      {graph_name_descriptor_key(1, 2, 3), "07 01 02 81 03"},
      {edge_record_key(
           kPrimaryEdgeTag,
           EdgeKey{{CollectionId{1}, 2}, GraphContextId{0}, EdgeTypeId{3}, {CollectionId{4}, 5}},
           7),
       "71 81 01 81 02 81 00 81 03 81 04 81 05 81 07"},
      {edge_record_key(
           kReverseEdgeTag,
           EdgeKey{{CollectionId{1}, 2}, GraphContextId{0}, EdgeTypeId{3}, {CollectionId{4}, 5}},
           0),
       "72 81 04 81 05 81 00 81 03 81 01 81 02"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(c.key), c.bytes);
  // Byte order has to follow number order, also where the width grows: 81 FF sorts before 82 01
  // 00. The last value is one below the maximum, so a + 1 does not wrap.
  for (uint64_t a : {0ull, 1ull, 255ull, 256ull, 65535ull, 1ull << 32, ~0ull - 1})
    EXPECT_LT(ord_u64(a), ord_u64(a + 1));
}

TEST(CatalogKeys, EntityKeyDecoder) {
  EXPECT_EQ(*decode_entity_key(Buf{0x40, 0x81, 0x01, 0x82, 0x01, 0x00}),
            (EntityId{CollectionId{1}, 256}));
  // Each key breaks one rule: the tag, a collection or sequence of 0, a byte left over, a
  // collection of 2^32 that does not fit its 32-bit id, a leading zero byte (82 00 01 for 1), a
  // key cut short, an integer tag below 0x80, and a width above eight.
  struct Case {
    Buf key;
    const char* text;
  } cases[] = {
      {{}, "entity key tag"},
      {{0x41, 0x81, 0x01, 0x81, 0x01}, "entity key tag"},
      {{0x40, 0x81, 0x01, 0x81, 0x00}, "entity identity"},
      {{0x40, 0x81, 0x00, 0x81, 0x01}, "entity identity"},
      {{0x40, 0x81, 0x01, 0x81, 0x01, 0x00}, "entity identity"},
      {{0x40, 0x85, 0x01, 0x00, 0x00, 0x00, 0x00, 0x81, 0x01},
       "out of range integral type conversion attempted"},
      {{0x40, 0x82, 0x00, 0x01, 0x81, 0x01}, "noncanonical integer key"},
      {{0x40, 0x81}, "truncated integer key"},
      {{0x40, 0x79}, "integer key tag"},
      {{0x40, 0x89, 0x01}, "integer key width"},
  };
  for (const Case& c : cases) {
    auto r = decode_entity_key(c.key);
    ASSERT_FALSE(r) << hex(c.key);
    EXPECT_EQ(r.error().kind(), Error::Kind::Corrupt);
    EXPECT_EQ(r.error().message(), c.text) << hex(c.key);
  }
}

// A scalar posting key past 'p' ord(index) splits where the value's scalar key ends, and its
// sequence part is one ord(n) filling the rest.
TEST(CatalogKeys, ScalarPostingKeySplit) {
  // 300 is 01 2C, so the index takes two bytes and the prefix is longer than for a small index.
  const IndexId index{300};
  EXPECT_EQ(hex(scalar_posting_prefix(index)), "70 82 01 2C");
  // The second Text value contains 00 FF before its closing 00 00, so a split that stopped at the
  // first zero byte would cut it in the middle.
  struct Good {
    ScalarKind kind;
    Buf value;
    uint64_t sequence;
  } good[] = {
      {ScalarKind::Text, {0x00}, 1},
      {ScalarKind::Text, {0x04, 0x61, 0x00, 0xFF, 0x00, 0x00}, 256},
      {ScalarKind::Int, {0x05, 0x80, 0, 0, 0, 0, 0, 0, 0x07}, 0},
      {ScalarKind::Bool, {0x01, 0x01}, ~uint64_t{0}},
  };
  for (const Good& c : good) {
    Buf key = posting_key(index, c.value, c.sequence);
    ASSERT_TRUE(key_has_prefix(key, scalar_posting_prefix(index)));
    // The split is given only what follows the prefix; it needs the declared kind to know where
    // the value ends and the sequence begins.
    auto parts =
        split_posting_key(kernel::Bytes(key).subspan(scalar_posting_prefix(index).size()), c.kind);
    ASSERT_TRUE(parts) << hex(key);
    EXPECT_EQ(Buf(parts->value.begin(), parts->value.end()), c.value) << hex(key);
    EXPECT_EQ(posting_sequence(parts->sequence), c.sequence) << hex(key);
  }
  // Past the prefix: a value key that does not decode under the kind.
  struct BadValue {
    ScalarKind kind;
    Buf rest;
    const char* text;
  } bad_values[] = {
      {ScalarKind::Int, {}, "missing scalar key tag"},
      {ScalarKind::Int, {0x05, 0x80, 0x00, 0x81, 0x01}, "truncated scalar numeric key"},
      {ScalarKind::Int,
       {0x04, 0x61, 0x00, 0x00, 0x81, 0x01},
       "scalar key tag does not match declared kind"},
      {ScalarKind::Text, {0x04, 0x61, 0x81, 0x01}, "unterminated scalar Text key"},
  };
  // The second key has too few bytes for a number: the tag and eight more are needed, as in the
  // good Int case. The third is a complete Text key that fails only because Int was declared.
  for (const BadValue& c : bad_values) {
    auto parts = split_posting_key(c.rest, c.kind);
    ASSERT_FALSE(parts) << hex(c.rest);
    EXPECT_EQ(parts.error().kind(), Error::Kind::Corrupt);
    EXPECT_EQ(parts.error().message(), c.text) << hex(c.rest);
  }
  // A key that ends with its value holds no sequence; the split still answers the value.
  Buf value_only = {0x01, 0x00};
  // Splitting does not check the sequence part. That is left to posting_sequence, so a caller that
  // needs only the value can go without it.
  auto parts = split_posting_key(value_only, ScalarKind::Bool);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->value.size(), 2u);
  // In the last case 81 01 is a complete integer, and the byte after it makes the part invalid.
  struct BadSequence {
    Buf part;
    const char* text;
  } bad_sequences[] = {
      {{}, "truncated integer key"},
      {{0x82, 0x01}, "truncated integer key"},
      {{0x82, 0x00, 0x01}, "noncanonical integer key"},
      {{0x05}, "integer key tag"},
      {{0x81, 0x01, 0x00}, "scalar posting key fields"},
  };
  for (const BadSequence& c : bad_sequences) {
    auto sequence = posting_sequence(c.part);
    ASSERT_FALSE(sequence) << hex(c.part);
    EXPECT_EQ(sequence.error().kind(), Error::Kind::Corrupt);
    EXPECT_EQ(sequence.error().message(), c.text) << hex(c.part);
  }
}

// Three header copies in a map standing in for the main tree.
struct Copies {
  std::map<Buf, Buf> kv;
  // Keys whose lookup fails with a kernel error. They take precedence over kv, so a test can make
  // a stored copy unreadable without removing it.
  std::map<Buf, KernelError> failing;
  MainTreeLookup lookup() {
    // The closure refers to this object, so it must not outlive it. A key that is not stored is an
    // empty optional and not an error, which keeps a missing copy apart from a failed read.
    return [this](kernel::Bytes key) -> Result<kernel::KResult<std::optional<Buf>>> {
      Buf k(key.begin(), key.end());
      if (auto f = failing.find(k); f != failing.end())
        return kernel::KResult<std::optional<Buf>>(std::unexpected(f->second));
      auto it = kv.find(k);
      if (it == kv.end()) return kernel::KResult<std::optional<Buf>>(std::optional<Buf>());
      return kernel::KResult<std::optional<Buf>>(std::optional<Buf>(it->second));
    };
  }
  // Builds a fresh lookup per call and goes through the shared agreement read, so a change to
  // either map shows at the next read.
  Result<CollectionHeader> read() {
    return read_replicated<CollectionHeader>(lookup(), collection_header_key,
                                             decode_collection_header);
  }
};

// Two results with different numbers are both intact, which is what a conflict between copies
// needs.
Buf header_record(uint32_t next_collection) {
  CollectionHeader h;
  h.next_collection_id = next_collection;
  return *encode_collection_header(h);
}

// The last four bytes hold a little-endian CRC32C of the 2077 before them. After an edit it has to
// be renewed, or the record would count as damaged before the edited field is looked at.
void reseal(Buf& record) {
  kernel::store_le<uint32_t>(record.data() + 2077, kernel::crc32c(record.data(), 2077));
}

TEST(ReplicatedRecord, AgreementRule) {
  Copies c;
  // Copy 0 missing, copy 1 damaged, copy 2 good: copy 2 answers.
  Buf flipped = header_record(5);
  // One flipped bit without a reseal, so the checksum no longer matches.
  flipped[12] ^= 0x04;
  c.kv[collection_header_key(1)] = flipped;
  c.kv[collection_header_key(2)] = header_record(5);
  ASSERT_TRUE(c.read());
  EXPECT_EQ(c.read()->next_collection_id, 5u);
  // A damaged page counts as a damaged copy; another kernel error ends the read.
  c.failing.emplace(collection_header_key(1), KernelError::corrupt(9, "page checksum"));
  EXPECT_TRUE(c.read());
  c.failing.clear();
  // Copy 2 is still good, but the failure at copy 0 is not about that copy's content, so the read
  // does not go on to the others.
  c.failing.emplace(collection_header_key(0), KernelError::store_poisoned());
  EXPECT_EQ(c.read().error().display(), "Kernel(StorePoisoned)");
  c.failing.clear();
  // Copies 0 and 2 agree, copy 1 intact but different: a conflict even against the majority.
  c.kv[collection_header_key(0)] = header_record(5);
  c.kv[collection_header_key(1)] = header_record(6);
  EXPECT_EQ(c.read().error().message(), "conflicting metadata copies");
  // With no copy stored at all, the message is the same as for copies that are all damaged.
  c.kv.clear();
  EXPECT_EQ(c.read().error().message(), "all metadata copies missing or damaged");
  // A newer version of the record ends the read even beside a good copy.
  Buf newer = header_record(5);
  // Byte 6 is the version digit at the end of the magic, Z7COLL3. Resealing below makes this an
  // intact record of an unknown version.
  newer[6] = '3';
  reseal(newer);
  c.kv[collection_header_key(0)] = header_record(5);
  c.kv[collection_header_key(1)] = newer;
  auto r = c.read();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::Unsupported);
  EXPECT_EQ(r.error().message(),
            "typed-collection header version Z7COLL3 is newer than this binary");
  // Without a reseal the same record is only damaged: the checksum is tested before the version,
  // so a broken record is not mistaken for a newer one.
  newer[100] ^= 1;
  EXPECT_EQ(decode_collection_header(newer).error().message(), "metadata checksum/magic/size");
}

Buf header_payload_record(const MetadataMagic& magic, const Buf& payload) {
  return *encode_metadata_record(magic, payload);
}

// Lays out a header payload by hand, so that it can carry policies the decoder must refuse. The
// counters take 8 bytes in the first form and 28 in the second, where the index count at offset 24
// stays 0. The policy's magic and six 8-byte values follow, giving 64 or 84 bytes.
Buf policy_payload(bool second, ResourcePolicyBlock p) {
  Buf out(second ? 28 : 8, 0);
  kernel::store_be<uint32_t>(out.data(), 1);
  kernel::store_be<uint32_t>(out.data() + 4, 1);
  if (second) {
    kernel::store_be<uint64_t>(out.data() + 8, 1);
    kernel::store_be<uint64_t>(out.data() + 16, 1);
  }
  const char* magic = "Z7LIMIT1";
  out.insert(out.end(), magic, magic + 8);
  for (uint64_t v :
       {p.data_bytes, p.wal_bytes, p.tracked_pages, p.readers, p.record_limit, p.further_bytes}) {
    uint8_t b[8];
    kernel::store_u64(b, v);
    out.insert(out.end(), b, b + 8);
  }
  return out;
}

TEST(CollectionHeaderRecord, PolicyAndFeatureRules) {
  // The baseline: each case below differs from it in one field, so the expected message belongs to
  // that field alone.
  ResourcePolicyBlock ok{12288, 8192, 1, 1, 4096, 0};
  auto accepted =
      decode_collection_header(header_payload_record(kHeaderMagic1, policy_payload(false, ok)));
  ASSERT_TRUE(accepted) << accepted.error().display();
  EXPECT_EQ(accepted->policy->reader_bound, 1u);
  // Limits are tested just past their edge where they have one: 9 readers against 8 slots, and
  // 16777217 WAL bytes, one over 16 MiB. The largest further_bytes cannot be added to the other
  // sizes without overflowing 64 bits.
  struct Case {
    ResourcePolicyBlock policy;
    const char* text;
    Error::Kind kind;
  } cases[] = {
      {{12288, 8192, 1, 1, 4097, 0}, "invalid resource limits", Error::Kind::Corrupt},
      {{12289, 8192, 1, 1, 4096, 0}, "invalid resource limits", Error::Kind::Corrupt},
      {{12288, 8192, 0, 1, 4096, 0}, "invalid resource limits", Error::Kind::Corrupt},
      {{12288, 8192, 1, 9, 4096, 0},
       "page-WAL bounds readers to eight slots",
       Error::Kind::Unsupported},
      {{12288, 16777217, 1, 1, 4096, 0},
       "page-WAL bounds wal_bytes to 16 MiB",
       Error::Kind::Unsupported},
      {{12288, 8192, uint64_t{1} << 32, 1, 4096, 0},
       "resource policy overflow",
       Error::Kind::Corrupt},
      {{12288, 8192, 1, 1, 4096, ~uint64_t{0}}, "total byte limit overflow", Error::Kind::Corrupt},
  };
  for (const Case& c : cases) {
    auto r = decode_collection_header(
        header_payload_record(kHeaderMagic2, policy_payload(true, c.policy)));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind(), c.kind) << c.text;
    EXPECT_EQ(r.error().message(),
              std::string("persisted resource policy: ResourceLimit(\"") + c.text + "\")");
  }
  Buf bad_magic = policy_payload(false, ok);
  // In the first form the policy starts at byte 8, so this breaks the first letter of its magic.
  bad_magic[8] = 'X';
  EXPECT_EQ(
      decode_collection_header(header_payload_record(kHeaderMagic1, bad_magic)).error().message(),
      "persisted resource policy: ResourceLimit(\"damaged resource policy; use source-preserving "
      "recovery\")");

  // The second form with a policy reads back byte for byte, further bytes included.
  CollectionHeader h;
  h.next_collection_id = 3;
  h.next_layout_id = 4;
  // 0x1FFFFF has all 21 accepted feature bits set. The next index id is 7 with 6 indexes in use,
  // which is as many as ids 1 to 6 allow.
  h.index = IndexFields{0x1FFFFF, 7, 6};
  h.policy_block = ResourcePolicyBlock{16384, 65536, 100, 8, 4096, 12345};
  Buf record = *encode_collection_header(h);
  auto back = decode_collection_header(record);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, h);
  EXPECT_EQ(*encode_collection_header(*back), record);

  // Second-form counters without a policy. The arguments go in unchecked, so the decoder is what
  // refuses a bad combination.
  auto second = [](uint64_t features, uint64_t allocator, uint32_t count) {
    Buf p(28, 0);
    kernel::store_be<uint32_t>(p.data(), 1);
    kernel::store_be<uint32_t>(p.data() + 4, 1);
    kernel::store_be<uint64_t>(p.data() + 8, features);
    kernel::store_be<uint64_t>(p.data() + 16, allocator);
    kernel::store_be<uint32_t>(p.data() + 24, count);
    return decode_collection_header(header_payload_record(kHeaderMagic2, p));
  };
  // Bit 21 lies outside 0x1FFFFF, so it is an unknown feature.
  EXPECT_EQ(second(0x200001, 1, 0).error().message(), "logical index features 0x200001");
  // Bit 1 is a known feature but bit 0 is missing. A word of 1 passes this test, as the next case
  // shows by failing later.
  EXPECT_EQ(second(0x2, 1, 0).error().message(), "logical index features 0x2");
  // A next id of 3 leaves only ids 1 and 2 given out, too few for 3 indexes.
  EXPECT_EQ(second(1, 3, 3).error().message(), "index allocator/count");
  EXPECT_TRUE(second(0x1FFFFF, 1, 0));
  // The second counter is 1 and the first stays 0, which is not a valid next id.
  Buf zero(8, 0);
  kernel::store_be<uint32_t>(zero.data() + 4, 1);
  EXPECT_EQ(decode_collection_header(header_payload_record(kHeaderMagic1, zero)).error().message(),
            "header counters");
  EXPECT_EQ(
      decode_collection_header(header_payload_record(kHeaderMagic1, Buf(9, 1))).error().message(),
      "typed-collection header payload of 9 bytes is not implemented by this binary");
}

// An endpoint key puts the byte for the end between the edge type and the entity, so the entries
// of one type and one end lie together.
TEST(CatalogKeys, EndpointKeysAndPrefixBounds) {
  EXPECT_EQ(hex(endpoint_key(GraphContextId{0}, EdgeTypeId{3}, kDestinationEnd,
                             EntityId{CollectionId{4}, 5})),
            "7E 81 00 81 03 01 81 04 81 05");
  // The bound is the smallest key above all those with the prefix. Trailing FF bytes are dropped
  // and the last other byte is raised: 7E FF FF becomes 7F. With only FF bytes, or none, there is
  // nothing to raise and no bound exists.
  struct Case {
    Buf prefix;
    std::optional<Buf> bound;
  } cases[] = {
      {{0x71, 0x81, 0x01}, Buf{0x71, 0x81, 0x02}},
      {{0x7E, 0xFF, 0xFF}, Buf{0x7F}},
      {{0x00}, Buf{0x01}},
      {{0xFF, 0xFF}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(prefix_upper_bound(c.prefix), c.bound) << hex(c.prefix);
}

// The entry prefixes of the index families and the exact vector locator.
TEST(CatalogKeys, IndexFamilyKeys) {
  // The text term is closed by a 00 before its sequence. The vector field reference has fixed
  // widths, four bytes and two, and no length tags.
  struct Case {
    Buf key;
    const char* bytes;
  } cases[] = {
      {index_tag_key('w', IndexId{300}), "77 82 01 2C"},
      {text_posting_key(IndexId{3}, Buf{0x61, 0x62}, 5), "75 81 03 61 62 00 81 05"},
      {quantized_entry_prefix(IndexId{3}), "79 81 03"},
      {quantized_entry_key(IndexId{3}, 0), "79 81 03 81 00"},
      {vamana_node_key_prefix(IndexId{3}), "7D 81 03"},
      {vamana_adjacency_key_prefix(IndexId{3}), "7F 81 03"},
      {point_entry_prefix(IndexId{3}), "74 81 03"},
      {*encode_vector_field_ref(0x01020304, 65535), "01 02 03 04 FF FF"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(c.key), c.bytes);
  // 65535 is the largest ordinal that two bytes hold. One more is an error, because cutting it to
  // 0 would name another field.
  auto overflow = encode_vector_field_ref(1, 65536);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().display(), R"(Corrupt("vector field ordinal overflow"))");
}

}  // namespace catalog_keys_test
}  // namespace zorvial::engine
