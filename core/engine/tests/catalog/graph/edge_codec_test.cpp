// The edge record key and properties codecs, and the point reads of one edge's records and of
// a graph context's name.
#include "core/engine/src/catalog/graph/edge_codec.h"

#include <gtest/gtest.h>

#include <map>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_lookups.h"
#include "core/engine/src/catalog/graph/graph_records.h"

namespace zorvial::engine {
namespace edge_codec_test {

using Buf = std::vector<uint8_t>;

// The six ids are all different, so a codec that swaps two fields can't pass. Each fits one byte,
// which makes the primary key 13 bytes: the tag, then a width byte and a value byte per field.
const EdgeKey kEdge{{CollectionId{1}, 2}, GraphContextId{3}, EdgeTypeId{4}, {CollectionId{5}, 6}};

TEST(EdgeKeyCodec, BothTagsRoundTripWithAndWithoutId) {
  for (uint8_t tag : {kPrimaryEdgeTag, kReverseEdgeTag}) {
    // Id 0 means no id and adds nothing to the key. The largest 64-bit value covers the widest
    // integer.
    for (uint64_t id : {uint64_t{0}, uint64_t{7}, ~uint64_t{0}}) {
      auto decoded = decode_edge_key(edge_record_key(tag, kEdge, id), tag);
      ASSERT_TRUE(decoded) << decoded.error().display();
      EXPECT_EQ(*decoded, (DecodedEdgeKey{kEdge, id}));
    }
  }
}

TEST(EdgeKeyCodec, FirstLinkBytes) {
  // Base context, type 1, (1, 1) -> (2, 300).
  EdgeKey edge{{CollectionId{1}, 1}, GraphContextId{0}, EdgeTypeId{1}, {CollectionId{2}, 300}};
  // Each integer is 0x80 plus its byte count, then its big-endian bytes without leading zeros: 300
  // is 0x012C, so 82 01 2C. Zero still takes one byte, 81 00. The primary order is source,
  // context, type, destination.
  Buf primary{0x71, 0x81, 0x01, 0x81, 0x01, 0x81, 0x00, 0x81, 0x01, 0x81, 0x02, 0x82, 0x01, 0x2C};
  // The reverse key puts the destination first and the source last, with context and type still in
  // the middle, so records that share a destination share a key prefix.
  Buf reverse{0x72, 0x81, 0x02, 0x82, 0x01, 0x2C, 0x81, 0x00, 0x81, 0x01, 0x81, 0x01, 0x81, 0x01};
  EXPECT_EQ(edge_record_key(kPrimaryEdgeTag, edge, 0), primary);
  EXPECT_EQ(edge_record_key(kReverseEdgeTag, edge, 0), reverse);
  // A non-zero id goes at the very end of both keys. 256 is 0x0100, so it adds 82 01 00 and leaves
  // the bytes before it unchanged.
  for (Buf* key : {&primary, &reverse}) key->insert(key->end(), {0x82, 0x01, 0x00});
  EXPECT_EQ(edge_record_key(kPrimaryEdgeTag, edge, 256), primary);
  EXPECT_EQ(edge_record_key(kReverseEdgeTag, edge, 256), reverse);
  EXPECT_EQ(*decode_edge_key(reverse, kReverseEdgeTag), (DecodedEdgeKey{edge, 256}));
}

TEST(EdgeKeyCodec, MalformedKeysAreRefused) {
  // The indexes used below follow from this key: byte 0 is the tag, 1 to 4 the source, 5 and 6 the
  // context, 7 and 8 the type, 9 to 12 the destination. Odd positions hold widths and even ones
  // from 2 on hold values.
  Buf key = edge_record_key(kPrimaryEdgeTag, kEdge, 0);
  // Works on a copy, so each case differs from the good key by its own change alone.
  auto with = [&](auto change) {
    Buf k = key;
    change(k);
    return k;
  };
  // The reason tells which check refused the key. A bad integer among the six fields gets an
  // integer message, while anything wrong after them gets the fields message. The case with width
  // 0x85 holds 2^32, which is a well-formed integer but too large for a collection id.
  struct Case {
    Buf key;
    uint8_t tag;
    const char* reason;
  } cases[] = {
      {{}, kPrimaryEdgeTag, "graph edge key tag"},
      {key, kReverseEdgeTag, "graph edge key tag"},
      {with([](Buf& k) { k.pop_back(); }), kPrimaryEdgeTag, "truncated integer key"},
      {Buf(key.begin(), key.begin() + 11), kPrimaryEdgeTag, "truncated integer key"},
      {with([](Buf& k) { k[5] = 0x02; }), kPrimaryEdgeTag, "integer key tag"},
      {with([](Buf& k) { k[5] = 0x89; }), kPrimaryEdgeTag, "integer key width"},
      {with([](Buf& k) {
         // The first integer now claims two bytes and reads 00 81. Its leading zero is refused, so
         // that one value can't have two different keys.
         k[1] = 0x82;
         k[2] = 0x00;
       }),
       kPrimaryEdgeTag, "noncanonical integer key"},
      {with([](Buf& k) { k.push_back(0x81); }), kPrimaryEdgeTag, "graph edge key fields"},
      {with([](Buf& k) { k.push_back(0x05); }), kPrimaryEdgeTag, "graph edge key fields"},
      {with([](Buf& k) {
         // An id of 0 must be left out. Written out, it would give the same edge a second key.
         k.insert(k.end(), {0x81, 0x00});
       }),
       kPrimaryEdgeTag, "graph edge key fields"},
      {with([](Buf& k) {
         // Id 7 is valid here, but one byte is left over after it.
         k.insert(k.end(), {0x81, 0x07, 0x00});
       }),
       kPrimaryEdgeTag, "graph edge key fields"},
      {edge_record_key(kPrimaryEdgeTag,
                       EdgeKey{kEdge.source, kEdge.context, EdgeTypeId{0}, kEdge.destination}, 0),
       kPrimaryEdgeTag, "graph edge key fields"},
      {{0x71, 0x85, 0x01, 0x00, 0x00, 0x00, 0x00, 0x81, 0x02, 0x81, 0x03, 0x81, 0x04, 0x81, 0x05,
        0x81, 0x06},
       kPrimaryEdgeTag,
       "out of range integral type conversion attempted"},
      {with([](Buf& k) { k[4] = 0x00; }), kPrimaryEdgeTag, "graph entity identity"},
      {with([](Buf& k) { k[10] = 0x00; }), kPrimaryEdgeTag, "graph entity identity"},
  };
  for (const Case& c : cases) {
    auto r = decode_edge_key(c.key, c.tag);
    ASSERT_FALSE(r) << ::testing::PrintToString(c.key);
    EXPECT_EQ(r.error().kind(), Error::Kind::Corrupt);
    EXPECT_EQ(r.error().message(), c.reason) << ::testing::PrintToString(c.key);
  }
  // Context 0 is the base context.
  Buf base = with([](Buf& k) { k[6] = 0x00; });
  EXPECT_EQ(decode_edge_key(base, kPrimaryEdgeTag)->edge.context, GraphContextId{0});
}

TEST(EdgeKeyCodec, IdSegmentAndPrefixBound) {
  Buf key = edge_record_key(kPrimaryEdgeTag, kEdge, 0);
  // The id segment starts where the key without an id ends. The segment decoder takes this offset
  // from its caller and does not look at the fields before it.
  size_t end = key.size();
  EXPECT_EQ(*decode_edge_id_segment(key, end), 0u);
  // Here a bare 0x81 or a wrong tag keeps its integer message, whereas decode_edge_key reports
  // both as a fields error. Code that matches on messages must not mix the two.
  struct Tail {
    Buf bytes;
    const char* reason;
  } tails[] = {{{0x81, 0x00}, "graph edge id segment"},
               {{0x81, 0x05, 0x00}, "graph edge id segment"},
               {{0x81}, "truncated integer key"},
               {{0x05}, "integer key tag"}};
  for (const Tail& tail : tails) {
    Buf k = key;
    k.insert(k.end(), tail.bytes.begin(), tail.bytes.end());
    EXPECT_EQ(decode_edge_id_segment(k, end).error().message(), tail.reason);
  }
  key.insert(key.end(), {0x82, 0x01, 0x00});
  EXPECT_EQ(*decode_edge_id_segment(key, end), 256u);

  // The bound is the smallest key above every key with the prefix. Trailing 0xFF bytes can't be
  // raised, so they are dropped and the last other byte goes up by one: 05 FF FF becomes 06.
  EXPECT_EQ(prefix_upper_bound(Buf{0x71, 0x81, 0x05, 0xFF, 0xFF}), (Buf{0x71, 0x81, 0x06}));
  // With no byte left to raise, there is no upper bound and a scan has to run to the end of the
  // tree.
  EXPECT_EQ(prefix_upper_bound(Buf{0xFF, 0xFF}), std::nullopt);
  EXPECT_EQ(prefix_upper_bound(Buf{}), std::nullopt);
}

TEST(EdgePropertiesCodec, RoundTripAndRefusals) {
  JsonValue props =
      JsonValue::object({{"since", JsonValue(int64_t(2020))}, {"tag", JsonValue("x")}});
  auto encoded = encode_edge_properties(props);
  ASSERT_TRUE(encoded);
  EXPECT_EQ((*encoded)[0], 1);
  EXPECT_EQ(*decode_edge_properties(*encoded), props);
  EXPECT_EQ(*decode_edge_properties(*encode_edge_properties(JsonValue(JsonObject{}))),
            JsonValue(JsonObject{}));

  Buf trailing = *encoded;
  trailing.push_back(0);
  Buf version = *encoded;
  version[0] = 2;
  // One byte over the limit, with a valid version byte so that only the size can be the cause.
  Buf too_long(kMaxEdgePropertiesBytes + 1, 0);
  too_long[0] = 1;
  struct Case {
    Buf value;
    const char* reason;
  } cases[] = {
      {{}, "edge property encoding/size"},
      {version, "edge property encoding/size"},
      {too_long, "edge property encoding/size"},
      {trailing, "trailing bytes"},
      {{1, 6, 1, 'a'}, "edge properties are not an object"},
      {{1, 9}, "unknown binary JSON tag"},
  };
  for (const Case& c : cases) {
    auto r = decode_edge_properties(c.value);
    ASSERT_FALSE(r) << c.reason;
    EXPECT_EQ(r.error().display(), std::string("Corrupt(\"") + c.reason + "\")");
  }

  // Version 1, the object tag 8 and a count of zero: even empty properties take three bytes, so an
  // empty value is damage and not an empty object.
  EXPECT_EQ(*encode_edge_properties(JsonValue(JsonObject{})), (Buf{0x01, 0x08, 0x00}));
  EXPECT_EQ(encode_edge_properties(JsonValue(JsonArray{})).error().display(),
            "InvalidInput(\"edge properties must be an object\")");
  EXPECT_EQ(encode_edge_properties(JsonValue(1)).error().display(),
            "InvalidInput(\"edge properties must be an object\")");
  // The largest encoding that fits: 1 version, 1 tag, 1 count, 1 name length, 1 name, 1 tag,
  // 3 length bytes, then the text.
  std::string text(kMaxEdgePropertiesBytes - 9, 'a');
  EXPECT_EQ(encode_edge_properties(JsonValue::object({{"a", JsonValue(text)}}))->size(),
            kMaxEdgePropertiesBytes);
  // One more character brings the encoding to 65537 bytes. The limit counts the whole encoding,
  // version byte included, not the text alone.
  text.push_back('a');
  EXPECT_EQ(encode_edge_properties(JsonValue::object({{"a", JsonValue(text)}})).error().display(),
            "InvalidInput(\"encoded edge properties exceed 64 KiB\")");
}

// A main tree of a few records for the point reads.
struct MapLookup {
  std::map<Buf, Buf> records;
  MainTreeLookup lookup() {
    // The closure keeps a pointer to this struct, so the struct must outlive it, and later changes
    // to the records are seen. A key that isn't there is a successful read of an empty optional,
    // not an error.
    return [this](kernel::Bytes key) -> Result<kernel::KResult<std::optional<Buf>>> {
      auto it = records.find(Buf(key.begin(), key.end()));
      if (it == records.end()) return kernel::KResult<std::optional<Buf>>(std::optional<Buf>());
      return kernel::KResult<std::optional<Buf>>(std::optional<Buf>(it->second));
    };
  }
};

TEST(EdgeLookups, ReverseCheckOfEachRecordPair) {
  Buf props = *encode_edge_properties(JsonValue(JsonObject{}));
  Buf primary = edge_record_key(kPrimaryEdgeTag, kEdge, 9);
  Buf reverse = edge_record_key(kReverseEdgeTag, kEdge, 9);
  // Neither record means no edge, and both mean an edge. One without the other is corruption, as
  // is a reverse record with a value. The last case shows that the primary's properties are
  // decoded too: a version byte alone is a truncated record.
  struct Case {
    std::map<Buf, Buf> records;
    const char* outcome;
  } cases[] = {
      {{}, "false"},
      {{{primary, props}, {reverse, {}}}, "true"},
      {{{primary, props}}, "Corrupt(\"missing/nonempty reverse edge marker\")"},
      {{{primary, props}, {reverse, {0}}}, "Corrupt(\"missing/nonempty reverse edge marker\")"},
      {{{reverse, {}}}, "Corrupt(\"reverse edge without authoritative primary\")"},
      {{{primary, {1}}, {reverse, {}}}, "Corrupt(\"truncated record\")"},
  };
  for (const Case& c : cases) {
    MapLookup map{c.records};
    auto r = check_reverse_edge(map.lookup(), kEdge, 9);
    EXPECT_EQ(r ? (*r ? "true" : "false") : r.error().display(), c.outcome);
  }
  // An edge without an id is another edge.
  MapLookup map{{{primary, props}, {reverse, {}}}};
  EXPECT_FALSE(*check_reverse_edge(map.lookup(), kEdge, 0));
}

TEST(EdgeLookups, ContextNames) {
  MapLookup map;
  // Context 0 is answered from an empty map, so its name does not depend on any stored record.
  // Context 2 with no copies is an error.
  EXPECT_EQ(*graph_context_name(map.lookup(), GraphContextId{0}), "(base graph)");
  EXPECT_EQ(graph_context_name(map.lookup(), GraphContextId{2}).error().display(),
            "Corrupt(\"all metadata copies missing or damaged\")");
  Buf record = *encode_graph_name(GraphName{"social", 2, kGraphContextName});
  Buf edge_type = *encode_graph_name(GraphName{"knows", 2, kEdgeTypeName});
  for (uint8_t copy = 0; copy < 3; ++copy)
    map.records[graph_name_descriptor_key(kGraphContextName, copy, 2)] = record;
  EXPECT_EQ(*graph_context_name(map.lookup(), GraphContextId{2}), "social");
  // A copy that names an edge type is damaged and outvoted.
  map.records[graph_name_descriptor_key(kGraphContextName, 0, 2)] = edge_type;
  EXPECT_EQ(*graph_context_name(map.lookup(), GraphContextId{2}), "social");
}

}  // namespace edge_codec_test
}  // namespace zorvial::engine
