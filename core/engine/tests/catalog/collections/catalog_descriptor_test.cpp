/*
 * Pins down the stored form of a collection descriptor and how it is written to the database.
 * Helper functions build descriptors for the encoder and hand-made payloads for the decoder, and
 * wrap payloads in the checksummed record that the decoder expects. The codec tests compare exact
 * bytes, round trips and exact refusal texts, so a change to the format or to the order of checks
 * shows up here. The last two tests use a real database and check the stored copies together with
 * the descriptor slot kept in the handle.
 */
#include "core/engine/src/catalog/collections/catalog_descriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_table_binding.h"
#include "core/engine/tests/support/json_fixture.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine {
namespace catalog_descriptor_test {

using Buf = std::vector<uint8_t>;
using testing::hex;

// Leaves every optional section unset, so it encodes to the short form, with the name as the raw
// rest of the payload.
CatalogDescriptor plain(uint32_t id, std::string name) {
  CatalogDescriptor d;
  d.name = std::move(name);
  d.collection = CollectionId{id};
  d.layout_id = 2;
  return d;
}

// No kind means no DEFAULT. With no kind and not_null false the rule decides nothing, and the
// writer tests use just that to provoke a refusal.
ColumnRule rule(std::string field, std::optional<DefaultGenerator::Kind> kind, bool not_null) {
  ColumnRule r;
  r.field = std::move(field);
  if (kind) r.generator = DefaultGenerator{*kind, {}, {}};
  r.not_null = not_null;
  return r;
}

// Fills every optional section, so one round trip covers them all. The writer tests change entries
// by position, so the order of declared_types and column_rules matters: rule 1 must stay the uuid5
// one.
CatalogDescriptor everything() {
  CatalogDescriptor d = plain(70000, "orders");
  d.timestamps = true;
  d.declared_types = {{"id", "bigint"}, {"note", "character varying(40)"}};
  ColumnRule named = rule("ref", DefaultGenerator::Kind::Uuid5, true);
  named.generator->namespace_bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  named.generator->name = "orders";
  d.column_rules = {rule("at", DefaultGenerator::Kind::Now, false), named,
                    rule("id", std::nullopt, true), rule("u", DefaultGenerator::Kind::Ulid, true)};
  d.schema = "Sales";
  EdgeTableBinding binding;
  binding.references = {{"src", CollectionId{1}}};
  binding.key = {"id"};
  binding.declaration = EdgeTableBinding::Declaration{"src", "dst", EdgeTypeId{9}, "shop"};
  d.binding = binding;
  d.drop = DropState{4096, DropPhase::Descriptor, DropMode::Cascade};
  return d;
}

// On a failed encode this records the failure and returns an empty buffer, so the test goes on
// without reading a missing value.
Buf payload_of(const CatalogDescriptor& d) {
  auto p = encode_catalog_descriptor(d);
  EXPECT_TRUE(p) << p.error().display();
  return p ? *p : Buf{};
}

// Adds the envelope, so hand-made payloads get past the magic and checksum tests and reach the
// field checks.
Buf record_of(const Buf& payload) {
  return *encode_metadata_record(kCatalogDescriptorMagic, payload);
}

Result<CatalogDescriptor> decode_payload(const Buf& payload) {
  return decode_catalog_descriptor(record_of(payload));
}

// The fixed part: collection id, layout id, flags.
Buf fixed(uint32_t collection, uint32_t layout, uint8_t flags, const Buf& rest = {}) {
  // Nine bytes: two big-endian 32-bit ids and the flags. The flag bits used in these tests are
  // 0x01 timestamps, 0x02 drop state, 0x04 declared types, 0x08 column rules, 0x10 schema and 0x20
  // edge table binding; bits 6 and 7 are refused.
  Buf out(9);
  kernel::store_be(out.data(), collection);
  kernel::store_be(out.data() + 4, layout);
  out[8] = flags;
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

Buf text(const std::string& s) { return Buf(s.begin(), s.end()); }
// Lets the cases join payload parts in reading order. In those expressions Buf{64} is the single
// byte 64, while Buf(64, 's') is 64 bytes of s.
Buf operator+(Buf a, const Buf& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CatalogDescriptorCodec, StoredBytesOfTheShortForms) {
  CatalogDescriptor d = plain(7, "t");
  // Collection 7, layout 2, flags 0, then 74, the letter t. The short form has no name length.
  EXPECT_EQ(hex(payload_of(d)), "00 00 00 07 00 00 00 02 00 74");
  d.timestamps = true;
  EXPECT_EQ(hex(payload_of(d)), "00 00 00 07 00 00 00 02 01 74");
  d.drop = DropState{0x0102, DropPhase::Rows, DropMode::Cascade};
  // Flags 03 are timestamps and drop state together. The drop state takes ten bytes before the
  // name: phase 02, mode 01 and the count 0x0102 in eight big-endian bytes.
  EXPECT_EQ(hex(payload_of(d)), "00 00 00 07 00 00 00 02 03 02 01 00 00 00 00 00 00 01 02 74");
  // Cleared so that the next expected bytes show the declared types section alone.
  d.drop.reset();
  d.timestamps = false;
  // One declared type switches the name to its length-prefixed form.
  d.declared_types = {{"a", "int"}};
  // Once a section follows the name, the name needs an end: 00 01 74 is a two-byte length and t.
  // Then comes the count 00 01, followed by 01 61 for a and 03 69 6E 74 for int, each with a
  // one-byte length.
  EXPECT_EQ(hex(payload_of(d)), "00 00 00 07 00 00 00 02 04 00 01 74 00 01 01 61 03 69 6E 74");
  EXPECT_EQ(hex(collection_replica_key(kCatalogDescriptorTag, CollectionId{7}, 2)), "01 02 81 07");

  // Rule bytes: NOT NULL alone 1, a DEFAULT alone 2 (then the kind), both 3; the row's key 4.
  d.declared_types.clear();
  ColumnRule key{"d", std::nullopt, false, true};
  d.column_rules = {rule("a", std::nullopt, true), rule("b", DefaultGenerator::Kind::Uuid4, false),
                    rule("c", DefaultGenerator::Kind::Now, true), key};
  // After the name and the count 00 04, the entries are 01 61 01, 01 62 02 02, 01 63 03 01 and 01
  // 64 04. The kind byte, 02 for Uuid4 and 01 for Now, is there only when the rule byte includes
  // the DEFAULT bit.
  EXPECT_EQ(hex(payload_of(d)),
            "00 00 00 07 00 00 00 02 08 00 01 74 00 04 01 61 01 01 62 02 02 01 63 03 01 01 64 04");
  auto back = decode_payload(payload_of(d));
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, d);
}

TEST(CatalogDescriptorCodec, RoundTrips) {
  // A uuid5 rule with its namespace and name left at their defaults must still come back equal.
  CatalogDescriptor empty_uuid5 = plain(3, "u");
  empty_uuid5.column_rules = {rule("k", DefaultGenerator::Kind::Uuid5, false)};
  CatalogDescriptor unqualified_drop = everything();
  // Without the schema, the binding directly follows the rules, so the reader must rely on the
  // flags to know which section comes next.
  unqualified_drop.schema.reset();
  unqualified_drop.drop = DropState{1, DropPhase::Indexes, DropMode::Restrict};
  // The largest ids that fit 32 bits and the longest name the decoder accepts, 255 bytes; 256 is
  // refused in the next test.
  CatalogDescriptor longest = plain(4294967295u, std::string(255, 'n'));
  longest.layout_id = 4294967295u;
  for (const CatalogDescriptor& d :
       {plain(1, "a"), everything(), empty_uuid5, unqualified_drop, longest}) {
    auto back = decode_payload(payload_of(d));
    ASSERT_TRUE(back) << d.name << ": " << back.error().display();
    EXPECT_EQ(*back, d);
  }

  // Forms the writer never produces but the reader accepts: an empty declared types list
  // behind its flag, and a ten-byte payload whose name is one byte.
  auto listed = decode_payload(fixed(1, 1, 0x04, {0, 1, 'a', 0, 0}));
  ASSERT_TRUE(listed) << listed.error().display();
  EXPECT_TRUE(listed->declared_types.empty());
  EXPECT_EQ(listed->name, "a");
  EXPECT_EQ(decode_payload(fixed(1, 1, 0, {'z'}))->name, "z");
  // In the raw form every byte after the fixed part is the name.
  EXPECT_EQ(decode_payload(fixed(1, 1, 0, text("a\x01")))->name, "a\x01");
}

// Each payload is put in a valid record and breaks one rule of the format; the exact error text
// shows which check caught it.
TEST(CatalogDescriptorCodec, DecoderRefusals) {
  const Buf ns(16, 0xAB);
  const Buf name = {0, 1, 'a'};
  // Phase 4, mode 1 and eight count bytes form a complete drop state. With the nine fixed bytes
  // that makes nineteen, which is refused because no byte is left for the name.
  const Buf drop_ok = {4, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* what;
    Buf payload;
    std::string error;
  };
  // The cases follow the stored order of the sections. A length or count that runs past the end
  // gives "catalog tail": {0, 5, 'a'} promises five name bytes and has one. Bytes left over after
  // the last flagged section are refused as well. The raw name has no length of its own, so 256
  // bytes parse and only the domain check stops them.
  const Case cases[] = {
      {"nine bytes", fixed(1, 1, 0), "Corrupt(\"catalog fields\")"},
      {"flag bit 6", fixed(1, 1, 0x40, {'a'}), "Corrupt(\"catalog fields\")"},
      {"flag bit 7", fixed(1, 1, 0x81, {'a'}), "Corrupt(\"catalog fields\")"},
      {"drop in ten bytes", fixed(1, 1, 0x02, {'a'}), "Corrupt(\"catalog drop tail\")"},
      {"drop in nineteen bytes", fixed(1, 1, 0x02, drop_ok), "Corrupt(\"catalog drop tail\")"},
      {"phase 5", fixed(1, 1, 0x02, Buf{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a'}),
       "Corrupt(\"catalog drop phase\")"},
      {"mode 2", fixed(1, 1, 0x02, Buf{4, 2, 0, 0, 0, 0, 0, 0, 0, 0, 'a'}),
       "Corrupt(\"catalog drop mode\")"},
      {"name length past the end", fixed(1, 1, 0x04, {0, 5, 'a'}), "Corrupt(\"catalog tail\")"},
      {"name length cut", fixed(1, 1, 0x04, {0}), "Corrupt(\"catalog tail\")"},
      {"raw name not UTF-8", fixed(1, 1, 0, {'a', 0xFF}),
       "Corrupt(\"invalid utf-8 sequence of 1 bytes from index 1\")"},
      {"prefixed name not UTF-8", fixed(1, 1, 0x04, {0, 2, 'a', 0xE2, 0, 0}),
       "Corrupt(\"incomplete utf-8 byte sequence from index 1\")"},
      {"declared count cut", fixed(1, 1, 0x04, name + Buf{0}), "Corrupt(\"catalog tail\")"},
      {"declared empty field", fixed(1, 1, 0x04, name + Buf{0, 1, 0, 1, 't'}),
       "Corrupt(\"catalog declared type entry\")"},
      {"declared empty type", fixed(1, 1, 0x04, name + Buf{0, 1, 1, 'f', 0}),
       "Corrupt(\"catalog declared type entry\")"},
      {"declared type cut", fixed(1, 1, 0x04, name + Buf{0, 1, 1, 'f'}),
       "Corrupt(\"catalog tail\")"},
      {"declared count too high", fixed(1, 1, 0x04, name + Buf{0, 2, 1, 'f', 1, 't'}),
       "Corrupt(\"catalog tail\")"},
      {"rule empty field", fixed(1, 1, 0x08, name + Buf{0, 1, 0, 1}),
       "Corrupt(\"catalog column rule entry\")"},
      {"rule byte 8", fixed(1, 1, 0x08, name + Buf{0, 1, 1, 'f', 8}),
       "Corrupt(\"catalog column rule entry\")"},
      {"rule byte 0", fixed(1, 1, 0x08, name + Buf{0, 1, 1, 'f', 0}),
       "Corrupt(\"catalog column rule decides nothing\")"},
      {"generator kind 0", fixed(1, 1, 0x08, name + Buf{0, 1, 1, 'f', 2, 0}),
       "Corrupt(\"catalog column rule generator\")"},
      {"generator kind 5", fixed(1, 1, 0x08, name + Buf{0, 1, 1, 'f', 3, 5}),
       "Corrupt(\"catalog column rule generator\")"},
      {"generator kind cut", fixed(1, 1, 0x08, name + Buf{0, 1, 1, 'f', 2}),
       "Corrupt(\"catalog tail\")"},
      {"uuid5 namespace cut", fixed(1, 1, 0x08, name + Buf{0, 1, 1, 'f', 2, 3, 1, 2}),
       "Corrupt(\"catalog tail\")"},
      {"uuid5 name cut", fixed(1, 1, 0x08, name + Buf{0, 1, 1, 'f', 2, 3} + ns + Buf{2, 'a'}),
       "Corrupt(\"catalog tail\")"},
      {"schema public", fixed(1, 1, 0x10, name + Buf{6} + text("public")),
       "Corrupt(\"catalog schema tail\")"},
      {"schema PG_x", fixed(1, 1, 0x10, name + Buf{4} + text("PG_x")),
       "Corrupt(\"catalog schema tail\")"},
      {"schema empty", fixed(1, 1, 0x10, name + Buf{0}), "Corrupt(\"catalog schema tail\")"},
      {"schema of 64 bytes", fixed(1, 1, 0x10, name + Buf{64} + Buf(64, 's')),
       "Corrupt(\"catalog schema tail\")"},
      {"schema not UTF-8", fixed(1, 1, 0x10, name + Buf{1, 0xC0}),
       "Corrupt(\"invalid utf-8 sequence of 1 bytes from index 0\")"},
      {"binding version 2", fixed(1, 1, 0x20, name + Buf{2, 0, 0, 0}),
       "Unsupported(\"edge table tail version 2\")"},
      {"binding flag 2", fixed(1, 1, 0x20, name + Buf{1, 0, 0, 2}),
       "Corrupt(\"edge table binding flag\")"},
      {"binding cut", fixed(1, 1, 0x20, name + Buf{1, 0}), "Corrupt(\"catalog tail\")"},
      {"byte after the schema", fixed(1, 1, 0x10, name + Buf{1, 's', 9}),
       "Corrupt(\"catalog declared type tail\")"},
      {"byte after the binding", fixed(1, 1, 0x20, name + Buf{1, 0, 0, 0, 0}),
       "Corrupt(\"catalog declared type tail\")"},
      {"collection 0", fixed(0, 1, 0, {'a'}), "Corrupt(\"catalog domain\")"},
      {"layout 0", fixed(1, 0, 0x10, name + Buf{1, 's'}), "Corrupt(\"catalog domain\")"},
      {"empty prefixed name", fixed(1, 1, 0x04, {0, 0, 0, 0}), "Corrupt(\"catalog domain\")"},
      {"raw name of 256 bytes", fixed(1, 1, 0, Buf(256, 'n')), "Corrupt(\"catalog domain\")"},
  };
  for (const Case& c : cases) {
    auto r = decode_payload(c.payload);
    // Has to be an ASSERT, since the next line reads the error, which a successful result does not
    // have.
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().display(), c.error) << c.what;
  }

  // The envelope comes first: another family's magic, a damaged checksum.
  Buf good = record_of(payload_of(plain(1, "a")));
  // The payload is valid and only the magic belongs to another record family, so the refusal must
  // come from the envelope.
  EXPECT_EQ(decode_catalog_descriptor(
                *encode_metadata_record(metadata_magic("Z7SEQ01"), payload_of(plain(1, "a"))))
                .error()
                .message(),
            "metadata checksum/magic/size");
  // One flipped bit gives the same message as a wrong magic; callers cannot tell the two apart.
  good[12] ^= 1;
  EXPECT_EQ(decode_catalog_descriptor(good).error().message(), "metadata checksum/magic/size");
}

TEST(CatalogDescriptorCodec, WriterRefusals) {
  const std::string long_text(256, 'x');
  struct Case {
    const char* what;
    CatalogDescriptor descriptor;
    std::string error;
  };
  std::vector<Case> cases;
  // Every case starts from the full, valid descriptor and applies one change, so the expected
  // error can only come from that change. The parameter is auto because each lambda has a type of
  // its own.
  auto with = [&](const char* what, auto change, std::string error) {
    CatalogDescriptor d = everything();
    change(d);
    cases.push_back({what, std::move(d), std::move(error)});
  };
  with(
      "65536 declared types",
      [](auto& d) {
        // The count is stored in two bytes, so 65535 is the most it can hold; 65536 would wrap to
        // zero.
        d.declared_types.resize(65536, {"f", "t"});
      },
      "at most 65535 declared column types");
  with(
      "empty declared field", [](auto& d) { d.declared_types[1].field.clear(); },
      "declared column type entries are 1..255 bytes");
  with(
      "long declared type", [&](auto& d) { d.declared_types[0].type = long_text; },
      "declared column type entries are 1..255 bytes");
  with(
      "65536 rules", [](auto& d) { d.column_rules.resize(65536, rule("f", std::nullopt, true)); },
      "at most 65535 column rules");
  with(
      "empty rule field", [](auto& d) { d.column_rules[2].field.clear(); },
      "a column rule names a field of 1..255 bytes");
  with(
      "long rule field", [&](auto& d) { d.column_rules[0].field = long_text; },
      "a column rule names a field of 1..255 bytes");
  with(
      "rule deciding nothing",
      [](auto& d) { d.column_rules[3] = rule("quiet", std::nullopt, false); },
      "the column rule for `quiet` sets neither a DEFAULT nor NOT NULL");
  // Rule 1 is the uuid5 rule; its name is stored behind a one-byte length, which cannot express
  // 256.
  with(
      "long uuid5 name", [&](auto& d) { d.column_rules[1].generator->name = long_text; },
      "a uuid5 name is at most 255 bytes");
  // The writer applies the reserved names whatever their case, and the message repeats the name as
  // it was given.
  with(
      "schema public", [](auto& d) { d.schema = "Public"; },
      "unacceptable schema name `Public`: `public`, `information_schema` and the `pg_` prefix are "
      "reserved");
  with(
      "empty schema", [](auto& d) { d.schema = ""; },
      "a schema name must contain 1..63 UTF-8 bytes");
  with(
      "binding column", [](auto& d) { d.binding->declaration->destination.clear(); },
      "an edge table column name is 1..255 bytes");
  with(
      "binding graph name", [&](auto& d) { d.binding->declaration->graph = long_text; },
      "a property graph name is at most 255 bytes");
  // Sections are checked in their stored order.
  with(
      "types before rules",
      [](auto& d) {
        // Both sections are broken here, and the error for declared types must win because they
        // are stored before the rules.
        d.declared_types[0].field.clear();
        d.column_rules[0].field.clear();
      },
      "declared column type entries are 1..255 bytes");
  for (const Case& c : cases) {
    auto r = encode_catalog_descriptor(c.descriptor);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().display(), "InvalidInput(\"" + c.error + "\")") << c.what;
  }
  // The name's length and the ids are the callers' to check.
  EXPECT_TRUE(encode_catalog_descriptor(plain(0, "")));
}

// Covers the limits of the schema name rule: 1 to 63 bytes, and reserved words compared without
// regard to case.
TEST(CatalogDescriptorCodec, SchemaNames) {
  const std::string reserved =
      "`: `public`, `information_schema` and the `pg_` prefix are reserved";
  const std::string length = "a schema name must contain 1..63 UTF-8 bytes";
  struct Case {
    std::string name;
    std::string error;  // empty: accepted
  };
  // The near misses mark where the reservation ends: publics is longer than the reserved word, pgx
  // lacks the underscore, and x_pg_ has the prefix in the wrong place. The last name is not plain
  // ASCII and is accepted.
  const Case cases[] = {
      {"", length},
      {std::string(64, 's'), length},
      {std::string(63, 's'), ""},
      {"public", "unacceptable schema name `public" + reserved},
      {"PUBLIC", "unacceptable schema name `PUBLIC" + reserved},
      {"pUbLiC", "unacceptable schema name `pUbLiC" + reserved},
      {"Information_Schema", "unacceptable schema name `Information_Schema" + reserved},
      {"pg_", "unacceptable schema name `pg_" + reserved},
      {"PG_Catalog", "unacceptable schema name `PG_Catalog" + reserved},
      {"Pg_x", "unacceptable schema name `Pg_x" + reserved},
      {"Sales", ""},
      {"publics", ""},
      {"pgx", ""},
      {"x_pg_", ""},
      {"\xC3\x89t\xC3\xA9", ""},
  };
  for (const Case& c : cases) {
    auto r = check_schema_name(c.name);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      // Kind and message are compared separately here, so the expected strings leave out the
      // InvalidInput wrapper that display adds.
      EXPECT_EQ(r.error().kind(), Error::Kind::InvalidInput);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

// These words reach users: the refusal for a collection being dropped includes the phase name, as
// in "phase rows".
TEST(CatalogDescriptorCodec, PhaseNames) {
  EXPECT_STREQ(drop_phase_name(DropPhase::Indexes), "indexes");
  EXPECT_STREQ(drop_phase_name(DropPhase::VectorSidecars), "vector sidecars");
  EXPECT_STREQ(drop_phase_name(DropPhase::Rows), "rows");
  EXPECT_STREQ(drop_phase_name(DropPhase::ExternalKeyMappings), "external-key mappings");
  EXPECT_STREQ(drop_phase_name(DropPhase::Descriptor), "descriptor");
}

class CatalogDescriptorWrite : public ::testing::Test {
 protected:
  void SetUp() override { db_.emplace(testing::open_ok(dir_.sub("db"))); }
  // The old handle is destroyed before the same directory is opened again, so two handles never
  // have it open together. What a test reads afterwards comes from the store and not from the old
  // handle's memory.
  void reopen() {
    db_.reset();
    db_.emplace(testing::open_ok(dir_.sub("db")));
  }
  // Reads one copy by its own key, without the decoder, so the copies can be compared byte for
  // byte. The result has two layers: the read can fail, or it can succeed and find nothing.
  std::optional<Buf> stored_copy(CollectionId id, uint8_t copy) {
    Key key = collection_replica_key(kCatalogDescriptorTag, id, copy);
    auto found = tx_get(*db_, kernel::Bytes(key.data(), key.size()));
    EXPECT_TRUE(found && *found);
    return found && *found ? **found : std::nullopt;
  }
  // Returns a copy, so the borrow of the slot ends with this statement and cannot get in the way
  // of a later write.
  std::optional<CatalogDescriptor> slot() { return *db_->descriptor_slot().borrow(); }

  // Declared before db_, so it is destroyed after it: the database closes before its directory
  // goes away.
  testing::TempDir dir_;
  std::optional<Database> db_;
};

TEST_F(CatalogDescriptorWrite, StoresThreeEqualCopiesAndRefreshesTheSlot) {
  CatalogDescriptor d = everything();
  ASSERT_TRUE(write_catalog_descriptor(*db_, d));
  // The write itself refreshes the slot, before anything is flushed.
  EXPECT_EQ(slot(), d);
  // Flushed before the reopen, because the copies read below must come from what was stored.
  ASSERT_TRUE(flush_allocators(*db_));
  reopen();
  // A new handle starts with an empty slot; opening the database does not fill it from the stored
  // descriptor.
  EXPECT_EQ(slot(), std::nullopt);
  std::optional<Buf> first = stored_copy(d.collection, 0);
  ASSERT_TRUE(first);
  // Copy 0 must be exactly the encoded payload in its envelope. The other two are compared with
  // it, so all three are checked against the same bytes.
  EXPECT_EQ(*first, record_of(payload_of(d)));
  for (uint8_t copy = 1; copy < 3; ++copy) EXPECT_EQ(stored_copy(d.collection, copy), first);
  EXPECT_EQ(*decode_catalog_descriptor(*first), d);
}

TEST_F(CatalogDescriptorWrite, RefusalsStoreNothingAndKeepTheSlot) {
  // Fills the slot with a known descriptor first, so that a refused write that clears or replaces
  // it would be noticed.
  CatalogDescriptor kept = plain(1, "kept");
  ASSERT_TRUE(write_catalog_descriptor(*db_, kept));

  // The two descriptors fail for different reasons. The first has a rule that decides nothing,
  // which the encoder refuses. The second has a 2100-byte name, whose length the encoder leaves to
  // its callers, so the refusal comes from the size limit on metadata.
  CatalogDescriptor silent = plain(2, "silent");
  silent.column_rules = {rule("f", std::nullopt, false)};
  CatalogDescriptor huge = plain(2, std::string(2100, 'h'));
  huge.declared_types = {{"a", "int"}};
  EXPECT_EQ(write_catalog_descriptor(*db_, silent).error().message(),
            "the column rule for `f` sets neither a DEFAULT nor NOT NULL");
  EXPECT_EQ(write_catalog_descriptor(*db_, huge).error().display(),
            "InvalidInput(\"metadata too large\")");
  // Looks for all three copies under id 2, since a refusal halfway through could leave some of
  // them behind.
  for (uint8_t copy = 0; copy < 3; ++copy) {
    Key key = collection_replica_key(kCatalogDescriptorTag, CollectionId{2}, copy);
    EXPECT_FALSE(**tx_get(*db_, kernel::Bytes(key.data(), key.size())));
  }
  EXPECT_EQ(slot(), kept);

  // Done last, because a poisoned handle refuses further writes. The descriptor passed in is
  // valid, so "Failed" can only come from the poisoned state, and the slot must still hold the
  // earlier one.
  db_->set_poisoned();
  EXPECT_EQ(write_catalog_descriptor(*db_, plain(2, "late")).error().display(), "Failed");
  EXPECT_EQ(slot(), kept);
}

}  // namespace catalog_descriptor_test
}  // namespace zorvial::engine
