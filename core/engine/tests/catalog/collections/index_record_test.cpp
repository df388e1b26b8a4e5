/*
 * Checks the stored form of an index descriptor on three levels: the payload bytes, the
 * checksummed envelope around them, and the three copies kept in the main tree. Small builders
 * make valid descriptors, and the tests then change one thing at a time to see which rule refuses
 * it and with what text. Damaged payloads are wrapped in a fresh envelope, so that they get past
 * the checksum and reach the field checks. The later tests read the copies, first over a plain map
 * and then through a real database, where the registry entry and poisoning also decide the result.
 */
#include "core/engine/src/catalog/collections/index_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine {
namespace index_record_test {

using Buf = std::vector<uint8_t>;
using kernel::Bytes;

// The version decides which parts are set: 1 has no tree, 2 and above have one without a page, 3
// adds the Lower expression and 4 a JSON member. The lengths of the name, 8 bytes, and the field,
// 5 bytes, are built into offsets in the tests below, so changing either string breaks them.
IndexDescriptor scalar(uint16_t version = 1) {
  IndexDescriptor d;
  d.id = IndexId{7};
  d.collection = CollectionId{3};
  d.family = IndexFamily::Scalar;
  d.version = version;
  d.kind = Kind{Kind::Text};
  d.name = "by_title";
  d.field = "title";
  if (version >= 2) d.tree = PerIndexTree{8, 0};
  if (version == 3) d.expression = IndexExpression{IndexExpression::Kind::Lower, ""};
  if (version == 4) d.expression = IndexExpression{IndexExpression::Kind::JsonMember, "city"};
  return d;
}

// Starts from the version 1 scalar descriptor and swaps in a kind that the family accepts; Scalar
// and Text fall to the default and keep the Text kind. Name and field stay the same, so the end of
// the payload has the same length in each family.
IndexDescriptor of_family(IndexFamily family, uint16_t version = 1) {
  IndexDescriptor d = scalar();
  d.family = family;
  d.version = version;
  switch (family) {
    case IndexFamily::ExactVector:
    case IndexFamily::QuantizedVector:
    case IndexFamily::VamanaGraph:
      d.kind = Kind::vector(3);
      break;
    case IndexFamily::SpatialPoint:
      d.kind = Kind{Kind::Point};
      break;
    case IndexFamily::SpatialGeometry:
      d.kind = Kind{Kind::Geo};
      break;
    default:
      break;
  }
  // A nonzero root page makes the round trip show that the page number is stored too, since
  // scalar() leaves it at 0.
  if (version == 2) d.tree = PerIndexTree{8, 77};
  return d;
}

// A refused descriptor is reported as a test failure and gives an empty buffer, so the caller goes
// on with no bytes.
Buf payload_of(const IndexDescriptor& d) {
  auto p = encode_index_descriptor_payload(d);
  EXPECT_TRUE(p) << p.error().display();
  return p ? *p : Buf{};
}

// Builds a valid envelope around any payload, even a damaged one. Passing another magic gives a
// well-formed record of a different kind or version.
Buf wrap(const Buf& payload, const MetadataMagic& magic = kIndexDescriptorMagic) {
  return *encode_metadata_record(magic, Bytes(payload.data(), payload.size()));
}

// Puts a fresh envelope around the payload before decoding. Without it, an edited payload would
// fail at the checksum and its own error text would not be reached.
Result<IndexDescriptor> decode_payload(const Buf& payload) {
  Buf record = wrap(payload);
  return decode_index_descriptor(Bytes(record.data(), record.size()));
}

// Joins the numeric kind and the message, so one comparison covers both; two errors with the same
// text but different kinds do not match.
std::string describe(const Error& e) {
  return std::to_string(static_cast<int>(e.kind())) + " " + e.message();
}

// Every family in every version it accepts, in every state, comes back as it was written.
TEST(IndexRecordTest, EveryFamilyAndVersionRoundTrips) {
  std::vector<IndexDescriptor> cases = {scalar(1), scalar(2), scalar(3), scalar(4)};
  for (Kind::Code code : {Kind::Int, Kind::Real, Kind::Bool}) {
    IndexDescriptor d = scalar(2);
    d.kind = Kind{code};
    d.unique = true;
    cases.push_back(d);
  }
  for (IndexFamily f :
       {IndexFamily::ExactVector, IndexFamily::SpatialPoint, IndexFamily::Text,
        IndexFamily::QuantizedVector, IndexFamily::SpatialGeometry, IndexFamily::VamanaGraph})
    cases.push_back(of_family(f));
  cases.push_back(of_family(IndexFamily::SpatialPoint, 2));
  // This case sits on the upper limits: dimension 16384 and a name of 128 bytes. Its field has
  // three characters in five bytes, which shows that non-ASCII text survives.
  IndexDescriptor wide = of_family(IndexFamily::VamanaGraph);
  wide.kind = Kind::vector(16384);
  wide.name = std::string(128, 'n');
  wide.field = "\xC3\xA9t\xC3\xA9";
  cases.push_back(wide);

  for (IndexDescriptor d : cases) {
    for (IndexState state : {IndexState::Building, IndexState::Ready, IndexState::Dropping}) {
      d.state = state;
      // The cursor is set only for Building. In the other states the writer stores zero, so a
      // cursor of 41 would not come back and the comparison below would fail.
      d.build_cursor = state == IndexState::Building ? 41 : 0;
      auto back = decode_payload(payload_of(d));
      ASSERT_TRUE(back) << d.name << " v" << d.version << ": " << back.error().display();
      EXPECT_TRUE(same_index_descriptor(*back, d)) << int(d.family) << " v" << d.version;
      // same_index_descriptor ignores the cursor outside Building, so these fields are also
      // compared one by one.
      EXPECT_EQ(back->kind, d.kind);
      EXPECT_EQ(back->build_cursor, d.build_cursor);
      EXPECT_EQ(back->tree, d.tree);
      EXPECT_EQ(back->expression, d.expression);
    }
  }
}

// The byte layout itself, so that an encoder and decoder that agree on a wrong offset fail.
TEST(IndexRecordTest, PayloadBytesFollowTheFormat) {
  IndexDescriptor d = scalar(4);
  d.state = IndexState::Building;
  // The bytes of the cursor, tree id and root page differ from one another, so a swapped byte
  // order or a shifted offset changes the result.
  d.build_cursor = 0x0102;
  d.unique = false;
  d.tree = PerIndexTree{0x0008, 0x0A0B0C0D};
  d.name = "ab";
  d.field = "c";
  d.expression->member = "m";
  Buf expected = {0, 0, 0,    0,    0,    0,    0,   7,     // index id
                  0, 0, 0,    3,                            // collection id
                  1, 0, 4,                                  // scalar, version 4
                  4, 0,                                     // text, not unique
                  0, 0, 0,    0,    0,    0,    0,   1, 2,  // Building, cursor
                  0, 8, 0x0A, 0x0B, 0x0C, 0x0D,             // tree tail
                  0, 2, 'a',  'b',  0,    1,    'c',        // name, field
                  2, 0, 1,    'm'};                         // JsonMember "m"
  EXPECT_EQ(payload_of(d), expected);

  // Each family's option bytes between the version and the state byte.
  struct Options {
    // The bytes are compared from offset 15, after the index id in 0..8, the collection id in
    // 8..12, the family in 12 and the version in 13..15.
    IndexFamily family;
    Buf bytes;
  } options[] = {
      {IndexFamily::ExactVector, {0, 0, 0, 3, 0}},
      {IndexFamily::SpatialPoint, {16, 1, 1, 0}},
      {IndexFamily::Text, {0, 1, 17, 0, 0, 0, 1, 0}},
      {IndexFamily::QuantizedVector, {0, 0, 0, 3, 1, 0}},
      {IndexFamily::SpatialGeometry, {12, 8, 0, 8, 0}},
      {IndexFamily::VamanaGraph, {0, 0, 0, 3, 1, 1, 48, 0, 120, 0}},
  };
  for (const Options& o : options) {
    Buf p = payload_of(of_family(o.family));
    EXPECT_EQ(p[12], index_family_code(o.family));
    EXPECT_EQ(Buf(p.begin() + 15, p.begin() + 15 + static_cast<long>(o.bytes.size())), o.bytes)
        << int(o.family);
    // The state byte follows, then the cursor, then the name.
    size_t fixed = 15 + o.bytes.size() + 9;
    EXPECT_EQ(p.size(), fixed + 2 + 8 + 2 + 5) << int(o.family);
  }
  // Scalar types are alphabetical on disk.
  Kind::Code codes[] = {Kind::Bool, Kind::Int, Kind::Real, Kind::Text};
  // The stored byte follows the order in codes: 1 is Bool, 2 Int, 3 Real and 4 Text.
  for (uint8_t stored = 1; stored <= 4; ++stored) {
    IndexDescriptor s = scalar();
    s.kind = Kind{codes[stored - 1]};
    EXPECT_EQ(payload_of(s)[15], stored);
  }
}

TEST(IndexRecordTest, ReadyStoresAZeroCursor) {
  IndexDescriptor d = scalar(2);
  d.state = IndexState::Ready;
  // The writer does not refuse a leftover cursor but stores zero. That matters because the decoder
  // rejects a Ready record whose cursor is not zero.
  d.build_cursor = 99;
  auto back = decode_payload(payload_of(d));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->build_cursor, 0u);
  EXPECT_TRUE(same_index_descriptor(*back, d));  // the cursor counts only while Building
  d.state = IndexState::Building;
  EXPECT_FALSE(same_index_descriptor(*back, d));
}

// Each change receives a fresh, valid version 1 scalar descriptor and may replace it completely.
// Where a descriptor breaks several rules, the expected text shows which check comes first, so
// reordering the checks in the writer can fail this test.
TEST(IndexRecordTest, WriterRefusesInItsOrder) {
  struct Case {
    const char* text;
    std::function<void(IndexDescriptor&)> change;
  } cases[] = {
      {"only scalar and spatial indexes own a tree",
       [](IndexDescriptor& d) {
         // Version 2 and a tree agree with each other, so it is the family alone that is refused.
         d = of_family(IndexFamily::Text);
         d.version = 2;
         d.tree = PerIndexTree{8, 0};
       }},
      {"index descriptor version does not match its tree",
       [](IndexDescriptor& d) { d.version = 2; }},
      {"index descriptor version does not match its tree",
       [](IndexDescriptor& d) {
         // The mirror image of the case before: a tree is present, but version 1 has no place to
         // store it.
         d.tree = PerIndexTree{8, 0};
       }},
      {"index descriptor version does not match its tree",
       [](IndexDescriptor& d) {
         d.version = 0;
         d.tree = PerIndexTree{8, 0};
       }},
      {"an expression index is a version-3 or version-4 scalar descriptor and nothing else",
       [](IndexDescriptor& d) { d = scalar(3), d.version = 4; }},
      {"an expression index is a version-3 or version-4 scalar descriptor and nothing else",
       [](IndexDescriptor& d) { d = scalar(2), d.expression = IndexExpression{}; }},
      {"an expression index is a version-3 or version-4 scalar descriptor and nothing else",
       [](IndexDescriptor& d) { d = scalar(2), d.version = 5; }},
      {"an expression index is a version-3 or version-4 scalar descriptor and nothing else",
       [](IndexDescriptor& d) {
         // A spatial point index may own a tree at version 2, but version 3 means an expression,
         // and that is reserved for scalar indexes even when the expression is present.
         d = of_family(IndexFamily::SpatialPoint, 2);
         d.version = 3;
         d.expression = IndexExpression{};
       }},
      {"scalar index requires bool/int/real/text",
       [](IndexDescriptor& d) { d.kind = Kind{Kind::Json}; }},
      {"exact vector index requires a vector field",
       [](IndexDescriptor& d) {
         d = of_family(IndexFamily::ExactVector), d.kind = Kind{Kind::Text};
       }},
      {"quantized vector index requires a vector field",
       [](IndexDescriptor& d) {
         d = of_family(IndexFamily::QuantizedVector), d.kind = Kind{Kind::Point};
       }},
      {"vamana graph index requires a vector field",
       [](IndexDescriptor& d) {
         d = of_family(IndexFamily::VamanaGraph), d.kind = Kind{Kind::Int};
       }},
      {"invalid exact vector descriptor options",
       [](IndexDescriptor& d) {
         d = of_family(IndexFamily::ExactVector), d.kind = Kind::vector(0);
       }},
      {"invalid quantized vector descriptor options",
       [](IndexDescriptor& d) {
         // One more than the largest dimension that the round trip accepts, 16384; dimension 0
         // above is the other end of the range.
         d = of_family(IndexFamily::QuantizedVector), d.kind = Kind::vector(16385);
       }},
      {"invalid vamana graph descriptor options",
       [](IndexDescriptor& d) { d = of_family(IndexFamily::VamanaGraph), d.unique = true; }},
      {"spatial point index requires a non-unique Point field",
       [](IndexDescriptor& d) { d = of_family(IndexFamily::SpatialPoint), d.unique = true; }},
      {"text index requires a non-unique Text field",
       [](IndexDescriptor& d) { d = of_family(IndexFamily::Text), d.kind = Kind{Kind::Json}; }},
      {"spatial geometry index requires a non-unique Geo field",
       [](IndexDescriptor& d) {
         d = of_family(IndexFamily::SpatialGeometry), d.kind = Kind{Kind::Point};
       }},
      {"per-index tree id 0/1 is reserved",
       [](IndexDescriptor& d) { d = scalar(2), d.tree->tree_id = 1; }},
      {"per-index tree id 0/1 is reserved",
       [](IndexDescriptor& d) {
         d = of_family(IndexFamily::SpatialPoint, 2), d.tree->tree_id = 0;
       }},
      {"index name and field require 1..128 UTF-8 bytes", [](IndexDescriptor& d) { d.name = ""; }},
      {"index name and field require 1..128 UTF-8 bytes",
       [](IndexDescriptor& d) { d.field = std::string(129, 'f'); }},
      {"index name and field require 1..128 UTF-8 bytes",
       [](IndexDescriptor& d) { d.name = "a\xFF"; }},
      {"a JSON member name requires 1..128 UTF-8 bytes",
       [](IndexDescriptor& d) { d = scalar(4), d.expression->member = ""; }},
      {"a JSON member name requires 1..128 UTF-8 bytes",
       [](IndexDescriptor& d) { d = scalar(4), d.expression->member = std::string(129, 'm'); }},
  };
  for (const Case& c : cases) {
    IndexDescriptor d = scalar();
    c.change(d);
    auto checked = check_index_descriptor(d);
    ASSERT_FALSE(checked) << c.text;
    EXPECT_EQ(checked.error().kind(), Error::Kind::InvalidInput);
    EXPECT_EQ(checked.error().message(), c.text);
    // The encoder applies the same check, so a refused descriptor yields no bytes that could be
    // stored.
    EXPECT_FALSE(encode_index_descriptor_payload(d));
  }
  // The plain version 3 descriptor passes, which shows that the refusals above come from the
  // changes.
  EXPECT_TRUE(check_index_descriptor(scalar(3)));
}

// The tail is appended to what the buffer already holds, here the byte 9: two bytes of tree id,
// then four of root page, high byte first. Version 1 appends nothing.
TEST(IndexRecordTest, TreeTailIsAppendedOnlyForTreeVersions) {
  Buf out = {9};
  ASSERT_TRUE(encode_index_tree_tail(out, scalar(1)));
  EXPECT_EQ(out, Buf{9});
  IndexDescriptor d = scalar(2);
  d.tree = PerIndexTree{0x0102, 0x03040506};
  ASSERT_TRUE(encode_index_tree_tail(out, d));
  EXPECT_EQ(out, (Buf{9, 1, 2, 3, 4, 5, 6}));
  // The tree is still set while the version says there is none, so the function refuses instead of
  // dropping the tree silently.
  d.version = 1;
  EXPECT_EQ(encode_index_tree_tail(out, d).error().message(),
            "index descriptor version does not match its tree");
}

// The length is two bytes, high byte first, and the position moves past each string read: 0 to 4
// for "hi", then 4 to 7 for "x". The last read finds one byte where the length needs two, so it
// fails and leaves the position at 7.
TEST(IndexRecordTest, IndexStringsAreLengthPrefixedUtf8) {
  Buf p = {0, 2, 'h', 'i', 0, 1, 'x', 0};
  size_t at = 0;
  EXPECT_EQ(*decode_index_string(Bytes(p), at), "hi");
  EXPECT_EQ(at, 4u);
  EXPECT_EQ(*decode_index_string(Bytes(p), at), "x");
  EXPECT_EQ(at, 7u);
  EXPECT_EQ(decode_index_string(Bytes(p), at).error().message(), "index string size");
  EXPECT_EQ(at, 7u);
}

// Every decoder text, each from one change to a valid payload or record.
TEST(IndexRecordTest, DecoderRefusesEveryDamageWithItsText) {
  using K = Error::Kind;
  const Buf v1 = payload_of(scalar(1));  // L = 26: state at 17, cursor 18..26, name at 26
  // The tree tail pushes the name from 26 to 32, so an offset taken from v1 is right in v2 only up
  // to 26.
  const Buf v2 = payload_of(scalar(2));  // tree tail 26..32, name at 32
  const Buf v3 = payload_of(scalar(3));
  // Version 4 ends in seven bytes: the expression code, a two-byte length and the four bytes of
  // "city". The length therefore starts six bytes before the end, which is where the case of the
  // too-long member writes 200.
  const Buf v4 = payload_of(scalar(4));
  // Overwrites bytes in place and keeps the length, so later fields do not move. The payload comes
  // in by value, which leaves v1 to v4 intact for the other cases.
  auto edit = [](Buf p, size_t at, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), p.begin() + static_cast<long>(at));
    return p;
  };
  // Shortens the payload to a given size, so the size picks the field that goes missing. In v1 the
  // name starts at 26 and its text ends at 36: a cut to 27 leaves half a length, 30 leaves two of
  // eight name bytes, and 36 leaves no field.
  auto cut = [](Buf p, size_t size) {
    p.resize(size);
    return p;
  };
  auto append = [](Buf p, std::initializer_list<uint8_t> bytes) {
    p.insert(p.end(), bytes);
    return p;
  };
  // v3 ends in the Lower code; replaced by a member it reads as version 3 with code 2.
  Buf v3_member = cut(v3, v3.size() - 1);
  v3_member.insert(v3_member.end(), {2, 0, 1, 'm'});
  // Takes off the whole seven-byte member expression and puts the one-byte Lower code in its
  // place, so the record claims version 4 but holds what belongs to version 3.
  Buf v4_lower = cut(v4, v4.size() - 7);
  v4_lower.push_back(1);
  struct Case {
    const char* what;
    Buf payload;
    // Unsupported is expected for family, version, option, state and expression codes that the
    // decoder does not take. Corrupt is expected for missing or extra bytes, bad dimensions,
    // reserved tree ids, bad strings and zero ids. Expression code 0 is Corrupt, because versions
    // 3 and 4 must have an expression, while code 3 is Unsupported.
    K kind;
    std::string text;
  } cases[] = {
      {"short", cut(v1, 14), K::Corrupt, "short index descriptor"},
      {"family 8", edit(v1, 12, {8}), K::Unsupported, "index family 8 encoding 1"},
      {"family 0", edit(v1, 12, {0}), K::Unsupported, "index family 0 encoding 1"},
      {"exact v2", edit(payload_of(of_family(IndexFamily::ExactVector)), 13, {0, 2}),
       K::Unsupported, "index family 2 encoding 2"},
      {"scalar v5", edit(v1, 13, {0, 5}), K::Unsupported, "index family 1 encoding 5"},
      {"scalar v0", edit(v1, 13, {0, 0}), K::Unsupported, "index family 1 encoding 0"},
      {"point v3", edit(payload_of(of_family(IndexFamily::SpatialPoint, 2)), 13, {0, 3}),
       K::Unsupported, "index family 3 encoding 3"},
      {"scalar type 0", edit(v1, 15, {0}), K::Unsupported, "index scalar type"},
      {"scalar type 5", edit(v1, 15, {5}), K::Unsupported, "index scalar type"},
      {"uniqueness", edit(v1, 16, {2}), K::Unsupported, "index uniqueness option"},
      {"exact dimension 0", edit(payload_of(of_family(IndexFamily::ExactVector)), 15, {0, 0, 0, 0}),
       K::Corrupt, "exact vector index dimension"},
      {"quantized dimension",
       edit(payload_of(of_family(IndexFamily::QuantizedVector)), 15, {0, 0, 0x40, 1}), K::Corrupt,
       "quantized vector index dimension"},
      // The dimension is checked before the other option bytes.
      {"vamana dimension first",
       edit(payload_of(of_family(IndexFamily::VamanaGraph)), 15, {0, 0, 0, 0, 2}), K::Corrupt,
       "vamana graph index dimension"},
      {"exact options", edit(payload_of(of_family(IndexFamily::ExactVector)), 19, {1}),
       K::Unsupported, "exact vector index options"},
      {"quantizer", edit(payload_of(of_family(IndexFamily::QuantizedVector)), 19, {2}),
       K::Unsupported, "quantized vector quantizer/options"},
      {"vamana alpha", edit(payload_of(of_family(IndexFamily::VamanaGraph)), 23, {121}),
       K::Unsupported, "vamana graph quantizer/version/degree/alpha/options"},
      {"grid", edit(payload_of(of_family(IndexFamily::SpatialPoint)), 15, {15}), K::Unsupported,
       "spatial point index grid/CRS/metric/options"},
      {"unicode", edit(payload_of(of_family(IndexFamily::Text)), 17, {16}), K::Unsupported,
       "text analyzer/Unicode/BM25/options"},
      {"cell budget", edit(payload_of(of_family(IndexFamily::SpatialGeometry)), 18, {9}),
       K::Unsupported, "spatial geometry ladder/cell-budget/options"},
      {"short tail", cut(v2, 31), K::Corrupt, "short per-index tree descriptor tail"},
      {"tree id 1", edit(v2, 26, {0, 1}), K::Corrupt, "per-index tree id 0/1 is reserved"},
      {"state 3", edit(v1, 17, {3}), K::Unsupported, "index lifecycle state/cursor"},
      {"ready with cursor", edit(v1, 17, {1, 0, 0, 0, 0, 0, 0, 0, 1}), K::Unsupported,
       "index lifecycle state/cursor"},
      {"dropping with cursor", edit(v1, 17, {2, 0, 0, 0, 0, 0, 0, 0, 1}), K::Unsupported,
       "index lifecycle state/cursor"},
      {"no name length", cut(v1, 27), K::Corrupt, "index string size"},
      {"name length 0", edit(v1, 26, {0, 0}), K::Corrupt, "index name/field length"},
      {"name length 129", edit(v1, 26, {0, 129}), K::Corrupt, "index name/field length"},
      {"name cut", cut(v1, 30), K::Corrupt, "index string bytes"},
      {"name not utf-8", edit(v1, 28, {0xFF}), K::Corrupt,
       "invalid utf-8 sequence of 1 bytes from index 0"},
      {"field not utf-8", edit(v1, 38, {0xE2, 0x82}), K::Corrupt,
       "invalid utf-8 sequence of 2 bytes from index 0"},
      {"no field", cut(v1, 36), K::Corrupt, "index string size"},
      {"no expression byte", cut(v3, v3.size() - 1), K::Corrupt, "index expression tail"},
      {"expression code 0", edit(v3, v3.size() - 1, {0}), K::Corrupt,
       "version-3/4 index descriptor without an expression"},
      {"expression code 3", edit(v3, v3.size() - 1, {3}), K::Unsupported, "index expression"},
      {"member too long", edit(v4, v4.size() - 6, {0, 200}), K::Corrupt, "index name/field length"},
      {"v3 with a member", v3_member, K::Unsupported, "index expression encoding version"},
      {"v4 with lower", v4_lower, K::Unsupported, "index expression encoding version"},
      {"trailing byte", append(v2, {0}), K::Corrupt, "index descriptor identity/trailing bytes"},
      {"v1 with a tree tail", append(v1, {0, 8, 0, 0, 0, 0}), K::Corrupt,
       "index descriptor identity/trailing bytes"},
      {"index id 0", edit(v1, 7, {0}), K::Corrupt, "index descriptor identity/trailing bytes"},
      {"collection id 0", edit(v1, 11, {0}), K::Corrupt,
       "index descriptor identity/trailing bytes"},
  };
  for (IndexFamily f :
       {IndexFamily::Scalar, IndexFamily::ExactVector, IndexFamily::SpatialPoint, IndexFamily::Text,
        IndexFamily::QuantizedVector, IndexFamily::SpatialGeometry, IndexFamily::VamanaGraph}) {
    Buf p = payload_of(of_family(f));
    // Takes off the 17 bytes of the two strings with their length prefixes, which leaves the part
    // whose size the family sets. For a scalar that is 43 - 17 = 26 bytes, and the cut to 25 below
    // loses the last cursor byte.
    size_t fixed = p.size() - 2 - 8 - 2 - 5;
    // The array is indexed by the enum value and not by the stored family code, so its order has
    // to follow the enum; a new family needs an entry in the list above and a name here.
    const char* names[] = {"scalar",           "exact vector",     "spatial point", "text",
                           "quantized vector", "spatial geometry", "vamana graph"};
    auto r = decode_payload(cut(p, fixed - 1));
    ASSERT_FALSE(r);
    EXPECT_EQ(describe(r.error()),
              describe(Error::corrupt(std::string("short ") + names[static_cast<int>(f)] +
                                      " index descriptor")));
  }
  for (const Case& c : cases) {
    auto r = decode_payload(c.payload);
    ASSERT_FALSE(r) << c.what;
    // The kind is checked apart from the text, since a caller can treat an unsupported record
    // differently from a damaged one.
    EXPECT_EQ(r.error().kind(), c.kind) << c.what << ": " << r.error().display();
    EXPECT_EQ(r.error().message(), c.text) << c.what;
  }
}

TEST(IndexRecordTest, EnvelopeOfAnotherVersionIsUnsupported) {
  Buf payload = payload_of(scalar(1));
  // The envelope is valid in itself and carries the magic of another descriptor version, so the
  // answer is unsupported rather than damaged.
  Buf other = wrap(payload, metadata_magic("Z7IDX02"));
  auto r = decode_index_descriptor(Bytes(other));
  ASSERT_FALSE(r);
  EXPECT_EQ(describe(r.error()), describe(Error::unsupported("index descriptor envelope")));
  other[20] ^= 1;  // a damaged envelope of that version is damage, not a version
  EXPECT_EQ(decode_index_descriptor(Bytes(other)).error().message(),
            "metadata checksum/magic/size");
  // The magic of a different record type is not seen as another version of this one, and gives the
  // same error as a bad checksum.
  Buf foreign = wrap(payload, metadata_magic("Z7CAT01"));
  EXPECT_EQ(decode_index_descriptor(Bytes(foreign)).error().message(),
            "metadata checksum/magic/size");
  Buf short_record = wrap(payload);
  short_record.pop_back();
  EXPECT_EQ(decode_index_descriptor(Bytes(short_record)).error().message(),
            "metadata checksum/magic/size");
}

// The agreement read over a map of keys to values.
class ReplicaReadTest : public ::testing::Test {
 protected:
  // A missing key is a successful lookup with no value, not an error, so the reader can tell an
  // absent copy from a failed read. The function refers to the fixture's map, so it sees changes
  // made after it was created.
  MainTreeLookup lookup() {
    return [this](Bytes key) -> Result<kernel::KResult<std::optional<Buf>>> {
      auto it = tree_.find(Buf(key.begin(), key.end()));
      if (it == tree_.end()) return kernel::KResult<std::optional<Buf>>(std::nullopt);
      return kernel::KResult<std::optional<Buf>>(it->second);
    };
  }
  // The key comes from `under` and the payload from d, so a descriptor can be stored under an id
  // that is not its own.
  void put(uint8_t copy, const IndexDescriptor& d, IndexId under = IndexId{7}) {
    tree_[index_descriptor_key(under, copy)] = wrap(payload_of(d));
  }
  Result<IndexDescriptor> read() { return read_index_descriptor_replicas(lookup(), IndexId{7}); }

  std::map<Buf, Buf> tree_;
};

TEST_F(ReplicaReadTest, OneGoodCopyIsEnoughAndGoodCopiesMustAgree) {
  IndexDescriptor d = scalar(2);
  for (uint8_t copy = 0; copy < 3; ++copy) put(copy, d);
  // One flipped bit breaks the checksum of copy 1. It is skipped, and copies 0 and 2 still agree.
  tree_[index_descriptor_key(IndexId{7}, 1)][30] ^= 1;  // damaged
  ASSERT_TRUE(read());
  EXPECT_EQ(read()->name, "by_title");

  IndexDescriptor renamed = d;
  renamed.name = "other";
  // Copy 1 is still damaged, so the two good copies are now 0 and 2, and their names differ. The
  // reader does not choose between them but refuses.
  put(2, renamed);
  EXPECT_EQ(read().error().message(), "conflicting metadata copies");

  // A copy that names another index is damage.
  IndexDescriptor foreign = d;
  foreign.id = IndexId{8};
  // Replaces the renamed copy under the key of index 7 with a valid record that says 8. It counts
  // as damaged, not as a conflict, so copy 0 alone is enough.
  put(2, foreign);
  ASSERT_TRUE(read());
  // With copies 0 and 2 naming another index and copy 1 damaged, no good copy is left.
  put(0, foreign);
  EXPECT_EQ(read().error().message(), "all metadata copies missing or damaged");

  // A copy of an unknown version refuses at once, whatever the other copies hold.
  put(0, d);
  tree_[index_descriptor_key(IndexId{7}, 2)] = wrap(payload_of(d), metadata_magic("Z7IDX02"));
  EXPECT_EQ(describe(read().error()), describe(Error::unsupported("index descriptor envelope")));

  tree_.clear();
  EXPECT_EQ(read().error().message(), "all metadata copies missing or damaged");
}

TEST(IndexRecordDatabaseTest, WritesThreeCopiesAndReadsThemThroughTheRegistry) {
  testing::TempDir tmp;
  Database db = testing::open_ok(tmp.sub("db"));
  IndexDescriptor d = scalar(4);
  uint64_t generation = db.index_generation();

  IndexDescriptor bad = d;
  bad.kind = Kind{Kind::Geo};
  EXPECT_EQ(encode_index_descriptor(db, bad).error().message(),
            "scalar index requires bool/int/real/text");
  EXPECT_EQ(db.index_generation(), generation);  // refused before anything changed
  // The refusal comes before the first write: no copy was stored and the generation did not move.
  EXPECT_FALSE(*db.store().main_get(Bytes(index_descriptor_key(d.id, 0))));

  // An entry is placed in the cache so that the check below can show the write emptying it; a
  // stale descriptor left there could hide the new record.
  db.index_cache().borrow_mut()->push_back({d.id, d});
  ASSERT_TRUE(encode_index_descriptor(db, d));
  EXPECT_EQ(db.index_generation(), generation + 1);
  EXPECT_TRUE(db.index_cache().borrow()->empty());
  auto copy0 = *db.store().main_get(Bytes(index_descriptor_key(d.id, 0)));
  ASSERT_TRUE(copy0);
  for (uint8_t copy = 1; copy < 3; ++copy)
    EXPECT_EQ(*db.store().main_get(Bytes(index_descriptor_key(d.id, copy))), copy0);

  // All three copies are stored, but the index is not registered, so it counts as not found.
  // Writing a descriptor does not register its index; whoever creates one has to write the
  // registry entry too.
  EXPECT_EQ(describe(read_index_descriptor(db, d.id).error()), describe(Error::not_found("index")));
  Key registry = index_tag_key(kIndexRegistryTag, d.id);
  // Collection id 3 as four big-endian bytes, the same collection that scalar() puts into the
  // descriptor.
  const uint8_t owner[] = {0, 0, 0, 3};
  ASSERT_TRUE(db.store().main_put(Bytes(registry), Bytes(owner)));
  auto back = read_index_descriptor(db, d.id);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_TRUE(same_index_descriptor(*back, d));

  db.set_poisoned();
  EXPECT_EQ(read_index_descriptor(db, d.id).error().kind(), Error::Kind::Failed);
  EXPECT_EQ(encode_index_descriptor(db, d).error().kind(), Error::Kind::Failed);
  // The database's own flag has to be cleared first, because it answers Failed before the store is
  // reached. With only the store poisoned, the read passes on the kernel error StorePoisoned
  // instead.
  db.clear_poisoned();
  db.store().poison();
  auto poisoned = read_index_descriptor(db, d.id);
  ASSERT_EQ(poisoned.error().kind(), Error::Kind::Kernel);
  EXPECT_EQ(poisoned.error().kernel().kind(), KernelError::Kind::StorePoisoned);
}

}  // namespace index_record_test
}  // namespace zorvial::engine
