/*
 * Covers the stored form of an edge table binding: a version byte, counted references, counted key
 * columns, then a flag byte and, if it is 1, the edge declaration. Most tests start from one full
 * binding, which the helpers encode to bytes and read back through a cursor. The refusal tests
 * feed the decoder handmade bytes and the writer altered bindings. Writer and reader do not refuse
 * the same things, so each has its own cases.
 */
#include "core/engine/src/catalog/graph/edge_table_binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/tests/support/json_fixture.h"

namespace zorvial::engine {
namespace edge_table_binding_test {

using Buf = std::vector<uint8_t>;
using testing::hex;

// Returns a fresh value on each call, so a test may change its copy. Collection 70000 needs more
// than two bytes, which makes the byte order visible in the stored form: 00 01 11 70.
EdgeTableBinding full_binding() {
  EdgeTableBinding binding;
  binding.references = {{"src", CollectionId{1}}, {"dst", CollectionId{70000}}};
  binding.key = {"id"};
  binding.declaration = EdgeTableBinding::Declaration{"src", "dst", EdgeTypeId{3}, "g"};
  return binding;
}

Buf encoded(const EdgeTableBinding& binding) {
  Buf out;
  auto done = encode_edge_table_binding(binding, out);
  EXPECT_TRUE(done) << done.error().display();
  return out;
}

// Bytes left after the binding go unnoticed here, because the cursor is dropped. A test that cares
// about them needs its own cursor.
Result<EdgeTableBinding> decoded(const Buf& bytes) {
  PayloadCursor cursor(kernel::Bytes(bytes.data(), bytes.size()));
  return decode_edge_table_binding(cursor);
}

TEST(EdgeTableBindingCodec, StoredBytesAndRoundTrip) {
  Buf bytes = encoded(full_binding());
  EXPECT_EQ(hex(bytes),
            "01 02 03 73 72 63 00 00 00 01 03 64 73 74 00 01 11 70 01 02 69 64 01 03 73 72 63 03 "
            "64 73 74 "
            "00 00 00 00 00 00 00 03 01 67");
  auto back = decoded(bytes);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, full_binding());

  // No group, no columns at all, and an empty property graph name all round-trip.
  EdgeTableBinding bare;
  // Version 1, no references, no key columns and flag 0. Without a declaration nothing follows the
  // flag.
  EXPECT_EQ(hex(encoded(bare)), "01 00 00 00");
  EdgeTableBinding unnamed = full_binding();
  unnamed.declaration->graph.clear();
  for (const EdgeTableBinding& binding : {bare, unnamed})
    EXPECT_EQ(*decoded(encoded(binding)), binding);

  // The reader leaves what follows the binding to its caller.
  Buf followed = encoded(bare);
  followed.push_back(9);
  PayloadCursor cursor(kernel::Bytes(followed.data(), followed.size()));
  ASSERT_TRUE(decode_edge_table_binding(cursor));
  EXPECT_EQ(cursor.remaining(), 1u);
}

TEST(EdgeTableBindingCodec, EveryShortReadIsTheCatalogTail) {
  Buf bytes = encoded(full_binding());
  // The cut falls at every position, inside counts, names and ids alike, and length 0 lacks even
  // the version. All give the same error, so callers can't tell where the bytes ran out.
  for (size_t length = 0; length < bytes.size(); ++length) {
    auto r = decoded(Buf(bytes.begin(), bytes.begin() + length));
    ASSERT_FALSE(r) << length;
    EXPECT_EQ(r.error().display(), "Corrupt(\"catalog tail\")") << length;
  }
}

TEST(EdgeTableBindingCodec, DecoderRefusals) {
  struct Case {
    Buf bytes;
    std::string error;
  };
  // An unknown version is Unsupported, while bad content under version 1 is Corrupt. The flag must
  // be exactly 0 or 1. In the last case 0xE2 opens a longer UTF-8 sequence that the name's length
  // cuts off, which gives a different message from the invalid byte 0xFF.
  const Case cases[] = {
      {{0x02, 0, 0, 0}, "Unsupported(\"edge table tail version 2\")"},
      {{0x00, 0, 0, 0}, "Unsupported(\"edge table tail version 0\")"},
      {{1, 1, 0, 0, 0, 0, 1, 0, 0}, "Corrupt(\"empty edge table column name\")"},
      {{1, 1, 1, 'a', 0, 0, 0, 0, 0, 0}, "Corrupt(\"edge table references collection 0\")"},
      {{1, 0, 1, 0, 0}, "Corrupt(\"empty edge table column name\")"},
      {{1, 0, 0, 2}, "Corrupt(\"edge table binding flag\")"},
      {{1, 0, 0, 1, 0, 1, 'b', 0, 0, 0, 0, 0, 0, 0, 1, 0},
       "Corrupt(\"empty edge table column name\")"},
      {{1, 0, 0, 1, 1, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
       "Corrupt(\"empty edge table column name\")"},
      {{1, 0, 0, 1, 1, 'a', 1, 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "Corrupt(\"edge table bound to edge type 0\")"},
      {{1, 0, 1, 2, 'a', 0xFF, 0}, "Corrupt(\"invalid utf-8 sequence of 1 bytes from index 1\")"},
      {{1, 0, 0, 1, 1, 'a', 1, 'b', 0, 0, 0, 0, 0, 0, 0, 1, 2, 'g', 0xFF},
       "Corrupt(\"invalid utf-8 sequence of 1 bytes from index 1\")"},
      {{1, 0, 0, 1, 1, 'a', 1, 'b', 0, 0, 0, 0, 0, 0, 0, 1, 1, 0xE2},
       "Corrupt(\"incomplete utf-8 byte sequence from index 0\")"},
  };
  for (const Case& c : cases) {
    auto r = decoded(c.bytes);
    ASSERT_FALSE(r) << hex(c.bytes);
    EXPECT_EQ(r.error().display(), c.error) << hex(c.bytes);
  }
}

TEST(EdgeTableBindingCodec, WriterRefusalsLeaveTheOutputUnchanged) {
  // One byte more than a one-byte length can express. The same limit of 255 holds for the two
  // counts.
  const std::string long_name(256, 'x');
  struct Case {
    EdgeTableBinding binding;
    std::string error;
  };
  std::vector<Case> cases;
  auto with = [&](auto change, std::string error) {
    EdgeTableBinding binding = full_binding();
    change(binding);
    cases.push_back({std::move(binding), std::move(error)});
  };
  const std::string too_many = "an edge table names at most 255 references and key columns";
  const std::string bad_column = "an edge table column name is 1..255 bytes";
  with([](auto& b) { b.references.resize(256, {"r", CollectionId{1}}); }, too_many);
  with([](auto& b) { b.key.resize(256, "k"); }, too_many);
  with([](auto& b) { b.references[1].column.clear(); }, bad_column);
  with([&](auto& b) { b.key[0] = long_name; }, bad_column);
  with([](auto& b) { b.declaration->source.clear(); }, bad_column);
  with([&](auto& b) { b.declaration->destination = long_name; }, bad_column);
  with([&](auto& b) { b.declaration->graph = long_name; },
       "a property graph name is at most 255 bytes");
  // The count is refused before the names, the names before the graph name.
  with(
      [&](auto& b) {
        // This binding breaks three rules at once: 256 keys, empty key names and a graph name that
        // is too long. Only the count is reported.
        b.key.resize(256, "");
        b.declaration->graph = long_name;
      },
      too_many);
  with(
      [&](auto& b) {
        b.key[0].clear();
        b.declaration->graph = long_name;
      },
      bad_column);
  for (const Case& c : cases) {
    // The output already holds a byte, so the check below catches both a partly written binding
    // and a cleared buffer.
    Buf out = {7};
    auto r = encode_edge_table_binding(c.binding, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "InvalidInput(\"" + c.error + "\")");
    EXPECT_EQ(out, Buf{7});
  }

  // 255 of each and 255-byte names are the limits, not refusals.
  EdgeTableBinding widest = full_binding();
  // resize keeps the entries already there, so src, dst and id stay in front and only the rest are
  // 255-byte names.
  widest.references.resize(255, {std::string(255, 'r'), CollectionId{2}});
  widest.key.resize(255, std::string(255, 'k'));
  widest.declaration->graph = std::string(255, 'g');
  EXPECT_EQ(*decoded(encoded(widest)), widest);

  // Zero ids are the reader's to refuse.
  EdgeTableBinding zero = full_binding();
  // The writer accepts an edge type of 0 and the reader then refuses it, so a successful encode
  // alone does not prove that a binding can be read back.
  zero.declaration->edge_type = EdgeTypeId{0};
  EXPECT_EQ(decoded(encoded(zero)).error().message(), "edge table bound to edge type 0");
}

}  // namespace edge_table_binding_test
}  // namespace zorvial::engine
