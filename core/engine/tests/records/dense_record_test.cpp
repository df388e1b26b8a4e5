/*
 * Exercises dense records from both ends: encode_record turns a JSON document into bytes under a
 * layout, patch_record replaces chosen fields in those bytes, and decode_record_json turns them
 * back into a document. A record names its layout by id, so the layout has to be stored in the
 * MapRowHandle before decoding. Vector values travel outside the record as sidecars keyed by
 * entity and field ordinal, and decoding fails when one is missing from the handle. Geometry
 * blobs, which records embed, are also checked on their own.
 */
#include "core/engine/src/records/dense_record.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/engine/src/records/geometry_blob.h"
#include "core/engine/src/records/row_reader.h"
#include "core/engine/tests/support/row_fixture.h"

namespace zorvial::engine {
namespace dense_record_test {

using testing::bytes;
using testing::field;
using testing::hex;
using testing::json;
using testing::kind;
using testing::MapRowHandle;

// Layout id 4 gives the header 4 << 2 = 10 hex, which leaves the low two bits visible as flags in
// the expected bytes.
Layout key_and_int() {
  return Layout{4, {field("__z7_key", kind(Kind::Text)), field("n", kind(Kind::Int))}};
}

std::string encoded_hex(const Layout& layout, const char* doc) {
  auto r = encode_record(layout, json(doc));
  if (!r) return "error: " + r.error().message();
  return hex(r->bytes);
}

std::string encode_error(const Layout& layout, const char* doc) {
  auto r = encode_record(layout, json(doc));
  return r ? std::string() : r.error().message();
}

// The order is header, state bitmap if header bit 0 is set, width table if the layout has int
// fields, payloads in layout order, and extras as a binary JSON object if bit 1 is set. The bitmap
// takes two bits per field, lowest first: 1 is NULL and 2 is present. With n null, 06 is binary 01
// 10, so field 0 is present, field 1 is NULL, and n has no payload.
TEST(DenseRecordEncode, SmallLayoutsByteExact) {
  Layout l = key_and_int();
  EXPECT_EQ(encoded_hex(l, R"({"__z7_key":"k","n":5})"), "10 00 01 6B 05");
  EXPECT_EQ(encoded_hex(l, R"({"__z7_key":"k","n":null})"), "11 06 00 01 6B");
  EXPECT_EQ(encoded_hex(l, R"({"__z7_key":"k","n":5,"extra":true})"),
            "12 00 01 6B 05 08 01 05 65 78 74 72 61 02");
  // A width entry holds the byte count minus one: 300 is 01 2C, two bytes, so the entry is 1.
  EXPECT_EQ(encoded_hex(l, R"({"__z7_key":"k","n":300})"), "10 01 01 6B 01 2C");
  EXPECT_EQ(encoded_hex(l, R"({"__z7_key":"k","n":-1})"), "10 00 01 6B FF");
  EXPECT_EQ(encoded_hex(l, R"({"__z7_key":"k","n":128})"), "10 01 01 6B 00 80");
  EXPECT_EQ(encoded_hex(l, R"({"__z7_key":"k","n":9223372036854775807})"),
            "10 07 01 6B 7F FF FF FF FF FF FF FF");
  // A missing field: state 0; the bitmap holds only field 0 present.
  EXPECT_EQ(encoded_hex(l, R"({"__z7_key":"k"})"), "11 02 00 01 6B");
  // No int field: no width table. Three int fields: two bytes whatever their states.
  Layout text_only{2, {field("__z7_key", kind(Kind::Text))}};
  EXPECT_EQ(encoded_hex(text_only, R"({"__z7_key":"k"})"), "08 01 6B");
  Layout three{
      1, {field("a", kind(Kind::Int)), field("b", kind(Kind::Int)), field("c", kind(Kind::Int))}};
  // Three fields of two state bits fit one bitmap byte, but three width entries of three bits need
  // nine bits and so a second byte.
  EXPECT_EQ(encoded_hex(three, R"({})"), "05 00 00 00");
  // The j-th int field uses entry j even when earlier ones are NULL: c of width 2 sets bits 6..8.
  EXPECT_EQ(encoded_hex(three, R"({"a":null,"b":null,"c":256})"), "05 25 40 00 01 00");
  Layout empty{3, {}};
  EXPECT_EQ(encoded_hex(empty, R"({"x":1})"), "0E 08 01 01 78 03 01 01");
}

TEST(DenseRecordEncode, PayloadsOfEveryKind) {
  Layout l{1,
           {field("t", kind(Kind::Text)), field("r", kind(Kind::Real)),
            field("b", kind(Kind::Bool)), field("j", kind(Kind::Json)), field("g", kind(Kind::Geo)),
            field("p", kind(Kind::Point)), field("v", Kind::vector(3))}};
  auto r = encode_record(
      l, json(R"({"t":"é","r":3,"b":true,"j":[1],"g":{"type":"Point","coordinates":[1,2]},
                                    "p":{"type":"Point","coordinates":[1.5,-2]},"v":[1,2.5,0]})"));
  ASSERT_TRUE(r) << r.error().message();
  // Header 04 is layout 1 with no flags, since the seven fields are present and nothing is extra.
  // The text length counts UTF-8 bytes, so one accented letter has length 2.
  std::vector<uint8_t> expect = bytes({0x04, 0x02, 0xC3, 0xA9});           // header, text
  // A real column stores the JSON integer 3 as the double 3.0, little-endian unlike the int
  // payloads.
  for (int b : {0, 0, 0, 0, 0, 0, 0x08, 0x40}) expect.push_back(b);        // 3.0
  // The json value has no length in front because its binary form shows where it ends: 07 01 is an
  // array of one, then 03 01 01 is the integer 1.
  for (int b : {0x01, 0x07, 0x01, 0x03, 0x01, 0x01}) expect.push_back(b);  // bool, json
  std::vector<uint8_t> blob = encode_geometry_blob(Geometry{Geometry::Point{{1, 2}}});
  // A geometry does carry its length. This blob is one tag byte and two doubles, 17 bytes, so the
  // length fits in a single byte.
  expect.push_back(static_cast<uint8_t>(blob.size()));
  expect.insert(expect.end(), blob.begin(), blob.end());
  for (int b : {0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0})
    expect.push_back(b);  // point
  EXPECT_EQ(hex(r->bytes), hex(expect));
  // The vector adds no bytes to the record. It comes out as little-endian 32-bit floats, three
  // times four bytes, under ordinal 6, its place in the layout.
  ASSERT_EQ(r->sidecars.size(), 1u);
  EXPECT_EQ(r->sidecars[0].ordinal, 6u);
  EXPECT_EQ(hex(r->sidecars[0].bytes), "00 00 80 3F 00 00 20 40 00 00 00 00");
}

// Encoding the merged document afresh is the reference, so a patch must also get right what its
// field moves along with it. Going from 1 to 70000 takes a from one byte to three, which changes
// the width table and shifts the payloads behind it. Setting a to null adds a bitmap that was
// absent while every field was present.
TEST(DenseRecordPatch, GivesTheBytesOfReencodingThePatchedDocument) {
  Layout l{
      7,
      {field("__z7_key", kind(Kind::Text)), field("a", kind(Kind::Int)),
       field("t", kind(Kind::Text)), field("r", kind(Kind::Real)), field("b", kind(Kind::Bool)),
       field("j", kind(Kind::Json)), field("g", kind(Kind::Geo)), field("c", kind(Kind::Int))}};
  const char* geo = R"("g":{"type":"Point","coordinates":[1,2]})";
  struct Case {
    std::string stored;
    std::string patch;  // members set, by declared name
  };
  const std::vector<Case> cases = {
      // Same widths and lengths, then payloads that change size and int widths that change.
      {R"({"__z7_key":"k","a":1,"t":"x","r":2.5,"b":true,"j":[1],)" + std::string(geo) +
           R"(,"c":3})",
       R"({"r":1.5})"},
      {R"({"__z7_key":"k","a":1,"t":"x","r":2.5,"b":true,"j":[1],)" + std::string(geo) +
           R"(,"c":3})",
       R"({"a":70000,"t":"a longer text","j":{"m":[true,null]}})"},
      // All present -> one NULL (a state bitmap appears), and back.
      {R"({"__z7_key":"k","a":1,"t":"x","r":2.5,"b":true,"j":[1],)" + std::string(geo) +
           R"(,"c":3})",
       R"({"a":null})"},
      {R"({"__z7_key":"k","a":null,"t":"x","r":2.5,"b":true,"j":[1],)" + std::string(geo) +
           R"(,"c":3})",
       R"({"a":-129})"},
      // Missing fields stay missing beside a patched one; a missing one becomes present.
      {R"({"__z7_key":"k","c":300})", R"({"t":"y","b":false})"},
      {R"({"__z7_key":"k","c":300,"extra":{"deep":[1]},"zz":"q"})", R"({"c":-1,"r":0})"},
      // A value equal to the stored one gives the stored bytes.
      {R"({"__z7_key":"k","a":5,"extra":1})", R"({"a":5})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored + " <- " + c.patch);
    auto stored = encode_record(l, json(c.stored));
    ASSERT_TRUE(stored) << stored.error().message();
    auto spans = locate_record_fields(l, stored->bytes);
    ASSERT_TRUE(spans) << spans.error().message();
    JsonValue patch = json(c.patch);
    JsonValue merged = json(c.stored);
    std::vector<FieldPatch> patches;
    // Walking the layout rather than the patch lists the patches in ascending field order. Their
    // pointers reach into patch, which therefore has to outlive the patch_record call.
    for (uint64_t i = 0; i < l.fields.size(); ++i) {
      const JsonValue* value = patch.find(l.fields[i].name);
      if (!value) continue;
      patches.push_back(FieldPatch{i, value});
      merged.as_object().insert_or_assign(l.fields[i].name, *value);
    }
    auto patched = patch_record(l, stored->bytes, *spans, patches);
    ASSERT_TRUE(patched) << patched.error().message();
    auto expected = encode_record(l, merged);
    ASSERT_TRUE(expected) << expected.error().message();
    EXPECT_EQ(hex(*patched), hex(expected->bytes));
  }
  // A value the field's kind refuses gives the encoder's text.
  auto stored = encode_record(l, json(R"({"__z7_key":"k","a":1})"));
  auto spans = locate_record_fields(l, stored->bytes);
  JsonValue text = json(R"("seven")");
  auto refused = patch_record(l, stored->bytes, *spans, std::vector<FieldPatch>{{1, &text}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "expected signed integer");
  // A damaged record is not located.
  std::vector<uint8_t> damaged = stored->bytes;
  // The record has no extras flag, so nothing accounts for a byte after the last payload.
  damaged.push_back(0);
  EXPECT_FALSE(locate_record_fields(l, damaged));
}

// The int check goes by the kind of the JSON number, not its value: 1.0 is refused although it is
// whole. 2^63 is one past INT64_MAX. For vectors, 1e39 is a finite double but exceeds the largest
// 32-bit float, about 3.4e38, so it would become infinite.
TEST(DenseRecordEncode, Refusals) {
  Layout l{1,
           {field("i", kind(Kind::Int)), field("t", kind(Kind::Text)), field("r", kind(Kind::Real)),
            field("b", kind(Kind::Bool)), field("p", kind(Kind::Point)),
            field("g", kind(Kind::Geo)), field("v", Kind::vector(3))}};
  struct Case {
    const char* doc;
    const char* text;
  };
  const Case cases[] = {
      {R"({"i":1.0})", "expected signed integer"},
      {R"({"i":9223372036854775808})", "expected signed integer"},
      {R"({"i":"1"})", "expected signed integer"},
      {R"({"t":1})", "expected text"},
      {R"({"r":"x"})", "expected finite real"},
      {R"({"b":0})", "expected bool"},
      {R"({"p":{"type":"LineString","coordinates":[]}})", "expected point geometry"},
      {R"({"p":{"type":"Point","coordinates":[200,0]}})", "coordinate range"},
      {R"({"g":"POINT 1 2"})", "geometry coordinates"},
      {R"({"v":[1,2]})", "vector dimensions"},
      {R"({"v":{"a":1}})", "expected vector array"},
      {R"({"v":[1e39,0,0]})", "nonfinite vector"},
      {R"({"v":[1,"a",0]})", "vector coordinate"},
      {R"([1])", "entity must be an object"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode_error(l, c.doc), c.text) << c.doc;
  // The first failure in field order ends the encoding.
  EXPECT_EQ(encode_error(l, R"({"i":1.5,"t":2})"), "expected signed integer");
  // Ids have to fit 32 bits, and 2^32 is the first that does not. This and the duplicate name
  // below are faults of the layout, so even an empty document is refused.
  Layout big_id{uint64_t{1} << 32, {}};
  EXPECT_EQ(encode_error(big_id, "{}"), "layout ID domain");
  Layout dup{1, {field("a", kind(Kind::Int)), field("a", kind(Kind::Int))}};
  EXPECT_EQ(encode_error(dup, "{}"), "duplicate field");
  // JSON nested 64 deep inside a json column is fine; one more is the nesting limit.
  std::string deep(65, '[');
  // 65 brackets cover depths 0 to 64, the deepest allowed when the column's value starts at depth
  // 0.
  deep += std::string(65, ']');
  Layout j{1, {field("j", kind(Kind::Json))}};
  EXPECT_EQ(encode_error(j, ("{\"j\":" + deep + "}").c_str()), "");
  EXPECT_EQ(encode_error(j, ("{\"j\":[" + deep + "]}").c_str()), "nesting limit");
  // An extras member's value sits at depth 1.
  EXPECT_EQ(encode_error(j, ("{\"x\":" + deep + "}").c_str()), "nesting limit");
}

TEST(DenseRecordEncode, LayoutIdOfARecord) {
  auto r = encode_record(key_and_int(), json(R"({"__z7_key":"k","n":5})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*record_layout_id(r->bytes), 4u);
  // The fifth byte puts 40 hex at bit 28, giving 2^34. The varint itself is readable; it is the id
  // left after dropping the two flag bits that does not fit 32 bits.
  auto big = record_layout_id(bytes({0x80, 0x80, 0x80, 0x80, 0x40}));  // H >> 2 = 2^32
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "out of range integral type conversion attempted");
  EXPECT_EQ(record_layout_id(bytes({0x80})).error().message(), "truncated record");
  EXPECT_EQ(record_layout_id({}).error().message(), "truncated record");
}

// A point is a tag byte and two doubles. The line checked below shows the counted form: tag,
// little-endian 32-bit count, then 16 bytes per position. The shapes include an empty ring, line
// and polygon, so zero counts are read back at inner levels too.
TEST(GeometryBlob, RoundTripsAndRefusals) {
  const Geometry shapes[] = {
      Geometry{Geometry::Point{{1, 2}}},
      Geometry{Geometry::LineString{{{0, 0}, {1, 1}}}},
      Geometry{Geometry::Polygon{{{{0, 0}, {1, 0}, {0, 1}, {0, 0}}, {}}}},
      Geometry{Geometry::MultiPoint{{}}},
      Geometry{Geometry::MultiLineString{{{{1, 2}}, {}}}},
      Geometry{Geometry::MultiPolygon{{{{{1, 1}}}, {}}}},
  };
  for (const Geometry& g : shapes) {
    std::vector<uint8_t> blob = encode_geometry_blob(g);
    EXPECT_EQ(blob[0], g.tag() + 1);
    EXPECT_EQ(read_scalar_value(blob), g);
    // Every strict prefix is unreadable, except where only the unread tail was cut.
    for (size_t n = 0; n < blob.size(); ++n) {
      EXPECT_FALSE(read_scalar_value(std::span(blob).first(n))) << int(blob[0]) << " cut at " << n;
    }
  }
  EXPECT_EQ(hex(encode_geometry_blob(Geometry{Geometry::LineString{{{1, 2}}}})),
            "02 01 00 00 00 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40");
  // Sixteen bytes are one short of a point; a seventeenth zero completes the second double and
  // gives a readable point at 0, 0.
  std::vector<uint8_t> point(16, 0);
  point[0] = 1;
  EXPECT_FALSE(read_scalar_value(point));  // 01 and 15 bytes
  point.push_back(0);
  EXPECT_TRUE(read_scalar_value(point));
  EXPECT_FALSE(read_scalar_value(bytes({0})));
  // Four zero bytes would do as a count of nothing, so it is the tag 7 that is refused here.
  EXPECT_FALSE(read_scalar_value(bytes({7, 0, 0, 0, 0})));
  // A count far beyond length / 16 + 1 is refused before anything is reserved.
  EXPECT_FALSE(read_scalar_value(bytes({2, 0xFF, 0xFF, 0xFF, 0xFF})));
  EXPECT_FALSE(read_scalar_value(bytes({6, 0xFF, 0xFF, 0xFF, 0x7F})));
  // Bytes after the body are not examined.
  std::vector<uint8_t> tail = encode_geometry_blob(Geometry{Geometry::Point{{1, 2}}});
  tail.push_back(9);
  EXPECT_TRUE(read_scalar_value(tail));
}

// Documents through encode and decode_record_json.
class DenseRoundTrip : public ::testing::Test {
 protected:
  // The declared order differs from name order, and Zeta starts with a capital, so a decoder that
  // kept layout order or ignored case would be noticed. v sits at ordinal 3, the number used in
  // the sidecar keys below. The layout goes into the handle because decoding looks it up by the
  // record's id.
  void SetUp() override {
    layout_ = Layout{3,
                     {field("__z7_key", kind(Kind::Text)), field("n", kind(Kind::Int)),
                      field("Zeta", kind(Kind::Real)), field("v", Kind::vector(2)),
                      field("g", kind(Kind::Geo)), field("p", kind(Kind::Point)),
                      field("ok", kind(Kind::Bool)), field("doc", kind(Kind::Json))}};
    h_.store_layout(layout_);
  }

  // Encodes, stores the sidecars as the row writer does, decodes.
  Result<DecodedRow> round_trip(const char* doc, bool with_vectors = true,
                                bool store_sidecars = true) {
    // A refused document is recorded and returned as Error::failed(), since a fatal assertion
    // cannot be used in a function that returns a value. Sidecars are stored even when vectors are
    // not asked for, because decoding looks for them either way.
    auto enc = encode_record(layout_, json(doc));
    EXPECT_TRUE(enc) << enc.error().message();
    if (!enc) return std::unexpected(Error::failed());
    if (store_sidecars) {
      for (const VectorSidecarEntry& s : enc->sidecars)
        h_.kv[vector_sidecar_key(entity_, s.ordinal)] = s.bytes;
    }
    // Kept in the fixture so that a test can change the handle and decode the same bytes again.
    record_ = enc->bytes;
    return decode_record_json(h_, entity_, record_, nullptr, with_vectors);
  }

  Layout layout_;
  MapRowHandle h_;
  EntityId entity_{CollectionId{1}, 9};
  std::vector<uint8_t> record_;
};

TEST_F(DenseRoundTrip, DocumentsComeBackInNameOrder) {
  auto row = round_trip(
      R"({"__z7_key":"k1","n":-7,"Zeta":2,"v":[0.5,-1],"alpha":{"b":[1,2.5,null],"a":"x"},
                           "g":{"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]},
                           "p":{"type":"Point","coordinates":[13.405,52.52]},"ok":false,"doc":{"deep":[{}]},
                           "_created_unix":1700000000,"nil":null})");
  ASSERT_TRUE(row) << row.error().display();
  // The key field is lifted out into external_key and does not appear in the document.
  EXPECT_EQ(row->external_key, "k1");
  EXPECT_EQ(row->entity, entity_);
  JsonValue want =
      json(R"({"Zeta":2.0,"_created_unix":1700000000,"alpha":{"a":"x","b":[1,2.5,null]},
                            "doc":{"deep":[{}]},"g":{"coordinates":[[[0,0],[1,0],[1,1],[0,0]]],"type":"Polygon"},
                            "n":-7,"nil":null,"ok":false,"p":{"coordinates":[13.405,52.52],"type":"Point"},
                            "v":[0.5,-1.0]})");
  // Coordinates come back as floats, integers of int fields as integers.
  JsonValue g =
      json(R"({"coordinates":[[[0.0,0.0],[1.0,0.0],[1.0,1.0],[0.0,0.0]]],"type":"Polygon"})");
  want.as_object().insert_or_assign("g", g);
  EXPECT_EQ(row->document, want);
  // Fields and extras come out as one sequence in byte order, where Z (5A) precedes _ (5F) and _
  // precedes a (61).
  std::vector<std::string> names;
  for (const JsonMember& m : row->document.as_object()) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "_created_unix", "alpha", "doc", "g", "n",
                                             "nil", "ok", "p", "v"}));
  // The point object lists "coordinates" before "type".
  EXPECT_EQ(row->document.find("p")->as_object()[0].name, "coordinates");
}

// A stored null comes back as null, while a missing field yields no member.
TEST_F(DenseRoundTrip, NullAndMissingFields) {
  auto row = round_trip(R"({"__z7_key":"k","n":null})");
  ASSERT_TRUE(row) << row.error().display();
  EXPECT_EQ(row->document, json(R"({"n":null})"));
}

TEST_F(DenseRoundTrip, VectorSidecars) {
  auto without = round_trip(R"({"__z7_key":"k","v":[1,2]})", false);
  ASSERT_TRUE(without);
  EXPECT_EQ(without->document, json("{}"));
  std::vector<RawSidecar> raw;
  auto kept = decode_record_json(h_, entity_, record_, &raw, true);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->document, json(R"({"v":[1.0,2.0]})"));
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].ordinal, 3u);
  EXPECT_EQ(raw[0].bytes.size(), 8u);

  h_.kv.erase(vector_sidecar_key(entity_, 3));
  // The sidecar is looked up even when vectors are not wanted, so a record that lost one fails in
  // both modes.
  for (bool with_vectors : {true, false}) {
    auto r = decode_record_json(h_, entity_, record_, nullptr, with_vectors);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "missing vector sidecar");
  }
  // 12 bytes hold three floats where the field has two and needs 8. The length is checked even
  // though vectors are not asked for.
  h_.kv[vector_sidecar_key(entity_, 3)] = std::vector<uint8_t>(12, 0);
  EXPECT_EQ(decode_record_json(h_, entity_, record_, nullptr, false).error().message(),
            "vector byte length");
  // 7FC00000, stored little-endian, is a NaN. The length is the right 8 bytes, so the refusal
  // comes from the value.
  h_.kv[vector_sidecar_key(entity_, 3)] = bytes({0, 0, 0xC0, 0x7F, 0, 0, 0, 0});
  EXPECT_EQ(decode_record_json(h_, entity_, record_, nullptr, true).error().message(),
            "nonfinite vector");
}

// A sidecar read that meets damaged bytes is Corrupt with the kernel error's text; an I/O
// error, an exhausted budget or a poisoned store is not damage and passes through as Kernel.
TEST_F(DenseRoundTrip, SidecarReadErrorsKeepTheirKind) {
  // Leaves a good record in record_ and its sidecar in the handle, so the injected read errors
  // alone explain what follows.
  ASSERT_TRUE(round_trip(R"({"__z7_key":"k","v":[1,2]})"));
  struct Case {
    KernelError error;
    Error::Kind kind;
  } cases[] = {
      {KernelError::io_os(EIO), Error::Kind::Kernel},
      {KernelError::store_poisoned(), Error::Kind::Kernel},
      {KernelError::out_of_budget(), Error::Kind::Kernel},
      {KernelError::corrupt(7, "checksum mismatch"), Error::Kind::Corrupt},
      {KernelError::corrupt_wal(0, "frame checksum mismatch"), Error::Kind::Corrupt},
  };
  for (const auto& c : cases) {
    h_.read_errors.insert_or_assign(vector_sidecar_key(entity_, 3), c.error);
    for (bool with_vectors : {true, false}) {
      auto r = decode_record_json(h_, entity_, record_, nullptr, with_vectors);
      ASSERT_FALSE(r) << c.error.display();
      ASSERT_EQ(r.error().kind(), c.kind) << c.error.display() << " -> " << r.error().display();
      if (c.kind == Error::Kind::Kernel)
        EXPECT_EQ(r.error().kernel().kind(), c.error.kind());
      else
        EXPECT_EQ(r.error().message(), c.error.display());
    }
  }
}

TEST_F(DenseRoundTrip, ExternalKeyAndLayoutErrors) {
  auto no_key = round_trip(R"({"n":1})");
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().message(), "missing external key");
  Layout untyped{5, {field("__z7_key", kind(Kind::Json))}};
  // A layout whose key slot is not text never loads.
  h_.store_layout(untyped);
  // The encoder does not insist on a text key, so the record can be made and the refusal comes
  // from loading layout 5.
  auto enc = encode_record(untyped, json(R"({"__z7_key":1})"));
  ASSERT_TRUE(enc);
  auto r = decode_record_json(h_, entity_, enc->bytes, nullptr, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "all metadata copies missing or damaged");
  h_.failed = true;
  auto failed = decode_record_json(h_, entity_, enc->bytes, nullptr, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), Error::Kind::Failed);
  // h_.failed is still set, yet the range error is reported, so the id is taken from the header
  // before the handle's state matters.
  auto wide = decode_record_json(h_, entity_, bytes({0x80, 0x80, 0x80, 0x80, 0x40}), nullptr, true);
  EXPECT_EQ(wide.error().message(), "out of range integral type conversion attempted");
}

// Both layouts are in the handle and disagree on n: Int in layout 3, Text in layout 2. The
// record's own id picks 2, so the value stays a string.
TEST_F(DenseRoundTrip, HistoricalLayoutsDecodeWithTheirOwnFields) {
  Layout old{2, {field("__z7_key", kind(Kind::Text)), field("n", kind(Kind::Text))}};
  h_.store_layout(old);
  auto enc = encode_record(old, json(R"({"__z7_key":"k","n":"old"})"));
  ASSERT_TRUE(enc);
  auto row = decode_record_json(h_, entity_, enc->bytes, nullptr, true);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->document, json(R"({"n":"old"})"));
}

}  // namespace dense_record_test
}  // namespace zorvial::engine
