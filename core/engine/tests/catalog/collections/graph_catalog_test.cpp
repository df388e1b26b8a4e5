/*
 * Checks graph catalog records at two levels: encoders and decoders on single buffers, then
 * verify_graph_catalog over a real store filled with hand-written records. The payload builders
 * place fields at fixed offsets and envelope adds a valid checksum, so a bad field can be tested
 * apart from a damaged record. GraphStore puts such records straight into the main tree; run_cases
 * gives each case a new store, and its verify commits before checking. Faults are told apart by
 * their full error text. The last tests cover column rules, patch columns and schema lookup.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/format/replica_read.h"
#include "core/engine/src/catalog/graph/column_check.h"
#include "core/engine/src/catalog/graph/graph_records.h"
#include "core/engine/src/catalog/graph/graph_verify.h"
#include "core/engine/src/catalog/graph/schema_check.h"
#include "core/engine/tests/support/store_test_util.h"
#include "core/kernel/src/base/crc32c.h"

namespace zorvial::engine::testing {
namespace graph_catalog_test {

using Buf = std::vector<uint8_t>;

// Flattens a result to one string, so a table can hold successes and refusals in the same column.
// The value of a success is dropped: `ok` says that a decode passed, not what it returned.
std::string outcome(const Result<void>& r) { return r ? "ok" : r.error().display(); }
template <class T>
std::string outcome(const Result<T>& r) {
  return r ? "ok" : r.error().display();
}

// The parameter is a reference to exactly 8 characters, so a 7-character literal with its
// terminator fits and a literal of another length does not compile. The checksum is computed over
// whatever payload is given, valid or not.
Buf envelope(const char (&magic)[8], const Buf& payload) {
  return *encode_metadata_record(metadata_magic(magic), Bytes(payload.data(), payload.size()));
}

// A record whose checksum no longer matches.
Buf damaged(Buf record) {
  // The payload starts at byte 10, so this flips one bit of its third byte after the checksum was
  // computed. XOR changes the byte whatever it held, and since the record is taken by value the
  // caller's copy stays intact.
  record[12] ^= 0x40;
  return record;
}

Buf header_payload(uint16_t encoding, uint16_t flags, uint64_t edge_types, uint64_t contexts,
                   uint32_t edge_type_count, uint32_t context_count) {
  // The field widths add up to the size: 2 + 2 + 8 + 8 + 4 + 4 = 28. store_be writes as many bytes
  // as its argument's type has, so the parameter types fix the offsets.
  Buf p(28);
  store_be(p.data(), encoding);
  store_be(p.data() + 2, flags);
  store_be(p.data() + 4, edge_types);
  store_be(p.data() + 12, contexts);
  store_be(p.data() + 20, edge_type_count);
  store_be(p.data() + 24, context_count);
  return p;
}

// The length is a separate argument and is not taken from the name, so a test can make the two
// disagree. The fixed part is 1 + 8 + 2 = 11 bytes, with the name after it.
Buf name_payload(uint8_t kind, uint64_t id, uint16_t length, const std::string& name) {
  Buf p(11);
  p[0] = kind;
  store_be(p.data() + 1, id);
  store_be(p.data() + 9, length);
  p.insert(p.end(), name.begin(), name.end());
  return p;
}

Buf be64(uint64_t v) {
  Buf p(8);
  store_be(p.data(), v);
  return p;
}

TEST(GraphRecordsTest, EncodersWriteThePayloadsTheDecodersRead) {
  // The largest header the decoder accepts: 4096 edge types, whose next id is 4097, and one
  // context, whose next id is 2. Each allocator is its count plus one.
  GraphHeader full{4097, 2, 4096, 1};
  Buf header = *encode_graph_header(full);
  EXPECT_EQ(header, envelope("Z7GRF01", header_payload(1, 1, 4097, 2, 4096, 1)));
  EXPECT_EQ(*decode_graph_header(header), full);
  EXPECT_EQ(*decode_graph_header(*encode_graph_header(GraphHeader{})), GraphHeader{});

  // 128 bytes is the longest name the decoder takes; 129 is refused in the decoder cases further
  // down.
  GraphName name{std::string(128, 'n'), 9, kGraphContextName};
  Buf descriptor = *encode_graph_name(name);
  EXPECT_EQ(descriptor, envelope("Z7GNM01", name_payload(1, 9, 128, name.name)));
  EXPECT_EQ(*decode_graph_name(descriptor), name);
  // 70000 bytes would not even fit the 16-bit length field, and the encoder must report that as an
  // error and not write a shortened length.
  EXPECT_EQ(outcome(encode_graph_name(GraphName{std::string(70000, 'x'), 1, 0})),
            "InvalidInput(\"metadata too large\")");

  Buf allocator = *encode_edge_id_allocator(257);
  EXPECT_EQ(allocator, envelope("Z7GEI01", be64(257)));
  EXPECT_EQ(*decode_edge_id_allocator(allocator), 257u);
}

TEST(GraphRecordsTest, HeaderDecoderRefusals) {
  Buf good_payload = header_payload(1, 1, 1, 1, 0, 0);
  Buf good = envelope("Z7GRF01", good_payload);
  Buf padded = good;
  padded[9] = 27;  // the length says 27: the 28th payload byte is now non-zero padding
  padded[37] = 1;
  // The checksum covers the first 2077 bytes and is stored little-endian right after them. It has
  // to be recomputed, or the record would be refused for its checksum and the padding rule would
  // not be reached.
  store_le(padded.data() + 2077, crc32c(padded.data(), 2077));
  // An allocator must be its count plus one, and a count may not pass 4096. An edge type allocator
  // of 3 with a count of 1 breaks the first rule; a context allocator of 4098 with a count of 4097
  // keeps the first and breaks the second. The 29-byte payload is all zeros, so its encoding is
  // wrong too, yet the length is reported: size is checked before the fields.
  struct Case {
    Buf record;
    const char* expected;
  } cases[] = {
      {envelope("Z7GRF01", Buf(good_payload.begin(), good_payload.end() - 1)),
       "Unsupported(\"graph header payload of 27 bytes\")"},
      {envelope("Z7GRF01", Buf(29, 0)), "Unsupported(\"graph header payload of 29 bytes\")"},
      {envelope("Z7GRF01", header_payload(1, 2, 1, 1, 0, 0)),
       "Unsupported(\"graph encoding 1 flags 0x2\")"},
      {envelope("Z7GRF01", header_payload(2, 0x1a, 1, 1, 0, 0)),
       "Unsupported(\"graph encoding 2 flags 0x1a\")"},
      {envelope("Z7GRF01", header_payload(1, 1, 0, 1, 0, 0)),
       "Corrupt(\"graph name allocator/count\")"},
      {envelope("Z7GRF01", header_payload(1, 1, 3, 1, 1, 0)),
       "Corrupt(\"graph name allocator/count\")"},
      {envelope("Z7GRF01", header_payload(1, 1, 1, 4098, 0, 4097)),
       "Corrupt(\"graph name allocator/count\")"},
      {envelope("Z7GRF01", header_payload(1, 1, 1, 2, 0, 0)),
       "Corrupt(\"graph name allocator/count\")"},
      // Another version: Unsupported when intact, its damage when not.
      {envelope("Z7GRF02", header_payload(1, 1, 1, 1, 0, 0)),
       "Unsupported(\"graph header encoding\")"},
      {damaged(envelope("Z7GRF02", header_payload(1, 1, 1, 1, 0, 0))),
       "Corrupt(\"metadata checksum/magic/size\")"},
      {envelope("Z7GNM01", header_payload(1, 1, 1, 1, 0, 0)),
       "Corrupt(\"metadata checksum/magic/size\")"},
      {damaged(good), "Corrupt(\"metadata checksum/magic/size\")"},
      {Buf(good.begin(), good.end() - 1), "Corrupt(\"metadata checksum/magic/size\")"},
      {padded, "Corrupt(\"metadata length/padding\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(decode_graph_header(c.record)), c.expected);
}

TEST(GraphRecordsTest, NameAndAllocatorDecoderRefusals) {
  // A payload needs at least 12 bytes, the 11 fixed ones and one of name, so an empty name is
  // `short`. With length 0 and the name `k` it is long enough and fails on its fields instead. The
  // stated length must match exactly: 5 for `knows!` and 6 for `knows` are both refused. The UTF-8
  // cases have a correct length, so only the name's bytes are at fault.
  struct Case {
    Buf record;
    const char* expected;
  } names[] = {
      {envelope("Z7GNM01", name_payload(0, 1, 1, "k")), "ok"},
      {envelope("Z7GNM01", name_payload(0, 1, 0, "")), "Corrupt(\"short graph name descriptor\")"},
      {envelope("Z7GNM01", name_payload(0, 1, 0, "k")),
       "Corrupt(\"graph name descriptor fields\")"},
      {envelope("Z7GNM01", name_payload(2, 1, 1, "k")),
       "Corrupt(\"graph name descriptor fields\")"},
      {envelope("Z7GNM01", name_payload(0, 0, 1, "k")),
       "Corrupt(\"graph name descriptor fields\")"},
      {envelope("Z7GNM01", name_payload(0, 1, 129, std::string(129, 'k'))),
       "Corrupt(\"graph name descriptor fields\")"},
      {envelope("Z7GNM01", name_payload(0, 1, 5, "knows!")),
       "Corrupt(\"graph name descriptor fields\")"},
      {envelope("Z7GNM01", name_payload(0, 1, 6, "knows")),
       "Corrupt(\"graph name descriptor fields\")"},
      {envelope("Z7GNM01", name_payload(0, 1, 1, "\xFF")),
       "Corrupt(\"invalid utf-8 sequence of 1 bytes from index 0\")"},
      {envelope("Z7GNM01", name_payload(0, 1, 2, "a\xC3")),
       "Corrupt(\"incomplete utf-8 byte sequence from index 1\")"},
      {envelope("Z7GNM09", name_payload(0, 1, 1, "k")),
       "Unsupported(\"graph name descriptor encoding\")"},
      {damaged(envelope("Z7GNM09", name_payload(0, 1, 1, "k"))),
       "Corrupt(\"metadata checksum/magic/size\")"},
      {envelope("Z7GRF01", name_payload(0, 1, 1, "k")),
       "Corrupt(\"metadata checksum/magic/size\")"},
  };
  for (const Case& c : names) EXPECT_EQ(outcome(decode_graph_name(c.record)), c.expected);

  // The payload must be exactly 8 bytes and hold a non-zero id. The 7-byte and 9-byte payloads are
  // filled with ones, so nothing but their length can be at fault.
  Case allocators[] = {
      {envelope("Z7GEI01", be64(1)), "ok"},
      {envelope("Z7GEI01", be64(0)), "Corrupt(\"graph edge-id allocator is zero\")"},
      {envelope("Z7GEI01", Buf(7, 1)), "Corrupt(\"graph edge-id allocator length\")"},
      {envelope("Z7GEI01", Buf(9, 1)), "Corrupt(\"graph edge-id allocator length\")"},
      {envelope("Z7GEI02", be64(1)), "Unsupported(\"graph edge-id allocator encoding\")"},
      {damaged(envelope("Z7GEI01", be64(1))), "Corrupt(\"metadata checksum/magic/size\")"},
  };
  for (const Case& c : allocators)
    EXPECT_EQ(outcome(decode_edge_id_allocator(c.record)), c.expected);
}

// A fresh database in its own directory, with verbs that write raw graph records.
struct GraphStore {
  // tmp comes before db because members are built in this order and destroyed in reverse: the path
  // must be there for the open, and the handle goes before its directory.
  TempDir tmp;
  Database db = open_ok(tmp.sub("db"));

  PageWalStore& store() { return db.store(); }
  // ASSERT_TRUE leaves only this function, so after a failed write the calling setup carries on;
  // the test is still marked as failed.
  void put(const Buf& key, const Buf& value) {
    auto r = store().main_put(Bytes(key.data(), key.size()), Bytes(value.data(), value.size()));
    ASSERT_TRUE(r) << r.error().display();
  }
  void header(const GraphHeader& h) {
    // The catalog keeps copies 0, 1 and 2 of a header. This writes them alike, and the fault cases
    // then overwrite one or add a key that should not be there.
    for (uint8_t copy = 0; copy < 3; ++copy) put(graph_header_key(copy), *encode_graph_header(h));
  }
  void descriptors(uint8_t kind, uint64_t id, const std::string& name) {
    for (uint8_t copy = 0; copy < 3; ++copy)
      put(graph_name_descriptor_key(kind, copy, id), *encode_graph_name(GraphName{name, id, kind}));
  }
  // Writes the name-to-id direction alone, so a test can leave out the descriptors, or the lookup,
  // and break the pairing that the verifier checks both ways.
  void lookup(uint8_t kind, const std::string& name, uint64_t id) {
    put(graph_name_lookup_key(kind, name), ord_u64(id));
  }
  void name(uint8_t kind, uint64_t id, const std::string& name) {
    descriptors(kind, id, name);
    lookup(kind, name, id);
  }
  void allocator(uint64_t next) {
    for (uint8_t copy = 0; copy < 3; ++copy)
      put(edge_id_allocator_key(copy), *encode_edge_id_allocator(next));
  }
  // A dictionary of two edge types and one graph context.
  void dictionary() {
    // Edge type ids 1 and 2 are used, so the next is 3 with a count of 2; context id 1 is used, so
    // the next is 2 with a count of 1. Names added later must not be counted on to fit this
    // header.
    header(GraphHeader{3, 2, 2, 1});
    name(kEdgeTypeName, 1, "knows");
    name(kEdgeTypeName, 2, "likes");
    name(kGraphContextName, 1, "social");
  }
  // Commits first, so the verifier runs on a store with no writes pending. A failed commit is
  // recorded by EXPECT_TRUE and the verification still runs.
  std::string verify(bool graph, bool endpoint, bool edge_identity) {
    auto committed = store().commit();
    EXPECT_TRUE(committed) << committed.error().display();
    return outcome(verify_graph_catalog(store(), graph, endpoint, edge_identity));
  }
};

struct Flags {
  bool graph, endpoint, edge_identity;
};
constexpr Flags kNone{false, false, false};
constexpr Flags kGraph{true, false, false};

// The expected text is an owned string and the setup a std::function, so a case can use a named
// message and a lambda that carries its own key and value.
struct VerifyCase {
  const char* name;
  Flags flags;
  std::function<void(GraphStore&)> setup;
  std::string expected;
};

// A new store for each case keeps one case's records out of the next, and the case name in the
// failure message tells which table row failed.
void run_cases(const std::vector<VerifyCase>& cases) {
  for (const VerifyCase& c : cases) {
    GraphStore s;
    c.setup(s);
    EXPECT_EQ(s.verify(c.flags.graph, c.flags.endpoint, c.flags.edge_identity), c.expected)
        << c.name;
  }
}

const Buf kEndpointKey = {0x7E, 0x81, 0x00, 0x81, 0x01, 0x00, 0x81, 0x01, 0x81, 0x01};
const EdgeKey kEdge{EntityId{CollectionId{1}, 1}, GraphContextId{0}, EdgeTypeId{1},
                    EntityId{CollectionId{2}, 300}};

TEST(GraphCatalogVerifyTest, RecordsThatNoFeatureAdmits) {
  const std::string kNoGraph = "Corrupt(\"graph metadata exists without graph feature\")";
  // The key and value are captured by copy because the returned setup runs later, in run_cases,
  // when this lambda's parameters are gone.
  auto with = [](Buf key, Buf value = {}) {
    return [key, value](GraphStore& s) { s.put(key, value); };
  };
  // Some of these stores hold more than one fault, and the expected text then fixes the order of
  // the checks. Records without their feature are refused for being there at all: the descriptor
  // and the reverse edge have empty values, which no decoder gets to judge.
  run_cases({
      {"empty store without features", kNone, [](GraphStore&) {}, "ok"},
      {"endpoint set without its feature", kNone, with(kEndpointKey),
       "Corrupt(\"graph endpoint sets exist without the endpoint feature\")"},
      {"endpoint sets are not looked at with their feature",
       {false, true, false},
       with(kEndpointKey),
       "ok"},
      {"endpoint sets come before the allocator", kNone,
       [](GraphStore& s) {
         // Neither record is admitted without features. The error names the endpoint set, so that
         // check must come before the one for the allocator.
         s.put(kEndpointKey, {});
         s.allocator(1);
       },
       "Corrupt(\"graph endpoint sets exist without the endpoint feature\")"},
      {"edge identity without the graph feature, before any allocator read",
       {false, false, true},
       with(edge_id_allocator_key(7), {1}),
       "Corrupt(\"edge identity feature declared without the graph feature\")"},
      {"allocator without the edge identity feature", kGraph,
       [](GraphStore& s) {
         // The default header is valid for an empty dictionary, which leaves the allocator as the
         // only stray record.
         s.header(GraphHeader{});
         s.allocator(1);
       },
       "Corrupt(\"graph edge-id allocator exists without the edge identity feature\")"},
      {"header without the graph feature", kNone,
       with(graph_header_key(0), *encode_graph_header({})), kNoGraph},
      {"descriptor without the graph feature", kNone, with(graph_name_descriptor_key(0, 0, 1)),
       kNoGraph},
      {"lookup without the graph feature", kNone,
       with(graph_name_lookup_key(0, "knows"), ord_u64(1)), kNoGraph},
      {"primary edge without the graph feature", kNone,
       with(edge_record_key(kPrimaryEdgeTag, kEdge, 0), {1, 8, 0}), kNoGraph},
      {"reverse edge without the graph feature", kNone,
       with(edge_record_key(kReverseEdgeTag, kEdge, 5)), kNoGraph},
      {"all features over a whole catalog",
       {true, true, true},
       [](GraphStore& s) {
         // The edge type of kEdge, id 1, is in this dictionary. The allocator value 3 is
         // independent of the names and is accepted as it stands.
         s.dictionary();
         s.allocator(3);
         s.put(kEndpointKey, {});
         s.put(edge_record_key(kPrimaryEdgeTag, kEdge, 0), {1, 8, 0});
       },
       "ok"},
  });
}

TEST(GraphCatalogVerifyTest, PoisonedStoreIsRefusedBeforeAnyRead) {
  GraphStore s;
  s.dictionary();
  ASSERT_TRUE(s.store().commit());
  s.store().poison();
  // On a healthy store these flags would give the error about graph metadata without the graph
  // feature, so the poison must be noticed before any record is.
  EXPECT_EQ(outcome(verify_graph_catalog(s.store(), false, false, false)), "Kernel(StorePoisoned)");
  // With the graph feature on, the same committed dictionary would pass, so here too the poison is
  // the only cause of failure.
  EXPECT_EQ(outcome(verify_graph_catalog(s.store(), true, true, false)), "Kernel(StorePoisoned)");
}

TEST(GraphCatalogVerifyTest, HeaderAndAllocatorReplicaFaults) {
  const Flags kIdentity{true, false, true};
  const std::string kNoCopy = "Corrupt(\"all metadata copies missing or damaged\")";
  const std::string kConflict = "Corrupt(\"conflicting metadata copies\")";
  run_cases({
      {"no header copy", kGraph, [](GraphStore&) {}, kNoCopy},
      {"copies that fail the header's own rules are damaged", kGraph,
       [](GraphStore& s) {
         // The checksums are right, but an allocator of 3 does not go with a count of 1. Each copy
         // then counts as damaged, and with none left the reader reports that and not the
         // allocator rule.
         for (uint8_t copy = 0; copy < 3; ++copy)
           s.put(graph_header_key(copy), envelope("Z7GRF01", header_payload(1, 1, 3, 1, 1, 0)));
       },
       kNoCopy},
      {"one damaged copy beside two good ones", kGraph,
       [](GraphStore& s) {
         s.header({});
         // A damaged copy is passed over as long as a good one remains and the good ones agree.
         s.put(graph_header_key(1), damaged(*encode_graph_header({})));
       },
       "ok"},
      {"one good copy alone", kGraph,
       [](GraphStore& s) { s.put(graph_header_key(2), *encode_graph_header({})); }, "ok"},
      {"two good copies with different counts", kGraph,
       [](GraphStore& s) {
         s.header({});
         // This header is valid by itself, with context allocator 2 and count 1, so it cannot be
         // passed over as damaged, and nothing says which copy is right.
         s.put(graph_header_key(2), *encode_graph_header(GraphHeader{1, 2, 0, 1}));
       },
       kConflict},
      {"a newer header version", kGraph,
       [](GraphStore& s) {
         s.header({});
         // An intact copy of an unknown version stops the read even beside two good ones; it is
         // not treated like a damaged copy.
         s.put(graph_header_key(1), envelope("Z7GRF02", header_payload(1, 1, 1, 1, 0, 0)));
       },
       "Unsupported(\"graph header encoding\")"},
      {"header flags of another encoding", kGraph,
       [](GraphStore& s) {
         s.put(graph_header_key(0), envelope("Z7GRF01", header_payload(1, 2, 1, 1, 0, 0)));
       },
       "Unsupported(\"graph encoding 1 flags 0x2\")"},
      {"a fourth header copy beside three agreeing ones", kGraph,
       [](GraphStore& s) {
         s.header({});
         // The verifier looks at the keys that exist and not just at copies 0 to 2, so an extra
         // copy is refused even when its value agrees.
         s.put(graph_header_key(3), *encode_graph_header({}));
       },
       "Corrupt(\"graph header replica key\")"},
      {"a header key with a byte after the copy", kGraph,
       [](GraphStore& s) {
         s.header({});
         s.put({kGraphHeaderTag, 0, 0}, *encode_graph_header({}));
       },
       "Corrupt(\"graph header replica key\")"},
      {"agreeing allocator copies", kIdentity,
       [](GraphStore& s) {
         s.header({});
         s.allocator(9);
       },
       "ok"},
      {"edge identity with no allocator copy", kIdentity, [](GraphStore& s) { s.header({}); },
       kNoCopy},
      {"the allocator is read before the header", kIdentity,
       [](GraphStore& s) {
         // Two faults at once: the header would be Unsupported, and there is no allocator copy.
         // The error about missing copies shows that the allocator is read first.
         s.put(graph_header_key(0), envelope("Z7GRF01", header_payload(1, 2, 1, 1, 0, 0)));
       },
       kNoCopy},
      {"allocator copies that disagree", kIdentity,
       [](GraphStore& s) {
         s.header({});
         s.allocator(9);
         s.put(edge_id_allocator_key(1), *encode_edge_id_allocator(10));
       },
       kConflict},
      {"a zero allocator copy is damaged", kIdentity,
       [](GraphStore& s) {
         s.header({});
         s.allocator(9);
         // The decoder refuses a zero id, so this copy counts as damaged and the other two still
         // agree on 9.
         s.put(edge_id_allocator_key(0), envelope("Z7GEI01", be64(0)));
       },
       "ok"},
      {"an allocator key past copy 2", kIdentity,
       [](GraphStore& s) {
         s.header({});
         s.allocator(9);
         s.put(edge_id_allocator_key(3), *encode_edge_id_allocator(9));
       },
       "Corrupt(\"graph edge-id allocator replica key\")"},
      {"a newer allocator version", kIdentity,
       [](GraphStore& s) {
         s.header({});
         s.allocator(9);
         s.put(edge_id_allocator_key(2), envelope("Z7GEI02", be64(9)));
       },
       "Unsupported(\"graph edge-id allocator encoding\")"},
  });
}

TEST(GraphCatalogVerifyTest, NameRecordFaults) {
  const std::string kOrphan = "Corrupt(\"orphan graph name descriptor\")";
  // Takes the extra step by value and captures it by copy, since the returned setup outlives this
  // call. The extra records go in after the dictionary, so they can overwrite one of its copies.
  auto dictionary_and = [](std::function<void(GraphStore&)> more) {
    return [more](GraphStore& s) {
      s.dictionary();
      more(s);
    };
  };
  // Capturing by reference is enough for dictionary_and, which is used while this function runs;
  // the key and value are copied into the setup that is returned.
  auto with = [&](Buf key, Buf value) {
    return dictionary_and([key, value](GraphStore& s) { s.put(key, value); });
  };
  // A valid descriptor for edge type 1. It is the value in the bad-key cases, so that the key is
  // the only thing wrong.
  Buf knows = *encode_graph_name(GraphName{"knows", 1, kEdgeTypeName});
  // Descriptors and lookups must point at each other. An id in a lookup must be non-zero and below
  // the allocator of its kind: context id 2 is refused because the dictionary's next context id is
  // 2. The case of a copy naming another id stores the `knows` descriptor, id 1, under the key of
  // id 2.
  run_cases({
      {"a whole dictionary", kGraph, [](GraphStore& s) { s.dictionary(); }, "ok"},
      // Descriptor keys and values.
      {"descriptor key of kind 2", kGraph, with({0x07, 2, 0, 0x81, 1}, knows),
       "Corrupt(\"graph descriptor key\")"},
      {"descriptor key of copy 3", kGraph, with({0x07, 0, 3, 0x81, 1}, knows),
       "Corrupt(\"graph descriptor key\")"},
      {"descriptor key without an id", kGraph, with({0x07, 0, 0}, knows),
       "Corrupt(\"graph descriptor key\")"},
      {"descriptor key of id 0", kGraph, with({0x07, 0, 0, 0x81, 0}, knows),
       "Corrupt(\"graph descriptor key identity\")"},
      {"descriptor key with a byte after the id", kGraph, with({0x07, 0, 0, 0x81, 1, 0}, knows),
       "Corrupt(\"graph descriptor key identity\")"},
      {"descriptor key with a malformed id", kGraph, with({0x07, 0, 0, 0x7F}, knows),
       "Corrupt(\"integer key tag\")"},
      {"a damaged descriptor copy is passed over", kGraph,
       with(graph_name_descriptor_key(0, 1, 1), damaged(knows)), "ok"},
      {"a descriptor copy naming another id", kGraph,
       with(graph_name_descriptor_key(0, 1, 2), knows),
       "Corrupt(\"graph descriptor key/value identity\")"},
      {"a descriptor copy of a newer version", kGraph,
       with(graph_name_descriptor_key(0, 1, 1),
            envelope("Z7GNM02", name_payload(0, 1, 5, "knows"))),
       "Unsupported(\"graph name descriptor encoding\")"},
      {"descriptor without its lookup", kGraph,
       [](GraphStore& s) {
         // This header counts one edge type and no contexts, with next ids 2 and 1, so it is
         // consistent and the absent lookup is the first thing wrong.
         s.header(GraphHeader{2, 1, 1, 0});
         s.descriptors(kEdgeTypeName, 1, "knows");
       },
       kOrphan},
      {"descriptor whose lookup holds another id", kGraph,
       [](GraphStore& s) {
         s.header(GraphHeader{2, 1, 1, 0});
         s.descriptors(kEdgeTypeName, 1, "knows");
         // Id 2 is also at the allocator, which would make the lookup itself invalid. The orphan
         // error shows that descriptors are checked before lookups.
         s.lookup(kEdgeTypeName, "knows", 2);
       },
       kOrphan},
      {"descriptor whose lookup is of the other kind", kGraph,
       [](GraphStore& s) {
         s.header(GraphHeader{2, 1, 1, 0});
         s.descriptors(kEdgeTypeName, 1, "knows");
         // The name and id are right but filed under contexts; each kind has its own lookups, so
         // the edge type still has none.
         s.lookup(kGraphContextName, "knows", 1);
       },
       kOrphan},
      // Lookup keys and values.
      {"lookup key without a name", kGraph, with({0x12, 0}, ord_u64(1)),
       "Corrupt(\"graph name lookup key\")"},
      {"lookup key of kind 2", kGraph, with({0x12, 2, 'k'}, ord_u64(1)),
       "Corrupt(\"graph name lookup key\")"},
      {"lookup of a 129-byte name", kGraph,
       with(graph_name_lookup_key(0, std::string(129, 'k')), ord_u64(1)),
       "Corrupt(\"graph name lookup key\")"},
      {"lookup name that is not UTF-8", kGraph, with({0x12, 0, 'k', 0xFF}, ord_u64(1)),
       "Corrupt(\"invalid utf-8 sequence of 1 bytes from index 1\")"},
      {"lookup of id 0", kGraph, with(graph_name_lookup_key(0, "zero"), ord_u64(0)),
       "Corrupt(\"graph name lookup identity\")"},
      {"lookup with a byte after the id", kGraph,
       with(graph_name_lookup_key(0, "more"), {0x81, 1, 0}),
       "Corrupt(\"graph name lookup identity\")"},
      {"lookup at its kind's allocator", kGraph, with(graph_name_lookup_key(1, "work"), ord_u64(2)),
       "Corrupt(\"graph name lookup identity\")"},
      {"lookup with an empty value", kGraph, with(graph_name_lookup_key(0, "none"), {}),
       "Corrupt(\"truncated integer key\")"},
      {"lookup of a name its descriptors do not hold", kGraph,
       with(graph_name_lookup_key(0, "loves"), ord_u64(1)),
       "Corrupt(\"graph name lookup mismatch\")"},
      {"lookup without descriptors", kGraph,
       [](GraphStore& s) {
         // The reverse of the orphan case: the lookup leads to id 1, and none of its three
         // descriptor copies is there to confirm the name.
         s.header(GraphHeader{2, 1, 1, 0});
         s.lookup(kEdgeTypeName, "knows", 1);
       },
       "Corrupt(\"all metadata copies missing or damaged\")"},
      {"descriptor copies that disagree on the name", kGraph,
       [](GraphStore& s) {
         s.header(GraphHeader{2, 1, 1, 0});
         s.name(kEdgeTypeName, 1, "knows");
         // Copy 1 says `knowz` while copies 0 and 2 say `knows`. Both names get a lookup to id 1,
         // so neither descriptor is an orphan, and the conflict appears only when the copies are
         // read together.
         s.put(graph_name_descriptor_key(0, 1, 1), *encode_graph_name(GraphName{"knowz", 1, 0}));
         s.lookup(kEdgeTypeName, "knowz", 1);
       },
       "Corrupt(\"conflicting metadata copies\")"},
  });
}

TEST(GraphCatalogVerifyTest, CountsAndBounds) {
  const std::string kMismatch = "Corrupt(\"graph name count mismatch\")";
  // `entries` descriptor keys in key order (kind, copy, id), each with a value that no
  // decoder accepts, so each is passed over after it has been counted.
  auto damaged_descriptors = [](uint32_t entries) {
    // 24576 is 2 kinds times 3 copies times 4096 ids, so the loops can write exactly that many
    // keys. The header is valid and empty, which lets the verifier get past it to the descriptors.
    return [entries](GraphStore& s) {
      s.header({});
      uint32_t written = 0;
      for (uint8_t kind = 0; kind < 2; ++kind)
        for (uint8_t copy = 0; copy < 3; ++copy)
          for (uint64_t id = 1; id <= 4096 && written < entries; ++id, ++written)
            s.put(graph_name_descriptor_key(kind, copy, id), {0});
      // For 24577 the loops stop one short, and this adds id 4097 of the last kind and copy. It
      // sorts after all the others, so the bound is passed only at the final entry.
      if (written < entries) s.put(graph_name_descriptor_key(1, 2, 4097), {0});
    };
  };
  run_cases({
      {"a header counting more edge types than the lookups", kGraph,
       [](GraphStore& s) {
         // The header obeys its own rule, next id 4 for 3 edge types, so it decodes. The mismatch
         // appears only when the two edge type lookups are set against the count of 3.
         s.header(GraphHeader{4, 2, 3, 1});
         s.name(kEdgeTypeName, 1, "knows");
         s.name(kEdgeTypeName, 2, "likes");
         s.name(kGraphContextName, 1, "social");
       },
       kMismatch},
      {"a header counting a context the dictionary lacks", kGraph,
       [](GraphStore& s) {
         s.header(GraphHeader{2, 2, 1, 1});
         s.name(kEdgeTypeName, 1, "knows");
       },
       kMismatch},
      {"an empty dictionary whose header counts nothing", kGraph,
       [](GraphStore& s) { s.header({}); }, "ok"},
      {"a full descriptor bound", kGraph, damaged_descriptors(24576), "ok"},
      {"one descriptor entry past the bound", kGraph, damaged_descriptors(24577),
       "Corrupt(\"graph descriptor bound exceeded\")"},
  });
}

TEST(GraphCatalogVerifyTest, NameReplicasSkipCopiesOfAnotherName) {
  GraphStore s;
  s.descriptors(kEdgeTypeName, 1, "knows");
  // Copy 0 names id 2 and, on the next line, copy 2 names kind 1. Both are intact, but neither is
  // the record asked for, so they are skipped without causing a conflict and copy 1 alone gives
  // the answer.
  s.put(graph_name_descriptor_key(0, 0, 1), *encode_graph_name(GraphName{"other", 2, 0}));
  s.put(graph_name_descriptor_key(0, 2, 1), *encode_graph_name(GraphName{"other", 1, 1}));
  ASSERT_TRUE(s.store().commit());
  auto name = read_graph_name_replicas(s.store(), kEdgeTypeName, 1);
  ASSERT_TRUE(name) << name.error().display();
  EXPECT_EQ(*name, (GraphName{"knows", 1, kEdgeTypeName}));
}

TEST(ColumnCheckTest, RefusesTheFirstRuleThatCannotHold) {
  const LayoutField fields[] = {{"at", Kind{Kind::Int}},
                                {"id", Kind{Kind::Text}},
                                {"score", Kind{Kind::Real}},
                                {"v", Kind::vector(3)}};
  // Without a generator the rule has no DEFAULT; if not_null is false as well it asks for nothing,
  // which is one of the refusals below.
  auto rule = [](std::string field, std::optional<DefaultGenerator::Kind> generator,
                 bool not_null) {
    ColumnRule r{std::move(field), std::nullopt, not_null};
    if (generator) r.generator = DefaultGenerator{*generator, {}, {}};
    return r;
  };
  using G = DefaultGenerator::Kind;
  // Field names match by exact case, so `At` is not `at`. Now() needs an Int field, and the UUID
  // and ULID generators need a Text one; a rule with only NOT NULL suits any kind tried here, the
  // vector included. In the last case both rules are for `at`, and the first one's type error is
  // reported before the pair.
  struct Case {
    std::vector<ColumnRule> rules;
    const char* expected;
  } cases[] = {
      {{}, "ok"},
      {{rule("at", G::Now, false), rule("id", G::Uuid4, true), rule("score", std::nullopt, true)},
       "ok"},
      {{rule("id", G::Uuid5, false), rule("v", std::nullopt, true)}, "ok"},
      {{rule("id", G::Ulid, false)}, "ok"},
      {{rule("at", G::Now, false), rule("At", G::Now, false)},
       "InvalidInput(\"the column rule for `At` names a field the collection has not got\")"},
      {{rule("score", std::nullopt, false)},
       "InvalidInput(\"the column rule for `score` sets neither a DEFAULT nor NOT NULL\")"},
      {{rule("score", G::Now, true)},
       "InvalidInput(\"DEFAULT now() on `score`: a stored instant is an int of microseconds, and "
       "`score` is "
       "Real\")"},
      {{rule("at", G::Uuid4, false)},
       "InvalidInput(\"DEFAULT uuid4()/uuid5() on `at`: a UUID is written as text, and `at` is "
       "Int\")"},
      {{rule("v", G::Ulid, false)},
       "InvalidInput(\"DEFAULT uuid4()/uuid5() on `v`: a UUID is written as text, and `v` is "
       "Vector(3)\")"},
      {{rule("at", G::Now, false), rule("at", std::nullopt, true)},
       "InvalidInput(\"`at` carries two column rules\")"},
      // The first rule of a pair reports the pair once its own checks pass, before a later
      // rule's own refusal.
      {{rule("at", G::Now, false), rule("nope", G::Now, false), rule("at", G::Now, false)},
       "InvalidInput(\"`at` carries two column rules\")"},
      {{rule("at", G::Uuid4, false), rule("at", G::Now, false)},
       "InvalidInput(\"DEFAULT uuid4()/uuid5() on `at`: a UUID is written as text, and `at` is "
       "Int\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(declared_type_check(fields, c.rules)), c.expected);
}

TEST(ColumnCheckTest, PatchRefusesManagedRepeatedAndExtraColumns) {
  Patch patch;
  // A column that passes is added to the patch by the check itself. These 63 and the 1024-byte
  // name, the longest allowed, fill it to its limit of 64.
  for (int i = 0; i < 63; ++i)
    ASSERT_EQ(outcome(check_patch_columns(patch, "c" + std::to_string(i), JsonValue())), "ok");
  ASSERT_EQ(outcome(check_patch_columns(patch, std::string(1024, 'x'), JsonValue(true))), "ok");
  ASSERT_EQ(patch.size(), 64u);
  EXPECT_EQ(patch.back().first, std::string(1024, 'x'));
  struct Case {
    std::string column;
    const char* expected;
  } cases[] = {
      {"c64", "InvalidInput(\"a patch sets at most 64 columns\")"},
      {"c3", "InvalidInput(\"`c3` is set twice by one patch\")"},
      {"_updated_unix",
       "InvalidInput(\"`_updated_unix` is a managed/reserved field and is not "
       "patchable\")"},
      {"__z7_key", "InvalidInput(\"`__z7_key` is a managed/reserved field and is not patchable\")"},
      {"", "InvalidInput(\"patched column must contain 1..1024 UTF-8 bytes\")"},
      {std::string(1025, 'x'), "InvalidInput(\"patched column must contain 1..1024 UTF-8 bytes\")"},
  };
  // The patch is full, so any column would break the count limit, yet only `c64` reports it: the
  // managed, duplicate and length checks come first. A refusal must also leave the patch as it
  // was, hence the size check after each case.
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(check_patch_columns(patch, c.column, JsonValue())), c.expected) << c.column;
    EXPECT_EQ(patch.size(), 64u);
  }
  // Managed names are refused before the count, in a patch with room too.
  Patch small;
  for (const char* managed :
       {"_id", "_key", "__z7_key", "_collection", "_created_unix", "_updated_unix"})
    EXPECT_EQ(outcome(check_patch_columns(small, managed, JsonValue())),
              std::string("InvalidInput(\"`") + managed +
                  "` is a managed/reserved field and is not patchable\")");
  // `_idx` begins like the managed `_id`, but managed names are matched whole, so it is accepted,
  // and the second call then finds it already set.
  EXPECT_EQ(outcome(check_patch_columns(small, "_idx", JsonValue())), "ok");
  EXPECT_EQ(outcome(check_patch_columns(small, "_idx", JsonValue())),
            "InvalidInput(\"`_idx` is set twice by one patch\")");
}

TEST(SchemaCheckTest, ExistsWhileItsRecordIsPresent) {
  GraphStore s;
  // The record's value is empty: a schema exists because its key is there, not because of what the
  // key holds.
  s.put(qualified_name_key("sales"), {});
  Buf collection = collection_name_key("sales", "orders");
  s.put(collection, {0, 0, 0, 1});
  ASSERT_TRUE(s.store().commit());
  // schema_exists takes a lookup function and not a store, which lets the end of this test put
  // failing lookups in its place.
  MainTreeLookup lookup = store_lookup(s.store());
  struct Case {
    std::string schema;
    bool exists;
  } cases[] = {{"sales", true},
               {"Sales", false},
               {"hr", false},
               {"public", true},
               {"", false},
               // The key of this name is the collection's; it is not a schema.
               {std::string("sales\xFF") + "orders", false}};
  // No record was written for `public`, yet it exists. `Sales` does not, so case counts, and an
  // unknown or empty schema is a plain false and not an error.
  for (const Case& c : cases) {
    auto exists = schema_exists(lookup, c.schema);
    ASSERT_TRUE(exists) << exists.error().display();
    EXPECT_EQ(*exists, c.exists) << c.schema;
  }

  // The result has two layers: the outer one fails when the lookup itself is refused, the inner
  // one when the storage kernel reports a fault. This lookup succeeds outside and fails inside.
  MainTreeLookup damaged_page = [](Bytes) -> Result<KResult<std::optional<std::vector<uint8_t>>>> {
    return KResult<std::optional<std::vector<uint8_t>>>(
        std::unexpected(KernelError::corrupt(7, "bad page")));
  };
  EXPECT_EQ(schema_exists(damaged_page, "sales").error().kind(), Error::Kind::Kernel);
  MainTreeLookup refused = [](Bytes) -> Result<KResult<std::optional<std::vector<uint8_t>>>> {
    return std::unexpected(Error::failed());
  };
  // An outer error comes back unchanged, while the inner one above is turned into an error of kind
  // Kernel.
  EXPECT_EQ(outcome(schema_exists(refused, "sales")), "Failed");
  // This lookup fails on every call, so a true answer shows that `public` is settled without using
  // its result.
  EXPECT_TRUE(*schema_exists(refused, "public"));
}

}  // namespace graph_catalog_test
}  // namespace zorvial::engine::testing
